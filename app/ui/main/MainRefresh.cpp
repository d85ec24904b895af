// Message thread: the refresh on the display's frames. The engine never calls the window; each
// tick copies the selected device's record, reads the engine's atomics and
// pushes only what changed into the controls, without notification, so that
// nothing the refresh shows is ever sent back to a device.
#include "ui/main/MainComponent.h"

#include "ui/main/DisplayRules.h"
#include "ui/main/ShownValue.h"

#include <algorithm>
#include <utility>

namespace
{
    juce::String text (const std::string& bytes) { return juce::String::fromUTF8 (bytes.c_str()); }

    using ShownValue::takeChange;
}

void MainComponent::refresh()
{
    const auto record = veloControl.getDeviceRecord (selectedDevice);
    followEntry();

    refreshInterfaces();
    refreshEngineState();
    header.refreshIdentifyBlink();
    // A field a person types into keeps its own value, place and enablement,
    // and a control being dragged its value (each push below leaves it alone);
    // everything else is shown as it comes.
    const auto* held = controlInHand();
    const bool again = showValuesAgain (record, held);
    refreshFields (record, held, again);
    refreshChannels (record, held, again);
    refreshTemperatures (record);
    if (entryField != nullptr)
        holdBeside (*entryField, record);
    raiseTemperatureAlerts();
    collectManualOpener();
}

void MainComponent::refreshInterfaces()
{
    // Compared as the engine's bytes: the texts are made only when the list changed.
    if (auto names = veloControl.getInterfaceNames(); names != shownInterfaceNames)
    {
        juce::StringArray options;
        for (const auto& name : names)
            options.add (text (name));
        if (options != interfaceWindow.getAvailableInterfaces())
            interfaceWindow.setAvailableInterfaces (options);
        shownInterfaceNames = std::move (names);
    }

    const auto configured = veloControl.getConfiguredInterfaces();
    const auto primary = text (configured.first), secondary = text (configured.second);
    // While the user's own choice waits for the loop, the window keeps it.
    if (controlValues.interfaceChangeRequested.load() == 0
        && (primary != interfaceWindow.getChosenPrimary() || secondary != interfaceWindow.getChosenSecondary()))
        interfaceWindow.setInterfaceList (primary, secondary);

    interfacesDiffer = configured.first != configured.second;
    header.invalidNetworkLabel.setVisible (! interfacesDiffer);
}

void MainComponent::refreshEngineState()
{
    auto& state = veloControl.getDeviceState();
    if (veloControl.getState() != VeloControl::ready)
    {
        engineThread.startIfIdle();
        return;
    }

    // Rebuilt only when the buttons would differ (every refresh of the engine
    // raises its flag) and never while a person holds a button down: a
    // rebuild between the press and the release would swallow the click.
    const auto isListed = [this] {
        const auto& names = deviceListButtons.getListedNames();
        return std::find (names.begin(), names.end(), selectedDevice) != names.end();
    };
    const bool wasListed = isListed();
    // A selected device the engine no longer holds is shown gone, also when it
    // left the list earlier (an unanswered ping) and its leaving changes no button.
    const bool selectionGone = ! selectedDevice.empty() && ! veloControl.hasDevice (selectedDevice);
    if (deviceListButtons.update (getDeviceListEntries(), state.deviceListChanged.exchange (0) != 0) || selectionGone)
    {
        // The selected device back in the list: its metering is asked for again.
        if (! wasListed && isListed())
            meteringRequestedFor.reset();
        selectDevice (selectedDevice);
    }

    // A device not known yet, or not listed because its last ping went
    // unanswered (one lost answer on a busy network or host), is asked again:
    // nothing else would list it again while discovery still sees it.
    bool askAgain = false;
    std::size_t mapSize = 0;
    veloControl.readDevices ([&] (const DeviceMap& devices) {
        mapSize = devices.size();
        for (const auto& entry : devices)
            askAgain = askAgain || entry.second.model == DeviceModel::unknown || entry.second.heard == 0;
    });
    // Automatic refreshes: the engine spaces them, so a device that never
    // answers cannot start one on every tick.
    if (state.browseDeviceCount.load() != mapSize || askAgain)
        veloControl.requestRediscovery();

    if (state.networksChanged.exchange (0) != 0 || interfacesDiffer != shownInterfacesDiffer)
    {
        shownInterfacesDiffer = interfacesDiffer;
        const bool usable = state.networkLinkUp.load() != 0 && interfacesDiffer;
        setNetworkStatusIcon (usable);
        // Usable again: the selected device's controls come back as it is.
        const auto record = getSelectedDeviceRecord();
        if (usable && ! selectedDevice.empty())
            updateControlsForMode (record.mode, record.model);
        else
            updateControlsForMode (DeviceMode::unprocessed, DeviceModel::unknown);
    }

    if (state.newMeterData.load() != 0)
    {
        showMeterLevels();
        state.newMeterData.store (0);
    }
}

void MainComponent::showMeterLevels()
{
    auto& state = veloControl.getDeviceState();
    for (int c = 0; c < 8; ++c)
    {
        const float level = state.meterLevels[c].load();
        channelStrip.setMeterLevel (c, level);
        mic.meters[(size_t) c].setLevel (level);
        if (level > -1.0f)
            mic.peakLights[(size_t) c].light();
        if (calibrationViewShown)
            calibration.showLevel (c, level);
    }
}

void MainComponent::refreshFields (const DeviceRecord& r, const juce::Component* held, bool again)
{
    auto& shown = displayedRecord;
    // `again`: a value the device did not take still stands in its control,
    // although the record (the device's value) did not change.
    if (takeChange (shown.mode, r.mode) || again)
        updateControlsForMode (r.mode, r.model);
    const auto* field = entryField.getComponent();
    if (takeChange (shown.locked, r.locked))
    {
        calibration.setLocked (r.locked != 0, field);
        // What the lock shows or hides (the mode row's separator) is the layout's to say, by model and rate.
        updateControlsForMode (r.mode, r.model);
    }
    // After the mode's layout, which sets the level from a record of its own reading.
    mic.refresh (r, field, held, again);
    for (size_t n = 0; n < calibration.calibrationTrims.size(); ++n)
        if (! TextEntry::covers (held, calibration.calibrationTrims[n])
            && (takeChange (shown.calibrationTrim[n], r.calibrationTrim[n]) || again))
            calibration.showTrim ((int) n, r.calibrationTrim[n]);
    if (takeChange (shown.sampleRate, r.sampleRate))
    {
        updateControlsForMode (r.mode, r.model);
        updateSampleRateText();
        updateDeviceInfo (selectedDevice);
        channelStrip.setSampleRate ((int) r.sampleRate);
    }
    // Details that arrive after the selection: the header and the information
    // window show them as they come.
    const bool modelChanged = takeChange (shown.model, r.model);
    if ((int) modelChanged + (int) takeChange (shown.heard, r.heard) > 0)
        updateControlsForMode (r.mode, r.model);
    const bool encodingChanged = takeChange (shown.encoding, r.encoding);
    if (encodingChanged)
        updateBitDepthText();
    // Each compared every tick (no short cut), so every shown copy stays current.
    const int detailChanges =
        (int) modelChanged + (int) encodingChanged + (int) takeChange (shown.ipAddress, r.ipAddress)
        + (int) takeChange (shown.macAddress, r.macAddress) + (int) takeChange (shown.pullUp, r.pullUp)
        + (int) takeChange (shown.clockState, r.clockState);
    if (detailChanges > 0)
        updateDeviceInfo (selectedDevice);
    if (! TextEntry::covers (held, settingsWindow.networkLedsToggle)
        && (takeChange (shown.networkLeds, r.networkLeds) || again))
        settingsWindow.setNetworkLeds (r.networkLeds);
    if (! TextEntry::covers (held, settingsWindow.uiLedsToggle) && (takeChange (shown.uiLeds, r.uiLeds) || again))
        settingsWindow.setUiLeds (r.uiLeds);
    if (! TextEntry::covers (held, settingsWindow.brightnessSlider)
        && (takeChange (shown.brightness, r.brightness) || again))
        settingsWindow.setBrightness ((int) r.brightness);
    if (shown.firmwareMajor != r.firmwareMajor || shown.firmwareMinor != r.firmwareMinor)
    {
        shown.firmwareMajor = r.firmwareMajor;
        shown.firmwareMinor = r.firmwareMinor;
        selectDevice (selectedDevice);
    }
}

void MainComponent::refreshChannels (const DeviceRecord& r, const juce::Component* held, bool again)
{
    auto& shown = displayedRecord;
    const auto* field = entryField.getComponent();
    for (int c = 0; c < 8; ++c)
    {
        const auto i = (size_t) c;
        if (takeChange (shown.highPass[i], r.highPass[i]) || again)
            channelStrip.setHighPass (r.highPass[i], c);
        // A value being typed waits for its end (the next frame after it shows the device's).
        if (! TextEntry::coversAny (held, { &channelStrip.trimSliders[i], &channelStrip.trimValues[i] })
            && (takeChange (shown.trim[i], r.trim[i]) || again))
            channelStrip.setTrim (r.trim[i], c);
        if (takeChange (shown.polarityInverted[i], r.polarityInverted[i]) || again)
            channelStrip.setPolarity (r.polarityInverted[i] != 0, c);
        if (takeChange (shown.limiter[i], r.limiter[i]) || again)
            channelStrip.setLimiter (r.limiter[i] != 0, c);
        if (takeChange (shown.phantomPower[i], r.phantomPower[i]) || again)
            channelStrip.setPhantomPower (r.phantomPower[i] != 0, c);
        if (takeChange (shown.channelMute[i], r.channelMute[i]) || again)
            channelStrip.setMute (r.channelMute[i] != 0, c);
        if (! TextEntry::coversAny (held, { &channelStrip.gainKnobs[i], channelStrip.gainValues[i].get() })
            && (takeChange (shown.channelGain[i], r.channelGain[i]) || again))
            channelStrip.setGain (r.channelGain[i], c);
        if (takeChange (shown.channelLinked[i], r.channelLinked[i]) || again)
            channelStrip.setLink (r.channelLinked[i] != 0, c);
    }
    // A failed rename leaves the names as they were, yet the label still
    // shows what was typed: the device's own names are shown again.
    const bool renameFailed = takeChange (shown.renameFailures, r.renameFailures);
    const auto namesBefore = shown.txChannelNames;
    if (takeChange (shown.txChannelNames, r.txChannelNames) || renameFailed)
        channelStrip.setChannelNames ({ r.txChannelNames.begin(), r.txChannelNames.end() });
    // The strip leaves the name being typed alone: the device's name for that
    // channel is shown after the edit, unless the person's own replaces it.
    for (size_t c = 0; c < shown.txChannelNames.size(); ++c)
        if (TextEntry::covers (field, channelStrip.nameLabels[c]))
            shown.txChannelNames[c] = namesBefore[c];
}

void MainComponent::refreshTemperatures (const DeviceRecord& r)
{
    auto& shown = displayedRecord;
    bool changed = takeChange (shown.temperatureStatusBits, r.temperatureStatusBits);
    for (size_t sensor = 0; sensor < shown.temperature.size(); ++sensor)
        changed = takeChange (shown.temperature[sensor], r.temperature[sensor]) || changed;
    if (changed)
        calibration.refresh (r);
}

void MainComponent::raiseTemperatureAlerts()
{
    // Shown outside the engine's lock: an alert window takes its time.
    for (const auto& record : veloControl.takeTemperatureStatusChanges())
    {
        if (! DisplayRules::supportsTemperatureAlerts (record.firmwareVersion()))
            continue;
        showTemperatureAlert (record);
        veloControl.addLogLine (": ");
    }
}

void MainComponent::showTemperatureAlert (const DeviceRecord& record)
{
    const auto level = DisplayRules::temperatureAlertLevel (record.temperatureStatus);
    if (level == DisplayRules::TemperatureAlertLevel::none)
        return;
    // When the engine heard the alarm, not when the window got to it.
    const auto heard = record.temperatureStatusHeardAt != 0 ? juce::Time (record.temperatureStatusHeardAt)
                                                            : juce::Time::getCurrentTime();
    const auto alert = DisplayRules::temperatureAlertText (
        level,
        text (record.name),
        DisplayRules::timeOfDayText (heard.getHours(), heard.getMinutes(), heard.getSeconds()),
        record.temperatureStatusBits);
    // One alert a device: a newer status takes the place of the one shown.
    auto& shownAlert = temperatureAlerts[record.name];
    shownAlert.reset (lookAndFeel.createAlertWindow (
        alert.title, alert.message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, this));
    auto* window = shownAlert.get();
    juce::Component::SafePointer<MainComponent> owner (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([owner, window, name = record.name] (int) {
                                 if (owner == nullptr)
                                     return;
                                 auto& alerts = owner->temperatureAlerts;
                                 // A replaced alert's end must not close its successor.
                                 auto found = alerts.find (name);
                                 if (found == alerts.end() || found->second.get() != window)
                                     return;
                                 // The last one leaves the screen before the keyboard is given
                                 // back: a window manager's late focus for the click that
                                 // answered it (given after ours) would otherwise go with it and
                                 // leave the keyboard with nobody, the next keys lost.
                                 if (alerts.size() == 1)
                                 {
                                     window->setVisible (false);
                                     owner->giveKeyboardBack();
                                 }
                                 alerts.erase (found);
                             }),
                             false);
}

//==============================================================================
// Display operations

void MainComponent::updatePollingButton()
{
    calibration.temperaturePollingButton.setButtonText (
        temperatureLogger.isPolling (selectedDevice) ? "Stop Polling Device" : "Start Polling Device");
}

void MainComponent::updateSampleRateText()
{
    header.refreshSampleRate (getSelectedDeviceRecord(), ! veloControl.getDeviceNames().empty());
}

void MainComponent::updateBitDepthText()
{
    header.refreshBitDepth (getSelectedDeviceRecord(), ! veloControl.getDeviceNames().empty());
}

void MainComponent::updateDeviceInfo (const std::string& name)
{
    if (! veloControl.hasDevice (name))
    {
        infoWindow.setDeviceInfo ("n/a", "n/a", "n/a", "n/a", "n/a", false, "n/a", "n/a", "n/a", "n/a");
        return;
    }
    if (name.empty())
        return;
    const auto r = veloControl.getDeviceRecord (name);
    infoWindow.setDeviceInfo (text (r.name),
                              DisplayRules::modelName (r.model),
                              DisplayRules::firmwareVersionText (r.firmwareMajor, r.firmwareMinor),
                              text (r.ipAddress),
                              text (r.macAddress),
                              veloControl.getDeviceState().networkLinkUp.load() != 0,
                              juce::String (r.sampleRate / 1000u),
                              text (r.pullUp),
                              text (r.clockState),
                              juce::String ((int) r.encoding));
}

void MainComponent::toggleCalibrationView()
{
    const auto mode = getSelectedDeviceRecord().mode;
    if (mode == DeviceMode::calibration)
    {
        controlValues.mode.store (modeBeforeCalibration);
        calibrationViewShown = false;
    }
    else
    {
        modeBeforeCalibration = mode;
        controlValues.mode.store (DeviceMode::calibration);
        calibrationViewShown = true;
    }
    raise (RequestFlags::mode);
}

void MainComponent::requestTemperatureLog() { raise (RequestFlags::temperatureLog); }

void MainComponent::minimisationStateChanged (bool isNowMinimised)
{
    if (auto* peer = getPeer())
        peer->setMinimised (isNowMinimised);
    toFront (true);
}
