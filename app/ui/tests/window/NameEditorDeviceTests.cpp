// The channel name editor belongs to the person typing in it and to the
// device whose channel it shows, through real X clicks and keys. The device
// falling silent, restarting or leaving while the name is typed neither ends
// the edit nor hands the rest of the word to the window's Shift+letter
// commands: every key goes into the name, and the name goes to that device
// (it lands when the device answers within the retry limit; otherwise the one
// failure line names the device). No rename ever names no device, and an
// edit cancelled on one device leaves no trace on the next one renamed.
#include "PersonAtTheWindow.h"

#include "engine/ChannelRenamer.h"

namespace
{
    const std::string tandi = "Tandi-8ch";
    constexpr int channel = 2; // the third, "03"

    // Typed before the device goes and after: the rest holds the letters of
    // the commands (reset, save, quit, firmware, interfaces, log).
    const std::string typedBefore = "Room-";
    const std::string typedAfter = "PSQDIL";
    const std::string typed = typedBefore + typedAfter;

    struct AwayCase
    {
        const char* name;
        const char* command;     // what brolix-sim is told while the name is being typed (NAME: the device's)
        const char* back;        // what brings the device back
        bool showsNoDevice;      // the header shows N/A while it is away (a silent device stays selected)
        bool backInsideTheLimit; // told back right after the Return key; otherwise after the limit

        friend void PrintTo (const AwayCase& away, std::ostream* out) { *out << away.name; }
    };

    /** A brolix-sim command with the device's name in place of NAME. */
    std::string commandFor (const char* pattern, const std::string& device)
    {
        return juce::String (pattern).replace ("NAME", juce::String (device)).toStdString();
    }

    class NameEditorDevice : public PersonAtTheWindow, public ::testing::WithParamInterface<AwayCase>
    {};

    using NameEditor = PersonAtTheWindow;
}

TEST_P (NameEditorDevice, ANameTypedWhileItsDeviceIsAwayKeepsEveryKeyAndItsDevice)
{
    const auto& away = GetParam();
    // A restart lasts until the device is told to return: the window shows
    // it gone for as long as the test needs, however late a busy machine
    // notices, and it is back exactly when the test says.
    startSim ({ "--restart-ms", "600000" });
    showWindow (3);
    if (HasFatalFailure())
        return;
    clickDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;

    // Settings a reset would take away: 48 V on channel 1, channel 2 muted.
    auto& strip = main->channelStrip;
    input.clickCentreOf (strip.phantomButtons[0]);
    input.clickCentreOf (strip.muteButtons[1]);
    const auto holdsSettings = [&] {
        const auto record = main->veloControl.getDeviceRecord (tandi);
        return record.phantomPower[0] != 0 && record.channelMute[1] != 0;
    };
    ASSERT_TRUE (pumpUntil (holdsSettings)) << "48 V and mute never reached " << tandi;

    auto& label = strip.nameLabels[channel];
    typeIntoChannelName (channel, typedBefore);
    if (HasFatalFailure())
        return;
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (simDid (commandFor (away.command, tandi)));
    if (away.showsNoDevice)
        ASSERT_TRUE (pumpUntil ([&] { return main->header.deviceNameLabel.getText() == "N/A"; }))
            << "the window never showed the device gone";
    else
        ASSERT_TRUE (pumpUntil ([&] { return deviceButton (tandi) == nullptr; }))
            << "the window never stopped listing the silent device";
    screenshot ("name-editor-device-away-" + juce::String (away.name));

    input.type (typedAfter);
    const bool allTyped = pumpUntil ([&] { return editorText (label) == juce::String (typed); }, 5000);
    EXPECT_TRUE (allTyped) << "the rest of the name never stood in the editor: " << editorText (label);
    EXPECT_TRUE (label.isShowing()) << "the name being typed is no longer shown";
    screenshot ("name-editor-typed-while-away-" + juce::String (away.name));
    expectNoCommandRan (saveOrResetBefore);
    ASSERT_TRUE (allTyped);
    input.pressKey (XInput::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() == nullptr; }, 5000))
        << "Return did not end the edit";

    const auto limitMs = (int) ChannelRenamer::retryLimit.count();
    if (away.backInsideTheLimit)
    {
        ASSERT_TRUE (simDid (commandFor (away.back, tandi)));
        // What a person does next: picks the device again once it is back, and
        // reads the name the device now holds.
        clickDevice (tandi, DeviceModel::brolixTandi);
        EXPECT_TRUE (pumpUntil (
            [&] {
                return main->displayedRecord.txChannelNames[channel] == typed
                       && label.getText() == juce::String (typed);
            },
            limitMs + 10000))
            << "the name never reached " << tandi << ": it shows \"" << main->displayedRecord.txChannelNames[channel]
            << "\"";
        EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
    }
    else
    {
        EXPECT_TRUE (pumpUntil ([&] { return ! renameFailures().empty(); }, limitMs + 10000))
            << "the rename's end is never reported";
        ASSERT_TRUE (simDid (commandFor (away.back, tandi)));
        clickDevice (tandi, DeviceModel::brolixTandi);
        // The device's own name, read back: the rename ended at the limit and never lands late.
        EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[channel] == "03"; }))
            << main->displayedRecord.txChannelNames[channel];
        pumpFor (1000);
        EXPECT_EQ (main->displayedRecord.txChannelNames[channel], "03");
        EXPECT_EQ (label.getText(), "03");
        const auto failures = renameFailures();
        ASSERT_EQ (failures.size(), 1u);
        EXPECT_NE (failures[0].find (": Could not rename channel 3 of " + tandi + " to \"" + typed
                                     + "\": its routing link is not active"),
                   std::string::npos)
            << failures[0];
    }
    screenshot ("name-editor-device-back-" + juce::String (away.name));
    for (const auto& line : renameFailures())
        EXPECT_NE (line.find (" of " + tandi + " to "), std::string::npos) << "a rename naming no device: " << line;
    EXPECT_TRUE (holdsSettings()) << tandi << " lost its 48 V or its mute";
    expectNoCommandRan (saveOrResetBefore);
    EXPECT_TRUE (sim.running());
}

INSTANTIATE_TEST_SUITE_P (
    MainWindowTest, NameEditorDevice,
    ::testing::Values (AwayCase { "silent", "fault NAME no-ping", "clear NAME no-ping", false, true },
                       AwayCase { "restart", "restart NAME", "return NAME", true, true },
                       AwayCase { "leave", "leave NAME", "return NAME", true, false }),
    [] (const auto& info) {
        return std::string (info.param.name == std::string ("silent")    ? "SilentBackInsideTheLimit"
                            : info.param.name == std::string ("restart") ? "RestartBackInsideTheLimit"
                                                                         : "LeavePastTheLimitThenReturn");
    });

// An edit opened on one device and cancelled with Escape belongs to nothing:
// the next name typed into the same channel of another device goes there only.
TEST_F (NameEditor, AnEditCancelledOnOneDeviceLeavesItAloneWhenAnotherIsRenamed)
{
    const std::string a = "Tandi-A", b = "Tandi-B";
    startSim ({ "--device", a, "--model", "tandi", "--device", b, "--model", "tandi" });
    showWindow (2);
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[channel];

    clickDevice (a, DeviceModel::brolixTandi);
    typeIntoChannelName (channel, "NOT-FOR-A");
    if (HasFatalFailure())
        return;
    input.pressKey (XInput::escapeKey);
    ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() == nullptr && label.getText() == "03"; }, 5000))
        << "Escape did not cancel the edit: " << label.getText();

    clickDevice (b, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    typeIntoChannelName (channel, "FOR-B");
    if (HasFatalFailure())
        return;
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[channel] == "FOR-B"; }))
        << b << " never took the name: " << main->displayedRecord.txChannelNames[channel];

    // A's names as its routing side reads them back once it is selected
    // again: a rename of its first channel, typed now, shows once they are
    // read after every earlier rename.
    clickDevice (a, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    typeIntoChannelName (0, "LATER-A");
    if (HasFatalFailure())
        return;
    input.pressKey (XInput::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[0] == "LATER-A"; }))
        << a << " never took its own later name";
    EXPECT_EQ (main->displayedRecord.txChannelNames[channel], "03") << a << " was renamed";
    EXPECT_EQ (label.getText(), "03");
    EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
}
