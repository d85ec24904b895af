// A text field of the main window stays the person's until they end it, with
// real X clicks and keys, and only the field is held: its device restarting,
// leaving or falling silent, another controller changing the device, the
// device locking and a layout that would hide or move it neither close it nor
// take its keys, so no key typed into it runs a Shift+letter command; every
// other control shows what changes as it comes. Return and Escape end every
// field, and with no field open the same keys run their commands.
#include "TextEntryHold.h"

#include "engine/tests/SameOnTheDevice.h"

#include <cmath>

using namespace textentry;
using DeviceValue::sameOnTheDevice;
using ParameterEncoding::encodeMainGain;
using ParameterEncoding::encodeTrim;

TEST_F (TextEntryHold, ShortcutsRunTheirCommandsWhenNoFieldIsOpen)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    // The keyboard is the window's: its content holds the focus after a click on the device.
    input.type ("S"); // Shift+S
    EXPECT_TRUE (simSaw (stateLine (tandi, 1))) << "Shift+S saved nothing";
    input.type ("P"); // Shift+P
    EXPECT_TRUE (simSaw (stateLine (tandi, 2))) << "Shift+P reset nothing";

    // A name typed and ended gives the keys back to the commands.
    typeIntoChannelName (0, "Kick");
    if (HasFatalFailure())
        return;
    input.pressKey (XInput::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[0] == "Kick"; }));
    const auto saves = sim.count (stateLine (tandi, 1));
    input.type ("S"); // Shift+S
    EXPECT_TRUE (pumpUntil ([&] { return sim.count (stateLine (tandi, 1)) > saves; }, 5000))
        << "Shift+S after the name's end saved nothing";
    input.type ("L"); // Shift+L
    EXPECT_TRUE (pumpUntil ([&] { return main->logWindow.isVisible(); }, 5000)) << "Shift+L showed no log";
    input.type ("Q"); // Shift+Q
    EXPECT_TRUE (pumpUntil ([&] { return main->engineThread.isStopping(); }, 5000)) << "Shift+Q did not quit";
}

// A busy machine may run no frame of the window between a name's opening and
// its end: no refresh sees the field, yet its end, by Return or by Escape,
// gives the keys back to the commands.
TEST_F (TextEntryHold, ANameEndedBetweenTwoFramesGivesTheKeysBackToTheCommands)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    const struct
    {
        const char* end;
        XInput::Key key;
        int channel;
        juce::String shown;
    } ends[] = { { "Return", XInput::returnKey, 0, "Kick" }, { "Escape", XInput::escapeKey, 1, "02" } };
    for (const auto& end : ends)
    {
        SCOPED_TRACE (end.end);
        auto& label = main->channelStrip.nameLabels[(size_t) end.channel];
        const auto own = juce::String::formatted ("%02d", end.channel + 1);
        ASSERT_TRUE (pumpUntil ([&] { return label.getText() == own; })) << "the strip shows " << label.getText();
        {
            const FramesHeld held (*main);
            typeIntoName (label, "Kick");
            if (HasFatalFailure())
                return;
            input.pressKey (end.key);
            ASSERT_TRUE (pumpUntil ([&] { return ! label.isBeingEdited(); }, 5000)) << end.end << " did not end it";
            EXPECT_EQ (label.getText(), end.shown);
            main->refresh(); // the first frame after its end
        }

        const auto saves = sim.count (stateLine (tandi, 1));
        input.type ("S"); // Shift+S
        EXPECT_TRUE (pumpUntil ([&] { return sim.count (stateLine (tandi, 1)) > saves; }, 5000))
            << "Shift+S after the name's end saved nothing";
    }
}

// The device restarts while its gain is typed: the value box stays open and
// takes every key; the panel's other controls rest, and the value goes to the
// device it was typed for, back by the time Return is pressed, though the
// window has not selected it again.
TEST_F (TextEntryHold, AValueTypedWhileItsDeviceRestartsKeepsEveryKeyAndGoesToThatDevice)
{
    startTypingQvrGain ({ "--restart-ms", "600000" });
    if (HasFatalFailure())
        return;
    auto& box = main->mic.mainGainValue;
    auto& editing = gainBox();
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (simDid ("restart " + qvr));
    ASSERT_TRUE (pumpUntil ([&] { return main->header.deviceNameLabel.getText() == "N/A"; }))
        << "the window never showed the device gone";
    input.type ("2PSQDIL");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (editing) == "12PSQDIL"; }, 5000))
        << "the keys never all went into the value: " << editorText (editing);
    EXPECT_TRUE (box.isShowing()) << "the value being typed is no longer shown";
    EXPECT_FALSE (main->mic.muteButton.isEnabled()) << "the away device's mute still takes clicks";
    EXPECT_FALSE (main->mic.mainGainSlider.isEnabled()) << "the away device's gain slider still takes drags";
    screenshot ("value-box-typed-while-away");
    expectNoCommandRan (saveOrResetBefore);

    ASSERT_TRUE (simDid ("return " + qvr));
    ASSERT_TRUE (pumpUntil ([&] { return main->veloControl.hasDevice (qvr); })) << qvr << " never came back";
    const auto sent = parameterLine (qvr, mainGainId, ParameterEncoding::encodeMainGain (12.0f));
    const auto sentBefore = sim.count (sent);
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return sim.count (sent) > sentBefore; }, 5000)) << "the value never reached " << qvr;
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.muteButton.isEnabled(); })) << "the resting controls never woke";
    EXPECT_EQ (main->deviceNameText, "N/A") << "the window selected the device by itself";
    expectNoCommandRan (saveOrResetBefore);
}

// Another controller changes the gain being typed: the person's value stays
// in the box until they end it, then goes out; the window then shows the
// device's value again.
TEST_F (TextEntryHold, AValueBeingTypedOutlastsAnotherControllersChangeOfIt)
{
    startTypingQvrGain();
    if (HasFatalFailure())
        return;
    auto& box = main->mic.mainGainValue;
    auto& editing = gainBox();

    // 20 dB from elsewhere (the byte is the gain + 8), announced by the device.
    ASSERT_TRUE (simDid ("set " + qvr + " 4 28"));
    ASSERT_TRUE (simDid ("unsolicited " + qvr));
    ASSERT_TRUE (pumpUntil ([&] {
        return sameOnTheDevice (encodeMainGain, main->getSelectedDeviceRecord().mainGain, 20.0);
    })) << "the other controller's change never reached the engine";
    pumpFor (200);
    input.type ("5");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (editing) == "15"; }, 5000))
        << "the value being typed was lost: " << editorText (editing);
    const auto sent = parameterLine (qvr, mainGainId, ParameterEncoding::encodeMainGain (15.0f));
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (simSaw (sent)) << "the typed value never went out";
    EXPECT_TRUE (pumpUntil ([&] {
        return sameOnTheDevice (encodeMainGain, main->mic.mainGainSlider.getValue(), 15.0)
               && sameOnTheDevice (encodeMainGain, box.getValue(), 15.0);
    })) << "the window shows "
        << main->mic.mainGainSlider.getValue();
}

// The calibration view's register field: the device locking its controls
// and then leaving neither disable nor hide the field while it is typed in;
// keys that are no hexadecimal digit are dropped there, never run commands.
TEST_F (TextEntryHold, TheRegisterFieldKeepsItsKeysWhileItsDeviceLocksAndLeaves)
{
    showDevice (qvr, DeviceModel::qvrVelo);
    if (HasFatalFailure())
        return;
    main->commandManager.invokeDirectly (MainComponent::showCalibration, false);
    main->passwordEditor.setText ("Hexplorn25q");
    main->passwordEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    auto& field = main->calibration.registerEditor;
    ASSERT_TRUE (pumpUntil ([&] { return field.isShowing(); })) << "the calibration view never opened";
    input.clickCentreOf (field);
    ASSERT_TRUE (pumpUntil ([&] { return field.hasKeyboardFocus (false); }, 5000)) << "a click gives it no focus";
    input.type ("1f");
    ASSERT_TRUE (pumpUntil ([&] { return field.getText() == "1f"; }, 5000)) << field.getText();
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (simDid ("setting " + qvr + " lock=1"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    ASSERT_TRUE (pumpUntil ([&] { return main->getSelectedDeviceRecord().locked != 0; }))
        << "the lock never reached the engine";
    ASSERT_TRUE (simDid ("leave " + qvr));
    ASSERT_TRUE (pumpUntil ([&] { return main->header.deviceNameLabel.getText() == "N/A"; }))
        << "the window never showed the device gone";
    input.type ("DSQPIL");
    EXPECT_TRUE (pumpUntil ([&] { return field.getText() == "1fD"; }, 5000)) << field.getText();
    EXPECT_TRUE (field.hasKeyboardFocus (false) && field.isShowing() && field.isEnabled());
    EXPECT_FALSE (main->calibration.sendButton.isEnabled()) << "Send still writes to the device gone";
    screenshot ("register-typed-while-away");
    expectNoCommandRan (saveOrResetBefore);

    // A click elsewhere ends it; the window then shows the device gone.
    input.clickCentreOf (main->header.devicesLabel);
    EXPECT_TRUE (pumpUntil ([&] { return ! field.isShowing(); })) << "the view of the device gone stays";
}

// The device falls silent while its name is typed (it leaves the list, stays
// selected), then leaves the network: the window shows it gone while the
// field stays open, and Escape ends the edit and lets the window catch up.
TEST_F (TextEntryHold, ADeviceThatFallsSilentThenLeavesWhileANameIsTypedIsShownGone)
{
    startTypingTandiName (0, "Drum");
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[0];

    ASSERT_TRUE (simDid ("fault " + tandi + " no-ping"));
    ASSERT_TRUE (pumpUntil ([&] { return deviceButton (tandi) == nullptr; })) << tandi << " is still listed";
    EXPECT_EQ (main->header.deviceNameLabel.getText(), juce::String (tandi)) << "a silent device stays selected";
    ASSERT_TRUE (simDid ("leave " + tandi));
    ASSERT_TRUE (pumpUntil ([&] { return ! main->veloControl.hasDevice (tandi); })) << "the engine kept " << tandi;
    EXPECT_TRUE (pumpUntil ([&] { return main->header.deviceNameLabel.getText() == "N/A"; }, 5000))
        << "the window still names " << main->header.deviceNameLabel.getText();
    input.type ("Set");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == "DrumSet"; }, 5000)) << editorText (label);

    input.pressKey (XInput::escapeKey);
    EXPECT_TRUE (pumpUntil ([&] { return ! main->channelStrip.isVisible(); })) << "the strip of the device gone stays";
    EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
}

// The network choice turns invalid while a name is typed: the strip stays
// with the field until the name's end, then the window lays itself out as
// that choice asks (no device controls), though the device itself is as it was.
TEST_F (TextEntryHold, ALayoutAskedForWhileANameIsTypedComesWhenTheNameEnds)
{
    startTypingTandiName (1, "Bass");
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[1];

    // The same interface twice: no valid choice (set as the interface window does, the focus untouched).
    main->interfaceWindow.secondaryBox.setText ("velo0", juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return main->header.invalidNetworkLabel.isVisible(); }, 10000));
    pumpFor (200);
    EXPECT_TRUE (main->channelStrip.isVisible() && label.getCurrentTextEditor() != nullptr)
        << "the field closed under the typing";
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return ! main->channelStrip.isVisible(); }))
        << "the layout asked for while the name was typed never came";
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[1] == "Bass"; }));
}

// Return and Escape end the register field as they end every other field:
// the keyboard goes back to the window, whose Shift+S then saves the selected
// device, and what was typed stays for Send.
class RegisterFieldEnd : public TextEntryHold, public ::testing::WithParamInterface<XInput::Key>
{};

TEST_P (RegisterFieldEnd, TheKeyEndsTheFieldAndGivesTheKeysBackToTheWindow)
{
    showDevice (qvr, DeviceModel::qvrVelo);
    openCalibration();
    clickRegisterField();
    if (HasFatalFailure())
        return;
    auto& field = main->calibration.registerEditor;
    input.type ("1f");
    ASSERT_TRUE (pumpUntil ([&] { return field.getText() == "1f"; }, 5000)) << field.getText();

    input.pressKey (GetParam());
    EXPECT_TRUE (pumpUntil ([&] { return ! field.hasKeyboardFocus (false); }, 5000)) << "the key did not end the field";
    expectShiftSSaves (qvr);
    input.type ("2");
    pumpFor (300);
    EXPECT_EQ (field.getText(), "1f") << "keys still go into the ended field";
    EXPECT_TRUE (field.isShowing() && main->calibration.sendButton.isEnabled());
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, RegisterFieldEnd, ::testing::Values (XInput::returnKey, XInput::escapeKey),
                          [] (const auto& info) {
                              return std::string (info.param == XInput::returnKey ? "Return" : "Escape");
                          });

// The device locks while the register field is typed: every other control
// of the view takes the lock at once; the field keeps its keys and follows the
// lock when it ends.
TEST_F (TextEntryHold, TheRegisterFieldFollowsTheDevicesLockWhenItEnds)
{
    showDevice (qvr, DeviceModel::qvrVelo);
    openCalibration();
    clickRegisterField();
    if (HasFatalFailure())
        return;
    auto& field = main->calibration.registerEditor;
    input.type ("1");

    ASSERT_TRUE (simDid ("setting " + qvr + " lock=1"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    EXPECT_TRUE (pumpUntil ([&] { return ! main->calibration.sendButton.isEnabled(); }, 5000))
        << "Send still takes clicks from a locked device while the field is typed";
    EXPECT_FALSE (main->calibration.calibrationSaveButton.isEnabled());
    input.type ("f");
    EXPECT_TRUE (pumpUntil ([&] { return field.getText() == "1f"; }, 5000)) << field.getText();
    EXPECT_TRUE (field.isEnabled() && field.hasKeyboardFocus (false)) << "the lock ended the field";

    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return ! field.isEnabled(); }, 5000)) << "the ended field ignores the lock";
}

// The controls beside a field are live while its device answers; they rest
// while it is silent, and take clicks again once it answers, the name still
// being typed. The name then goes to the device.
TEST_F (TextEntryHold, TheControlsBesideAFieldRestOnlyWhileItsDeviceIsSilent)
{
    startTypingTandiName (2, "Room-");
    if (HasFatalFailure())
        return;
    auto& strip = main->channelStrip;
    auto& label = strip.nameLabels[2];
    const auto live = [&] {
        for (auto* control : { (juce::Component*) &strip.phantomButtons[0],
                               (juce::Component*) &strip.muteButtons[1],
                               (juce::Component*) &strip.trimSliders[3],
                               (juce::Component*) &strip.nameLabels[4] })
            if (! control->isEnabled() || control->getAlpha() < 1.0f)
                return false;
        return true;
    };
    pumpFor (300);
    EXPECT_TRUE (live()) << "the controls beside a name of a device that answers rest";

    ASSERT_TRUE (simDid ("fault " + tandi + " no-ping"));
    ASSERT_TRUE (pumpUntil ([&] { return deviceButton (tandi) == nullptr; })) << tandi << " is still listed";
    EXPECT_TRUE (pumpUntil (
        [&] { return ! strip.phantomButtons[0].isEnabled() && strip.phantomButtons[0].getAlpha() < 1.0f; }, 5000))
        << "the controls of a silent device still take clicks";
    input.type ("A");

    ASSERT_TRUE (simDid ("clear " + tandi + " no-ping"));
    ASSERT_TRUE (pumpUntil ([&] { return deviceButton (tandi) != nullptr; })) << tandi << " never listed again";
    EXPECT_TRUE (pumpUntil (live, 5000)) << "the controls stayed resting once the device answered";
    input.type ("B");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == "Room-AB"; }, 5000)) << editorText (label);
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-AB"; }));
    EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
}

namespace
{
    struct OtherControllerCase
    {
        const char* name;
        bool typesAName;   // a channel name; otherwise a channel's trim in its value box
        bool endsByReturn; // otherwise Escape: the device's value comes back
    };

    class OtherController : public TextEntryHold, public ::testing::WithParamInterface<OtherControllerCase>
    {};
}

// Another controller renames another channel, switches another control and
// changes the very value being typed: the first two show at once, while the
// field keeps every key and the person's value. Ended by Return, the person's
// value goes to the device; by Escape, the device's own is shown again.
TEST_P (OtherController, ChangesShowAtOnceBesideAFieldThatKeepsItsKeys)
{
    const auto& row = GetParam();
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    auto& strip = main->channelStrip;
    auto& box = valueBoxOf (strip.trimValues[0]);
    auto& field = row.typesAName ? strip.nameLabels[2] : box;
    if (row.typesAName)
        typeIntoChannelName (2, "Room-");
    else
        typeInto (box, strip.trimValues[0], 1, "-");
    if (HasFatalFailure())
        return;
    // The click that opened the box changed no value and sends none: nothing
    // of it can arrive after the other controller's change and undo it.
    EXPECT_EQ (setParameterCount (tandi), 0u) << "the click into the trim box sent a value";
    const juce::String before = row.typesAName ? "Room-" : "-";
    const juce::String typed = row.typesAName ? "Room-Kick" : "-2";
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (simDid ("label " + tandi + " 5 Vox"));
    ASSERT_TRUE (simDid ("set " + tandi + " 46 180")); // channel 2's polarity, inverted
    if (row.typesAName)
        ASSERT_TRUE (simDid ("label " + tandi + " 3 Other"));
    else
        ASSERT_TRUE (simDid ("set " + tandi + " 61 " + std::to_string (ParameterEncoding::encodeTrim (1.5f))));
    ASSERT_TRUE (simDid ("unsolicited " + tandi));
    EXPECT_TRUE (pumpUntil ([&] { return strip.nameLabels[4].getText() == "Vox"; }, 5000))
        << "another channel's new name waited for the field: " << strip.nameLabels[4].getText();
    EXPECT_TRUE (pumpUntil ([&] { return strip.polarityButtons[1].getToggleState(); }, 5000))
        << "another control's change waited for the field";
    EXPECT_TRUE (pumpUntil ([&] {
        const auto record = main->getSelectedDeviceRecord();
        return row.typesAName ? record.txChannelNames[2] == "Other"
                              : bool (sameOnTheDevice (encodeTrim, record.trim[0], 1.5));
    })) << "the change of the field's own value never reached the engine";
    pumpFor (300);
    EXPECT_EQ (editorText (field), before) << "the field's own value was pushed under the typing";

    input.type (row.typesAName ? "Kick" : "2");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (field) == typed; }, 5000)) << editorText (field);
    screenshot ("other-controller-beside-a-field-" + juce::String (row.name));
    expectNoCommandRan (saveOrResetBefore);

    input.pressKey (row.endsByReturn ? XInput::returnKey : XInput::escapeKey);
    ASSERT_TRUE (pumpUntil ([&] { return field.getCurrentTextEditor() == nullptr; }, 5000)) << "the field never ended";
    const juce::String shown = row.endsByReturn ? typed : (row.typesAName ? "Other" : "1.5");
    EXPECT_TRUE (pumpUntil ([&] {
        const auto record = main->getSelectedDeviceRecord();
        const bool held = ! row.endsByReturn ? true
                          : row.typesAName   ? record.txChannelNames[2] == typed.toStdString()
                                             : bool (sameOnTheDevice (encodeTrim, record.trim[0], -2.0));
        return held && field.getText().startsWith (shown);
    })) << "the field shows "
        << field.getText() << ", the device holds "
        << (row.typesAName ? main->getSelectedDeviceRecord().txChannelNames[2]
                           : std::to_string (main->getSelectedDeviceRecord().trim[0]));
    EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, OtherController,
                          ::testing::Values (OtherControllerCase { "NameReturn", true, true },
                                             OtherControllerCase { "NameEscape", true, false },
                                             OtherControllerCase { "TrimReturn", false, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The ambisonic microphone's sample rate rises while its gain is typed in
// its unprocessed mode: its mode buttons hide at once (that layout leaves the
// gain box where it is), while the box keeps its keys and its value goes to
// the device.
TEST_F (TextEntryHold, ALayoutThatLeavesTheFieldInPlaceComesAtOnce)
{
    const std::string plindar = "Plindar-Amb";
    showDevice (plindar, DeviceModel::plindarVelo);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (
        simDid ("set " + plindar + " 19 " + std::to_string (ParameterEncoding::encodeMode (DeviceMode::unprocessed))));
    ASSERT_TRUE (simDid ("unsolicited " + plindar));
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::unprocessed; }));
    typeInto (gainBox(), main->mic.mainGainValue, 1, "1");
    if (HasFatalFailure())
        return;
    auto& box = main->mic.mainGainValue;
    ASSERT_TRUE (main->mic.modeButtons[0].isVisible());

    ASSERT_TRUE (simDid ("setting " + plindar + " sample-rate=192000"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    EXPECT_TRUE (pumpUntil ([&] { return ! main->mic.modeButtons[0].isVisible(); }, 5000))
        << "the high sample rate's layout waited for the gain box; the device's rate "
        << main->getSelectedDeviceRecord().sampleRate << ", shown " << main->displayedRecord.sampleRate;
    input.type ("2");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (gainBox()) == "12"; }, 5000)) << editorText (gainBox());
    const auto sent = parameterLine (plindar, mainGainId, ParameterEncoding::encodeMainGain (12.0f));
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (simSaw (sent)) << "the typed value never went out";
    EXPECT_TRUE (pumpUntil ([&] { return sameOnTheDevice (encodeMainGain, box.getValue(), 12.0); }));
}

// A person who goes to another program ends the name there: the keyboard
// stays with that program, so the keys typed there run no command here.
TEST_F (TextEntryHold, ANameEndedByGoingToAnotherProgramLeavesTheKeyboardThere)
{
    startTypingTandiName (2, "Room-");
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[2];
    const auto saveOrResetBefore = saveOrResetCount();

    input.focusAnotherProgram ({ 0, 0, 120, 60 });
    ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() == nullptr; }, 5000))
        << "the name stayed open while another program has the keyboard";
    // A few frames for the window to see the field's end.
    pumpFor (500);
    input.type ("SL");
    EXPECT_TRUE (pumpUntil ([&] { return input.keysAtTheOtherProgram() >= 2; }, 5000))
        << "the keys typed at the other program never reached it";
    pumpFor (300);
    expectNoCommandRan (saveOrResetBefore);
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-"; }))
        << "the name ended by leaving never reached the device";
}

// A value the device did not take sets every control again from the record,
// but for the field being typed: a trim box opened while an earlier 48 V
// click goes unanswered keeps every key through that value's end, though
// another controller changed that very trim meanwhile.
TEST_F (TextEntryHold, AValueNotTakenLeavesTheFieldBeingTypedAlone)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (simDid ("fault " + tandi + " no-answer=11")); // set-parameter requests go unanswered
    auto& strip = main->channelStrip;
    input.clickCentreOf (strip.phantomButtons[0]);
    auto& box = valueBoxOf (strip.trimValues[0]);
    typeInto (box, strip.trimValues[0], 1, "-");
    if (HasFatalFailure())
        return;
    // Another controller's trim (the click into the box changed none and sent
    // none): the record now differs from what the box shows.
    EXPECT_EQ (sim.count (parameterLine (tandi, 61, ParameterEncoding::encodeTrim (0.0f))), 0u)
        << "the click into the trim box sent a value";
    ASSERT_TRUE (simDid ("set " + tandi + " 61 " + std::to_string (ParameterEncoding::encodeTrim (1.5f))));
    ASSERT_TRUE (simDid ("unsolicited " + tandi));
    ASSERT_TRUE (
        pumpUntil ([&] { return sameOnTheDevice (encodeTrim, main->getSelectedDeviceRecord().trim[0], 1.5); }));
    ASSERT_TRUE (pumpUntil ([&] { return ! logLinesWith (tandi + " did not take ").empty(); }))
        << "the unanswered 48 V never ended";
    pumpFor (300);
    input.type ("2");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (box) == "-2"; }, 5000))
        << "the re-show closed the field being typed: " << editorText (box);
}

// Another controller changes the very calibration trim being typed: its box
// keeps its editor and every key, and the typed value reaches the device on
// Return.
TEST_F (TextEntryHold, ACalibrationTrimTypedWhileAnotherControllerChangesItKeepsEveryKey)
{
    showDevice (qvr, DeviceModel::qvrVelo);
    openCalibration();
    if (HasFatalFailure())
        return;
    auto& trim = main->calibration.calibrationTrims[0];
    auto& box = valueBoxOf (trim);
    constexpr int trimId = 20; // the first capsule's calibration trim
    typeInto (box, box, 1, "1");
    if (HasFatalFailure())
        return;
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (simDid ("set " + qvr + " " + std::to_string (trimId) + " "
                         + std::to_string (ParameterEncoding::encodeTrim (-2.0f))));
    ASSERT_TRUE (simDid ("unsolicited " + qvr));
    ASSERT_TRUE (pumpUntil ([&] {
        return sameOnTheDevice (encodeTrim, main->getSelectedDeviceRecord().calibrationTrim[0], -2.0);
    })) << "the other controller's trim never reached the engine";
    pumpFor (300);
    EXPECT_EQ (editorText (box), "1") << "the trim being typed was set under the typing";
    input.type (".5");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (box) == "1.5"; }, 5000))
        << "the keys never all went into the trim: " << editorText (box);
    expectNoCommandRan (saveOrResetBefore);

    const auto sent = parameterLine (qvr, trimId, ParameterEncoding::encodeTrim (1.5f));
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (simSaw (sent)) << "the typed trim never went out";
    EXPECT_TRUE (pumpUntil ([&] {
        return sameOnTheDevice (encodeTrim, main->getSelectedDeviceRecord().calibrationTrim[0], 1.5);
    })) << "the device never held the typed trim";
    // The window shows what the device holds on its next frame.
    EXPECT_TRUE (pumpUntil ([&] { return sameOnTheDevice (encodeTrim, trim.getValue(), 1.5); }, 5000))
        << "the window shows " << trim.getValue();
}

// A field held on a locked device while the window shows another device and
// then that one again: the lock's controls stay disabled all along, and the
// field follows the lock when it ends. A click on the list would end the
// field first, so the list's buttons are pressed as a screen reader presses
// them, the keyboard staying with the field.
TEST_F (TextEntryHold, TheLockHoldsBesideAFieldAcrossAnotherDevicesSelection)
{
    startTypingQvrGain();
    if (HasFatalFailure())
        return;
    auto& mic = main->mic;
    auto& editing = gainBox();
    ASSERT_TRUE (simDid ("setting " + qvr + " lock=1"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    ASSERT_TRUE (pumpUntil ([&] {
        return main->getSelectedDeviceRecord().locked != 0 && ! mic.muteButton.isEnabled();
    })) << "the lock never reached the controls beside the field";

    // Another device shown: the controls beside the field rest (dimmed); its own again: they wake.
    const auto resting = [&] { return mic.muteButton.getAlpha() < 1.0f; };
    selectDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil (resting, 5000)) << "the controls beside the field never rested";
    selectDevice (qvr, DeviceModel::qvrVelo);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return ! resting(); }, 5000)) << "the controls beside the field never woke";
    pumpFor (300);
    // The lock leaves the field alone: disabling it would end it.
    EXPECT_TRUE (mic.mainGainValue.isEnabled()) << "the lock reached the field being typed";
    ASSERT_NE (editing.getCurrentTextEditor(), nullptr) << "the field closed";
    const std::pair<const char*, juce::Component*> locked[] = { { "mute", &mic.muteButton },
                                                                { "pad", &mic.padButton },
                                                                { "gain slider", &mic.mainGainSlider },
                                                                { "pattern mode", &mic.twoModeHotspots[1] },
                                                                { "lock", &mic.lockButton } };
    for (const auto& [name, control] : locked)
        EXPECT_FALSE (control->isEnabled()) << "the locked device's " << name << " takes clicks beside the field";
    input.type ("2");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (editing) == "12"; }, 5000)) << editorText (editing);
    screenshot ("lock-beside-a-field-after-another-device");

    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return ! mic.mainGainValue.isEnabled(); }, 5000))
        << "the ended field ignores the lock";
    for (const auto& [name, control] : locked)
        EXPECT_FALSE (control->isEnabled()) << "the locked device's " << name << " takes clicks after the field";
}

// The single-capsule microphone's gain box has another place in its pattern
// mode: the device turning to that mode while the box is typed moves
// nothing. The box keeps its place, editor and keys; the mode's layout comes
// when it ends.
TEST_F (TextEntryHold, ALayoutThatMovesTheFieldComesWhenItEnds)
{
    showDevice (qvr, DeviceModel::qvrVelo);
    if (HasFatalFailure())
        return;
    const auto setMode = [&] (DeviceMode mode) {
        return simDid ("set " + qvr + " 19 " + std::to_string (ParameterEncoding::encodeMode (mode)));
    };
    ASSERT_TRUE (setMode (DeviceMode::unprocessed));
    ASSERT_TRUE (simDid ("unsolicited " + qvr));
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::unprocessed; }));
    auto& box = main->mic.mainGainValue;
    const auto unprocessedPlace = box.getBounds();
    typeInto (gainBox(), box, 1, "1");
    if (HasFatalFailure())
        return;

    ASSERT_TRUE (setMode (DeviceMode::pattern));
    ASSERT_TRUE (simDid ("unsolicited " + qvr));
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::pattern; }))
        << "the device's pattern mode never reached the window";
    pumpFor (300);
    EXPECT_EQ (box.getBounds(), unprocessedPlace) << "the box moved under the typing";
    EXPECT_FALSE (main->mic.patternValue.isVisible())
        << "the pattern mode's layout came while the box moved by it was typed";
    input.type ("2");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (gainBox()) == "12"; }, 5000)) << editorText (gainBox());
    screenshot ("layout-moving-the-field-held");

    const auto sent = parameterLine (qvr, mainGainId, ParameterEncoding::encodeMainGain (12.0f));
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (simSaw (sent)) << "the typed value never went out";
    EXPECT_TRUE (pumpUntil ([&] { return box.getBounds() != unprocessedPlace && main->mic.patternValue.isVisible(); }))
        << "the pattern mode's layout never came after the box's end";
    screenshot ("layout-moving-the-field-after-its-end");
    EXPECT_TRUE (pumpUntil ([&] { return sameOnTheDevice (encodeMainGain, box.getValue(), 12.0); }, 5000))
        << "the box shows " << box.getValue();
}
