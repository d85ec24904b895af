#pragma once
// Message thread only: the firmware window's decisions, without components.

#include "FirmwareFileCheck.h"

/** The engine's firmware state as the window reads it on each tick. */
struct FirmwareEngineStatus
{
    bool updateRequested = false;    // the update request flag: set until the upload returns
    bool changeInProgress = false;   // the device is changing its firmware
    bool withinResetDelay = false;   // the settling time after a change
    bool revertAcknowledged = false; // the device accepted a factory revert
    double progress = -1.0;          // 0..1 while uploading, -1 before the device accepted the start
};

/** Everything the firmware window shows, as decided for one tick. */
struct FirmwareWindowView
{
    juce::String deviceText;
    juce::String updateButtonText, revertButtonText, closeButtonText;
    bool updateEnabled = false, revertEnabled = false, closeEnabled = false;
    bool updateQuestionVisible = false, revertQuestionVisible = false;
    bool statusVisible = false;
    juce::String statusText;
    bool revertLabelVisible = false;
    bool fileErrorVisible = false;
    juce::String fileErrorText;
    bool overlayVisible = false;
};

/** What a button click asks the window to do. */
struct FirmwareRequest
{
    enum class Kind
    {
        nothing,
        chooseFile,
        update,
        revert
    };
    Kind kind = Kind::nothing;
    std::string device; // the device the request goes to
    juce::String file;  // the firmware file of an update
};

/** The confirmation states of the firmware window: idle, an update waiting for
    its confirming click, a revert waiting for its confirming click. A file is
    checked against one device and a confirmation goes only to that device in
    the state it was checked in, with the file as it was checked; anything
    else returns to idle with a message.
*/
class FirmwareUpdateFlow
{
public:
    static const char* const deviceChangedText;
    static const char* const fileGoneText;
    static const char* const fileChangedText;

    /** A chooser result: empty path when the user cancelled. */
    void fileChosen (const juce::String& path, const FirmwareFileFacts& file, const FirmwareDeviceFacts& selected);

    /** The update button: launches the chooser when idle, sends when confirming.
        A file that is gone or has another size than when it was checked is not
        sent: the window says why and returns to choosing a file.
    */
    FirmwareRequest clickUpdate (const FirmwareDeviceFacts& selected, const FirmwareFileFacts& fileNow);

    /** The revert button: asks for the confirmation, then sends. */
    FirmwareRequest clickRevert (const FirmwareDeviceFacts& selected);

    /** The close button; returns whether the window hides (only when nothing
        waited for a confirmation, which the click cancels otherwise).
    */
    bool clickClose();

    /** One timer tick: the view for the selected device and the engine's state. */
    FirmwareWindowView tick (const FirmwareDeviceFacts& selected, const FirmwareEngineStatus& engine);

    bool isUpdateConfirmPending() const noexcept { return updateConfirmPending; }
    bool isRevertConfirmPending() const noexcept { return revertConfirmPending; }
    const juce::String& getChosenFile() const noexcept { return chosenFile; }

private:
    void returnToIdle();
    void refuse (const juce::String& text);
    bool isBusy() const noexcept { return busy; }

    juce::String chosenFile;
    FirmwareFileFacts chosenFacts;  // the chosen file as it was checked
    FirmwareDeviceFacts checkedFor; // the device the chosen file or the revert was asked for
    bool updateConfirmPending = false;
    bool revertConfirmPending = false;
    bool revertRequested = false;
    std::string targetName;
    juce::String statusText;
    bool fileErrorVisible = false;
    juce::String fileErrorText = FirmwareFile::notValidText;
    bool busy = false;
};
