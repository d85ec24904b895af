// Every control a person can see is what a click at its centre reaches: the
// main panel for each model and mode, each window over it with and without a
// device and with each of its notices, and real X clicks on the header's
// buttons, on the settings window's close button and on the temperature
// alerts of several devices. triggerClick() reaches a button even where
// another component covers it, so these tests click by position instead.
#include "MainWindowFixture.h"
#include "XInput.h"
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// The X input extension's header defines DeviceMode as a bit mask; here the
// name is the application's device mode.
#undef DeviceMode

namespace
{
    const std::string plindar = "Plindar-Amb", plindarOld = "Plindar-Old", qvr = "QVR-Mic", tandi = "Tandi-8ch";

    bool isControl (juce::Component& c)
    {
        return dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
               || dynamic_cast<juce::ComboBox*> (&c) != nullptr || dynamic_cast<juce::TextEditor*> (&c) != nullptr;
    }

    juce::String describe (juce::Component* c)
    {
        if (c == nullptr)
            return "nothing";
        juce::String text = typeid (*c).name();
        if (auto* button = dynamic_cast<juce::Button*> (c); button != nullptr && button->getButtonText().isNotEmpty())
            text << " \"" << button->getButtonText() << "\"";
        if (auto* label = dynamic_cast<juce::Label*> (c))
            text << " \"" << label->getText() << "\"";
        return text << " at " << c->getBounds().toString();
    }

    /** The visible controls inside within whose centre a click from root does not reach. */
    std::vector<juce::String> unreachableControls (juce::Component& root, juce::Component& within, int& checked)
    {
        std::vector<juce::String> faults;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& parent) {
            for (auto* child : parent.getChildren())
            {
                if (! child->isShowing())
                    continue;
                if (isControl (*child))
                {
                    const auto centre = root.getLocalPoint (child, child->getLocalBounds().getCentre());
                    // A control scrolled out of its viewport is not one a person sees.
                    if (! root.getLocalBounds().contains (centre)
                        || ! child->getParentComponent()->getLocalBounds().contains (child->getBounds().getCentre()))
                        continue;
                    ++checked;
                    auto reaches = [&] (juce::Point<int> point) {
                        auto* hit = root.getComponentAt (point);
                        return hit == child || child->isParentOf (hit);
                    };
                    if (reaches (centre))
                        continue;
                    // A value box set in the middle of a knob takes the centre's
                    // clicks by design: the knob then takes them around it.
                    auto* hit = root.getComponentAt (centre);
                    const auto area = root.getLocalArea (child, child->getLocalBounds());
                    const bool nestedControl =
                        hit != nullptr && area.contains (root.getLocalArea (hit, hit->getLocalBounds()));
                    const int dx = area.getWidth() * 3 / 8, dy = area.getHeight() * 3 / 8;
                    if (nestedControl
                        && (reaches (centre.translated (0, dy)) || reaches (centre.translated (0, -dy))
                            || reaches (centre.translated (dx, 0)) || reaches (centre.translated (-dx, 0))))
                        continue;
                    faults.push_back (describe (child) + " is covered by " + describe (hit));
                    continue;
                }
                visit (*child);
            }
        };
        visit (within);
        return faults;
    }

    class ClickReach : public MainWindowTest
    {
    protected:
        void expectAllReachable (juce::Component& within, const juce::String& what)
        {
            int checked = 0;
            for (const auto& fault : unreachableControls (*main, within, checked))
                ADD_FAILURE() << what << ": " << fault;
            EXPECT_GT (checked, 0) << what;
        }

        void switchMode (juce::Button& button, DeviceMode mode)
        {
            button.triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == mode; })) << "mode " << mode;
            pumpFor (100);
        }

        /** A click at the button's centre, delivered where the component tree's
            hit-testing sends it; false when something else takes it. */
        bool clickAtCentre (juce::Button& button, const juce::String& what)
        {
            const auto centre = main->getLocalPoint (&button, button.getLocalBounds().getCentre());
            auto* hit = main->getComponentAt (centre);
            if (hit != &button && ! button.isParentOf (hit))
            {
                ADD_FAILURE() << what << ": a click at the centre of " << describe (&button) << " reaches "
                              << describe (hit);
                return false;
            }
            button.triggerClick();
            return true;
        }

        /** Each window over the panel in turn: its own controls take their
            clicks, and a click at its close button's centre closes it. */
        void expectEveryOverlayReachable (const juce::String& state)
        {
            auto& dfu = main->dfuWindow;
            const auto invoke = [this] (MainComponent::CommandIDs command) {
                main->commandManager.invokeDirectly (command, false);
            };
            struct Overlay
            {
                juce::Component& window;
                juce::Button& closeButton;
                std::function<void()> open;
                const char* name;
            };
            const Overlay overlays[] = {
                { main->infoWindow,
                  main->infoWindow.closeButton,
                  [&] { main->header.infoButton.triggerClick(); },
                  "information" },
                { main->settingsWindow,
                  main->settingsWindow.closeButton,
                  [&] { main->header.settingsButton.triggerClick(); },
                  "settings" },
                { main->logWindow, main->logWindow.closeButton, [&] { invoke (MainComponent::showLog); }, "log" },
                { main->aboutWindow, main->aboutWindow.closeButton, [&] { invoke (MainComponent::about); }, "about" },
                { dfu, dfu.closeButton, [&] { invoke (MainComponent::updateDeviceFirmware); }, "firmware" },
                { dfu,
                  dfu.closeButton,
                  [&] {
                      invoke (MainComponent::updateDeviceFirmware);
                      dfu.onFirmwareFileChosen ({});
                  },
                  "firmware refusing a file" },
                { main->interfaceWindow,
                  main->interfaceWindow.closeButton,
                  [&] { invoke (MainComponent::interfaces); },
                  "interfaces" },
            };
            for (const auto& overlay : overlays)
            {
                const auto what = state + ", " + overlay.name;
                overlay.open();
                ASSERT_TRUE (pumpUntil ([&] { return overlay.window.isShowing(); })) << what;
                expectAllReachable (overlay.window, what);
                if (clickAtCentre (overlay.closeButton, what))
                {
                    EXPECT_TRUE (pumpUntil ([&] { return ! overlay.window.isVisible(); }, 2000))
                        << what << ": still open after a click on its close button";
                }
                // A window left open would cover the next one's faults.
                overlay.window.setVisible (false);
            }
        }
    };
}

TEST_F (ClickReach, EveryVisibleControlOfEveryModelModeAndWindowTakesAClickAtItsCentre)
{
    // Plindar-Old's firmware cannot take the LED settings: its settings window shows the firmware notice.
    startSim ({ "--device",
                plindar,
                "--model",
                "plindar",
                "--device",
                plindarOld,
                "--model",
                "plindar",
                "--firmware",
                "3.0",
                "--device",
                qvr,
                "--model",
                "qvr",
                "--device",
                tandi,
                "--model",
                "tandi" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 4; }));
    expectAllReachable (*main, "no device");
    ASSERT_TRUE (pumpUntil ([&] { return main->settingsWindow.noDeviceNotice.isVisible(); }));
    expectEveryOverlayReachable ("no device");

    selectDevice (plindar, DeviceModel::plindarVelo);
    const std::pair<int, DeviceMode> plindarModes[] = { { 1, DeviceMode::ambisonics },
                                                        { 2, DeviceMode::surround },
                                                        { 3, DeviceMode::pattern },
                                                        { 0, DeviceMode::unprocessed } };
    for (const auto& [button, mode] : plindarModes)
    {
        switchMode (main->mic.modeButtons[(size_t) button], mode);
        expectAllReachable (*main, "Plindar mode " + juce::String (deviceKindName (mode)));
    }
    main->toggleCalibrationView();
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::calibration; }));
    pumpFor (100);
    expectAllReachable (*main, "Plindar calibration");
    main->toggleCalibrationView();
    ASSERT_TRUE (pumpUntil ([&] { return main->displayedRecord.mode == DeviceMode::unprocessed; }));
    expectEveryOverlayReachable ("Plindar");

    selectDevice (plindarOld, DeviceModel::plindarVelo);
    EXPECT_TRUE (main->settingsWindow.firmwareNotice.isVisible());
    expectAllReachable (*main, "Plindar on firmware 3.0");
    expectEveryOverlayReachable ("Plindar on firmware 3.0");

    selectDevice (qvr, DeviceModel::qvrVelo);
    expectAllReachable (*main, "QVR mode 1");
    switchMode (main->mic.twoModeHotspots[1], DeviceMode::pattern);
    expectAllReachable (*main, "QVR mode 3");
    switchMode (main->mic.twoModeHotspots[0], DeviceMode::unprocessed);
    expectEveryOverlayReachable ("QVR");

    selectDevice (tandi, DeviceModel::brolixTandi);
    expectAllReachable (*main, "Tandi");
    expectEveryOverlayReachable ("Tandi");
}

TEST_F (ClickReach, RealClicksOnTheHeaderButtonsOpenTheirWindowsAndReachTheDevice)
{
    XInput input;
    ASSERT_TRUE (input.ready());

    startSim();
    openWindow();
    // What a person waits for before clicking: the window on the screen (the
    // X server's, not only JUCE's idea of it) and the list with every device
    // the simulator plays, so that the Tandi's button stays where it is.
    ASSERT_TRUE (pumpUntil ([&] { return input.isViewable (*window); })) << "the window never appeared";
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }))
        << "the simulator's devices never all listed";

    auto clickCentreOf = [&] (juce::Component& c) { input.clickCentreOf (c); };

    clickCentreOf (*deviceButton (tandi));
    ASSERT_TRUE (pumpUntil ([&] { return main->getSelectedDeviceRecord().model == DeviceModel::brolixTandi; }))
        << "the device list's button";

    clickCentreOf (main->header.settingsButton);
    EXPECT_TRUE (pumpUntil ([&] { return main->settingsWindow.isVisible(); }, 5000)) << "the gear opens the settings";
    screenshot ("gear-clicked");

    clickCentreOf (main->header.infoButton);
    EXPECT_TRUE (pumpUntil ([&] { return main->infoWindow.isVisible() && ! main->settingsWindow.isVisible(); }, 5000))
        << "INFO opens the information";

    // The identify button blinks once the loop has sent the identify.
    clickCentreOf (main->header.identifyButton);
    EXPECT_TRUE (
        pumpUntil ([&] { return main->controlValues.blinkElapsedMs.load() < main->header.blinkDurationMs; }, 5000))
        << "ID reaches the device";
}

// The settings window's notices fill the window, its close button included:
// a click on the button must still close it, with each notice and without one.
TEST_F (ClickReach, RealClicksCloseTheSettingsWindowByItsCloseButtonWithEachNotice)
{
    XInput input;
    ASSERT_TRUE (input.ready());
    startSim (
        { "--device", plindarOld, "--model", "plindar", "--firmware", "3.0", "--device", tandi, "--model", "tandi" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->isShowing() && main->deviceListButtons.buttons.size() == 2; }));
    auto& settings = main->settingsWindow;

    struct State
    {
        std::string device;
        DeviceModel model;
        juce::Label* notice;
        const char* name;
    };
    const State states[] = {
        { {}, DeviceModel::unknown, &settings.noDeviceNotice, "no-device" },
        { plindarOld, DeviceModel::plindarVelo, &settings.firmwareNotice, "firmware-3.0" },
        { tandi, DeviceModel::brolixTandi, nullptr, "tandi" },
    };
    for (const auto& state : states)
    {
        if (! state.device.empty())
            selectDevice (state.device, state.model);
        main->header.settingsButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return settings.isShowing(); })) << state.name;
        for (auto* notice : { &settings.noDeviceNotice, &settings.firmwareNotice })
            EXPECT_EQ (notice->isVisible(), notice == state.notice) << state.name << ": " << notice->getText();
        pumpFor (100);
        screenshot (juce::String ("settings-") + state.name);

        input.clickCentreOf (settings.closeButton);
        EXPECT_TRUE (pumpUntil ([&] { return ! settings.isVisible(); }, 5000))
            << state.name << ": a click at the close button's centre leaves the settings open";
        settings.setVisible (false);
    }
}

namespace
{
    bool viewable (Display* display, Window window)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    /** The whole screen as the X server shows it, for the contact sheet. */
    void saveScreen (Display* display, const juce::String& name)
    {
        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, root, &attributes);
        auto* shot = XGetImage (
            display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
        ASSERT_NE (shot, nullptr) << name;
        juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | XGetPixel (shot, x, y))));
        XDestroyImage (shot);
        const auto file = juce::File (BROLIX_SCREENSHOT_DIR).getChildFile ("screen").getChildFile (name + ".png");
        EXPECT_TRUE (WindowsTest::savePng (image, file)) << name;
    }

    juce::Button* onlyButtonOf (juce::AlertWindow& alert)
    {
        juce::Button* found = nullptr;
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                found = found == nullptr ? button : nullptr;
        return found;
    }

    class AlertsOnTop : public ClickReach
    {
    protected:
        void TearDown() override
        {
            ClickReach::TearDown();
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** Three devices in temperature alarm and their three alerts open: a
            real click on the OK button of the alert the X server shows on top
            closes that alert, and only it, until none is left. */
        void answerEachAlertOnTop (const juce::String& screenName)
        {
            ASSERT_TRUE (input.ready());
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            startSim ({ "--fault",
                        "temp-alarm",
                        "--device",
                        plindar,
                        "--model",
                        "plindar",
                        "--device",
                        qvr,
                        "--model",
                        "qvr",
                        "--device",
                        tandi,
                        "--model",
                        "tandi" });
            openWindow();
            auto& alerts = main->temperatureAlerts;
            ASSERT_TRUE (pumpUntil ([&] { return alerts.size() == 3; })) << alerts.size() << " alerts open";

            for (int round = 0; round < 3; ++round)
            {
                ASSERT_TRUE (pumpUntil ([&] {
                    XSync (display, False);
                    for (const auto& [name, alert] : alerts)
                        if (! alert->isShowing() || ! viewable (display, (Window) alert->getPeer()->getNativeHandle()))
                            return false;
                    return true;
                })) << "round "
                    << round;
                // Lets the window system settle the stacking the last close left.
                pumpFor (300);

                std::string shown;
                juce::Point<int> okCentre;
                for (const auto& [name, alert] : alerts)
                {
                    auto* ok = onlyButtonOf (*alert);
                    ASSERT_NE (ok, nullptr) << name;
                    const auto centre = ok->getScreenBounds().getCentre();
                    const auto window = (Window) alert->getPeer()->getNativeHandle();
                    if (XScreen::windowShownAt (display, centre) == XScreen::topLevelWindowOf (display, window))
                    {
                        shown = name;
                        okCentre = centre;
                        break;
                    }
                }
                saveScreen (display, screenName + "-" + juce::String (round + 1));
                ASSERT_FALSE (shown.empty()) << "round " << round << ": no alert shows its own OK button";
                EXPECT_TRUE (alertText (*alerts.at (shown)).contains (shown)) << alertText (*alerts.at (shown));

                const auto before = alerts.size();
                input.clickAt (okCentre);
                ASSERT_TRUE (pumpUntil ([&] { return alerts.count (shown) == 0; }, 5000))
                    << "round " << round << ": OK on the alert of " << shown << ", shown on top, did not close it";
                EXPECT_EQ (alerts.size(), before - 1) << "round " << round << ": another alert closed with it";
            }
            EXPECT_TRUE (alerts.empty());
        }

        XInput input;
        Display* display = nullptr;
    };
}

TEST_F (AlertsOnTop, RealClicksAnswerTheAlertShownOnTopOnABareXServer) { answerEachAlertOnTop ("alerts-bare-x"); }

namespace
{
    /** The same under a window manager, which the test run starts on its own
        X server before the framework (see WindowTestEnvironment.cpp). */
    class AlertsOnTopUnderAWindowManager : public AlertsOnTop
    {
    protected:
        void SetUp() override
        {
            AlertsOnTop::SetUp();
            auto* probe = XOpenDisplay (nullptr);
            ASSERT_NE (probe, nullptr);
            const bool managed = XScreen::windowManagerRuns (probe);
            XCloseDisplay (probe);
            ASSERT_TRUE (managed) << "no window manager runs: CTest starts one (BROLIX_WINDOW_MANAGER) for the "
                                     "cases named UnderAWindowManager";
        }
    };
}

TEST_F (AlertsOnTopUnderAWindowManager, RealClicksAnswerTheAlertShownOnTop)
{
    answerEachAlertOnTop ("alerts-window-manager");
}
