// Message thread: the fixed bounds of the panel and the layout per model and
// mode (decided by ModeLayout, applied here).
#include "ui/main/MainComponent.h"

#include "ui/main/ModePlacement.h"

// Places the panel's parts at constant coordinates and turns the selected device's state into a
// layout. updateControlsForMode gathers facts from the record, ModeLayout picks a view from them,
// and applyModeView hands that one view to the mic panel, the calibration panel and the preamp
// parts. Both panels fill the whole component, so their children's coordinates are also the main
// component's.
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

void MainComponent::applyModeView (const ModeView& view, const DeviceRecord& record)
{
    mic.applyModeView (view, record, controlInHand());
    calibration.applyModeView (view);
    ModePlacement::apply (view, [this] (ModeControl control) { return preampComponentsOf (control); });
}

// Answers for the preamp parts alone. Any other control gives an empty list here, since the panels
// map their own.
std::vector<juce::Component*> MainComponent::preampComponentsOf (ModeControl control)
{
    return control == ModeControl::preampView ? std::vector<juce::Component*> { &preampBackground, &channelStrip }
                                              : std::vector<juce::Component*> {};
}

// True as soon as one of the three areas would move or hide the field; nothing is changed by
// asking.
bool MainComponent::layoutMovesOrHides (const ModeView& view, const juce::Component& field)
{
    return mic.layoutMovesOrHides (view, field) || calibration.layoutMovesOrHides (view, field)
           || ModePlacement::movesOrHides (
               view, [this] (ModeControl control) { return preampComponentsOf (control); }, field);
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
    // Asked before anything is applied, so a held layout is skipped whole, never half applied.
    if (holdsLayoutForEntry (view, mode, model))
        return;
    applyModeView (view, record);
}
