// The windows in the running application against brolix-sim: live values,
// requests that reach the simulated devices and manager, and the firmware
// window through a whole upload and a factory revert.
#include "MainWindowFixture.h"

#include "../WindowsTestSupport.h"

namespace
{
    class WindowsOnSim : public MainWindowTest
    {
    protected:
        void shot (const juce::String& name)
        {
            const auto file =
                juce::File (BROLIX_SCREENSHOT_DIR).getChildFile ("windows").getChildFile ("sim-" + name + ".png");
            EXPECT_TRUE (WindowsTest::savePng (WindowsTest::snapshot (*main), file)) << name;
        }

        bool dfuStatusIs (const juce::String& text)
        {
            return main->dfuWindow.statusLabel.isVisible() && main->dfuWindow.statusLabel.getText() == text;
        }

        bool dfuLocked()
        {
            auto& dfu = main->dfuWindow;
            return main->overlay.isVisible() && ! dfu.updateButton.isEnabled() && ! dfu.revertButton.isEnabled()
                   && ! dfu.closeButton.isEnabled();
        }

        bool dfuIdle()
        {
            auto& dfu = main->dfuWindow;
            return ! main->overlay.isVisible() && dfu.updateButton.isEnabled() && dfu.revertButton.isEnabled()
                   && dfu.closeButton.isEnabled() && ! dfu.statusLabel.isVisible() && ! dfu.revertLabel.isVisible();
        }

        /** brolix-sim with Tandi-8ch (v3.12) and these faults, the window with it
            selected and the firmware window open and idle. */
        void openFirmwareWindow (const std::string& fault)
        {
            // A short restart keeps the run short.
            startSim ({ "--restart-ms", "800", "--device", "Tandi-8ch", "--model", "tandi", "--fault", fault });
            openWindow();
            selectDevice ("Tandi-8ch", DeviceModel::brolixTandi);
            auto& dfu = main->dfuWindow;
            main->commandManager.invokeDirectly (MainComponent::updateDeviceFirmware, false);
            ASSERT_TRUE (pumpUntil ([&] {
                return dfu.isVisible() && dfu.deviceLabel.getText() == "Mic to update/revert: Tandi-8ch v3.12";
            })) << dfu.deviceLabel.getText();
            ASSERT_TRUE (pumpUntil ([&] { return dfuIdle(); }));
        }

        juce::File firmwareFile (const juce::String& name, const juce::String& version, size_t size)
        {
            const auto file = folder.getFile().getChildFile (name);
            folder.getFile().createDirectory();
            juce::MemoryBlock bytes (size, true);
            // The simulated device installs only an image that states its length.
            const auto header = "SIMFW " + version + " " + juce::String (size) + "\n";
            bytes.copyFrom (header.toRawUTF8(), 0, (size_t) header.getNumBytesAsUTF8());
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }

        juce::TemporaryFile folder;
    };
}

TEST_F (WindowsOnSim, FirmwareUpdateThroughRestartAndResetThenFactoryRevert)
{
    // Slow block answers let the progress be seen.
    ASSERT_NO_FATAL_FAILURE (openFirmwareWindow ("slow=60"));
    auto& dfu = main->dfuWindow;
    shot ("firmware-01-idle");

    // A file for the running version is refused by name; an empty one like an oversized one.
    dfu.onFirmwareFileChosen (firmwareFile ("BLXTND_VELO_v_3_12_XTC_15_3.bin", "3.12", 2048).getFullPathName());
    EXPECT_EQ (dfu.fileErrorLabel.getText(), "The device is already up to date with this firmware version");
    const auto empty = folder.getFile().getChildFile ("BLXTND_VELO_v_3_13_XTC_14_3_PROTO.bin");
    ASSERT_TRUE (empty.create().wasOk());
    dfu.onFirmwareFileChosen (empty.getFullPathName());
    EXPECT_TRUE (dfu.fileErrorLabel.isVisible());
    EXPECT_EQ (dfu.fileErrorLabel.getText(), "The selected binary is not valid");

    const auto image = firmwareFile ("BLXTND_VELO_v_3_13_XTC_15_3.bin", "3.13", 20 * 1024 + 1);
    dfu.onFirmwareFileChosen (image.getFullPathName());
    ASSERT_EQ (dfu.updateButton.getButtonText(), "Click To Update");
    EXPECT_TRUE (dfu.updateQuestion.isVisible());
    shot ("firmware-02-confirm-update");

    // The progress shows only while blocks go out: the device answers slowly
    // until the window has shown it, whatever a busy machine does to the
    // window's refresh, then at its usual pace.
    ASSERT_TRUE (simDid ("fault Tandi-8ch slow=500"));
    const auto start = sim.lines().size();
    dfu.updateButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dfu.statusLabel.getText().startsWith ("Updating Tandi-8ch progress = "); }))
        << dfu.statusLabel.getText();
    EXPECT_TRUE (dfuLocked());
    shot ("firmware-03-uploading");
    ASSERT_TRUE (simDid ("fault Tandi-8ch slow=60"));
    ASSERT_TRUE (pumpUntil ([&] { return dfuStatusIs ("Firmware uploaded. Processing..."); }, 30000))
        << dfu.statusLabel.getText();
    EXPECT_TRUE (dfuLocked());
    shot ("firmware-04-processing");

    ASSERT_TRUE (simSaw ("device: Tandi-8ch back with firmware 3.13", 20000));
    ASSERT_TRUE (pumpUntil ([&] { return main->isWithinResetDelay(); }));
    EXPECT_TRUE (dfuLocked()) << "locked through the settling time";
    ASSERT_TRUE (pumpUntil ([&] { return dfuIdle(); }, 20000)) << dfu.statusLabel.getText();
    // The reset to defaults follows the change: vendor code 12, value 2.
    EXPECT_TRUE (simSaw ("rx: Tandi-8ch TarrowAu ffff 000c0002000000020", 10000));
    ASSERT_TRUE (pumpUntil ([&] { return dfu.deviceLabel.getText() == "Mic to update/revert: Tandi-8ch v3.13"; }));
    shot ("firmware-05-updated");
    size_t blocks = 0;
    for (size_t i = start; i < sim.lines().size(); ++i)
        if (sim.lines()[i].rfind ("rx: Tandi-8ch TarrowAu ffff 000e", 0) == 0)
            ++blocks;
    EXPECT_EQ (blocks, 21u) << "20 full blocks and one padded";

    // Factory revert, confirmed.
    dfu.revertButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dfu.revertQuestion.isVisible(); }));
    EXPECT_EQ (dfu.revertButton.getButtonText(), "Click To Revert");
    shot ("firmware-06-confirm-revert");
    dfu.revertButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dfu.revertLabel.isVisible(); })) << "acknowledged";
    EXPECT_TRUE (dfuLocked());
    shot ("firmware-07-reverting");
    ASSERT_TRUE (pumpUntil ([&] { return dfuStatusIs ("Resetting device. Please wait."); }, 20000));
    shot ("firmware-08-resetting");
    ASSERT_TRUE (pumpUntil ([&] { return dfuIdle(); }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return dfu.deviceLabel.getText() == "Mic to update/revert: Tandi-8ch v1.8"; }, 20000))
        << dfu.deviceLabel.getText();
    shot ("firmware-09-reverted");
}

// The device refuses an upload whose block it refused: the window shows no
// success, unlocks, and the device comes back with the version it had.
TEST_F (WindowsOnSim, ARefusedUploadShowsNoSuccessAndTheDeviceKeepsItsVersion)
{
    ASSERT_NO_FATAL_FAILURE (openFirmwareWindow ("reject-block=3"));
    auto& dfu = main->dfuWindow;
    dfu.onFirmwareFileChosen (firmwareFile ("BLXTND_VELO_v_3_13_XTC_15_3.bin", "3.13", 8 * 1024).getFullPathName());
    ASSERT_EQ (dfu.updateButton.getButtonText(), "Click To Update");

    dfu.updateButton.triggerClick();
    bool successShown = false;
    const auto watch = [&] (const std::function<bool()>& done) {
        return [&, done] {
            successShown = successShown || dfuStatusIs ("Firmware uploaded. Processing...");
            return done();
        };
    };
    ASSERT_TRUE (
        pumpUntil (watch ([&] { return sim.count ("device: Tandi-8ch refused the firmware image") > 0; }), 20000));
    ASSERT_TRUE (
        pumpUntil (watch ([&] { return sim.count ("device: Tandi-8ch back with firmware 3.12") > 0; }), 20000));
    ASSERT_TRUE (pumpUntil (watch ([&] { return dfuIdle(); }), 20000)) << dfu.statusLabel.getText();
    EXPECT_FALSE (successShown);
    EXPECT_EQ (dfu.deviceLabel.getText(), "Mic to update/revert: Tandi-8ch v3.12");
    EXPECT_EQ (sim.count ("rx: Tandi-8ch TarrowAu ffff 000c0002000000020"), 0u) << "no reset after a failed upload";
    shot ("firmware-10-refused");
}

TEST_F (WindowsOnSim, AConfirmationForAnotherDeviceSendsNothing)
{
    startSim();
    openWindow();
    selectDevice ("Tandi-8ch", DeviceModel::brolixTandi);
    auto& dfu = main->dfuWindow;
    main->commandManager.invokeDirectly (MainComponent::updateDeviceFirmware, false);
    dfu.onFirmwareFileChosen (firmwareFile ("BLXTND_VELO_v_3_13_XTC_15_3.bin", "3.13", 4096).getFullPathName());
    ASSERT_TRUE (dfu.getFlow().isUpdateConfirmPending());

    selectDevice ("QVR-Mic", DeviceModel::qvrVelo);
    dfu.updateButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return dfu.fileErrorLabel.isVisible(); }));
    EXPECT_EQ (dfu.fileErrorLabel.getText(), FirmwareUpdateFlow::deviceChangedText);
    pumpFor (300);
    EXPECT_EQ (sim.count ("TarrowAu ffff 000d"), 0u) << "no firmware start went to any device";
    EXPECT_TRUE (dfuIdle());
}

TEST_F (WindowsOnSim, InformationSettingsLogAndAboutShowAndReachTheDevice)
{
    startSim();
    openWindow();
    selectDevice ("Tandi-8ch", DeviceModel::brolixTandi);

    // Information: identity, network and clock of the selected device.
    main->header.infoButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return main->infoWindow.isVisible(); }));
    const auto record = main->getSelectedDeviceRecord();
    auto& info = main->infoWindow;
    EXPECT_EQ (info.rowValues[InfoWindow::nameRow].getText(), "Tandi-8ch");
    EXPECT_EQ (info.rowValues[InfoWindow::ipRow].getText(), juce::String (record.ipAddress));
    EXPECT_EQ (info.rowValues[InfoWindow::macRow].getText(), "00:1d:c1:53:0a:10");
    EXPECT_EQ (info.rowValues[InfoWindow::firmwareRow].getText().containsIgnoreCase ("3.12"), true)
        << info.rowValues[InfoWindow::firmwareRow].getText();
    EXPECT_EQ (info.rowValues[InfoWindow::sampleRateRow].getText(), "48 kHz");
    EXPECT_EQ (info.rowValues[InfoWindow::bitDepthRow].getText(), "24 bit");
    shot ("info");

    // Settings: the LED toggles and the brightness reach the device (parameters 69 and 70).
    main->header.settingsButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return main->settingsWindow.isVisible() && ! main->infoWindow.isVisible(); }));
    auto& settings = main->settingsWindow;
    ASSERT_TRUE (settings.uiLedsToggle.isVisible()) << "a Tandi shows every row";
    // Each toggle is flipped from what the device reported, so each change is a user's change.
    const int network = settings.networkLedsToggle.getValue() != 0 ? 0 : 1;
    const int ui = settings.uiLedsToggle.getValue() != 0 ? 0 : 1;
    // Each within a gesture, as a click makes it: the toggle sends at the gesture's end.
    {
        juce::Slider::ScopedDragNotification gesture (settings.networkLedsToggle);
        settings.networkLedsToggle.setValue (network, juce::sendNotificationSync);
    }
    EXPECT_TRUE (simSaw (parameterLine ("Tandi-8ch", 69, network + 2 * (1 - ui))));
    {
        juce::Slider::ScopedDragNotification gesture (settings.uiLedsToggle);
        settings.uiLedsToggle.setValue (ui, juce::sendNotificationSync);
    }
    EXPECT_TRUE (simSaw (parameterLine ("Tandi-8ch", 69, network + 2 * ui)));
    EXPECT_EQ (settings.brightnessSlider.isEnabled(), ui == 1);
    settings.brightnessSlider.setValue (200, juce::sendNotificationSync);
    settings.brightnessSlider.onDragEnd();
    EXPECT_TRUE (simSaw (parameterLine ("Tandi-8ch", 70, 200)));
    ASSERT_TRUE (pumpUntil ([&] { return main->getSelectedDeviceRecord().brightness == 200; }));
    shot ("settings");

    // Log: the engine's lines, copied and cleared.
    main->commandManager.invokeDirectly (MainComponent::showLog, false);
    auto& log = main->logWindow;
    ASSERT_TRUE (pumpUntil ([&] { return log.isVisible() && log.getShownLines().size() > 0; }));
    EXPECT_TRUE (log.textView.getText().contains (": Refreshing connected device list"));
    shot ("log");
    // The copy is the text shown at the click. The engine keeps logging, and
    // the view keeps only its newest lines: what it shows now is the copy less
    // some of its oldest lines, then later ones.
    juce::SystemClipboard::copyTextToClipboard ("-");
    log.copyButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return juce::SystemClipboard::getTextFromClipboard() != "-"; }));
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (copied.contains (": Refreshing connected device list"));
    const auto copiedLines = juce::StringArray::fromLines (copied.trimEnd());
    const auto shownLines = juce::StringArray::fromLines (log.textView.getText());
    const auto shownAfterDropping = [&] (int dropped) {
        for (int i = dropped; i < copiedLines.size(); ++i)
            if (i - dropped >= shownLines.size() || shownLines[i - dropped] != copiedLines[i])
                return false;
        return true;
    };
    bool copiedWhatWasShown = false;
    for (int dropped = 0; dropped < copiedLines.size() && ! copiedWhatWasShown; ++dropped)
        copiedWhatWasShown = shownAfterDropping (dropped);
    EXPECT_TRUE (copiedWhatWasShown) << "the copy is not the text the log shows";
    // Cleared: the lines copied are gone (new ones may already follow). The
    // newest copied line is the one the view cannot have let go by itself.
    const auto lastCopied = juce::StringArray::fromLines (copied.trimEnd()).strings.getLast();
    log.clearButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! log.textView.getText().contains (lastCopied); }));
    EXPECT_LT (log.getShownLines().size(), (size_t) juce::StringArray::fromLines (copied).size());

    // About.
    main->commandManager.invokeDirectly (MainComponent::about, false);
    ASSERT_TRUE (pumpUntil ([&] { return main->aboutWindow.isVisible() && ! log.isVisible(); }));
    shot ("about");
}

TEST_F (WindowsOnSim, InterfacesOfATwoNetworkManagerAndASwitchThatReachesIt)
{
    startSim ({ "--manager-interface", "velo1=02:00:00:00:00:02" });
    openWindow();
    main->commandManager.invokeDirectly (MainComponent::interfaces, false);
    auto& interfaces = main->interfaceWindow;
    ASSERT_TRUE (pumpUntil ([&] {
        return interfaces.isVisible() && interfaces.getAvailableInterfaces().contains ("velo1");
    })) << interfaces.getAvailableInterfaces().joinIntoString (",");
    EXPECT_EQ (interfaces.getAvailableInterfaces(), juce::StringArray ({ "velo0", "velo1", "None" }));
    ASSERT_TRUE (pumpUntil ([&] { return interfaces.primaryBox.getText() == "velo0"; }));
    shot ("interface");
    interfaces.secondaryBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return main->veloControl.getConfiguredInterfaces().second == "velo1"; }, 10000));
    EXPECT_TRUE (pumpUntil ([&] { return interfaces.secondaryBox.getText() == "velo1"; }))
        << interfaces.secondaryBox.getText();
}
