#pragma once
// Message thread only: reads the engine's firmware state through its owner and
// hands requests over through the owner's request flags.

#include "FirmwareUpdateFlow.h"
#include "OverlayPanel.h"

#include <memory>

/** The panel that updates the selected device's firmware from a file or
    reverts it to its factory firmware, with a confirmation for each.
*/
class DFUWindow : public OverlayPanel, private juce::Timer, private juce::Button::Listener
{
public:
    /** What the window needs of the main component and the engine. */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /** The selected device ("N/A" and model 0 when none). */
        virtual FirmwareDeviceFacts getSelectedFirmwareDevice() = 0;
        virtual FirmwareEngineStatus getFirmwareStatus() = 0;
        /** Stores the target and the file, then raises the update request. */
        virtual void requestFirmwareUpdate (const std::string& deviceName, const juce::String& filePath) = 0;
        /** Stores the target, then raises the revert request. */
        virtual void requestFactoryRevert (const std::string& deviceName) = 0;
        virtual void setOverlayVisible (bool shouldBeVisible) = 0;
    };

    explicit DFUWindow (Owner& owner);
    ~DFUWindow() override;

    void resized() override;

    /** Launches the file chooser (the update button does so when idle). */
    void chooseFirmwareFile();
    /** Checks a chooser result; an empty path is a cancelled chooser. */
    void onFirmwareFileChosen (const juce::String& path);

    /** One tick of the 100 ms timer; public so that tests need not wait. */
    void timerCallback() override;

    const FirmwareUpdateFlow& getFlow() const noexcept { return flow; }

    // The children, public for the main component's tests and screenshots.
    juce::TextButton updateButton { "Device Firmware Update" };
    juce::TextButton revertButton { "Revert To Factory" };
    juce::TextButton closeButton { "Close" };
    juce::Label deviceLabel, statusLabel, revertLabel, revertQuestion, updateQuestion, fileErrorLabel;

private:
    void buttonClicked (juce::Button*) override;
    void apply (const FirmwareWindowView& view);

    Owner& owner;
    std::unique_ptr<juce::FileChooser> fileChooser;
    FirmwareUpdateFlow flow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DFUWindow)
};
