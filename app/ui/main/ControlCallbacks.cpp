// Message thread: the road to the device of the channel strip's controls and
// of the other windows' requests (the panels' own controls take theirs through
// EngineRequests themselves). A user's change stores the control's value in the
// engine's ControlValues, raises the flag of the same name in RequestFlags and
// wakes the event-loop thread, which sends it. Values set by the refresh go in
// without notification and never pass here.
#include "ui/main/MainComponent.h"

#include "ui/main/DisplayRules.h"

void MainComponent::raise (int flag) { requests.raise (flag); }

//==============================================================================
// The channel strip

void MainComponent::requestHighPassChange (int channel)
{
    const auto state = DisplayRules::highPassStateFor (channelStrip.getHighPass (channel)).value_or (0);
    controlValues.highPass[(size_t) channel].store ((std::uint32_t) state);
    raise (RequestFlags::highPass (channel));
}

void MainComponent::requestTrimChange (int channel)
{
    controlValues.trim[(size_t) channel].store ((float) channelStrip.getTrim (channel));
    raise (RequestFlags::trim (channel));
}

void MainComponent::requestPolarityChange (int channel)
{
    controlValues.polarityInverted[(size_t) channel].store (channelStrip.getPolarity (channel));
    raise (RequestFlags::polarityInverted (channel));
}

void MainComponent::requestLimiterChange (int channel)
{
    controlValues.limiter[(size_t) channel].store (channelStrip.getLimiter (channel));
    raise (RequestFlags::limiter (channel));
}

void MainComponent::requestChannelGainChange (int channel)
{
    controlValues.channelGain[(size_t) channel].store ((float) channelStrip.getGain (channel));
    controlValues.channelLinked[(size_t) channel].store (channelStrip.getLink (channel));
    raise (RequestFlags::channelGain (channel));
}

void MainComponent::channelNameEditBegins (int channel) { nameEditorDevices[(size_t) channel] = selectedDevice; }

void MainComponent::requestChannelNameChange (int channel)
{
    // The device travels with the name from the moment its editing began: the
    // selection may change, or empty when that device restarts or leaves
    // (which hides the strip and so ends the edit), before the edit ends. A
    // name that changed with no editor names no device, and the loop refuses it.
    auto& device = nameEditorDevices[(size_t) channel];
    controlValues.txChannelRenames.add ({ device, channel, channelStrip.getChannelName (channel).toStdString() });
    device.clear();
    raise (RequestFlags::txChannelName (channel));
}

void MainComponent::requestPhantomMuteChange (int channel)
{
    // One parameter carries 48 V and mute of both channels of the pair.
    const int pair = channel / 2;
    for (int c = 2 * pair; c < 2 * pair + 2; ++c)
    {
        controlValues.phantomPower[(size_t) c].store (channelStrip.getPhantomPower (c));
        controlValues.channelMute[(size_t) c].store (channelStrip.getMute (c));
    }
    raise (RequestFlags::channelPair (pair));
}

void MainComponent::refuseEntry (const juce::String& title, const juce::String& reason)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, reason, "OK", this);
}

//==============================================================================
// The other windows

void MainComponent::requestInterfaceChange (const juce::String& primary, const juce::String& secondary)
{
    controlValues.interfaceChoice.set ({ primary.toStdString(), secondary.toStdString() });
    markInterfaceChange();
}

void MainComponent::requestLedChange (bool networkLedsOn, bool uiLedsOn)
{
    controlValues.networkLeds.store (networkLedsOn);
    controlValues.uiLeds.store (uiLedsOn);
    raise (RequestFlags::leds);
}

void MainComponent::requestBrightnessChange (int brightness)
{
    controlValues.brightness.store ((float) brightness);
    raise (RequestFlags::brightness);
}

void MainComponent::requestFirmwareUpdate (const std::string& deviceName, const juce::String& filePath)
{
    if (! veloControl.hasDevice (deviceName))
        return;
    controlValues.firmwareChange.set ({ deviceName, filePath.toStdString() });
    raise (RequestFlags::firmwareUpdate);
}

void MainComponent::requestFactoryRevert (const std::string& deviceName)
{
    if (! veloControl.hasDevice (deviceName))
        return;
    controlValues.firmwareChange.set ({ deviceName, {} });
    raise (RequestFlags::factoryRevert);
}
