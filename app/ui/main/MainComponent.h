// Message thread. The main window's content and the composition root of the
// application: it owns the engine, every panel and child window, and the
// refresh that shows the engine's state at each frame of the display. Its work
// is split by role:
//   MainComponent.cpp      construction, painting, shut-down
//   MainLayout.cpp         fixed bounds and the layout per model and mode
//   MainRefresh.cpp        what each tick reads from the engine and shows
//   DeviceSelection.cpp    choosing the device and the accessors other panels use
//   MainCommands.cpp       commands, menus, keys, the window's own buttons, window dragging
//   ControlCallbacks.cpp   the channel strip's and the other windows' requests to the engine
//   MainEntryHold.cpp      what the window leaves alone while a person types into a text field
#pragma once

#include "engine/ControlValues.h"
#include "engine/DeviceRecord.h"
#include "engine/RequestFlags.h"
#include "engine/TemperatureLogger.h"
#include "engine/VeloControl.h"
#include "ui/look/Brolix_LookAndFeel.h"
#include "ui/main/CalibrationPanel.h"
#include "ui/main/ChannelStrip.h"
#include "ui/main/MicrophonePanel.h"
#include "ui/main/EngineRequests.h"
#include "ui/main/EngineThread.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/ModeLayout.h"
#include "ui/main/TextEntry.h"
#include "ui/widgets/TransparentOverlay.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/DFUWindow.h"
#include "ui/windows/DeviceListButtonsComponent.h"
#include "ui/windows/InfoWindow.h"
#include "ui/windows/InterfaceWindow.h"
#include "ui/windows/LogWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/SystemTrayIcon.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MainComponent : public juce::Component,
                      public juce::ApplicationCommandTarget,
                      public juce::MenuBarModel,
                      public ChannelStrip::Owner,
                      public DeviceListButtonsComponent::Owner,
                      public DFUWindow::Owner,
                      public InterfaceWindow::Owner,
                      public SettingsWindow::Owner,
                      public LogWindow::Source,
                      public MicrophonePanel::Owner,
                      private juce::TextEditor::Listener,
                      private juce::FocusChangeListener
{
public:
    /** The calibration access code and the manual's address, with the program's own defaults. */
    struct Settings
    {
        juce::String calibrationAccessCode = "Hexplorn25q";
        juce::String manualAddress = "https://www.tarrowaudio.com/downloads/BrolixControl-Manual.pdf";
    };

    explicit MainComponent (Settings settings = loadSettings());
    ~MainComponent() override;

    /** The access code and the manual address: the defaults above, or what the
        user's settings file holds. The code itself is never logged.
    */
    static Settings loadSettings();

    enum CommandIDs
    {
        refreshDevices = 1,
        saveSettingsToDevice,
        resetDeviceToDefaults,
        updateDeviceFirmware,
        interfaces,
        showLog,
        quit,
        openVeloController,
        about,
        manual,
        showCalibration
    };

    //==============================================================================
    // Component
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void minimisationStateChanged (bool isNowMinimised) override;

    // Commands and menus
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int, int) override {}
    void menuBarActivated (bool isActive) override;

    //==============================================================================
    // Device selection and what the other panels ask (DeviceSelection.cpp)
    void selectDevice (const std::string& name) override;
    std::string getSelectedDeviceName() const;
    DeviceRecord getSelectedDeviceRecord() const override;
    bool isWithinResetDelay() const;
    bool isFirmwareUpdateRunning() const;
    bool isFirmwareUpdateRequested() const;
    void setNetworkStatusIcon (bool usable);
    void showDeviceName();
    void setOverlayVisible (bool shouldBeVisible) override;
    void markInterfaceChange();

    // DeviceListButtonsComponent::Owner
    std::vector<DeviceListEntry> getDeviceListEntries() override;
    // DFUWindow::Owner
    FirmwareDeviceFacts getSelectedFirmwareDevice() override;
    FirmwareEngineStatus getFirmwareStatus() override;
    void requestFirmwareUpdate (const std::string& deviceName, const juce::String& filePath) override;
    void requestFactoryRevert (const std::string& deviceName) override;
    // InterfaceWindow::Owner
    void requestInterfaceChange (const juce::String& primary, const juce::String& secondary) override;
    // SettingsWindow::Owner
    void requestLedChange (bool networkLedsOn, bool uiLedsOn) override;
    void requestBrightnessChange (int brightness) override;
    // LogWindow::Source
    std::vector<std::string> takeNewLines() override;
    void clearNewLines() override;

    // ChannelStrip::Owner (ControlCallbacks.cpp)
    void requestHighPassChange (int channel) override;
    void requestTrimChange (int channel) override;
    void requestPolarityChange (int channel) override;
    void requestLimiterChange (int channel) override;
    void requestChannelGainChange (int channel) override;
    void channelNameEditBegins (int channel) override;
    void requestChannelNameChange (int channel) override;
    void requestPhantomMuteChange (int channel) override;
    void refuseEntry (const juce::String& title, const juce::String& reason) override;

    //==============================================================================
    // Display operations (MainLayout.cpp, MainRefresh.cpp)
    void updateControlsForMode (DeviceMode mode, DeviceModel model) override;
    void updatePollingButton();
    void updateSampleRateText();
    void updateBitDepthText();
    void updateDeviceInfo (const std::string& name);
    void toggleCalibrationView();
    void requestTemperatureLog();
    void showTemperatureAlert (const DeviceRecord&);

    /** One refresh, as each frame of the display runs it (tests call it to step without waiting). */
    void refresh();

    //==============================================================================
    // Engine first: it is destroyed last, after everything that reads it.
    VeloControl veloControl;
    RequestFlags requestFlags;
    ControlValues controlValues;
    TemperatureLogger temperatureLogger;
    EngineThread engineThread { veloControl, requestFlags, controlValues, temperatureLogger };
    TemperatureLogTimer temperatureLogTimer { requestFlags, [this] { engineThread.wake(); } };
    EngineRequests requests { controlValues, requestFlags, [this] { engineThread.wake(); } };
    Brolix_LookAndFeel lookAndFeel;
    const Settings settings;

    juce::Image backgroundImage;
    HeaderBar header { lookAndFeel, requests };

    InfoWindow infoWindow;
    SettingsWindow settingsWindow { *this };
    juce::String deviceNameText { "N/A" };           // what the header shows
    std::string selectedDevice;                      // what the engine is told: empty when none, never "N/A"
    std::optional<std::string> meteringRequestedFor; // the device the loop was last asked to meter
    // The device each open name editor was opened for: its rename goes there,
    // whatever the selection is (or is no longer) when the edit ends.
    std::array<std::string, ChannelStrip::channelCount> nameEditorDevices;
    juce::ComponentDragger windowDragger;
    bool draggingWindow = false;
    juce::TextEditor passwordEditor;
    std::unique_ptr<SystemTrayIcon> trayIcon; // none where the desktop has no tray
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    juce::ApplicationCommandManager commandManager;

    MicrophonePanel mic { lookAndFeel, *this, requests };
    juce::ImageComponent preampBackground;
    ChannelStrip channelStrip { *this };
    DeviceListButtonsComponent deviceListButtons { *this };
    juce::Viewport deviceListViewport;
    LogWindow logWindow { *this };
    AboutWindow aboutWindow;
    DFUWindow dfuWindow { *this };
    InterfaceWindow interfaceWindow { *this };
    TransparentOverlay overlay;
    bool calibrationViewShown = false;
    DeviceMode modeBeforeCalibration = DeviceMode::unprocessed;
    CalibrationPanel calibration { lookAndFeel, requests };

    // While a person types into a field: the field, the device shown when it
    // opened, a layout asked for meanwhile that would hide or move it, and the
    // controls resting beside it while that device is away (MainEntryHold.cpp).
    juce::Component::SafePointer<juce::Component> entryField;
    std::optional<std::string> entryDevice;
    struct HeldLayout
    {
        DeviceMode mode;
        DeviceModel model;
    };
    std::optional<HeldLayout> heldLayout;
    RestingControls restingControls;
    bool menuOpen = false; // a menu of the menu bar shows, over the field if one is typed

    std::unique_ptr<juce::ChildProcess> manualOpener; // the opener of the manual while it runs
    DeviceRecord displayedRecord;
    // The selected device and its count of values it did not take, as last
    // shown: a new one shows its values again. A control in the person's hand
    // then keeps what they do, and is owed the device's value if their
    // gesture ends sending nothing (MainGestureHold.cpp).
    std::pair<std::string, uint32_t> shownValuesNotTaken;
    struct OwedReshow
    {
        std::string device;
        std::uint64_t requestsMade;
    };
    std::optional<OwedReshow> reshowOwed;
    std::map<std::string, std::unique_ptr<juce::AlertWindow>> temperatureAlerts; // the open one of each device
    std::vector<std::string> shownInterfaceNames; // the engine's list as the interface window has it
    bool interfacesDiffer = true;
    bool shownInterfacesDiffer = true;
    uint64_t nextLogLine = 0; // the log window has been given the lines before it

    // The refresh rides on the display's own frame callback (which the window
    // system runs in any case) rather than a timer of its own: an idle window
    // then wakes no more often than the framework already makes it.
    juce::VBlankAttachment refreshOnFrames;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void endTyping (juce::TextEditor&);
    void globalFocusChanged (juce::Component* focused) override;

    // Construction and shut-down steps (MainComponent.cpp)
    void buildHeader();
    void closeMessageBoxes();

    // Layout (MainLayout.cpp)
    void applyModeView (const ModeView&, const DeviceRecord&);
    std::vector<juce::Component*> preampComponentsOf (ModeControl);
    bool layoutMovesOrHides (const ModeView&, const juce::Component& field);

    // The hold around a text field (MainEntryHold.cpp)
    juce::Component* fieldBeingTyped();
    bool keyboardPassing() const;
    void followEntry();
    void holdBeside (juce::Component& field, const DeviceRecord& selected);
    void applyLock();
    void endEntryHold();
    void takeKeyboardBack();
    bool holdsLayoutForEntry (const ModeView&, DeviceMode, DeviceModel);
    void giveKeyboardBack();
    void endFieldForAWindow();

    // Refresh (MainRefresh.cpp)
    void refreshInterfaces();
    void refreshEngineState();
    void refreshFields (const DeviceRecord&, const juce::Component* held, bool again);
    void refreshChannels (const DeviceRecord&, const juce::Component* held, bool again);

    // What the person's hand holds (MainGestureHold.cpp)
    const juce::Component* controlInHand() const;
    bool showValuesAgain (const DeviceRecord& selected, const juce::Component* held);
    void refreshTemperatures (const DeviceRecord&);
    void raiseTemperatureAlerts();
    void showMeterLevels();

    // Commands (MainCommands.cpp)
    void showOnly (juce::Component& window);
    void quitApplication();
    void sendRegisterWrite();
    void openManual();
    void collectManualOpener();
    void connectCommandButtons();
    void toggleBeside (juce::Component& window);
    void toggleTemperaturePolling();

    // Requests of the channel strip and the other windows (ControlCallbacks.cpp)
    void raise (int flag);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
