// Every window at its place over the main window's picture, in each of its
// states, written to the screenshot folder for the contact sheet; and what
// needs a real desktop: showing panels, the clipboard and the tray icon.
#include "ui/look/Brolix_LookAndFeel.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/DFUWindow.h"
#include "ui/windows/DeviceListButtonsComponent.h"
#include "ui/windows/InfoWindow.h"
#include "ui/windows/InterfaceWindow.h"
#include "ui/windows/LogWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/SystemTrayIcon.h"
#include "ui/widgets/TransparentOverlay.h"

#include "BinaryData.h"

#include "../WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
    /** A stand-in for the main component: its picture, its look and feel, its
        overlay, and the panel under test at the panel's place in it.
    */
    class MainStandIn : public juce::Component
    {
    public:
        // The look and feel is set before a panel can join, so children inherit it. The overlay is
        // added hidden and shows when FirmwareOwner asks for it; its bounds are taken after
        // setSize(), since getLocalBounds() is empty until then. The component goes on the desktop
        // itself, so panels inside it count as showing and the chooser and clipboard have a real
        // window behind them.
        MainStandIn()
        {
            setLookAndFeel (&lookAndFeel);
            background = juce::ImageFileFormat::loadFrom (BinaryData::BG_png, (size_t) BinaryData::BG_pngSize);
            addChildComponent (overlay);
            setSize (890, 520);
            overlay.setBounds (getLocalBounds());
            addToDesktop (0);
            setVisible (true);
        }

        ~MainStandIn() override
        {
            // Panels belong to the tests, so they are detached here and not deleted. The look and
            // feel is a member and dies before the base Component does, so the component must let
            // go of it first.
            removeAllChildren();
            setLookAndFeel (nullptr);
        }

        // Places the panel at bounds given in this component's coordinates, without taking
        // ownership. A panel stays until the test removes it, so a test that shows several in turn
        // calls removeChildComponent() between them, or the earlier one would remain in the next
        // picture.
        void show (juce::Component& panel, juce::Rectangle<int> bounds)
        {
            addAndMakeVisible (panel);
            panel.setBounds (bounds);
            WindowsTest::pumpMessages (60);
        }

        void paint (juce::Graphics& g) override
        {
            // The grey fill covers whatever the picture leaves bare, so the opaque snapshot has no
            // undefined pixels.
            g.fillAll (lookAndFeel.backgroundGrey);
            g.drawImageAt (background, 0, 0);
        }

        // Lets pending repaints and label changes happen, then writes windows/<name>.png under the
        // screenshot folder. The name is the file's identity: a name used twice would point at the
        // same picture. The assertion sits in a void helper, so a failed write marks the test
        // failed but leaves only this function; the test itself goes on to its next state.
        void save (const juce::String& name)
        {
            WindowsTest::pumpMessages (30);
            const auto file = juce::File (BROLIX_SCREENSHOT_DIR).getChildFile ("windows").getChildFile (name + ".png");
            ASSERT_TRUE (WindowsTest::savePng (WindowsTest::snapshot (*this), file)) << name;
        }

        Brolix_LookAndFeel lookAndFeel;
        juce::Image background;
        TransparentOverlay overlay;
    };

    struct DeviceOwner : DeviceListButtonsComponent::Owner
    {
        std::vector<DeviceListEntry> getDeviceListEntries() override
        {
            // The names are fixed because the test looks one of them up by its text: "Tandi-8ch"
            // is the button it colours as the selected one.
            return { { "Plindar-Amb", true }, { "QVR-Mic", true }, { "Tandi-8ch", true }, { "Silent", false } };
        }
        void selectDevice (const std::string&) override {}
    };

    struct InterfaceOwner : InterfaceWindow::Owner
    {
        void requestInterfaceChange (const juce::String&, const juce::String&) override {}
    };

    struct LogSource : LogWindow::Source
    {
        std::vector<std::string> lines;
        // Hands the lines over and leaves the vector empty in one step, so a line is given out
        // once. The tests rely on this: an empty source.lines means that the window has taken
        // them.
        std::vector<std::string> takeNewLines() override { return std::exchange (lines, {}); }
        void clearNewLines() override { lines.clear(); }
    };

    struct SettingsOwner : SettingsWindow::Owner
    {
        void requestLedChange (bool, bool) override {}
        void requestBrightnessChange (int) override {}
    };

    struct FirmwareOwner : DFUWindow::Owner
    {
        explicit FirmwareOwner (MainStandIn& m) : main (m) {}
        MainStandIn& main;
        FirmwareDeviceFacts device;
        FirmwareEngineStatus status;
        FirmwareDeviceFacts getSelectedFirmwareDevice() override { return device; }
        FirmwareEngineStatus getFirmwareStatus() override { return status; }
        void requestFirmwareUpdate (const std::string&, const juce::String&) override { status.updateRequested = true; }
        void requestFactoryRevert (const std::string&) override { status.changeInProgress = true; }
        void setOverlayVisible (bool visible) override { main.overlay.setVisible (visible); }
    };

    // The device the update and revert states run against. Its name returns in the expected status
    // text, and a changed name alone is what provokes the "device changed" state.
    const FirmwareDeviceFacts tandi { "Tandi-8ch", DeviceModel::brolixTandi, 1, 8, "00:1d:c1:53:0a:10" };
}

TEST (WindowScreenshots, InformationAboutAndDeviceList)
{
    MainStandIn main;
    DeviceOwner owner;
    DeviceListButtonsComponent list (owner);
    list.setTopLeftPosition (0, 104);
    list.rebuild();
    main.addAndMakeVisible (list);
    // The colours are set after rebuild(), on the buttons it made. The test paints the selection
    // itself, as DeviceOwner::selectDevice() does nothing.
    for (auto* button : list.buttons)
        button->setColour (juce::TextButton::textColourOffId,
                           button->getButtonText() == "Tandi-8ch" ? main.lookAndFeel.accentBlue
                                                                  : main.lookAndFeel.textGrey);
    EXPECT_EQ (list.getHeight(), 180);
    main.save ("device-list");

    InfoWindow info;
    main.show (info, { 390, 96, 290, 344 });
    info.setDeviceInfo ("n/a", "n/a", "n/a", "n/a", "n/a", false, "n/a", "n/a", "n/a", "n/a");
    main.save ("info-no-device");
    info.setDeviceInfo (
        "Tandi-8ch", "Brolix Tandi", "1.8", "169.254.103.10", "00:1d:c1:53:0a:10", true, "48", "None", "Leader", "24");
    main.save ("info-device");
    // Takes the panel out of the picture before the next one; the object lives on until the test
    // ends. The device list stays in, so it is in the later pictures too.
    main.removeChildComponent (&info);

    AboutWindow about;
    main.show (about, { 330, 180, 350, 180 });
    main.save ("about");
}

TEST (WindowScreenshots, InterfaceLogAndSettings)
{
    MainStandIn main;
    InterfaceOwner interfaceOwner;
    InterfaceWindow interfaces (interfaceOwner);
    main.show (interfaces, { 330, 60, 410, 120 });
    // The choices come before the selection: both names chosen on the next line are among them.
    interfaces.setAvailableInterfaces ({ "eth0", "eth1", "None" });
    interfaces.setInterfaceList ("eth0", "None");
    main.save ("interface");
    main.removeChildComponent (&interfaces);

    LogSource source;
    LogWindow log (source);
    main.show (log, { 280, 60, 450, 420 });
    main.save ("log-empty");
    // The index is worked into the times and the text so that the lines differ: i = 13 gives
    // 17:03:01, from 13 % 10 = 3 and 13 % 6 = 1, and ends in "list 13".
    for (int i = 0; i < 40; ++i)
        source.lines.push_back ("16 Dec 2026 17:0" + std::to_string (i % 10) + ":0" + std::to_string (i % 6)
                                + ":045: Refreshing connected device list " + std::to_string (i));
    // Called directly, so the lines are taken now and not at the timer's next tick. No messages
    // are pumped between filling the source and this call, so all 40 arrive together.
    log.timerCallback();
    EXPECT_EQ (log.getShownLines().size(), 40u) << "showing: the lines are taken";
    EXPECT_TRUE (source.lines.empty());
    main.save ("log-lines");
    main.removeChildComponent (&log);

    SettingsOwner settingsOwner;
    SettingsWindow settings (settingsOwner);
    main.show (settings, { 330, 180, 350, 180 });
    struct State
    {
        const char* name;
        DeviceModel model;
        bool supported;
    };
    // One window goes through all four states, so every setter is called again in each and no
    // value is left over from the state before. The UI LEDs are on for the Tandi model alone.
    for (const auto& state : { State { "settings-no-device", DeviceModel::unknown, false },
                               State { "settings-plindar-old-firmware", DeviceModel::plindarVelo, false },
                               State { "settings-plindar", DeviceModel::plindarVelo, true },
                               State { "settings-tandi", DeviceModel::brolixTandi, true } })
    {
        settings.setFirmwareSupport (state.model, state.supported);
        settings.setNetworkLeds (1);
        settings.setUiLeds (state.model == DeviceModel::brolixTandi ? 1 : 0);
        settings.setBrightness (180);
        main.save (state.name);
    }
    // Follows on from the loop's last state: still the supported Tandi at brightness 180, with
    // just the UI LEDs changed.
    settings.setUiLeds (0);
    main.save ("settings-tandi-ui-leds-off");
}

TEST (WindowScreenshots, FirmwareWindowInEachState)
{
    MainStandIn main;
    FirmwareOwner owner (main);
    DFUWindow window (owner);
    main.show (window, { 310, 60, 450, 120 });
    // Runs the window's timer callback by hand before the picture, so what the test has just
    // written to the owner is read without waiting for a tick. The two-digit prefixes keep the
    // pictures in the order of the story when the contact sheet sorts its files.
    const auto shot = [&] (const char* name) {
        window.timerCallback();
        main.save (juce::String ("firmware-") + name);
    };

    owner.device = { "N/A", DeviceModel::unknown, 0, 0, "00:00:00:00:00:00" };
    shot ("01-no-device");
    owner.device = tandi;
    shot ("02-idle");
    window.onFirmwareFileChosen ({});
    shot ("03-no-file");
    window.onFirmwareFileChosen ("/nonexistent/PLINDAR_VELO_v_2_1_XTC_14_3.bin");
    shot ("04-no-such-file");

    // Used for its unique path, at which a directory is made instead of a file. Since it gets
    // files in it, it is deleted recursively at the end.
    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // Writes a file of zeros, so the files differ in name and size alone, and returns the full
    // path that the chooser would have given.
    const auto write = [&] (const char* name, size_t size) {
        juce::MemoryBlock bytes (size, true);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file.getFullPathName();
    };
    // This file exists, unlike the one of the same name above, so what is refused here is the
    // model in its name and not a missing file.
    window.onFirmwareFileChosen (write ("PLINDAR_VELO_v_2_1_XTC_14_3.bin", 100));
    shot ("05-other-model");
    const auto good = write ("BLXTND_VELO_v_1_9_XTC_15_3.bin", 4096);
    window.onFirmwareFileChosen (good);
    shot ("06-confirm-update");
    // The name changes while the question for the good file is open; model and the rest stay as
    // they were. The click that would confirm must then end in an error. triggerClick() posts its
    // click as a message, so the result appears only once messages are pumped.
    owner.device.name = "QVR-Mic";
    window.updateButton.triggerClick();
    WindowsTest::pumpMessages (300, [&] { return window.fileErrorLabel.isVisible(); });
    shot ("07-device-changed");
    owner.device = tandi;

    // With the first device back, the file is chosen again to open the question afresh; the click
    // after it is the confirmation, which reaches requestFirmwareUpdate().
    window.onFirmwareFileChosen (good);
    window.updateButton.triggerClick();
    WindowsTest::pumpMessages (300, [&] { return owner.status.updateRequested; });
    ASSERT_TRUE (owner.status.updateRequested);
    owner.status.progress = -1.0;
    shot ("08-starting");
    EXPECT_TRUE (main.overlay.isVisible());
    EXPECT_FALSE (window.closeButton.isEnabled());
    // Shown with one decimal and rounded: 0.3746 is 37.46 %, which becomes 37.5, where cutting off
    // would give 37.4.
    owner.status.progress = 0.3746;
    shot ("09-progress");
    EXPECT_EQ (window.statusLabel.getText(), "Updating Tandi-8ch progress = 37.5 % ");
    // Replaces the whole status, so neither the request flag nor the progress of the stage before
    // survives into this one.
    owner.status = { false, true, false, false, -1.0 };
    shot ("10-processing");
    owner.status = { false, false, true, false, -1.0 };
    shot ("11-reset-delay-after-update");
    owner.status = {};
    shot ("12-idle-again");
    EXPECT_FALSE (main.overlay.isVisible());

    // A revert takes two clicks on the same button: the first shows the question, the second sends
    // the request. Waiting for the question in between keeps the second click from arriving before
    // it is asked.
    window.revertButton.triggerClick();
    WindowsTest::pumpMessages (300, [&] { return window.revertQuestion.isVisible(); });
    shot ("13-confirm-revert");
    window.revertButton.triggerClick();
    WindowsTest::pumpMessages (300, [&] { return owner.status.changeInProgress; });
    shot ("14-revert-sent");
    owner.status = { false, true, false, true, -1.0 };
    shot ("15-revert-acknowledged");
    owner.status = { false, false, true, false, -1.0 };
    shot ("16-resetting");
    owner.status = {};
    shot ("17-done");
    folder.deleteRecursively();
}

TEST (WindowScreenshots, FirmwareChooserCancelledAsksForAFile)
{
    MainStandIn main;
    FirmwareOwner owner (main);
    owner.device = tandi;
    DFUWindow window (owner);
    main.show (window, { 310, 60, 450, 120 });
    window.timerCallback();

    // With no file waiting for confirmation the update button opens the chooser. It appears some
    // messages later, so the modal component is polled until it is a file chooser or the time runs
    // out.
    window.updateButton.triggerClick();
    juce::FileChooserDialogBox* chooser = nullptr;
    WindowsTest::pumpMessages (3000, [&] {
        chooser = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        return chooser != nullptr;
    });
    ASSERT_NE (chooser, nullptr) << "the update button opens the chooser";
    EXPECT_EQ (chooser->getName(), "Select the firmware binary file");
    const auto file =
        juce::File (BROLIX_SCREENSHOT_DIR).getChildFile ("windows").getChildFile ("firmware-00-chooser.png");
    EXPECT_TRUE (WindowsTest::savePng (WindowsTest::snapshot (*chooser), file));

    // Zero is the result of a cancelled dialog, so the window is told that no file was chosen; it
    // must then ask for one and leave no update waiting for a confirmation.
    chooser->exitModalState (0);
    WindowsTest::pumpMessages (2000, [&] { return window.fileErrorLabel.isVisible(); });
    EXPECT_TRUE (window.fileErrorLabel.isVisible());
    EXPECT_EQ (window.fileErrorLabel.getText(), "Please select a file.");
    EXPECT_FALSE (window.getFlow().isUpdateConfirmPending());
}

TEST (LogWindowOnScreen, CopiesWhatItShowsAndNothingWhenEmpty)
{
    MainStandIn main;
    LogSource source;
    LogWindow log (source);
    main.show (log, { 280, 60, 450, 420 });

    // A marker the log never contains: if it is still there, nothing was copied, and once it has
    // gone the copy has arrived.
    juce::SystemClipboard::copyTextToClipboard ("before");
    log.copyButton.triggerClick();
    WindowsTest::pumpMessages (100);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before") << "an empty log copies nothing";

    source.lines = { "1 Jan 2026 9:00:00:000: one", "1 Jan 2026 9:00:00:001: two" };
    // Unlike the screenshot test this leaves the work to the window's real timer, and stops
    // waiting as soon as the source is empty.
    WindowsTest::pumpMessages (500, [&] { return source.lines.empty(); });
    ASSERT_EQ (log.getShownLines().size(), 2u) << "its own timer took the lines";
    log.copyButton.triggerClick();
    WindowsTest::pumpMessages (300, [&] { return juce::SystemClipboard::getTextFromClipboard() != "before"; });
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
               "1 Jan 2026 9:00:00:000: one\n1 Jan 2026 9:00:00:001: two");
    EXPECT_EQ (log.textView.getHighlightedRegion().getLength(), log.textView.getTotalNumChars()) << "selection stays";

    // Hidden, new lines wait with the engine.
    log.setVisible (false);
    // While hidden the window must leave the line with the source. Shown again it takes it, and
    // the count of three proves that the two earlier lines were kept.
    source.lines = { "1 Jan 2026 9:00:01:000: three" };
    WindowsTest::pumpMessages (100);
    EXPECT_EQ (source.lines.size(), 1u);
    log.setVisible (true);
    WindowsTest::pumpMessages (500, [&] { return source.lines.empty(); });
    EXPECT_EQ (log.getShownLines().size(), 3u);
}

namespace
{
    /** A desktop tray of our own: an X client that owns the tray selection. */
    class FakeTrayManager
    {
    public:
        // Loads Xlib at run time, so no X header is needed beside JUCE's names. Owning the
        // selection _NET_SYSTEM_TRAY_S plus the screen number (_NET_SYSTEM_TRAY_S0 for screen 0)
        // is how a tray makes itself known to clients. The final sync makes sure the server has it
        // before the test asks over another connection. No events are handled, so a request to
        // dock gets no answer.
        FakeTrayManager()
        {
            library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                return;
            load (openDisplay, "XOpenDisplay");
            load (closeDisplay, "XCloseDisplay");
            load (defaultScreen, "XDefaultScreen");
            load (rootWindow, "XRootWindow");
            load (createWindow, "XCreateSimpleWindow");
            load (destroyWindow, "XDestroyWindow");
            load (internAtom, "XInternAtom");
            load (setSelectionOwner, "XSetSelectionOwner");
            load (sync, "XSync");
            display = openDisplay (nullptr);
            if (display == nullptr)
                return;
            const int screen = defaultScreen (display);
            window = createWindow (display, rootWindow (display, screen), 0, 0, 1, 1, 0, 0, 0);
            const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (screen);
            setSelectionOwner (display, internAtom (display, name.c_str(), 0), window, 0);
            sync (display, 0);
        }

        ~FakeTrayManager()
        {
            if (display != nullptr)
            {
                // Destroying the owner window gives up the selection, so the tray is gone for
                // whatever looks next. The library is closed last, because the function pointers
                // lead into it.
                destroyWindow (display, window);
                sync (display, 0);
                closeDisplay (display);
            }
            if (library != nullptr)
                dlclose (library);
        }

        bool running() const { return display != nullptr && window != 0; }

    private:
        template <typename F>
        void load (F& function, const char* name)
        {
            // The cast trusts the member's declared type, so those declarations must match Xlib's
            // calls: pointers to the display as void*, windows, atoms and times as unsigned long,
            // Bool as int.
            function = (F) dlsym (library, name);
        }

        void* library = nullptr;
        void* display = nullptr;
        unsigned long window = 0;
        void* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (void*) = nullptr;
        int (*defaultScreen) (void*) = nullptr;
        unsigned long (*rootWindow) (void*, int) = nullptr;
        unsigned long (*createWindow) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long,
                                       unsigned long) = nullptr;
        int (*destroyWindow) (void*, unsigned long) = nullptr;
        unsigned long (*internAtom) (void*, const char*, int) = nullptr;
        int (*setSelectionOwner) (void*, unsigned long, unsigned long, unsigned long) = nullptr;
        int (*sync) (void*, int) = nullptr;
    };

    // Builds a single press without a drag at the target's origin, for handing straight to
    // mouseDown(): no real pointer moves, and the modifiers alone decide which button it was.
    juce::MouseEvent press (juce::Component& target, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return { source,  {},      mods, juce::MouseInputSource::defaultPressure,
                 0.0f,    0.0f,    0.0f, 0.0f,
                 &target, &target, now,  {},
                 now,     1,       false };
    }
}

TEST (TrayIcon, AbsentUnderABareXServer)
{
    // Holds while no client owns the tray selection, which is why FakeTrayManager gives it up when
    // it goes.
    EXPECT_FALSE (desktopHasSystemTray());
    juce::Component mainComponent;
    EXPECT_EQ (SystemTrayIcon::createIfTrayPresent (mainComponent), nullptr) << "no stray window";
}

TEST (TrayIcon, DocksWhereTheDesktopHasATrayAndBringsTheWindowBack)
{
    // Declared first so that it is destroyed last: the icon goes before the window it acts on, and
    // both before the tray.
    FakeTrayManager tray;
    ASSERT_TRUE (tray.running());
    ASSERT_TRUE (desktopHasSystemTray());

    juce::DocumentWindow mainWindow ("Brolix", juce::Colours::black, 0);
    auto* mainComponent = new juce::Component();
    mainComponent->setSize (200, 100);
    // The window owns and deletes the content. The icon is given this inner component and not the
    // window, yet the checks below expect it to hide and show the whole window.
    mainWindow.setContentOwned (mainComponent, true);
    mainWindow.setVisible (true);

    auto created = SystemTrayIcon::createIfTrayPresent (*mainComponent);
    ASSERT_NE (created, nullptr);
    auto& icon = *created;
    EXPECT_TRUE (icon.isShownInTray());
    EXPECT_TRUE (icon.isOnDesktop());

    icon.onHideToTray();
    EXPECT_FALSE (mainWindow.isVisible());
    icon.onHideToTray();
    EXPECT_FALSE (mainWindow.isVisible()) << "hiding a hidden window changes nothing";
    EXPECT_TRUE (icon.isOnDesktop()) << "the icon stays";

    icon.mouseDown (press (icon, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (mainWindow.isVisible()) << "a left click brings it back";

    // Hidden again before each way of bringing it back, so that the check after it proves that
    // this click did it.
    icon.onHideToTray();
    icon.mouseDown (press (
        icon, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (mainWindow.isVisible()) << "both buttons act as a left click";

    icon.onHideToTray();
    icon.onMaximize();
    EXPECT_TRUE (mainWindow.isVisible());

    icon.mouseDown (press (icon, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (icon.isMenuPending()) << "the menu follows 50 ms after the last right press";
    // Stands in for the 50 ms wait. The menu it may open is dismissed and messages are pumped, so
    // that it is gone before the icon is.
    icon.timerCallback();
    EXPECT_FALSE (icon.isMenuPending()) << "one menu per press";
    juce::PopupMenu::dismissAllActiveMenus();
    WindowsTest::pumpMessages (50);
}
