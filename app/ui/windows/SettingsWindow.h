#pragma once
// Message thread only: hands LED and brightness changes to the event-loop
// thread through its owner's request flags.

#include "OverlayPanel.h"
#include "engine/DeviceKinds.h"
#include "ui/widgets/ToggleSlider.h"

/** Which rows of the settings panel show for a device. */
struct SettingsVisibility
{
    bool networkLedsRow = false;
    bool uiLedsAndBrightnessRows = false;
    bool firmwareNotice = false;
    bool noDeviceNotice = false;
};

SettingsVisibility settingsVisibilityFor (DeviceModel model, bool supported);

/** The value byte of the LED parameter: bit 0 network LEDs, bit 1 the UI LEDs
    (only where the panel shows them, that is for a Brolix Tandi).
*/
int ledParameterValue (bool networkLedsOn, bool uiLedsOn);

/** The panel with the device's LED and brightness settings. */
class SettingsWindow : public OverlayPanel, private juce::Button::Listener
{
public:
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /** Stores the LED values for the event-loop thread, then raises the
            LED request (flag 26).
        */
        virtual void requestLedChange (bool networkLedsOn, bool uiLedsOn) = 0;
        /** Stores the brightness, then raises the brightness request (flag 27). */
        virtual void requestBrightnessChange (int brightness) = 0;
    };

    explicit SettingsWindow (Owner& owner);
    ~SettingsWindow() override;

    void setNetworkLeds (int value);
    void setUiLeds (int value);
    void setBrightness (int value);
    int getBrightness() const;
    bool isNetworkLedsOn() const;
    bool isUiLedsOn() const;
    DeviceModel getFirmwareSupport() const noexcept { return supportState; }

    /** Shows the rows that fit the selected device's model. */
    void setFirmwareSupport (DeviceModel model, bool supported);

    /** The thumb colour of a toggle (blue when on, dimmed blue when off); the
        UI LEDs toggle also enables the brightness slider.
    */
    void updateToggleColour (ToggleSlider& toggle);

    void resized() override;

    juce::TextButton closeButton;
    juce::Label title, networkLedsLabel, uiLedsLabel, brightnessLabel, firmwareNotice, noDeviceNotice;
    ToggleSlider networkLedsToggle, uiLedsToggle;
    juce::Slider brightnessSlider;

private:
    void buttonClicked (juce::Button*) override;
    void onLedsChanged();
    void onBrightnessChanged();

    Owner& owner;
    DeviceModel supportState = DeviceModel::unknown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
