// Message thread. The header bar across the top of the main window: the
// window's own buttons, the device's name with its settings, identify and
// information buttons, the network status and the selected device's sample
// rate and bit depth. It takes no click itself: the title strip between its
// controls stays the main component's, which drags the window.
#pragma once

#include "engine/DeviceRecord.h"
#include "ui/main/EngineRequests.h"
#include "ui/look/Brolix_LookAndFeel.h"

#include <array>

class HeaderBar : public juce::Component
{
public:
    /** The identify button goes to the engine through `requests`; the window's own
        buttons (close, minimise, information, settings, network status) run the main
        component's commands, which it gives them as their `onClick`. */
    HeaderBar (const Brolix_LookAndFeel&, EngineRequests& requests);

    /** Shows the selected device's sample rate and bit depth ("n/a" while the
        engine lists no device at all). */
    void refreshSampleRate (const DeviceRecord&, bool anyDevice);
    void refreshBitDepth (const DeviceRecord&, bool anyDevice);
    void showDeviceName (const juce::String& name);
    void setNetworkStatus (bool usable);
    /** One step of the identify button's blinking, which runs for a while after the
        loop has sent an identify (the loop starts the count again from 0). */
    void refreshIdentifyBlink();

    void resized() override;

    juce::ImageButton closeButton, minimiseButton;
    juce::ImageButton identifyButton, infoButton, settingsButton;
    juce::ImageComponent networkStatusIcon;
    juce::TextButton networkStatusHotspot;
    juce::Label networkStatusLabel, invalidNetworkLabel, sampleRateLabel, bitDepthLabel, devicesLabel;
    juce::Label deviceNameLabel;
    const int blinkDurationMs = 5000, blinkPeriodMs = 250;

private:
    // The pictures the controls show, loaded once.
    std::array<juce::Image, 2> closeButtonImages, minimiseButtonImages;
    std::array<juce::Image, 2> identifyButtonImages, infoButtonImages, settingsButtonImages;
    std::array<juce::Image, 2> networkStatusImages;
    EngineRequests& requests;
    juce::uint32 lastRefreshMs = 0; // when the blink last stepped

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
