// Message thread only.
#include "FirmwareUpdateFlow.h"

// Turns clicks, chooser results and timer ticks into requests and a view; the caller passes in the
// selected device, the file facts and the engine's state each time. An accepted file or a first
// revert click stores what was asked for, and the confirming click compares that with the present
// before it returns a request to send. Sending sets a busy mark that lasts until the next tick
// replaces it with the engine's state, so the caller must hand the request over before it ticks.
const char* const FirmwareUpdateFlow::deviceChangedText =
    "The selected device changed before the confirmation. Nothing was sent.";
const char* const FirmwareUpdateFlow::fileGoneText =
    "The selected file is no longer there. Nothing was sent. Please select a file.";
const char* const FirmwareUpdateFlow::fileChangedText =
    "The selected file changed after it was checked. Nothing was sent. Please select a file.";

// Leaves checkedFor and the error message alone: the first is read only while a confirmation
// waits, and callers set or hide the second themselves.
void FirmwareUpdateFlow::returnToIdle()
{
    updateConfirmPending = false;
    revertConfirmPending = false;
    chosenFile.clear();
    chosenFacts = {};
}

void FirmwareUpdateFlow::refuse (const juce::String& text)
{
    returnToIdle();
    fileErrorText = text;
    fileErrorVisible = true;
}

void FirmwareUpdateFlow::fileChosen (const juce::String& path, const FirmwareFileFacts& file,
                                     const FirmwareDeviceFacts& selected)
{
    const auto refusal = FirmwareFile::refusalFor (path, file, selected);
    if (refusal.isNotEmpty())
    {
        refuse (refusal);
        return;
    }
    fileErrorVisible = false;
    chosenFile = path;
    chosenFacts = file;
    // Keeps the whole set of device facts and not just the name, so a changed firmware version or
    // MAC address also counts as another device at the confirming click.
    checkedFor = selected;
    updateConfirmPending = true;
}

FirmwareRequest FirmwareUpdateFlow::clickUpdate (const FirmwareDeviceFacts& selected, const FirmwareFileFacts& fileNow)
{
    // Repeats the conditions under which tick() disables the button, since the button shows the
    // state of the last tick and the device may have changed since. The empty request does
    // nothing.
    if (selected.model == DeviceModel::unknown || isBusy() || revertConfirmPending)
        return {};

    if (! updateConfirmPending)
        return { FirmwareRequest::Kind::chooseFile, {}, {} };

    // Copied first because returnToIdle() clears both members. Going idle before the checks means
    // that each outcome below, sent or refused, ends the confirmation.
    const auto file = chosenFile;
    const auto checkedFacts = chosenFacts;
    const bool sameDevice = selected == checkedFor;
    returnToIdle();
    if (! sameDevice)
    {
        refuse (deviceChangedText);
        return {};
    }
    // The bytes sent must be the ones checked; a silent refusal left the
    // person clicking a button that did nothing.
    if (! fileNow.exists)
    {
        refuse (fileGoneText);
        return {};
    }
    if (fileNow.size != checkedFacts.size || ! FirmwareFile::isSendable (fileNow))
    {
        refuse (fileChangedText);
        return {};
    }

    revertRequested = false;
    // Kept for the progress text, which must go on naming this device if another one is selected
    // during the upload.
    targetName = selected.name;
    busy = true;
    return { FirmwareRequest::Kind::update, selected.name, file };
}

FirmwareRequest FirmwareUpdateFlow::clickRevert (const FirmwareDeviceFacts& selected)
{
    if (selected.model == DeviceModel::unknown || isBusy() || updateConfirmPending)
        return {};

    fileErrorVisible = false;
    // The first click only records the device and sends nothing; the second gets past this block.
    if (! revertConfirmPending)
    {
        revertConfirmPending = true;
        checkedFor = selected;
        return {};
    }

    const bool sameDevice = selected == checkedFor;
    returnToIdle();
    if (! sameDevice)
    {
        refuse (deviceChangedText);
        return {};
    }
    // Stays set until the next update is sent; it keeps tick() from describing the wait after a
    // revert as a finished upload.
    revertRequested = true;
    busy = true;
    // The status line keeps its text while a revert waits for its acknowledgement;
    // an earlier upload's text would tell the wrong story.
    statusText.clear();
    return { FirmwareRequest::Kind::revert, selected.name, {} };
}

bool FirmwareUpdateFlow::clickClose()
{
    // Must be read before returnToIdle() clears both flags.
    const bool hides = ! updateConfirmPending && ! revertConfirmPending;
    returnToIdle();
    fileErrorVisible = false;
    return hides;
}

FirmwareWindowView FirmwareUpdateFlow::tick (const FirmwareDeviceFacts& selected, const FirmwareEngineStatus& engine)
{
    FirmwareWindowView view;
    view.deviceText = "Mic to update/revert: " + juce::String (selected.name) + " v"
                      + juce::String ((int) selected.firmwareMajor) + "." + juce::String ((int) selected.firmwareMinor);

    view.revertButtonText = revertConfirmPending ? "Click To Revert" : "Revert To Factory";
    view.revertQuestionVisible = revertConfirmPending;
    view.updateButtonText = updateConfirmPending ? "Click To Update" : "Device Firmware Update";
    view.updateQuestionVisible = updateConfirmPending;
    view.closeButtonText = updateConfirmPending ? "Cancel Update" : revertConfirmPending ? "Cancel Revert" : "Close";

    const bool known = selected.model != DeviceModel::unknown;
    const bool acked = engine.revertAcknowledged;
    // Computed anew from the engine on each tick, which also ends the mark set by a click once the
    // engine reports none of these states.
    busy = engine.updateRequested || engine.changeInProgress || engine.withinResetDelay || acked;

    // While one confirmation waits, the other action is disabled, so the close button is the way
    // to cancel it.
    view.revertEnabled = ! busy && known && ! updateConfirmPending;
    view.updateEnabled = ! busy && known && ! revertConfirmPending;
    view.closeEnabled = ! busy;
    view.overlayVisible = busy;

    // Once a revert is acknowledged, the revert label takes the place of the status line, unless
    // an update request is set.
    view.statusVisible = engine.updateRequested || (busy && ! acked);
    // The order matters: after an update the "Processing" text also covers the reset delay, so the
    // "Resetting" text appears only after a revert. Progress 0.0 already counts as updating, and
    // 0.425 shows as 42.5. When no branch applies, the last text stays.
    if (engine.updateRequested && engine.progress < 0.0)
        statusText = "Starting firmware update for " + juce::String (targetName);
    else if (engine.updateRequested)
        statusText = "Updating " + juce::String (targetName)
                     + " progress = " + juce::String (engine.progress * 100.0, 1) + " % ";
    else if (busy && ! revertRequested)
        statusText = "Firmware uploaded. Processing...";
    else if (engine.withinResetDelay)
        statusText = "Resetting device. Please wait.";
    view.statusText = statusText;

    view.revertLabelVisible = acked;
    view.fileErrorVisible = fileErrorVisible;
    view.fileErrorText = fileErrorText;
    return view;
}
