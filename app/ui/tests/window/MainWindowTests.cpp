// The main window with the real engine against brolix-sim: each model and mode
// laid out as specified, each kind of control driven as a user would, and both
// what the simulated device received and what the window then shows checked.
#include "MainWindowFixture.h"

#include "ui/main/DisplayRules.h"

#include "engine/ChannelRenamer.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/SameOnTheDevice.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace
{
    // These match the names in the simulator's default set of three devices. Simulator commands
    // and the expected receive lines are built from them, so the spelling has to agree exactly.
    const std::string plindar = "Plindar-Amb", qvr = "QVR-Mic", tandi = "Tandi-8ch";

    juce::Rectangle<int> boundsOf (juce::Component& c) { return c.getBounds(); }

    // Counts each meter by its own visible flag. isVisible does not look at the parents, so this
    // tells which meters the layout chose, not that they are on screen.
    int visibleMeters (MainComponent& main)
    {
        int count = 0;
        for (auto& meter : main.mic.meters)
            count += meter.isVisible() ? 1 : 0;
        return count;
    }
}

// The three devices are visited in one window, one after the other, so each selection also has to
// clear away what the previous model showed.
TEST_F (MainWindowTest, EachModelAndModeIsLaidOutAsTheDeviceReports)
{
    startSim();
    openWindow();

    // Devices are found while the message loop runs, so the list is waited for. Nothing is
    // selected by the discovery itself, which is why the name still reads N/A.
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }));
    EXPECT_EQ (main->header.deviceNameLabel.getText(), "N/A");
    screenshot ("00-no-device");

    selectDevice (plindar, DeviceModel::plindarVelo);
    EXPECT_EQ (main->header.sampleRateLabel.getText(), "Sample Rate: 48 kHz");
    EXPECT_EQ (main->header.bitDepthLabel.getText(), "Bit Depth: 24 bits");
    EXPECT_TRUE (main->mic.micPanel.isVisible());
    EXPECT_FALSE (main->channelStrip.isVisible());
    // Two booleans are compared: the first button is blue exactly when it is the selected device's
    // own. The check therefore holds whatever order the devices were listed in.
    EXPECT_EQ (main->deviceListButtons.buttons[0]->findColour (juce::TextButton::textColourOffId)
                   == main->lookAndFeel.accentBlue,
               main->deviceListButtons.buttons[0]->getButtonText() == juce::String (plindar));

    // One row per mode: the index in modeButtons, the mode expected back, the value sent in
    // parameter 19, the output panel's bounds and the number of visible meters. Button index and
    // wire value are separate fields because they differ: button 2 sends 4 and button 3 sends 2.
    struct ModeCase
    {
        int button;
        DeviceMode mode;
        int wireByte;
        juce::Rectangle<int> panel;
        int meters;
        const char* name;
    };
    // Unprocessed comes last, so its row is a real change from pattern mode and the wait for the
    // displayed mode cannot be met by what was there before the click.
    const ModeCase modes[] = {
        { 1, DeviceMode::ambisonics, 1, { 332, 150, 211, 360 }, 4, "plindar-2-ambisonics" },
        { 2, DeviceMode::surround, 4, { 332, 150, 535, 360 }, 8, "plindar-5-surround" },
        { 3, DeviceMode::pattern, 2, { 332, 150, 346, 360 }, 2, "plindar-3-pattern" },
        { 0, DeviceMode::unprocessed, 0, { 377, 150, 211, 360 }, 8, "plindar-1-unprocessed" },
    };
    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.name);
        main->mic.modeButtons[(size_t) m.button].triggerClick();
        EXPECT_TRUE (simSaw (parameterLine (plindar, 19, m.wireByte)));
        // This is an ASSERT because the geometry below means nothing until the window shows the
        // new mode. The pause after it lets layout work still queued in the message loop run
        // before anything is measured.
        ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == m.mode; }));
        pumpFor (200);
        EXPECT_EQ (boundsOf (main->mic.outputPanel), m.panel);
        EXPECT_EQ (visibleMeters (*main), m.meters);
        // Each of these compares visibility with a condition on the mode, so over the four rows a
        // control is checked both for appearing in its mode and for disappearing in the others.
        EXPECT_EQ (main->mic.layoutCombo.isVisible(), m.mode == DeviceMode::surround);
        EXPECT_EQ (main->mic.patternDrawer.isVisible(), m.mode == DeviceMode::pattern);
        EXPECT_EQ (main->mic.formatCombo.isVisible(),
                   m.mode == DeviceMode::ambisonics); // firmware 3.9 has the format choice
        EXPECT_EQ (main->mic.rotationKnob.isVisible(), m.mode != DeviceMode::unprocessed);
        screenshot (m.name);
    }

    selectDevice (qvr, DeviceModel::qvrVelo);
    EXPECT_TRUE (main->mic.twoModeSelector.isVisible());
    EXPECT_FALSE (main->mic.modeButtons[0].isVisible());
    EXPECT_EQ (visibleMeters (*main), 4);
    screenshot ("qvr-1-unprocessed");
    // This model has two hotspots in place of the four mode buttons. Hotspot 1 asks for pattern
    // mode with the same value 2 that button 3 sends for the Plindar.
    main->mic.twoModeHotspots[1].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (qvr, 19, 2)));
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::pattern; }));
    pumpFor (200);
    // The meter count depends on the model as well as the mode: pattern mode shows three here and
    // two on the Plindar.
    EXPECT_EQ (visibleMeters (*main), 3);
    EXPECT_TRUE (main->mic.patternDrawer.isVisible());
    EXPECT_EQ (boundsOf (main->mic.levelSlider), juce::Rectangle<int> (660, 228, 14, 234));
    screenshot ("qvr-3-pattern");
    main->mic.twoModeHotspots[0].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (qvr, 19, 0)));

    selectDevice (tandi, DeviceModel::brolixTandi);
    EXPECT_TRUE (main->channelStrip.isVisible());
    EXPECT_TRUE (main->preampBackground.isVisible());
    // Channel indices start at 0, so index 7 is channel 8 and its name is "08". Waiting for the
    // last name keeps a half-filled strip out of the screenshot.
    ASSERT_TRUE (pumpUntil ([&] { return main->channelStrip.getChannelName (7) == "08"; }));
    screenshot ("tandi-preamp");
}

// One device keeps its state through the whole test, so the blocks depend on their order: the mode
// chosen in one block is what makes the controls used after it visible.
TEST_F (MainWindowTest, MicrophoneControlsReachTheDeviceAndTheWindowFollowsItsAnswer)
{
    startSim();
    openWindow();
    selectDevice (plindar, DeviceModel::plindarVelo);

    // Mute: the button asks, the device's answer sets what it shows.
    main->mic.muteButton.triggerClick();
    // Parameter 4 carries the mute as well as the main gain: 128 mutes, 64 unmutes, and further
    // down the same parameter takes the gain value.
    EXPECT_TRUE (simSaw (parameterLine (plindar, 4, 128)));
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.displayed.muted == 1 && main->mic.muteButton.getToggleState(); }));
    main->mic.muteButton.triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (plindar, 4, 64)));
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.displayed.muted == 0; }));

    // A slider sends once, at the end of the gesture, the value it ends on.
    const auto before = setParameterCount (plindar);
    // The synchronous notification runs the slider's callbacks before setValue returns, so the
    // value box can be checked straight after the loop without pumping.
    for (double gain : { 1.0, 5.0, 12.0 })
        main->mic.mainGainSlider.setValue (gain, juce::sendNotificationSync);
    EXPECT_EQ (main->mic.mainGainValue.getValue(), 12.0);
    // That something was not sent cannot be waited for, so the loop runs for a fixed time and the
    // count of set-parameter messages must be unchanged.
    pumpFor (300);
    EXPECT_EQ (setParameterCount (plindar), before) << "nothing goes out while dragging";
    // Setting a value from code starts no mouse drag, so the end of the gesture is called by hand.
    // 12 dB then goes out as 20, that is 12 + 8.
    main->mic.mainGainSlider.onDragEnd();
    EXPECT_TRUE (simSaw (parameterLine (plindar, 4, 20)));
    // The comparison is given the main gain's encoder, so what has to agree is the gain as the
    // device can hold it, not two doubles to the last digit.
    EXPECT_TRUE (pumpUntil ([&] {
        return DeviceValue::sameOnTheDevice (ParameterEncoding::encodeMainGain, main->mic.displayed.mainGain, 12.0);
    }));

    // A knob moves its box and the preview continuously; the device hears the drag's end.
    main->mic.modeButtons[1].triggerClick();
    // The rotation and tilt controls need a processed mode; in unprocessed mode the rotation knob
    // is hidden. Ambisonics is chosen for that reason before the tilt is moved.
    ASSERT_TRUE (pumpUntil ([&] { return main->mic.rotationKnob.isVisible(); }));
    main->mic.tiltKnob.setValue (30.0, juce::sendNotificationSync);
    // Knob and box have opposite signs: 30 on the knob reads -30 in the box, and it is the box's
    // value that is encoded for the device.
    EXPECT_EQ (main->mic.tiltValue.getValue(), -30.0);
    main->mic.tiltKnob.onDragEnd();
    EXPECT_TRUE (simSaw (parameterLine (plindar, 35, 165))); // -30 degrees: (360 - 30) / 2

    // Orientation steps through the positions the firmware has.
    main->mic.orientationButton.triggerClick();
    // The button moves one step on, here from position 0 to 1, while a dot goes straight to its
    // own position, so dot 3 sends 3 without passing 2.
    EXPECT_TRUE (simSaw (parameterLine (plindar, 29, 1)));
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.displayed.orientation == 1; }));
    main->mic.orientationDots[3].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (plindar, 29, 3)));
    // The chosen position stays lit when the selection is shown again (a rebuilt list, a new firmware).
    ASSERT_TRUE (pumpUntil ([&] { return main->mic.displayed.orientation == 3; }));
    main->selectDevice (plindar);
    const auto dotColour = [&] (int k) {
        return main->mic.orientationDots[(size_t) k].findColour (juce::TextButton::buttonColourId);
    };
    EXPECT_EQ (dotColour (3), main->lookAndFeel.accentBlue);
    // Position 1 was the one lit before 3, so this is the dot that would stay blue if the earlier
    // choice were not cleared.
    EXPECT_EQ (dotColour (1), main->lookAndFeel.textGrey);

    // Combo boxes: the user's choice is sent, the device's answer selects it.
    main->mic.formatCombo.setSelectedItemIndex (1, juce::sendNotificationSync);
    // The format choice is shown in ambisonics mode, which is still active from the tilt block.
    // The item index is also the value sent in parameter 71.
    EXPECT_TRUE (simSaw (parameterLine (plindar, 71, 1)));
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.displayed.ambisonicFuMa == 1; }));
    main->mic.modeButtons[2].triggerClick();
    // The layout choice belongs to surround mode, so the combo box becoming visible shows that the
    // mode change has arrived before an item is picked.
    ASSERT_TRUE (pumpUntil ([&] { return main->mic.layoutCombo.isVisible(); }));
    main->mic.layoutCombo.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_TRUE (simSaw (parameterLine (plindar, 33, 1)));
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.displayed.outputLayout == 1; }));

    // Pattern mode: the twin slider redraws the polar pattern and sends at the end.
    main->mic.modeButtons[3].triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return main->mic.patternSlider.isVisible(); }));
    main->mic.patternSlider.setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ (main->mic.patternValue.getValue(), 80.0);
    // The expected shape comes from the same rule the window uses, with the width the slider has
    // now. This checks that the slider's value reaches the drawing, not that the formula is right.
    const auto expected = DisplayRules::polarPatterns (80.0f, (float) main->mic.widthSlider.getValue());
    EXPECT_EQ (main->mic.patternDrawer.getPattern (0), expected.left);
    main->mic.patternSlider.onDragEnd();
    EXPECT_TRUE (simSaw (parameterLine (plindar, 30, 80)));
    // The buttons are looked at after the mode has come back. triggerClick flashes a button as
    // pressed for a moment, and the 300 ms outlast that, so a button not back to normal by then is
    // stuck.
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::pattern; }));
    pumpFor (300);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (main->mic.modeButtons[i].getState(), juce::Button::buttonNormal) << i;
    screenshot ("plindar-3-pattern-80");
}

// Guards against an echo: if showing a value from the device counted as a user's change, the
// window would write it back and could overwrite a newer one.
TEST_F (MainWindowTest, TheRefreshNeverSendsWhatItShows)
{
    startSim();
    openWindow();
    selectDevice (tandi, DeviceModel::brolixTandi);
    // The first fill of the strip has to be over before the count is taken, or messages belonging
    // to the selection could be mistaken for an echo.
    ASSERT_TRUE (pumpUntil ([&] { return main->channelStrip.getChannelName (0) == "01"; }));

    // The device changes by itself: the window follows without sending anything back.
    const auto before = setParameterCount (tandi);
    // These commands change the simulated device from its own side. The gain is held 8 above its
    // value in dB, so 40 is 32 dB; 48 in parameter 13 is 0x30, the 48 V setting for the first
    // channel of a pair.
    ASSERT_TRUE (simDid ("set " + tandi + " 5 40"));   // channel 1 gain 32 dB
    ASSERT_TRUE (simDid ("set " + tandi + " 37 120")); // channel 1 high-pass 120 Hz
    ASSERT_TRUE (simDid ("set " + tandi + " 13 48"));  // channel 1 48 V
    // Passing false runs the command before the call returns, so the refresh is already requested
    // when the waiting starts.
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    EXPECT_TRUE (pumpUntil ([&] { return main->channelStrip.getGain (0) == 32.0; }, 8000));
    EXPECT_TRUE (pumpUntil (
        [&] { return main->channelStrip.getHighPass (0) == 120 && main->channelStrip.getPhantomPower (0); }, 8000));
    // An echo may come late, so a further second passes before the count is compared. The request
    // flag is checked as well, as a raised flag would be a message still on its way.
    pumpFor (1000);
    EXPECT_EQ (setParameterCount (tandi), before);
    EXPECT_EQ (main->requestFlags.isRaised (RequestFlags::channelGain (0)), false);
}

// Strip indices start at 0 and channel numbers at 1. High-pass, polarity, limiter and trim have
// one parameter per channel in blocks of eight starting at 37, 45, 53 and 61: channel 5's polarity
// is 45 + 4 = 49, and channel 8's trim is 61 + 7 = 68.
TEST_F (MainWindowTest, ChannelStripControlsReachTheDevice)
{
    startSim();
    openWindow();
    selectDevice (tandi, DeviceModel::brolixTandi);
    auto& strip = main->channelStrip;

    // Channel 3's 48 V shares the pair parameter of channels 3 and 4.
    strip.phantomButtons[2].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (tandi, 14, 0x30)));
    // The record must show channel 3's 48 V before channel 4 is touched, because the next value
    // for the pair has to carry both channels' states.
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.phantomPower[2] == 1; }));
    strip.muteButtons[3].triggerClick();
    // Muting channel 4 adds 0x01 to the 0x30 already set. A plain 0x01 here would have switched
    // off channel 3's 48 V.
    EXPECT_TRUE (simSaw (parameterLine (tandi, 14, 0x31)));

    strip.highPassButtons[0].triggerClick();
    // Each click moves to the next frequency, 80 Hz and then 120 Hz. Checking that the first value
    // arrived before clicking again keeps the two steps apart.
    EXPECT_TRUE (simSaw (parameterLine (tandi, 37, 80)));
    strip.highPassButtons[0].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (tandi, 37, 120)));

    strip.polarityButtons[4].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (tandi, 49, 180)));
    strip.limiterButtons[5].triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (tandi, 58, 1)));

    strip.gainKnobs[6].setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (strip.gainValues[6]->getValue(), 20.0);
    strip.gainKnobs[6].onDragEnd();
    // Channel gains start at parameter 5, so channel 7 uses 5 + 6 = 11, and 20 dB is sent as 20 +
    // 8 = 28.
    EXPECT_TRUE (simSaw (parameterLine (tandi, 11, 28)));
    strip.linkButtons[6].triggerClick();
    // The link shares the gain's parameter: 0xC0 is added on top and the gain stays below it, 192
    // + 28 = 220. Linking a channel must not change its gain.
    EXPECT_TRUE (simSaw (parameterLine (tandi, 11, 0xC0 + 28)));
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.channelLinked[6] == 1 && strip.getLink (6); }));

    strip.trimSliders[7].setValue (1.5, juce::sendNotificationSync);
    strip.trimSliders[7].onDragEnd();
    EXPECT_TRUE (simSaw (parameterLine (tandi, 68, 45)));
    // A trim of 1.5 is sent as 45. The record is compared through the trim's encoder, so the value
    // shown needs to stand for the same 45 rather than equal 1.5 exactly.
    EXPECT_TRUE (pumpUntil (
        [&] { return DeviceValue::heldAs (ParameterEncoding::encodeTrim, main->displayedRecord.trim[7], 45); }));
    screenshot ("tandi-preamp-changed");
}

// Covers three endings of an edit: a name accepted and read back, a name the window refuses at
// once, and a name refused later by the routing side.
TEST_F (MainWindowTest, ChannelNamesAreSentWhenTheEditEndsAndRefusedWhenTheyCannotBeKept)
{
    startSim();
    openWindow();
    selectDevice (tandi, DeviceModel::brolixTandi);
    auto& label = main->channelStrip.nameLabels[1];
    ASSERT_TRUE (pumpUntil ([&] { return label.getText() == "02"; }));

    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    pumpFor (100);
    screenshot ("tandi-channel-name-editing");
    {
        // The name where it was shown, whole, selected, and the caret clear of its first character.
        auto& editor = *label.getCurrentTextEditor();
        const auto text = editor.getTextBounds ({ 0, editor.getTotalNumChars() }).getBounds();
        // The area is narrowed by the left indent on both sides, so text that is clipped or
        // scrolled to either edge fails here.
        EXPECT_TRUE (editor.getLocalBounds().reduced (editor.getLeftIndent(), 0).contains (text)) << text.toString();
        EXPECT_NEAR (text.getCentreX(), editor.getWidth() / 2, 2);
        EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, editor.getTotalNumChars()));
        EXPECT_EQ (editor.getCaretPosition(), editor.getTotalNumChars());
    }
    label.getCurrentTextEditor()->setText ("Vocal Left", false);
    pumpFor (500);
    EXPECT_EQ (label.getCurrentTextEditor()->getText(), "Vocal Left") << "the refresh keeps the user's edit";
    // False means the editor's content is kept rather than discarded, which ends the edit as a
    // confirmed one.
    label.hideEditor (false);
    // The record changes when the name has been read back from the device, not when it is typed,
    // hence the wait of up to 20 seconds.
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[1] == "Vocal Left"; }, 20000));
    EXPECT_EQ (label.getText(), "Vocal Left");

    label.showEditor();
    label.getCurrentTextEditor()->setText (juce::String::repeatedString ("x", 40), false);
    label.hideEditor (false);
    // Checked without pumping in between: this refusal is made by the window itself as the edit
    // ends. The record is compared after a pause to show that no rename followed.
    EXPECT_EQ (label.getText(), "Vocal Left") << "a name the device cannot keep is refused";
    pumpFor (500);
    EXPECT_EQ (main->displayedRecord.txChannelNames[1], "Vocal Left");

    // Another channel's own name passes the window's check; the routing side
    // refuses it: the program goes on, the log says so once and the label
    // shows the device's name again.
    auto& first = main->channelStrip.nameLabels[0];
    ASSERT_EQ (first.getText(), "01");
    first.showEditor();
    first.getCurrentTextEditor()->setText ("02", false);
    first.hideEditor (false);
    // The label takes the new text at once, before the device side has decided. The wait after it
    // is for the refusal to put "01" back.
    EXPECT_EQ (first.getText(), "02");
    EXPECT_TRUE (pumpUntil ([&] { return first.getText() == "01"; }, 20000));
    // Each comparison adds 0 or 1, so this is the number of matching lines. The text names channel
    // 1, so the name refused earlier for channel 2 is not counted.
    size_t refusals = 0;
    for (const auto& line : main->veloControl.getLog().copyLines())
        refusals += line.find (": Could not rename channel 1 of " + tandi + " to \"02\": ") != std::string::npos;
    EXPECT_EQ (refusals, 1u);
}

// Two preamplifiers; A's routing side falls silent as a name is typed for it,
// while the window still shows A (once the engine finds the link dead, A is no
// longer listed and its channel strip hides), then B is clicked at once. The
// rename keeps to A whatever is selected: B's names stay as they were, at the
// device and in B's labels (the label still holding the name typed for A shows
// B's own name); A's link back inside the retry limit gives A the name,
// otherwise one log line names A and the reason.
class RenameAcrossSelectionTest : public MainWindowTest, public ::testing::WithParamInterface<bool>
{
protected:
    /** A click at the button's centre, delivered where hit-testing sends it. */
    void clickAtCentre (juce::Button& button)
    {
        // The centre is converted to the main component's coordinates and looked up there. The hit
        // may be the button or a child inside it; something else lying over the button fails the
        // test, although triggerClick would have worked regardless.
        const auto centre = main->getLocalPoint (&button, button.getLocalBounds().getCentre());
        auto* hit = main->getComponentAt (centre);
        ASSERT_TRUE (hit == &button || button.isParentOf (hit)) << "the click at the button's centre goes elsewhere";
        // triggerClick posts the click as a message, so its effect comes when the loop is next
        // pumped.
        button.triggerClick();
    }

    size_t logCount (const std::string& text)
    {
        size_t count = 0;
        for (const auto& line : main->veloControl.getLog().copyLines())
            count += line.find (text) != std::string::npos;
        return count;
    }
};

TEST_P (RenameAcrossSelectionTest, ANameTypedForOnePreamplifierNeverReachesTheOther)
{
    const bool comesBack = GetParam();
    const std::string a = "Tandi-A", b = "Tandi-B";
    const std::string failure = ": Could not rename channel 1 of ";
    // This test replaces the default devices with two of the same model, so both use the same
    // strip and labels and a name kept by label alone would land on the wrong one.
    startSim ({ "--device", a, "--model", "tandi", "--device", b, "--model", "tandi" });
    openWindow();
    // B is shown first and A second, so A is the device on display when the fault begins.
    selectDevice (b, DeviceModel::brolixTandi);
    selectDevice (a, DeviceModel::brolixTandi);
    auto& label = main->channelStrip.nameLabels[0];
    ASSERT_TRUE (pumpUntil ([&] { return label.getText() == "01"; }));

    // Whether the engine finds the silence before the rename goes out (a
    // refresh's ping, or the names poll once the unanswered queries hold every
    // request slot of A's link) is a race the person does not see; the name is
    // typed into the label A's strip still shows.
    ASSERT_TRUE (simDid ("fault " + a + " no-ping"));
    ASSERT_TRUE (label.isShowing());
    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    // From here to the click on B the message loop is not pumped, so the switch of device follows
    // the end of the edit with nothing in between.
    label.getCurrentTextEditor()->setText ("STAGE-LEFT", false);
    label.hideEditor (false);
    auto* bButton = deviceButton (b);
    ASSERT_NE (bButton, nullptr);
    clickAtCentre (*bButton);
    // A failed ASSERT inside a helper returns from the helper alone, so the test has to ask for it
    // and stop here itself.
    if (HasFatalFailure())
        return;
    if (comesBack)
    {
        ASSERT_TRUE (simDid ("clear " + a + " no-ping"));
    }
    const auto reason = [&] (const std::string& line) {
        // The rename went out before the engine found the silence, or after.
        for (const auto* why : { "the device did not answer", "its routing link is not active" })
            if (line.find (failure + a + " to \"STAGE-LEFT\": " + why) != std::string::npos)
                return true;
        return false;
    };

    // Whatever B's names are while the rename is under way, none is A's new name.
    bool reachedB = false, shownForB = false;
    // Wraps pumpUntil so that B is inspected at each poll. The flags are never reset, so a name
    // seen for a moment still fails the test even if it is gone at the end.
    const auto watchingB = [&] (const std::function<bool()>& done, int ms) {
        return pumpUntil (
            [&] {
                // While A is still on display its own label rightly shows the typed name, so
                // nothing is recorded until the window has changed to B.
                if (main->deviceNameText == juce::String (b))
                {
                    for (const auto& name : main->getSelectedDeviceRecord().txChannelNames)
                        reachedB = reachedB || name == "STAGE-LEFT";
                    for (auto& shown : main->channelStrip.nameLabels)
                        shownForB = shownForB || shown.getText() == "STAGE-LEFT";
                }
                return done();
            },
            ms);
    };
    // B must be on display with its own first name before the retry period is watched; otherwise
    // the watch could run its course without once looking at B.
    ASSERT_TRUE (watchingB (
        [&] { return main->deviceNameText == juce::String (b) && main->displayedRecord.txChannelNames[0] == "01"; },
        defaultWaitMs));
    // Taken from the renamer itself, so the waits below follow if the limit is changed.
    const auto limitMs = (int) ChannelRenamer::retryLimit.count();
    // With A back there is no event that marks the end, so the condition stays false and the whole
    // limit plus one second is watched. With A silent the wait ends at the first failure line, at
    // most ten seconds past the limit.
    if (comesBack)
        watchingB ([] { return false; }, limitMs + 1000);
    else
        EXPECT_TRUE (watchingB ([&] { return logCount (failure) > 0; }, limitMs + 10000))
            << "the rename's end is never reported";
    // B's names read back from its routing side again after the limit.
    watchingB ([] { return false; }, 1000);

    EXPECT_FALSE (reachedB) << "the name typed for " << a << " reached " << b;
    EXPECT_FALSE (shownForB) << "the name typed for " << a << " shown as " << b << "'s";
    // The loop below reads whatever is selected, so it is made certain first that this is still B.
    ASSERT_EQ (main->deviceNameText, juce::String (b));
    for (int c = 0; c < 8; ++c)
    {
        // The unchanged names are two-digit channel numbers: c = 0 gives "01" and c = 7 gives
        // "08".
        const auto canonical = juce::String::formatted ("%02d", c + 1);
        EXPECT_EQ (juce::String (main->displayedRecord.txChannelNames[(size_t) c]), canonical) << "at the device";
        EXPECT_EQ (main->channelStrip.nameLabels[c].getText(), canonical) << "as the window shows it";
    }
    // Whole lines are collected, not just a count, so a failing check can print what was logged.
    const auto failures = [&] {
        std::vector<std::string> lines;
        for (const auto& line : main->veloControl.getLog().copyLines())
            if (line.find (failure) != std::string::npos)
                lines.push_back (line);
        return lines;
    }();
    if (comesBack)
    {
        EXPECT_TRUE (failures.empty()) << (failures.empty() ? "" : failures.front());
        // A holds the name, read back from its routing side; A is listed again
        // once it answers (a ping found it silent meanwhile, as a refresh's may).
        ASSERT_TRUE (pumpUntil ([&] { return deviceButton (a) != nullptr; })) << a << " never listed again";
        // The button is looked up afresh, since the list may have been rebuilt while A was missing
        // and an earlier pointer might no longer be valid.
        clickAtCentre (*deviceButton (a));
        EXPECT_TRUE (
            pumpUntil ([&] { return main->deviceNameText == juce::String (a) && label.getText() == "STAGE-LEFT"; }));
    }
    else
    {
        // Exactly one line must have been logged, and the ASSERT also protects the access to the
        // first element after it.
        ASSERT_EQ (failures.size(), 1u);
        EXPECT_TRUE (reason (failures[0])) << failures[0];
    }
    // Several checks above pass when something does not happen, which would also be so with a
    // simulator that had stopped.
    EXPECT_TRUE (sim.running());
}

// The parameter says whether A answers again: false runs the case where it stays silent, true the
// one where the fault is cleared at once.
INSTANTIATE_TEST_SUITE_P (MainWindowTest, RenameAcrossSelectionTest, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "BackInsideTheLimit" : "SilentPastTheLimit"; });

TEST_F (MainWindowTest, CommandsAndShortcuts)
{
    startSim();
    openWindow();
    selectDevice (qvr, DeviceModel::qvrVelo);

    // Both commands send this same message and differ in its last byte, 01 for saving and 02 for
    // Shift+P, so the common part is kept once.
    const auto saveLine = "rx: " + qvr + " TarrowAu ffff 000c0002000000";
    main->commandManager.invokeDirectly (MainComponent::saveSettingsToDevice, false);
    EXPECT_TRUE (simSaw (saveLine + "01"));
    EXPECT_TRUE (main->commandManager.getKeyMappings()->keyPressed (
        juce::KeyPress ('p', juce::ModifierKeys::shiftModifier, 0), main));
    EXPECT_TRUE (simSaw (saveLine + "02"));

    EXPECT_TRUE (main->commandManager.getKeyMappings()->keyPressed (
        juce::KeyPress ('l', juce::ModifierKeys::shiftModifier, 0), main));
    // A command reached through the key mappings is invoked asynchronously and needs the loop to
    // run. The direct calls with false take effect at once and are checked without a pause.
    pumpFor (100);
    EXPECT_TRUE (main->logWindow.isVisible());
    main->commandManager.invokeDirectly (MainComponent::about, false);
    EXPECT_TRUE (main->aboutWindow.isVisible());
    EXPECT_FALSE (main->logWindow.isVisible());

    juce::ApplicationCommandInfo info (0);
    main->getCommandInfo (MainComponent::showCalibration, info);
    EXPECT_EQ (info.shortName, "Show Calibration");
    EXPECT_EQ (info.categoryName, "Hidden");
    // An ID the window does not handle must give false, which tells the command manager that it
    // was not carried out here.
    EXPECT_FALSE (main->perform (juce::ApplicationCommandTarget::InvocationInfo (12)));
    // getNumItems leaves separators out, so these totals change when a command is added or
    // removed, not when a menu is regrouped.
    EXPECT_EQ (main->getMenuForIndex (2, "Help").getNumItems(), 2);
    EXPECT_EQ (main->getMenuForIndex (0, "File").getNumItems(), 7);

    // The calibration view opens with the access code only, and the device is asked for mode 4.
    main->commandManager.invokeDirectly (MainComponent::showCalibration, false);
    EXPECT_TRUE (main->passwordEditor.isVisible());
    main->passwordEditor.setText ("hexplorn25q");
    main->passwordEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The entry field closes after a wrong code too, so its disappearing says nothing about
    // acceptance. What tells is whether value 3, which stands for mode 4, was sent in parameter
    // 19.
    EXPECT_TRUE (pumpUntil ([&] { return ! main->passwordEditor.isVisible(); }, 2000));
    pumpFor (300);
    EXPECT_EQ (sim.count (parameterLine (qvr, 19, 3)), 0u) << "a code typed in another letter case is refused";
    main->commandManager.invokeDirectly (MainComponent::showCalibration, false);
    main->passwordEditor.setText ("Hexplorn25q");
    main->passwordEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (simSaw (parameterLine (qvr, 19, 3)));
    ASSERT_TRUE (pumpUntil ([&] { return main->calibration.calibrationTrims[0].isVisible(); }));
    main->aboutWindow.setVisible (false);
    // The labels end in " dB" once values have been shown in them, so the screenshot is not taken
    // of an empty panel. The About window opened earlier is closed beforehand.
    ASSERT_TRUE (pumpUntil ([&] { return main->calibration.calibrationValueLabels[0].getText().endsWith (" dB"); }));
    screenshot ("qvr-4-calibration");

    main->calibration.calibrationTrims[2].setValue (1.0, juce::sendNotificationSync);
    main->calibration.calibrationTrims[2].onDragEnd();
    // Trim index 2 uses parameter 22, and 1.0 is sent as 40.
    EXPECT_TRUE (simSaw (parameterLine (qvr, 22, 40)));

    // Register panel: bad hexadecimal sends nothing; a valid pair is written.
    const auto before = setParameterCount (qvr);
    // The g makes the register invalid although the value beside it is good; one bad field must
    // hold back the whole pair.
    main->calibration.registerEditor.setText ("1g");
    main->calibration.valueEditor.setText ("80");
    main->calibration.sendButton.triggerClick();
    pumpFor (300);
    EXPECT_EQ (setParameterCount (qvr), before);
    // Both fields are hexadecimal and a single digit is enough: "4" and "0a" arrive as parameter 4
    // with the value 10.
    main->calibration.registerEditor.setText ("4");
    main->calibration.valueEditor.setText ("0a");
    main->calibration.sendButton.triggerClick();
    EXPECT_TRUE (simSaw (parameterLine (qvr, 4, 10)));

    // With the view open the same command closes it: no code is asked for, and the device returns
    // to mode value 0.
    main->commandManager.invokeDirectly (MainComponent::showCalibration, false);
    EXPECT_TRUE (simSaw (parameterLine (qvr, 19, 0)));
    EXPECT_FALSE (main->passwordEditor.isVisible());
}

// The window shows a placeholder when no device is selected. That text is for display and must not
// be taken for the name of a device to send to.
TEST_F (MainWindowTest, NothingSelectedSendsNothingToAPlaceholderName)
{
    startSim();
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }));
    main->selectDevice ("N/A");
    EXPECT_EQ (main->deviceNameText, "N/A");
    // The engine's side gets an empty name while the label shows N/A, so a control moved now has
    // no device to address.
    EXPECT_EQ (main->controlValues.deviceName.get(), "");
    main->mic.mainGainSlider.setValue (3.0, juce::sendNotificationSync);
    main->mic.mainGainSlider.onDragEnd();
    main->header.identifyButton.triggerClick();
    pumpFor (1000);
    EXPECT_EQ (sim.count ("N/A"), 0u);
    EXPECT_EQ (sim.count (" 000b0002"), 0u);
}

TEST_F (MainWindowTest, QuitStopsTheLoopForGood)
{
    startSim();
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->engineThread.isRunning(); }));
    main->commandManager.invokeDirectly (MainComponent::quit, false);
    // The command runs inside the call, so the stop request can be checked at once; the thread
    // itself may need longer to finish and is given up to six seconds.
    EXPECT_TRUE (main->engineThread.isStopping());
    EXPECT_TRUE (pumpUntil ([&] { return ! main->engineThread.isRunning(); }, 6000));
    pumpFor (300);
    EXPECT_FALSE (main->engineThread.isRunning()) << "the refresh does not start it again";
    // The window is destroyed here, with its engine thread already ended, so that closing after a
    // quit is exercised too. main must not be used after this.
    window.reset();
}

TEST_F (MainWindowTest, WithoutATrayTheWindowRunsWithNoIconAndTheLogSaysSoOnce)
{
    openWindow();
    EXPECT_EQ (main->trayIcon, nullptr);
    pumpFor (100);
    const auto lines = main->takeNewLines();
    // Matched through the constant that holds the message, so the test follows a change of
    // wording.
    const auto said = std::count_if (lines.begin(), lines.end(), [] (const std::string& line) {
        return line.find (SystemTrayIcon::noTrayLogText) != std::string::npos;
    });
    EXPECT_EQ (said, 1);
}

TEST_F (MainWindowTest, AMessageBoxStillOpenClosesWithTheWindow)
{
    openWindow();
    // Goes through the top-level components on the desktop and counts those that are alert
    // windows. It uses nothing of the main window, so it can still be called after that is gone.
    const auto openBoxes = [] {
        auto& desktop = juce::Desktop::getInstance();
        int count = 0;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
        return count;
    };
    main->refuseEntry ("Nothing sent", "Register: not a hexadecimal byte");
    ASSERT_TRUE (pumpUntil ([&] { return openBoxes() == 1; }));
    // The box is drawn with the window's look and feel and placed by the window: it goes with them.
    window.reset();
    // Checked at once, before any message can run, and again after pumping, so a box that closes
    // late or opens late is noticed.
    EXPECT_EQ (openBoxes(), 0);
    pumpFor (100);
    EXPECT_EQ (openBoxes(), 0);
}

TEST_F (MainWindowTest, TheTitleStripDragsTheWindow)
{
    startSim();
    openWindow();
    // Builds a mouse event in the main component's coordinates. dx is the distance from the press:
    // 0 gives the press itself, anything else a drag, which also sets the flag that the mouse has
    // moved.
    auto event = [this] (float y, float dx) {
        const juce::Point<float> down (300.0f, y), now (300.0f + dx, y);
        // A press and a drag carry the button that is held.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                 now,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 1.0f,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 0.0f,
                                 main,
                                 main,
                                 juce::Time::getCurrentTime(),
                                 down,
                                 juce::Time::getCurrentTime(),
                                 1,
                                 dx != 0.0f);
    };
    struct Case
    {
        float y;
        bool moves;
    };
    // The two rows lie on either side of the strip's lower edge: a press at y 44 moves the window
    // and one at 46 does not.
    for (const auto& c : { Case { 44.0f, true }, Case { 46.0f, false } })
    {
        // Read anew for each row, because the first row leaves the window in another place.
        const auto before = window->getPosition();
        main->mouseDown (event (c.y, 0.0f));
        main->mouseDrag (event (c.y, 40.0f));
        pumpFor (50);
        EXPECT_EQ (window->getPosition() != before, c.moves) << "press at y " << c.y;
    }
}

TEST_F (MainWindowTest, TheDeviceListIsRebuiltOnlyWhenItChanges)
{
    startSim();
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }));
    pumpFor (500);
    // The address is kept for comparison and never followed, so it does no harm if the button has
    // been replaced meanwhile.
    const auto* first = main->deviceListButtons.buttons[0];
    pumpFor (1500);
    ASSERT_EQ (main->deviceListButtons.buttons.size(), 3);
    EXPECT_EQ (main->deviceListButtons.buttons[0], first) << "the same buttons, not new ones every tick";
    EXPECT_FALSE (main->header.invalidNetworkLabel.isVisible());

    // The other half of the rule: when a device really goes, the list must be rebuilt and its
    // button disappear.
    ASSERT_TRUE (simDid ("leave " + qvr));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    EXPECT_TRUE (pumpUntil ([&] { return deviceButton (qvr) == nullptr; }));
}

namespace
{
    /** Children of this process that have ended and were never collected. */
    int zombieChildren()
    {
        int count = 0;
        const auto self = (int) getpid();
        for (const auto& entry :
             juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
            if (fields.size() > 2 && fields[0] == "Z" && fields[1].getIntValue() == self)
                ++count;
        }
        return count;
    }
}

TEST_F (MainWindowTest, TheManualWithoutABrowserLeavesOneLogLineAndNoChildBehind)
{
    startSim();
    openWindow();
    // An empty folder as the whole search path means no browser can be found by name, whatever is
    // installed on the machine.
    juce::TemporaryFile emptyFolder;
    ASSERT_TRUE (emptyFolder.getFile().createDirectory());
    const juce::String path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", emptyFolder.getFile().getFullPathName().toRawUTF8(), 1);
    main->commandManager.invokeDirectly (MainComponent::manual, false);
    // The old path is put back as soon as the command returns, so later tests in this process find
    // their programs again.
    setenv ("PATH", path.toRawUTF8(), 1);

    // Starts at 0 on each call and so counts over the whole log, not just over lines added since
    // the last call.
    const auto saysSo = [&] {
        int lines = 0;
        std::uint64_t first = 0;
        for (const auto& line : main->veloControl.getLog().copyLinesFrom (first))
            lines += line.find ("No web browser opened the manual: " + main->settings.manualAddress.toStdString())
                             != std::string::npos
                         ? 1
                         : 0;
        return lines;
    };
    // Both must hold: the failure has been logged and the opener has been released. After a
    // further pause the count is taken again, to catch a second line.
    EXPECT_TRUE (pumpUntil ([&] { return saysSo() == 1 && main->manualOpener == nullptr; }, 5000));
    pumpFor (100);
    EXPECT_EQ (saysSo(), 1);
    EXPECT_EQ (zombieChildren(), 0);
}
