// Message thread: choosing the selected device, and what the other panels ask
// about it. "N/A" is only what the header shows: the engine is told an empty
// name, so no request ever goes to a device called "N/A".
#include "ui/main/MainComponent.h"

#include "ui/main/DisplayRules.h"

void MainComponent::selectDevice (const std::string& name)
{
    const bool known = ! name.empty() && veloControl.hasDevice (name);
    // Requests go to the new selection; a field held for the device that went
    // away names that device again for its own (holdBeside, on this frame).
    const std::string chosen = known ? name : std::string();
    if (chosen != selectedDevice)
        requests.sendTo ({});
    selectedDevice = chosen;
    deviceNameText = known ? juce::String::fromUTF8 (name.c_str()) : juce::String ("N/A");
    controlValues.deviceName.set (selectedDevice);

    const auto& listed = deviceListButtons.getListedNames();
    for (int i = 0; i < deviceListButtons.buttons.size() && (size_t) i < listed.size(); ++i)
        deviceListButtons.buttons[i]->setColour (juce::TextButton::textColourOffId,
                                                 known && listed[(size_t) i] == selectedDevice ? lookAndFeel.accentBlue
                                                                                               : lookAndFeel.textGrey);

    updateSampleRateText();
    updateBitDepthText();
    showDeviceName();

    if (known)
    {
        const auto record = veloControl.getDeviceRecord (name);
        updateControlsForMode (record.mode, record.model);
        mic.showOutputLayout (record.outputLayout);
        mic.showAmbisonicFormat (record.ambisonicFuMa);

        const bool fourth = ModeLayout::supportsFourthOrientation (record.model, record.firmwareVersion());
        settingsWindow.setFirmwareSupport (record.model, fourth);
        controlValues.uiLedsAvailable.store (settingsWindow.getFirmwareSupport() == DeviceModel::brolixTandi);
        mic.showFourthOrientationSupport (fourth);
        // The dots as the device has them: dot 3 dimmed where it cannot be chosen, the device's one lit.
        mic.showOrientation (record.orientation);
        updateControlsForMode (record.mode, record.model);
        mic.showOutputLayout (record.outputLayout);
        updatePollingButton();
        // A name typed for the device selected before may still stand in its
        // label while that rename is under way; the refresh, seeing names
        // equal to the last shown, would leave it there.
        displayedRecord.txChannelNames = record.txChannelNames;
        displayedRecord.renameFailures = record.renameFailures;
        channelStrip.setChannelNames ({ record.txChannelNames.begin(), record.txChannelNames.end() });
    }
    else
    {
        updateControlsForMode (DeviceMode::unprocessed, DeviceModel::unknown);
        settingsWindow.setFirmwareSupport (DeviceModel::unknown, false);
        controlValues.uiLedsAvailable.store (false);
        settingsWindow.repaint();
    }

    // The loop changes the metering subscription: only it drives the kit. A
    // selection made again (a rebuilt list) asks nothing of the device.
    if (meteringRequestedFor != selectedDevice)
    {
        meteringRequestedFor = selectedDevice;
        veloControl.requestMeteringDevice (selectedDevice);
    }
    updateDeviceInfo (selectedDevice);
}

std::string MainComponent::getSelectedDeviceName() const { return deviceNameText.toStdString(); }

DeviceRecord MainComponent::getSelectedDeviceRecord() const { return veloControl.getDeviceRecord (selectedDevice); }

bool MainComponent::isWithinResetDelay() const
{
    // The loop holds its reset back for the settling time after a completed
    // change; while it waits, the change counts as running.
    return const_cast<VeloControl&> (veloControl).getDeviceState().resetPending.load() != 0;
}

bool MainComponent::isFirmwareUpdateRunning() const
{
    return veloControl.isFirmwareChangeInProgress() || isWithinResetDelay();
}

bool MainComponent::isFirmwareUpdateRequested() const { return requestFlags.isRaised (RequestFlags::firmwareUpdate); }

void MainComponent::setNetworkStatusIcon (bool usable) { header.setNetworkStatus (usable); }

void MainComponent::showDeviceName() { header.showDeviceName (deviceNameText); }

void MainComponent::setOverlayVisible (bool shouldBeVisible) { overlay.setVisible (shouldBeVisible); }

void MainComponent::markInterfaceChange()
{
    controlValues.interfaceChangeRequested.store (1);
    engineThread.wake();
}

std::vector<DeviceListEntry> MainComponent::getDeviceListEntries()
{
    std::vector<DeviceListEntry> entries;
    veloControl.readDevices ([&entries] (const DeviceMap& devices) {
        for (const auto& entry : devices)
            entries.push_back ({ entry.first, entry.second.heard != 0 });
    });
    return entries;
}

FirmwareDeviceFacts MainComponent::getSelectedFirmwareDevice()
{
    const auto record = getSelectedDeviceRecord();
    FirmwareDeviceFacts facts;
    facts.name = getSelectedDeviceName();
    facts.model = record.model;
    facts.firmwareMajor = record.firmwareMajor;
    facts.firmwareMinor = record.firmwareMinor;
    facts.macAddress = record.macAddress;
    return facts;
}

FirmwareEngineStatus MainComponent::getFirmwareStatus()
{
    FirmwareEngineStatus status;
    status.updateRequested = isFirmwareUpdateRequested();
    status.changeInProgress = veloControl.isFirmwareChangeInProgress();
    status.withinResetDelay = isWithinResetDelay();
    status.revertAcknowledged = veloControl.getDeviceState().revertAcknowledged.load() != 0;
    status.progress = veloControl.getDfuProgress();
    return status;
}

std::vector<std::string> MainComponent::takeNewLines() { return veloControl.getLog().copyLinesFrom (nextLogLine); }

void MainComponent::clearNewLines() { veloControl.getLog().clear(); }
