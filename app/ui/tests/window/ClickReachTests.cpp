// Every control a person can see is what a click at its centre reaches: the
// main panel for each model and mode, each window over it, and real X clicks
// on the header's buttons. triggerClick() reaches a button even where another
// component covers it, so these tests click by position instead.
#include "MainWindowFixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// The X input extension's header defines DeviceMode as a bit mask; here the
// name is the application's device mode.
#undef DeviceMode

namespace
{
    const std::string plindar = "Plindar-Amb", qvr = "QVR-Mic", tandi = "Tandi-8ch";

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
    };
}

TEST_F (ClickReach, EveryVisibleControlOfEveryModelAndModeTakesAClickAtItsCentre)
{
    startSim();
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }));
    expectAllReachable (*main, "no device");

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

    selectDevice (qvr, DeviceModel::qvrVelo);
    expectAllReachable (*main, "QVR mode 1");
    switchMode (main->mic.twoModeHotspots[1], DeviceMode::pattern);
    expectAllReachable (*main, "QVR mode 3");
    switchMode (main->mic.twoModeHotspots[0], DeviceMode::unprocessed);

    selectDevice (tandi, DeviceModel::brolixTandi);
    expectAllReachable (*main, "Tandi");

    // Each window over the panel: its own controls take their clicks.
    struct Overlay
    {
        juce::Component& window;
        std::function<void()> open;
        const char* name;
    };
    const Overlay overlays[] = {
        { main->infoWindow, [&] { main->header.infoButton.triggerClick(); }, "information" },
        { main->settingsWindow, [&] { main->header.settingsButton.triggerClick(); }, "settings" },
        { main->logWindow, [&] { main->commandManager.invokeDirectly (MainComponent::showLog, false); }, "log" },
        { main->aboutWindow, [&] { main->commandManager.invokeDirectly (MainComponent::about, false); }, "about" },
        { main->dfuWindow,
          [&] { main->commandManager.invokeDirectly (MainComponent::updateDeviceFirmware, false); },
          "firmware" },
        { main->interfaceWindow,
          [&] { main->commandManager.invokeDirectly (MainComponent::interfaces, false); },
          "interfaces" },
    };
    for (const auto& overlay : overlays)
    {
        overlay.open();
        ASSERT_TRUE (pumpUntil ([&] { return overlay.window.isShowing(); })) << overlay.name;
        expectAllReachable (overlay.window, overlay.name);
    }
}

namespace
{
    /** Presses and releases the first mouse button at a point of the screen, as the X server sees a person do it. */
    void clickOnScreen (juce::Point<int> point)
    {
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        XCloseDisplay (display);
    }
}

TEST_F (ClickReach, RealClicksOnTheHeaderButtonsOpenTheirWindowsAndReachTheDevice)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const std::unique_ptr<Display, int (*) (Display*)> closing (display, XCloseDisplay);
    ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != False)
        << "the test's X server has no XTest extension";

    startSim();
    openWindow();
    // What a person waits for before clicking: the window on the screen (the
    // X server's, not only JUCE's idea of it) and the list with every device
    // the simulator plays, so that the Tandi's button stays where it is.
    ASSERT_TRUE (pumpUntil ([&] {
        auto* peer = window->getPeer();
        XWindowAttributes attributes {};
        return peer != nullptr
               && XGetWindowAttributes (
                      display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes)
                      != 0
               && attributes.map_state == IsViewable;
    })) << "the window never appeared";
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }))
        << "the simulator's devices never all listed";

    auto clickCentreOf = [&] (juce::Component& c) { clickOnScreen (c.getScreenBounds().getCentre()); };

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
