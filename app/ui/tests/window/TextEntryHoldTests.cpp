// A text field of the main window stays the person's until they end it, with
// real X clicks and keys: its device restarting or leaving, another
// controller changing the value being typed or locking the device, and a
// temperature alert neither close it nor take its keys, so no key typed into
// it runs a Shift+letter command. With no field open the same keys run their
// commands.
#include "PersonAtTheWindow.h"

#include "engine/protocol/ParameterEncoding.h"

namespace
{
    const std::string qvr = "QVR-Mic";
    const std::string tandi = "Tandi-8ch";
    constexpr int mainGainId = 4;

    class TextEntryHold : public PersonAtTheWindow
    {
    protected:
        /** The simulator's devices, the window showing them, and the device clicked. */
        void showDevice (const std::string& name, DeviceModel model, std::vector<std::string> switches = {})
        {
            startSim (std::move (switches));
            showWindow (3);
            if (! HasFatalFailure())
                clickDevice (name, model);
        }

        /** QVR-Mic shown, and a first digit typed into its gain's value box
            (a click at the box's centre opens it). */
        void startTypingQvrGain (std::vector<std::string> switches = {})
        {
            showDevice (qvr, DeviceModel::qvrVelo, std::move (switches));
            if (! HasFatalFailure())
                typeInto (gainBox(), main->mic.mainGainValue, 1, "1");
        }

        juce::Label& gainBox() { return valueBoxOf (main->mic.mainGainValue); }

        static std::string stateLine (const std::string& device, int value)
        {
            return "rx: " + device + " TarrowAu ffff 000c0002000000" + hex (value);
        }
    };
}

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
    ASSERT_TRUE (pumpUntil ([&] { return main->getSelectedDeviceRecord().mainGain == 20.0f; }))
        << "the other controller's change never reached the engine";
    pumpFor (200);
    input.type ("5");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (editing) == "15"; }, 5000))
        << "the value being typed was lost: " << editorText (editing);
    const auto sent = parameterLine (qvr, mainGainId, ParameterEncoding::encodeMainGain (15.0f));
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (simSaw (sent)) << "the typed value never went out";
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.mainGainSlider.getValue() == 15.0 && box.getValue() == 15.0; }))
        << "the window shows " << main->mic.mainGainSlider.getValue();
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
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[0];
    typeIntoChannelName (0, "Drum");
    if (HasFatalFailure())
        return;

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
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[1];
    typeIntoChannelName (1, "Bass");
    if (HasFatalFailure())
        return;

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

// A temperature alert raised while a name is typed waits for the name's end:
// it would take the keyboard and the rest of the name with it.
TEST_F (TextEntryHold, ATemperatureAlertWaitsUntilTheNameBeingTypedEnds)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[4];
    typeIntoChannelName (4, "Over");
    if (HasFatalFailure())
        return;

    ASSERT_TRUE (simDid ("temps " + tandi + " 30 160 144 128"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    ASSERT_TRUE (pumpUntil ([&] { return main->veloControl.getDeviceRecord (tandi).temperatureStatusBits == 30; }))
        << "the alarm never reached the engine";
    pumpFor (300);
    EXPECT_TRUE (main->temperatureAlerts.empty()) << "the alert came up over the name being typed";
    input.type ("heads");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == "Overheads"; }, 5000))
        << "the rest of the name went elsewhere: " << editorText (label);
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[4] == "Overheads"; }));
    EXPECT_TRUE (pumpUntil ([&] { return main->temperatureAlerts.size() == 1; })) << "the alert never came";
}
