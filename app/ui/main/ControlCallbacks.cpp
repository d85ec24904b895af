// Message thread: the road of each control to the device. A user's change
// stores the control's value in the engine's ControlValues, raises the flag of
// the same name in RequestFlags and wakes the event-loop thread, which sends
// it. Values set by the refresh go in without notification and never pass here.
#include "ui/main/MainComponent.h"

#include "ui/main/DisplayRules.h"

void MainComponent::raise (int flag) { requests.raise (flag); }

void MainComponent::storeOrientationAngles()
{
    controlValues.rotation.store ((float) mic.rotationValue.getValue());
    controlValues.tilt.store ((float) mic.tiltValue.getValue());
    controlValues.roll.store ((float) mic.rollValue.getValue());
}

void MainComponent::connectControlCallbacks()
{
    auto preview = [this] {
        updateOrientationPreview (
            (float) mic.rotationKnob.getValue(), (float) -mic.tiltKnob.getValue(), (float) mic.rollKnob.getValue());
    };

    mic.rotationValue.onDragEnd = [this, preview] {
        mic.rotationKnob.setValue (mic.rotationValue.getValue(), juce::dontSendNotification);
        preview();
        storeOrientationAngles();
        raise (RequestFlags::rotation);
    };
    mic.tiltValue.onDragEnd = [this, preview] {
        mic.tiltKnob.setValue (-mic.tiltValue.getValue(), juce::dontSendNotification);
        preview();
        storeOrientationAngles();
        raise (RequestFlags::tilt);
    };
    mic.rollValue.onDragEnd = [this, preview] {
        mic.rollKnob.setValue (mic.rollValue.getValue(), juce::dontSendNotification);
        preview();
        storeOrientationAngles();
        raise (RequestFlags::roll);
    };

    // A knob follows the mouse continuously; the device hears only the end of the gesture.
    mic.rotationKnob.onValueChange = [this, preview] {
        mic.rotationValue.setValue (mic.rotationKnob.getValue(), juce::dontSendNotification);
        preview();
    };
    mic.tiltKnob.onValueChange = [this, preview] {
        mic.tiltValue.setValue (-mic.tiltKnob.getValue(), juce::dontSendNotification);
        preview();
    };
    mic.rollKnob.onValueChange = [this, preview] {
        mic.rollValue.setValue (mic.rollKnob.getValue(), juce::dontSendNotification);
        preview();
    };
    mic.rotationKnob.onDragEnd = [this] {
        mic.rotationKnob.onValueChange();
        storeOrientationAngles();
        raise (RequestFlags::rotation);
    };
    mic.tiltKnob.onDragEnd = [this] {
        mic.tiltKnob.onValueChange();
        storeOrientationAngles();
        raise (RequestFlags::tilt);
    };
    mic.rollKnob.onDragEnd = [this] {
        mic.rollKnob.onValueChange();
        storeOrientationAngles();
        raise (RequestFlags::roll);
    };
}

void MainComponent::sliderValueChanged (juce::Slider* slider)
{
    for (int k = 0; k < (int) calibration.calibrationTrims.size(); ++k)
        if (slider == &calibration.calibrationTrims[(size_t) k])
            calibration.selectedTrimChannel = k;
}

void MainComponent::comboBoxChanged (juce::ComboBox* combo)
{
    if (combo == &mic.layoutCombo)
    {
        controlValues.outputLayout.store ((std::uint32_t) juce::jmax (0, mic.layoutCombo.getSelectedItemIndex()));
        raise (RequestFlags::outputLayout);
    }
    else if (combo == &mic.formatCombo)
    {
        controlValues.ambisonicFuMa.store ((std::uint32_t) juce::jmax (0, mic.formatCombo.getSelectedItemIndex()));
        raise (RequestFlags::ambisonicFuMa);
    }
}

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

void MainComponent::requestChannelNameChange (int channel)
{
    controlValues.txChannelNames[(size_t) channel].set (channelStrip.getChannelName (channel).toStdString());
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
