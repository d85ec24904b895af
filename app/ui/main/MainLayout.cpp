// Message thread: the fixed bounds of the panel and the layout per model and
// mode (decided by ModeLayout, applied here).
#include "ui/main/MainComponent.h"

void MainComponent::resized()
{
    overlay.setBounds (getLocalBounds());

    header.setBounds (0, 0, getWidth(), 105);
    menuBar->setBounds (175, 0, 250, 30);

    lockButton.setBounds (700, 126, 53, 20);
    separatorLine.setBounds (384, 135, 221, 2);
    for (int i = 0; i < 4; ++i)
        modeButtons[(size_t) i].setBounds (300 + 100 * i, 126, 93, 20);
    twoModeSelector.setBounds (300, 126, 193, 20);
    twoModeHotspots[0].setBounds (300, 126, 93, 20);
    twoModeHotspots[1].setBounds (400, 126, 93, 20);

    orientationButton.setBounds (387, 235, 46, 46);
    for (int i = 0; i < 4; ++i)
        orientationDots[(size_t) i].setBounds (370, 223 + 16 * i, 7, 7);

    layoutChannelLabels.setBounds (432, 183, 125, 34);
    layoutDiagram.setBounds (610, 245, 240, 240);
    layoutCombo.setBounds (670, 200, 123, 20);
    layoutComboArrow.setBounds (778, 205, 10, 10);
    formatCombo.setBounds (418, 175, 107, 20);
    formatComboBackground.setBounds (418, 175, 107, 20);
    formatComboArrow.setBounds (510, 180, 10, 10);
    channelOrderLabel.setBounds (447, 202, 61, 15);

    tiltKnob.setBounds (293, 306, 52, 52);
    tiltValue.setBounds (350, 330, 46, 20);
    rotationKnob.setBounds (293, 371, 52, 52);
    rotationValue.setBounds (350, 395, 46, 20);
    rollKnob.setBounds (293, 436, 52, 52);
    rollValue.setBounds (350, 460, 46, 20);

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
        return { &meters[offset (ModeControl::meter0)] };
    if (control >= ModeControl::peakLight0 && control < ModeControl::calibrationTrim0)
        return { &peakLights[offset (ModeControl::peakLight0)] };
    if (control >= ModeControl::calibrationTrim0 && control < ModeControl::calibrationValueLabel0)
        return { &calibration.calibrationTrims[offset (ModeControl::calibrationTrim0)] };
    if (control >= ModeControl::calibrationValueLabel0 && control < ModeControl::calibrationChannelLabel0)
        return { &calibration.calibrationValueLabels[offset (ModeControl::calibrationValueLabel0)] };
    if (control >= ModeControl::calibrationChannelLabel0 && control < ModeControl::orientationControls)
        return { &calibration.calibrationChannelLabels[offset (ModeControl::calibrationChannelLabel0)] };
    if (control >= ModeControl::padDot0 && control <= ModeControl::padDot2)
        return { &padDots[offset (ModeControl::padDot0)] };
    if (control >= ModeControl::orientationDot0 && control <= ModeControl::orientationDot3)
        return { &orientationDots[offset (ModeControl::orientationDot0)] };

    switch (control)
    {
        case ModeControl::twoModeSelector:
            return { &twoModeSelector, &twoModeHotspots[0], &twoModeHotspots[1] };
        case ModeControl::lockButton:
            return { &lockButton };
        case ModeControl::modeButtons:
            return { &modeButtons[0], &modeButtons[1], &modeButtons[2], &modeButtons[3] };
        case ModeControl::separatorLine:
            return { &separatorLine };
        case ModeControl::micPanel:
            return { &micPanel };
        case ModeControl::muteButton:
            return { &muteButton };
        case ModeControl::padButton:
            return { &padButton };
        case ModeControl::outputPanel:
            return { &outputPanel };
        case ModeControl::processedPanel:
            return { &processedPanel };
        case ModeControl::orientationButton:
            return { &orientationButton };
        case ModeControl::mainGainSlider:
            return { &mainGainSlider };
        case ModeControl::mainGainValue:
            return { &mainGainValue };
        case ModeControl::levelSlider:
            return { &levelSlider };
        case ModeControl::levelValue:
            return { &levelValue };
        case ModeControl::makeUpGainSlider:
            return { &makeUpGainSlider };
        case ModeControl::makeUpGainValue:
            return { &makeUpGainValue };
        case ModeControl::patternDrawer:
            return { &patternDrawer };
        case ModeControl::patternSlider:
            return { &patternSlider };
        case ModeControl::patternValue:
            return { &patternValue };
        case ModeControl::widthSlider:
            return { &widthSlider };
        case ModeControl::widthValue:
            return { &widthValue };
        case ModeControl::orientationControls:
            return { &rotationPanel, &rotationValue, &rotationKnob, &tiltValue, &tiltKnob, &rollValue, &rollKnob, &orientationIcons[0], &orientationIcons[1], &orientationIcons[2] };
        case ModeControl::outputLayoutGroup:
            return { &layoutChannelLabels, &layoutComboArrow, &layoutDiagram, &layoutCombo };
        case ModeControl::ambisonicFormatGroup:
            return { &formatCombo, &formatComboBackground, &channelOrderLabel, &formatComboArrow };
        case ModeControl::calibrationPanel:
            return { &calibration.calibrationSaveButton, &calibration.registerEditor, &calibration.registerLabel, &calibration.valueEditor, &calibration.valueLabel, &calibration.sendButton, &calibration.temperatureLabels[0], &calibration.temperatureLabels[1], &calibration.temperatureLabels[2], &calibration.temperatureLabels[3], &calibration.temperaturePollingButton };
        case ModeControl::preampView:
            return { &preampBackground, &channelStrip };
        default:
            return {};
    }
}

void MainComponent::applyModeView (const ModeView& view)
{
    if (view.twoModeSelectorPicture >= 0)
        twoModeSelector.setImage (twoModeSelectorImages[(size_t) view.twoModeSelectorPicture]);
    if (view.micPanelPicture >= 0)
        micPanel.setImage (micPanelImages[(size_t) view.micPanelPicture]);
    if (view.outputPanelPicture >= 0)
        outputPanel.setImage (outputPanelImages[(size_t) view.outputPanelPicture]);
    if (view.processedPanelPicture >= 0)
        processedPanel.setImage (processedPanelImages[(size_t) view.processedPanelPicture]);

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
    orientationDots[3].setEnabled (view.orientationDot3Enabled);
}

void MainComponent::updateControlsForMode (std::uint32_t mode, std::uint32_t model)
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
        const double level = view.levelSource == LevelSource::unprocessed ? record.levelUnprocessed : record.levelPattern;
        levelSlider.setValue (level, juce::dontSendNotification);
        levelValue.setValue (level, juce::dontSendNotification);
    }
}
