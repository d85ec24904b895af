// What the window shows is what the devices hold: the device list's order and
// selection, names that are not valid UTF-8, controls after the network choice
// becomes valid again, details that arrive late, a reset, and temperature
// alerts; each against brolix-sim with its fault switches.
#include "MainWindowFixture.h"

#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/SameOnTheDevice.h"

namespace
{
    class DeviceStateOnScreen : public MainWindowTest
    {
    protected:
        std::vector<juce::String> listedTexts()
        {
            std::vector<juce::String> texts;
            for (auto* button : main->deviceListButtons.buttons)
                texts.push_back (button->getButtonText());
            return texts;
        }

        bool highlighted (juce::TextButton& button)
        {
            return button.findColour (juce::TextButton::textColourOffId) == main->lookAndFeel.accentBlue;
        }

        int openAlerts()
        {
            int count = 0;
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                count +=
                    dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr ? 1 : 0;
            return count;
        }
    };
}

TEST_F (DeviceStateOnScreen, TheListIsSortedByNameAndARebuildKeepsTheSelection)
{
    // Names on the network differ in more than case (mDNS ignores it); the
    // order of names alike but for case is the list's table test.
    startSim ({ "--device",
                "zeta",
                "--model",
                "qvr",
                "--device",
                "beta",
                "--model",
                "plindar",
                "--device",
                "Alpha",
                "--model",
                "tandi",
                "--device",
                "Gamma",
                "--model",
                "qvr" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 4; }));
    EXPECT_EQ (listedTexts(), (std::vector<juce::String> { "Alpha", "beta", "Gamma", "zeta" }));

    selectDevice ("beta", DeviceModel::plindarVelo);
    ASSERT_TRUE (simDid ("leave zeta"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }));
    EXPECT_EQ (listedTexts(), (std::vector<juce::String> { "Alpha", "beta", "Gamma" }));
    EXPECT_EQ (main->deviceNameText, "beta");
    for (auto* button : main->deviceListButtons.buttons)
        EXPECT_EQ (highlighted (*button), button->getButtonText() == "beta") << button->getButtonText();
    // No outline (of focus, or of the pointer resting on a button) that would look like a second selection.
    for (auto* button : main->deviceListButtons.buttons)
    {
        EXPECT_FALSE (button->getWantsKeyboardFocus());
        EXPECT_EQ (button->findColour (juce::ComboBox::outlineColourId).getAlpha(), 0);
    }
    screenshot ("list-sorted");
}

// A device whose routing side let one ping go unanswered (a lost answer, a
// busy host) leaves the list; once it answers again it comes back by itself,
// without the person asking for a refresh, while discovery still sees it.
TEST_F (DeviceStateOnScreen, ADeviceThatMissedAPingIsListedAgainOnceItAnswers)
{
    startSim ({ "--device", "Alpha", "--model", "tandi", "--device", "beta", "--model", "qvr" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 2; }));

    ASSERT_TRUE (simDid ("fault Alpha no-ping"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    ASSERT_TRUE (pumpUntil ([&] { return listedTexts() == std::vector<juce::String> { "beta" }; }))
        << "a device that did not answer its ping is still listed";
    screenshot ("list-device-missed-a-ping");

    ASSERT_TRUE (simDid ("clear Alpha no-ping"));
    EXPECT_TRUE (pumpUntil ([&] {
        return listedTexts() == std::vector<juce::String> { "Alpha", "beta" };
    })) << "a device that answers again stays unlisted until the person refreshes";
}

TEST_F (DeviceStateOnScreen, ANameThatIsNotUtf8IsSelectedOnceAndTheListStaysAsItIs)
{
    const std::string oddName = "Odd\xff"
                                "Mic";
    startSim ({ "--device", oddName, "--model", "qvr", "--device", "Plain", "--model", "plindar" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 2; }));
    pumpFor (500);

    juce::TextButton* odd = nullptr;
    for (int i = 0; i < main->deviceListButtons.buttons.size(); ++i)
        if (main->deviceListButtons.getListedNames()[(size_t) i] == oddName)
            odd = main->deviceListButtons.buttons[i];
    ASSERT_NE (odd, nullptr);
    odd->triggerClick();
    ASSERT_TRUE (
        pumpUntil ([&] { return main->getSelectedDeviceRecord().heard != 0 && main->selectedDevice == oddName; }));
    EXPECT_TRUE (highlighted (*odd));

    // Every tick compares the device's own name with the button's: equal, so
    // nothing is rebuilt and the selection asks the device for nothing again.
    const auto* first = main->deviceListButtons.buttons[0];
    pumpFor (1500);
    EXPECT_EQ (main->deviceListButtons.buttons[0], first) << "the list was rebuilt";
    EXPECT_EQ (main->selectedDevice, oddName);
    EXPECT_EQ (main->meteringRequestedFor.value_or (""), oddName);
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.meters[0].getLevel() > -60.0f; })) << "metered";
}

TEST_F (DeviceStateOnScreen, TheControlsComeBackWhenTheNetworkChoiceIsValidAgain)
{
    startSim();
    openWindow();
    selectDevice ("Plindar-Amb", DeviceModel::plindarVelo);
    ASSERT_TRUE (main->mic.micPanel.isVisible());

    main->commandManager.invokeDirectly (MainComponent::interfaces, false);
    auto& interfaces = main->interfaceWindow;
    ASSERT_TRUE (pumpUntil ([&] { return interfaces.isVisible() && interfaces.primaryBox.getText() == "velo0"; }));
    // The second interface the same as the first: not a valid choice.
    interfaces.secondaryBox.setText ("velo0", juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil (
        [&] { return main->header.invalidNetworkLabel.isVisible() && ! main->mic.micPanel.isVisible(); }, 10000));

    interfaces.secondaryBox.setText ("None", juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return ! main->header.invalidNetworkLabel.isVisible(); }, 10000));
    EXPECT_TRUE (pumpUntil ([&] { return main->mic.micPanel.isVisible() && main->mic.muteButton.isVisible(); }, 3000))
        << "the selected device's controls without another click";
    EXPECT_EQ (main->deviceNameText, "Plindar-Amb");
}

TEST_F (DeviceStateOnScreen, DetailsThatArriveAfterTheSelectionAreShown)
{
    // The device does not say its addresses at first.
    startSim ({ "--device", "Tandi-8ch", "--model", "tandi", "--fault", "no-answer=v0x13" });
    openWindow();
    selectDevice ("Tandi-8ch", DeviceModel::brolixTandi);
    main->header.infoButton.triggerClick();
    auto& info = main->infoWindow;
    ASSERT_TRUE (pumpUntil ([&] { return info.isVisible(); }));
    EXPECT_EQ (info.rowValues[InfoWindow::ipRow].getText(), "0.0.0.0");

    ASSERT_TRUE (simDid ("clear Tandi-8ch all"));
    main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
    ASSERT_TRUE (pumpUntil ([&] { return main->getSelectedDeviceRecord().macAddress == "00:1d:c1:53:0a:10"; }));
    const auto record = main->getSelectedDeviceRecord();
    EXPECT_TRUE (pumpUntil (
        [&] {
            return info.rowValues[InfoWindow::ipRow].getText() == juce::String (record.ipAddress)
                   && info.rowValues[InfoWindow::macRow].getText() == "00:1d:c1:53:0a:10";
        },
        2000))
        << info.rowValues[InfoWindow::ipRow].getText();
    EXPECT_NE (record.ipAddress, "0.0.0.0");
    EXPECT_EQ (main->header.bitDepthLabel.getText(), "Bit Depth: 24 bits");
}

TEST_F (DeviceStateOnScreen, AResetShowsTheDevicesDefaultsWithoutARefresh)
{
    startSim();
    openWindow();
    selectDevice ("Plindar-Amb", DeviceModel::plindarVelo);
    const float defaultGain = main->mic.displayed.mainGain;
    const float changedGain = defaultGain + 6.0f;
    const auto gainShown = [&] (double db) {
        return DeviceValue::sameOnTheDevice (ParameterEncoding::encodeMainGain, main->mic.displayed.mainGain, db);
    };

    main->mic.mainGainSlider.setValue (changedGain, juce::sendNotificationSync);
    main->mic.mainGainSlider.onDragEnd();
    ASSERT_TRUE (pumpUntil ([&] { return gainShown (changedGain); }));
    main->mic.muteButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return main->mic.displayed.muted != 0; }));

    main->commandManager.invokeDirectly (MainComponent::resetDeviceToDefaults, false);
    EXPECT_TRUE (pumpUntil ([&] { return gainShown (defaultGain) && main->mic.displayed.muted == 0; }, 5000))
        << "gain " << main->mic.displayed.mainGain << ", muted " << (int) main->mic.displayed.muted;
    EXPECT_TRUE (DeviceValue::sameOnTheDevice (
        ParameterEncoding::encodeMainGain, main->mic.mainGainSlider.getValue(), defaultGain));
    EXPECT_FALSE (main->mic.muteButton.getToggleState());
}

TEST_F (DeviceStateOnScreen, OneTemperatureAlertADeviceAndNoneOutlivesTheWindow)
{
    startSim ({ "--device", "Plindar-Amb", "--model", "plindar", "--fault", "temp-alarm" });
    openWindow();
    selectDevice ("Plindar-Amb", DeviceModel::plindarVelo);
    ASSERT_TRUE (pumpUntil ([&] { return openAlerts() == 1; })) << "the first alarm raises an alert";

    // Each status differs from the one before and each is an alarm; a
    // refresh reads the device's state with them.
    ASSERT_TRUE (simDid ("clear Plindar-Amb temp-alarm"));
    for (const char* status : { "2", "3", "8", "12", "30" })
    {
        ASSERT_TRUE (simDid (std::string ("temps Plindar-Amb ") + status + " 160 144 128"));
        pumpFor (50);
        main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
        const auto bits = (std::uint8_t) std::stoi (status);
        ASSERT_TRUE (pumpUntil ([&] { return main->getSelectedDeviceRecord().temperatureStatusBits == bits; }))
            << status;
        pumpFor (100);
    }
    EXPECT_EQ (openAlerts(), 1) << "a newer status takes the open alert's place";
    EXPECT_EQ (main->temperatureAlerts.size(), 1u);

    window.reset();
    EXPECT_EQ (openAlerts(), 0) << "the alerts go with the window whose look they use";
    pumpFor (100);
}

namespace
{
    struct LockedModeRowCase
    {
        const char* name;
        const char* device;
        DeviceModel model;
        bool separatorWhenUnlocked; // the ambisonic microphone's mode row joins its buttons; the other has none
    };

    class LockedModeRow : public DeviceStateOnScreen, public ::testing::WithParamInterface<LockedModeRowCase>
    {
    protected:
        /** The device's lock set as another controller sets it, and the window showing it. */
        void lock (bool locked)
        {
            const std::string device = GetParam().device;
            ASSERT_TRUE (simDid ("setting " + device + " lock=" + (locked ? "1" : "0")));
            main->commandManager.invokeDirectly (MainComponent::refreshDevices, false);
            ASSERT_TRUE (pumpUntil ([&] {
                return (main->getSelectedDeviceRecord().locked != 0) == locked
                       && main->mic.muteButton.isEnabled() == ! locked;
            })) << "the window never showed the device "
                << (locked ? "locked" : "unlocked");
        }
    };
}

// A device locked and unlocked by another controller: the mode row's
// separator shows as the device's layout has it, as on a fresh selection.
TEST_P (LockedModeRow, TheSeparatorFollowsTheLayoutAcrossALock)
{
    const auto& row = GetParam();
    startSim();
    openWindow();
    selectDevice (row.device, row.model);
    if (HasFatalFailure())
        return;
    auto& separator = main->mic.separatorLine;
    EXPECT_EQ (separator.isVisible(), row.separatorWhenUnlocked) << "on selection";
    // Slow answers: the lock lands frames after the refresh that asks for it
    // began, apart from the layout that refresh brings about.
    ASSERT_TRUE (simDid ("fault " + std::string (row.device) + " slow=300"));
    lock (true);
    EXPECT_FALSE (separator.isVisible()) << "while locked";
    lock (false);
    EXPECT_EQ (separator.isVisible(), row.separatorWhenUnlocked) << "once unlocked";
}

INSTANTIATE_TEST_SUITE_P (
    MainWindowTest, LockedModeRow,
    ::testing::Values (LockedModeRowCase { "Plindar", "Plindar-Amb", DeviceModel::plindarVelo, true },
                       LockedModeRowCase { "Qvr", "QVR-Mic", DeviceModel::qvrVelo, false }),
    [] (const auto& info) { return std::string (info.param.name); });
