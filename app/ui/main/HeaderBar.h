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
    void refresh (const DeviceRecord&, bool anyDevice);
    void refreshSampleRate (const DeviceRecord&, bool anyDevice);
    void refreshBitDepth (const DeviceRecord&, bool anyDevice);
    void showDeviceName (const juce::String& name);
    void setNetworkStatus (bool usable);

    void resized() override;

    std::array<juce::Image, 2> closeButtonImages, minimiseButtonImages;
    juce::ImageButton closeButton, minimiseButton;
    std::array<juce::Image, 2> identifyButtonImages, infoButtonImages, settingsButtonImages;
    juce::ImageButton identifyButton, infoButton, settingsButton;
    std::array<juce::Image, 2> networkStatusImages;
    juce::ImageComponent networkStatusIcon;
    juce::TextButton networkStatusHotspot;
    juce::Label networkStatusLabel, invalidNetworkLabel, sampleRateLabel, bitDepthLabel, devicesLabel;
    juce::Label deviceNameLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
