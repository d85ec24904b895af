// Message thread: the application commands with their menus and keys, the
// window's own buttons in the header and the calibration view, dragging the
// borderless window, the calibration access code.
#include "ui/main/MainComponent.h"

#include "ui/main/DisplayRules.h"

namespace
{
    struct CommandText
    {
        const char* shortName;
        const char* description;
        const char* category;
        int key; // 0: none
        int modifiers;
    };

    constexpr int shift = juce::ModifierKeys::shiftModifier;

    std::string manualNotOpenedLine (const juce::String& address)
    {
        return ": No web browser opened the manual: " + address.toStdString();
    }

    // Indexed by command id - 1.
    const CommandText commandTexts[] = {
        { "Refresh Devices", "Refresh the Tarrow Audio devices", "Menu", 'r', shift },
        { "Save Settings to Device", "Save settings to device", "Menu", 's', shift },
        { "Reset Device to Default Settings", "Reset device to default settings", "Menu", 'p', shift },
        { "Update Device Firmware", "Update or reset device firmware", "Menu", 'd', shift },
        { "Interfaces", "Change network interfaces", "Menu", 'i', shift },
        { "Log", "Log", "Menu", 'l', shift },
        { "Quit", "Quit programs", "Menu", 'q', shift },
        { "Velo Controller", "Open Velo Controller", "Menu", 0, 0 },
        { "About", "About this apps", "Menu", 0, 0 },
        { "Manual", "Go to manual", "Menu", 0, 0 },
        { "Show Calibration",
          "Shows the microphone calibration screen",
          "Hidden",
          's',
          juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier },
    };
}

juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget() { return this; }

void MainComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (int id = refreshDevices; id <= showCalibration; ++id)
        commands.add (id);
}

void MainComponent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (id < refreshDevices || id > showCalibration)
        return;
    const auto& text = commandTexts[id - 1];
    info.setInfo (text.shortName, text.description, text.category, 0);
    if (text.key != 0)
        info.addDefaultKeypress (text.key, juce::ModifierKeys (text.modifiers));
}

bool MainComponent::perform (const InvocationInfo& invocation)
{
    switch (invocation.commandID)
    {
        case refreshDevices:
            engineThread.requestImmediateRefresh();
            break;
        case saveSettingsToDevice:
            requests.raiseForSelection (RequestFlags::saveSettings);
            break;
        case resetDeviceToDefaults:
            requests.raiseForSelection (RequestFlags::resetSettings);
            break;
        case updateDeviceFirmware:
            endFieldForAWindow();
            showOnly (dfuWindow);
            break;
        case interfaces:
            endFieldForAWindow();
            showOnly (interfaceWindow);
            break;
        case showLog:
            endFieldForAWindow();
            showOnly (logWindow);
            break;
        case quit:
            quitApplication();
            break;
        case openVeloController:
            break; // that program does not exist on this system
        case about:
            endFieldForAWindow();
            showOnly (aboutWindow);
            break;
        case manual:
            openManual();
            break;
        case showCalibration:
            if (displayedRecord.mode == DeviceMode::calibration)
            {
                toggleCalibrationView();
                passwordEditor.setVisible (false);
            }
            else
            {
                passwordEditor.setVisible (true);
                passwordEditor.grabKeyboardFocus();
            }
            break;
        default:
            return false;
    }
    return true;
}

juce::StringArray MainComponent::getMenuBarNames() { return { "File", "Velo", "Help" }; }

juce::PopupMenu MainComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    std::vector<int> items;
    switch (topLevelMenuIndex)
    {
        case 0:
            items = { refreshDevices,
                      saveSettingsToDevice,
                      resetDeviceToDefaults,
                      updateDeviceFirmware,
                      interfaces,
                      showLog,
                      quit };
            break;
        case 1:
            items = { openVeloController };
            break;
        case 2:
            items = { about, manual };
            break;
        default:
            break;
    }
    for (int id : items)
        menu.addCommandItem (&commandManager, id);
    return menu;
}

void MainComponent::showOnly (juce::Component& window)
{
    for (juce::Component* child : { (juce::Component*) &infoWindow,
                                    (juce::Component*) &aboutWindow,
                                    (juce::Component*) &logWindow,
                                    (juce::Component*) &settingsWindow,
                                    (juce::Component*) &dfuWindow,
                                    (juce::Component*) &interfaceWindow })
        child->setVisible (child == &window);
}

void MainComponent::quitApplication()
{
    // The loop leaves any wait at once and the refresh can no longer start it.
    engineThread.beginStop();
    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}

//==============================================================================
void MainComponent::connectCommandButtons()
{
    header.closeButton.onClick = [] {
        if (auto* application = juce::JUCEApplication::getInstance())
            application->systemRequestedQuit();
    };
    header.minimiseButton.onClick = [this] {
        if (auto* peer = getPeer())
            peer->setMinimised (true);
    };
    header.infoButton.onClick = [this] { toggleBeside (infoWindow); };
    header.settingsButton.onClick = [this] { toggleBeside (settingsWindow); };
    header.networkStatusHotspot.onClick = [this] { showOnly (interfaceWindow); };
    calibration.temperaturePollingButton.onClick = [this] { toggleTemperaturePolling(); };
    calibration.sendButton.onClick = [this] { sendRegisterWrite(); };
    // Return and Escape end the register and value fields as they end every other field.
    calibration.registerEditor.addListener (this);
    calibration.valueEditor.addListener (this);
}

void MainComponent::toggleBeside (juce::Component& window)
{
    // Information and settings share their place with the log: one of them at a time.
    for (auto* other :
         { (juce::Component*) &logWindow, (juce::Component*) &infoWindow, (juce::Component*) &settingsWindow })
        if (other != &window)
            other->setVisible (false);
    window.setVisible (! window.isVisible());
}

void MainComponent::toggleTemperaturePolling()
{
    if (selectedDevice.empty())
        return;
    if (temperatureLogger.addDevice (selectedDevice))
        raise (RequestFlags::temperatureLog);
    else
        temperatureLogger.removeDevice (selectedDevice);
    updatePollingButton();
}

void MainComponent::openManual()
{
    if (manualOpener != nullptr && manualOpener->isRunning())
        return;
    // The desktop's opener, its output kept off the terminal; the refresh
    // collects it when it ends, so no finished child lingers.
    manualOpener = std::make_unique<juce::ChildProcess>();
    const bool started = manualOpener->start (juce::StringArray { "xdg-open", settings.manualAddress }, 0);
    if (! started)
    {
        manualOpener.reset();
        veloControl.addLogLine (manualNotOpenedLine (settings.manualAddress));
    }
}

void MainComponent::collectManualOpener()
{
    if (manualOpener == nullptr || manualOpener->isRunning())
        return;
    // Not found, or no browser for the address: the opener ends with a failure.
    if (manualOpener->getExitCode() != 0)
        veloControl.addLogLine (manualNotOpenedLine (settings.manualAddress));
    manualOpener.reset();
}

void MainComponent::sendRegisterWrite()
{
    const auto parameter = DisplayRules::parseHexByte (calibration.registerEditor.getText(), "Register");
    const auto value = DisplayRules::parseHexByte (calibration.valueEditor.getText(), "Value");
    if (! parameter.value || ! value.value)
    {
        refuseEntry ("Nothing sent", parameter.value ? value.error : parameter.error);
        return;
    }
    // The loop sends it: only the event-loop thread drives the kit.
    veloControl.requestParameterWrite (selectedDevice, *parameter.value, *value.value);
}

//==============================================================================
void MainComponent::mouseDown (const juce::MouseEvent& event)
{
    draggingWindow = false;
    if (juce::roundToInt (event.position.y) > 44)
        return;
    if (auto* window = getParentComponent())
    {
        windowDragger.startDraggingComponent (window, event.getEventRelativeTo (window));
        draggingWindow = true;
    }
}

void MainComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (draggingWindow)
        if (auto* window = getParentComponent())
            windowDragger.dragComponent (window, event.getEventRelativeTo (window), nullptr);
}

//==============================================================================
void MainComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &passwordEditor)
    {
        endTyping (editor);
        return;
    }
    // Compared whole and case-sensitively; neither the code nor the typed text is logged.
    if (editor.getText() == settings.calibrationAccessCode)
        toggleCalibrationView();
    passwordEditor.setVisible (false);
}

void MainComponent::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &passwordEditor)
        passwordEditor.setVisible (false);
    else
        endTyping (editor);
}

void MainComponent::textEditorFocusLost (juce::TextEditor& editor)
{
    // Told after the fact: the keyboard may be back by now. An alert that came
    // up over it took the keyboard, not the person's code; the keyboard comes
    // back to it by way of the window.
    if (&editor == &passwordEditor && ! editor.hasKeyboardFocus (false) && ! keyboardPassing())
        passwordEditor.setVisible (false);
}

void MainComponent::endTyping (juce::TextEditor& editor)
{
    // The register and value fields keep what was typed for Send; the keys go
    // back to the window's commands.
    if (editor.hasKeyboardFocus (false) && isShowing())
        grabKeyboardFocus();
}
