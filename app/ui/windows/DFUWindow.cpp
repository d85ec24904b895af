// Message thread only.
#include "DFUWindow.h"

namespace
{
    // Each period re-reads the selected device and the engine's firmware state through the owner,
    // hands both to the flow and applies the view it returns. Clicks and chooser results finish by
    // running that same step at once, so the period only delays changes that start in the engine.
    constexpr int tickMs = 100;
    constexpr int deviceRowHeight = 30;
}

DFUWindow::DFUWindow (Owner& ownerToUse) : owner (ownerToUse)
{
    for (auto* button : { &updateButton, &revertButton, &closeButton })
        makePanelButton (*button, *this);

    const auto centred = juce::Justification::centred;
    makePanelLabel (deviceLabel, {}, 15.0f, centred);
    makePanelLabel (statusLabel, {}, 15.0f, centred);
    makePanelLabel (revertLabel, "Reverting firmware to factory", 15.0f, centred);
    makePanelLabel (revertQuestion, "Are you sure that you want to revert this mic's firmware?", 15.0f, centred);
    makePanelLabel (updateQuestion, "Are you sure that you want to update this mic's firmware?", 15.0f, centred);
    makePanelLabel (fileErrorLabel, FirmwareFile::notValidText, 15.0f, centred);
    for (auto* label : { &statusLabel, &revertLabel, &revertQuestion, &updateQuestion, &fileErrorLabel })
        label->setVisible (false);

    // Runs until the destructor, also while the window is hidden, so the overlay and the flow's
    // busy mark keep following the engine.
    startTimer (tickMs);
}

DFUWindow::~DFUWindow()
{
    // The main component owns the overlay and may already be taking itself
    // apart: nothing of it is touched from here.
    stopTimer();
}

void DFUWindow::resized()
{
    auto area = layOutButtonRow ({ &updateButton, &revertButton, &closeButton });
    deviceLabel.setBounds (area.removeFromTop (deviceRowHeight));
    // These labels share one rectangle; the visibility flags in the view decide which of them is
    // seen.
    for (auto* label : { &statusLabel, &revertLabel, &revertQuestion, &updateQuestion, &fileErrorLabel })
        label->setBounds (area);
}

void DFUWindow::chooseFirmwareFile()
{
    // The chooser has to outlive this call, because launchAsync returns before anything is picked.
    // Assigning a new one destroys the one from an earlier launch.
    fileChooser = std::make_unique<juce::FileChooser> ("Select the firmware binary file",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*.bin",
                                                       true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The chooser belongs to this window: if the window goes, so does the callback.
    fileChooser->launchAsync (flags, [this] (const juce::FileChooser& chooser) {
        const auto result = chooser.getResult();
        // A cancelled chooser gives an empty path, which the flow refuses with the "Please select
        // a file." text.
        onFirmwareFileChosen (result == juce::File() ? juce::String() : result.getFullPathName());
    });
}

void DFUWindow::onFirmwareFileChosen (const juce::String& path)
{
    // The facts taken here are kept by the flow and compared with a second look at the file on the
    // confirming click.
    flow.fileChosen (path, FirmwareFile::inspect (path), owner.getSelectedFirmwareDevice());
    timerCallback();
}

void DFUWindow::buttonClicked (juce::Button* button)
{
    // Read once per click, so that the device the flow checks is also the one named in the
    // request.
    const auto selected = owner.getSelectedFirmwareDevice();
    FirmwareRequest request;

    if (button == &closeButton)
    {
        // While a confirmation waits, the click only cancels it and the window stays open.
        if (flow.clickClose())
            setVisible (false);
        owner.setOverlayVisible (false);
    }
    else if (button == &updateButton)
    {
        // The first click also gets here, with no path chosen yet; inspect then reports no file,
        // and the flow asks for the chooser without looking at those facts.
        request = flow.clickUpdate (selected, FirmwareFile::inspect (flow.getChosenFile()));
    }
    else if (button == &revertButton)
    {
        request = flow.clickRevert (selected);
    }

    switch (request.kind)
    {
        case FirmwareRequest::Kind::nothing:
            break;
        case FirmwareRequest::Kind::chooseFile:
            chooseFirmwareFile();
            break;
        case FirmwareRequest::Kind::update:
            owner.requestFirmwareUpdate (request.device, request.file);
            break;
        case FirmwareRequest::Kind::revert:
            owner.requestFactoryRevert (request.device);
            break;
    }
    // Must come after the request has gone to the owner: the tick replaces the flow's busy mark
    // with the engine's state, and an earlier tick would read the state from before the request.
    timerCallback();
}

void DFUWindow::timerCallback() { apply (flow.tick (owner.getSelectedFirmwareDevice(), owner.getFirmwareStatus())); }

void DFUWindow::apply (const FirmwareWindowView& view)
{
    deviceLabel.setText (view.deviceText, juce::dontSendNotification);
    revertButton.setButtonText (view.revertButtonText);
    updateButton.setButtonText (view.updateButtonText);
    closeButton.setButtonText (view.closeButtonText);
    revertQuestion.setVisible (view.revertQuestionVisible);
    updateQuestion.setVisible (view.updateQuestionVisible);

    revertButton.setEnabled (view.revertEnabled);
    updateButton.setEnabled (view.updateEnabled);
    closeButton.setEnabled (view.closeEnabled);
    // Set on each tick from the busy state, so this overrides what the close button did to the
    // overlay.
    owner.setOverlayVisible (view.overlayVisible);

    statusLabel.setText (view.statusText, juce::dontSendNotification);
    statusLabel.setVisible (view.statusVisible);
    revertLabel.setVisible (view.revertLabelVisible);
    fileErrorLabel.setText (view.fileErrorText, juce::dontSendNotification);
    fileErrorLabel.setVisible (view.fileErrorVisible);
}
