// Message thread: the 10 ms refresh. The engine never calls the window; each
// tick copies the selected device's record, reads the engine's atomics and
// pushes only what changed into the controls, without notification, so that
// nothing the refresh shows is ever sent back to a device.
#include "ui/main/MainComponent.h"

#include "ui/main/DisplayRules.h"
#include "ui/main/EmbeddedPicture.h"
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

    refreshInterfaces();
    refreshEngineState();
    refreshIdentifyBlink();
    refreshFields (record);
    refreshChannels (record);
    refreshTemperatures (record);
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

    // Rebuilt only when the buttons would differ: every refresh of the engine
    // raises its flag, and a rebuild under the user's click would swallow it.
    const bool listRefreshed = state.deviceListChanged.exchange (0) != 0;
    const auto entries = getDeviceListEntries();
    if ((listRefreshed && listedDevicesDiffer (entries)) || deviceListButtons.needsRebuild (entries))
    {
        const auto isListed = [this] {
            const auto& names = deviceListButtons.getListedNames();
            return std::find (names.begin(), names.end(), selectedDevice) != names.end();
        };
        const bool wasListed = isListed();
        deviceListButtons.rebuild();
        // The selected device back in the list: its metering is asked for again.
        if (! wasListed && isListed())
            meteringRequestedFor.reset();
        selectDevice (selectedDevice);
    }

    bool unknownModel = false;
    std::size_t mapSize = 0;
    veloControl.readDevices ([&] (const DeviceMap& devices) {
        mapSize = devices.size();
        for (const auto& entry : devices)
            unknownModel = unknownModel || entry.second.model == DeviceModel::unknown;
    });
    // Automatic refreshes: the engine spaces them, so a device that never
    // answers cannot start one on every tick.
    if (state.browseDeviceCount.load() != mapSize || unknownModel)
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

bool MainComponent::listedDevicesDiffer (const std::vector<DeviceListEntry>& entries) const
{
    const auto answered = listedDeviceNames (entries);
    return answered != deviceListButtons.getListedNames();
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

void MainComponent::refreshIdentifyBlink()
{
    // The frames come at the display's rate: the blink counts the time between them.
    const auto now = juce::Time::getMillisecondCounter();
    const auto step = (int64_t) (now - std::exchange (lastRefreshMs, now));
    auto elapsed = controlValues.blinkElapsedMs.load();
    if (elapsed >= blinkDurationMs)
        return;
    header.identifyButton.setToggleState ((elapsed / blinkPeriodMs) % 2 == 0, juce::dontSendNotification);
    // Only grows what the loop has not reset meanwhile.
    controlValues.blinkElapsedMs.compare_exchange_strong (elapsed, elapsed + juce::jmin<int64_t> (step, blinkPeriodMs));
}

void MainComponent::refreshFields (const DeviceRecord& r)
{
    auto& shown = displayedRecord;

    if (takeChange (shown.mode, r.mode))
    {
        updateControlsForMode (r.mode, r.model);
        updateModeButtons (r.mode);
    }
    if (takeChange (shown.orientation, r.orientation))
        updateOrientationButton (r.orientation);
    if (takeChange (shown.locked, r.locked))
        setControlsLocked (r.locked != 0);
    // After the mode's layout, which sets the level from a record of its own reading.
    mic.refresh (r);
    for (size_t n = 0; n < calibration.calibrationTrims.size(); ++n)
        if (takeChange (shown.calibrationTrim[n], r.calibrationTrim[n]))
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
    if (takeChange (shown.outputLayout, r.outputLayout))
        showOutputLayout (r.outputLayout);
    if (takeChange (shown.ambisonicFuMa, r.ambisonicFuMa))
        showAmbisonicFormat (r.ambisonicFuMa);

    bool turned = false;
    if (takeChange (shown.rotation, r.rotation))
    {
        mic.rotationValue.setValue (r.rotation, juce::dontSendNotification);
        mic.rotationKnob.setValue (r.rotation, juce::dontSendNotification);
        turned = true;
    }
    if (takeChange (shown.tilt, r.tilt))
    {
        mic.tiltValue.setValue (r.tilt, juce::dontSendNotification);
        mic.tiltKnob.setValue (-r.tilt, juce::dontSendNotification);
        turned = true;
    }
    if (takeChange (shown.roll, r.roll))
    {
        mic.rollValue.setValue (r.roll, juce::dontSendNotification);
        mic.rollKnob.setValue (r.roll, juce::dontSendNotification);
        turned = true;
    }
    if (turned)
        updateOrientationPreview (
            (float) mic.rotationKnob.getValue(), (float) -mic.tiltKnob.getValue(), (float) mic.rollKnob.getValue());

    if (takeChange (shown.networkLeds, r.networkLeds))
        settingsWindow.setNetworkLeds (r.networkLeds);
    if (takeChange (shown.uiLeds, r.uiLeds))
        settingsWindow.setUiLeds (r.uiLeds);
    if (takeChange (shown.brightness, r.brightness))
        settingsWindow.setBrightness ((int) r.brightness);
    if (shown.firmwareMajor != r.firmwareMajor || shown.firmwareMinor != r.firmwareMinor)
    {
        shown.firmwareMajor = r.firmwareMajor;
        shown.firmwareMinor = r.firmwareMinor;
        selectDevice (selectedDevice);
    }
}

void MainComponent::refreshChannels (const DeviceRecord& r)
{
    auto& shown = displayedRecord;
    for (int c = 0; c < 8; ++c)
    {
        const auto i = (size_t) c;
        if (takeChange (shown.highPass[i], r.highPass[i]))
            channelStrip.setHighPass (r.highPass[i], c);
        if (takeChange (shown.trim[i], r.trim[i]))
            channelStrip.setTrim (r.trim[i], c);
        if (takeChange (shown.polarityInverted[i], r.polarityInverted[i]))
            channelStrip.setPolarity (r.polarityInverted[i] != 0, c);
        if (takeChange (shown.limiter[i], r.limiter[i]))
            channelStrip.setLimiter (r.limiter[i] != 0, c);
        if (takeChange (shown.phantomPower[i], r.phantomPower[i]))
            channelStrip.setPhantomPower (r.phantomPower[i] != 0, c);
        if (takeChange (shown.channelMute[i], r.channelMute[i]))
            channelStrip.setMute (r.channelMute[i] != 0, c);
        if (takeChange (shown.channelGain[i], r.channelGain[i]))
            channelStrip.setGain (r.channelGain[i], c);
        if (takeChange (shown.channelLinked[i], r.channelLinked[i]))
            channelStrip.setLink (r.channelLinked[i] != 0, c);
    }
    if (takeChange (shown.txChannelNames, r.txChannelNames))
        channelStrip.setChannelNames ({ r.txChannelNames.begin(), r.txChannelNames.end() });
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
    const auto now = juce::Time::getCurrentTime();
    const auto alert = DisplayRules::temperatureAlertText (
        level,
        text (record.name),
        DisplayRules::timeOfDayText (now.getHours(), now.getMinutes(), now.getSeconds()),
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
                                 if (auto found = alerts.find (name);
                                     found != alerts.end() && found->second.get() == window)
                                     alerts.erase (found);
                             }),
                             false);
}

//==============================================================================
// Display operations

void MainComponent::updateModeButtons (DeviceMode mode)
{
    const int selected = DisplayRules::modeButtonIndex (mode);
    for (size_t i = 0; i < mic.modeButtons.size(); ++i)
    {
        const auto& off = mic.modeButtonImages[2 * i];
        const auto& on = mic.modeButtonImages[2 * i + 1];
        const bool isSelected = (int) i == selected;
        mic.modeButtons[i].setImages (false,
                                      true,
                                      false,
                                      isSelected ? on : off,
                                      1.0f,
                                      juce::Colours::transparentBlack,
                                      isSelected ? on : off,
                                      1.0f,
                                      juce::Colours::transparentBlack,
                                      on,
                                      1.0f,
                                      juce::Colours::transparentBlack,
                                      0.0f);
    }
}

void MainComponent::updateOrientationButton (std::uint32_t orientation)
{
    const int index = DisplayRules::orientationIndex (orientation);
    const auto& image = mic.orientationImages[(size_t) index];
    EmbeddedPicture::showOnButton (mic.orientationButton, image);

    const auto record = getSelectedDeviceRecord();
    const auto dimGrey = juce::Colour ((juce::uint8) (lookAndFeel.textGrey.getRed() * 5 / 7),
                                       (juce::uint8) (lookAndFeel.textGrey.getGreen() * 5 / 7),
                                       (juce::uint8) (lookAndFeel.textGrey.getBlue() * 5 / 7),
                                       lookAndFeel.textGrey.getAlpha());
    for (int k = 0; k < 4; ++k)
    {
        auto colour = k == index ? lookAndFeel.accentBlue : lookAndFeel.textGrey;
        if (k == 3 && index != 3 && ! ModeLayout::supportsFourthOrientation (record.model, record.firmwareVersion()))
            colour = dimGrey;
        mic.orientationDots[(size_t) k].setColour (juce::TextButton::buttonColourId, colour);
    }
}

void MainComponent::setControlsLocked (bool locked)
{
    const bool enabled = ! locked;
    std::vector<juce::Component*> first { &mic.twoModeSelector,  &mic.micPanel,    &mic.muteButton,
                                          &mic.padButton,        &mic.outputPanel, &mic.processedPanel,
                                          &mic.orientationButton };
    for (auto& dot : mic.padDots)
        first.push_back (&dot);
    for (auto& dot : mic.orientationDots)
        first.push_back (&dot);
    for (auto* c : { (juce::Component*) &mic.mainGainSlider,
                     (juce::Component*) &mic.mainGainValue,
                     (juce::Component*) &mic.levelSlider,
                     (juce::Component*) &mic.levelValue })
        first.push_back (c);
    for (size_t i = 0; i < mic.meters.size(); ++i)
    {
        first.push_back (&mic.meters[i]);
        first.push_back (&mic.peakLights[i]);
    }
    for (auto* c : { (juce::Component*) &mic.patternDrawer,
                     (juce::Component*) &mic.patternSlider,
                     (juce::Component*) &mic.patternValue,
                     (juce::Component*) &mic.widthSlider,
                     (juce::Component*) &mic.widthValue,
                     (juce::Component*) &mic.makeUpGainSlider,
                     (juce::Component*) &mic.makeUpGainValue,
                     (juce::Component*) &mic.twoModeHotspots[0],
                     (juce::Component*) &mic.twoModeHotspots[1] })
        first.push_back (c);
    for (auto& button : mic.modeButtons)
        first.push_back (&button);
    for (auto* c : first)
        c->setEnabled (enabled);

    mic.separatorLine.setVisible (enabled);

    std::vector<juce::Component*> second { &mic.layoutCombo, &mic.lockButton };
    for (size_t i = 0; i < calibration.calibrationTrims.size(); ++i)
    {
        second.push_back (&calibration.calibrationTrims[i]);
        second.push_back (&calibration.calibrationChannelLabels[i]);
        second.push_back (&calibration.calibrationValueLabels[i]);
    }
    for (auto* c : { (juce::Component*) &calibration.calibrationSaveButton,
                     (juce::Component*) &calibration.temperaturePollingButton,
                     (juce::Component*) &calibration.sendButton,
                     (juce::Component*) &calibration.registerEditor,
                     (juce::Component*) &calibration.registerLabel,
                     (juce::Component*) &calibration.valueEditor,
                     (juce::Component*) &calibration.valueLabel })
        second.push_back (c);
    for (auto* c : second)
        c->setEnabled (enabled);
}

void MainComponent::updateOrientationPreview (float rotation, float tilt, float roll)
{
    const float angles[] = { -tilt, rotation, roll };
    for (size_t i = 0; i < mic.orientationIcons.size(); ++i)
    {
        auto& icon = mic.orientationIcons[i];
        const auto bounds = icon.getBounds();
        const float cx = (float) (bounds.getX() + bounds.getWidth() / 2);
        const float cy = (float) (bounds.getY() + bounds.getHeight() / 2);
        icon.setTransform (juce::AffineTransform::rotation (juce::degreesToRadians (angles[i]), cx, cy));
    }
}

void MainComponent::showOutputLayout (std::uint32_t layout)
{
    if (layout > 3)
        return;
    mic.layoutChannelLabels.setImage (mic.layoutLabelImages[layout]);
    mic.layoutDiagram.setImage (mic.layoutDiagramImages[layout]);
    mic.layoutCombo.setSelectedItemIndex ((int) layout, juce::dontSendNotification);
}

void MainComponent::showAmbisonicFormat (std::uint32_t format)
{
    if (format > 1)
        return;
    mic.channelOrderLabel.setImage (mic.channelOrderImages[format]);
    mic.formatCombo.setSelectedItemIndex ((int) format, juce::dontSendNotification);
}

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
