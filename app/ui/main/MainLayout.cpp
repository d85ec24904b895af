// Message thread: the fixed bounds of the panel and the layout per model and
// mode (decided by ModeLayout, applied here).
#include "ui/main/MainComponent.h"

void MainComponent::resized()
{
    overlay.setBounds (getLocalBounds());

    header.setBounds (0, 0, getWidth(), 105);
    menuBar->setBounds (175, 0, 250, 30);

    mic.setBounds (getLocalBounds());
    calibration.setBounds (getLocalBounds());

    infoWindow.setBounds (390, 96, 290, 344);
    logWindow.setBounds (280, 60, 450, 420);
    dfuWindow.setBounds (310, 60, 450, 120);
    aboutWindow.setBounds (330, 180, 350, 180);
    settingsWindow.setBounds (330, 180, 350, 180);
    interfaceWindow.setBounds (330, 60, 410, 120);

    passwordEditor.setBounds (getWidth() / 2 - 100, getHeight() / 2 - 15, 200, 30);
}

std::vector<juce::Component*> MainComponent::componentsOf (ModeControl control)
{
    const int index = static_cast<int> (control);
    auto offset = [index] (ModeControl first) { return (size_t) (index - static_cast<int> (first)); };

    if (control >= ModeControl::meter0 && control < ModeControl::peakLight0)
        return { &mic.meters[offset (ModeControl::meter0)] };
    if (control >= ModeControl::peakLight0 && control < ModeControl::calibrationTrim0)
        return { &mic.peakLights[offset (ModeControl::peakLight0)] };
    if (control >= ModeControl::calibrationTrim0 && control < ModeControl::calibrationValueLabel0)
        return { &calibration.calibrationTrims[offset (ModeControl::calibrationTrim0)] };
    if (control >= ModeControl::calibrationValueLabel0 && control < ModeControl::calibrationChannelLabel0)
        return { &calibration.calibrationValueLabels[offset (ModeControl::calibrationValueLabel0)] };
    if (control >= ModeControl::calibrationChannelLabel0 && control < ModeControl::orientationControls)
        return { &calibration.calibrationChannelLabels[offset (ModeControl::calibrationChannelLabel0)] };
    if (control >= ModeControl::padDot0 && control <= ModeControl::padDot2)
        return { &mic.padDots[offset (ModeControl::padDot0)] };
    if (control >= ModeControl::orientationDot0 && control <= ModeControl::orientationDot3)
        return { &mic.orientationDots[offset (ModeControl::orientationDot0)] };

    switch (control)
    {
        case ModeControl::twoModeSelector:
            return { &mic.twoModeSelector, &mic.twoModeHotspots[0], &mic.twoModeHotspots[1] };
        case ModeControl::lockButton:
            return { &mic.lockButton };
        case ModeControl::modeButtons:
            return { &mic.modeButtons[0], &mic.modeButtons[1], &mic.modeButtons[2], &mic.modeButtons[3] };
        case ModeControl::separatorLine:
            return { &mic.separatorLine };
        case ModeControl::micPanel:
            return { &mic.micPanel };
        case ModeControl::muteButton:
            return { &mic.muteButton };
        case ModeControl::padButton:
            return { &mic.padButton };
        case ModeControl::outputPanel:
            return { &mic.outputPanel };
        case ModeControl::processedPanel:
            return { &mic.processedPanel };
        case ModeControl::orientationButton:
            return { &mic.orientationButton };
        case ModeControl::mainGainSlider:
            return { &mic.mainGainSlider };
        case ModeControl::mainGainValue:
            return { &mic.mainGainValue };
        case ModeControl::levelSlider:
            return { &mic.levelSlider };
        case ModeControl::levelValue:
            return { &mic.levelValue };
        case ModeControl::makeUpGainSlider:
            return { &mic.makeUpGainSlider };
        case ModeControl::makeUpGainValue:
            return { &mic.makeUpGainValue };
        case ModeControl::patternDrawer:
            return { &mic.patternDrawer };
        case ModeControl::patternSlider:
            return { &mic.patternSlider };
        case ModeControl::patternValue:
            return { &mic.patternValue };
        case ModeControl::widthSlider:
            return { &mic.widthSlider };
        case ModeControl::widthValue:
            return { &mic.widthValue };
        case ModeControl::orientationControls:
            return { &mic.rotationPanel,
                     &mic.rotationValue,
                     &mic.rotationKnob,
                     &mic.tiltValue,
                     &mic.tiltKnob,
                     &mic.rollValue,
                     &mic.rollKnob,
                     &mic.orientationIcons[0],
                     &mic.orientationIcons[1],
                     &mic.orientationIcons[2] };
        case ModeControl::outputLayoutGroup:
            return { &mic.layoutChannelLabels, &mic.layoutComboArrow, &mic.layoutDiagram, &mic.layoutCombo };
        case ModeControl::ambisonicFormatGroup:
            return { &mic.formatCombo, &mic.formatComboBackground, &mic.channelOrderLabel, &mic.formatComboArrow };
        case ModeControl::calibrationPanel:
            return { &calibration.calibrationSaveButton,
                     &calibration.registerEditor,
                     &calibration.registerLabel,
                     &calibration.valueEditor,
                     &calibration.valueLabel,
                     &calibration.sendButton,
                     &calibration.temperatureLabels[0],
                     &calibration.temperatureLabels[1],
                     &calibration.temperatureLabels[2],
                     &calibration.temperatureLabels[3],
                     &calibration.temperaturePollingButton };
        case ModeControl::preampView:
            return { &preampBackground, &channelStrip };
        default:
            return {};
    }
}

void MainComponent::applyModeView (const ModeView& view)
{
    if (view.twoModeSelectorPicture >= 0)
        mic.twoModeSelector.setImage (mic.twoModeSelectorImages[(size_t) view.twoModeSelectorPicture]);
    if (view.micPanelPicture >= 0)
        mic.micPanel.setImage (mic.micPanelImages[(size_t) view.micPanelPicture]);
    if (view.outputPanelPicture >= 0)
        mic.outputPanel.setImage (mic.outputPanelImages[(size_t) view.outputPanelPicture]);
    if (view.processedPanelPicture >= 0)
        mic.processedPanel.setImage (mic.processedPanelImages[(size_t) view.processedPanelPicture]);

    for (int i = 0; i < static_cast<int> (ModeControl::count); ++i)
    {
        const auto control = static_cast<ModeControl> (i);
        const auto& placement = view[control];
        for (auto* component : componentsOf (control))
        {
            if (placement.bounds)
                component->setBounds (*placement.bounds);
            component->setVisible (placement.visible);
        }
    }
    mic.orientationDots[3].setEnabled (view.orientationDot3Enabled);
}

void MainComponent::updateControlsForMode (DeviceMode mode, DeviceModel model)
{
    const auto record = getSelectedDeviceRecord();
    ModeFacts facts;
    facts.mode = mode;
    facts.model = model;
    facts.heard = record.heard != 0;
    facts.sampleRate = record.sampleRate;
    facts.locked = record.locked;
    facts.interfacesDiffer = interfacesDiffer;
    facts.firmware = record.firmwareVersion();

    const auto view = ModeLayout::viewFor (facts);
    applyModeView (view);

    if (view.levelSource == LevelSource::unprocessed || view.levelSource == LevelSource::pattern)
    {
        const double level =
            view.levelSource == LevelSource::unprocessed ? record.levelUnprocessed : record.levelPattern;
        mic.levelSlider.setValue (level, juce::dontSendNotification);
        mic.levelValue.setValue (level, juce::dontSendNotification);
    }
}
