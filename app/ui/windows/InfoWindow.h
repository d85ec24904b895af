#pragma once
// Message thread only.

#include "OverlayPanel.h"

#include <array>

/** The panel with the selected device's identity, network and clock details
    and a network-sync lamp.
*/
class InfoWindow : public OverlayPanel, private juce::Button::Listener
{
public:
    InfoWindow();

    /** Shows a device's details ("n/a" texts and false when there is none). */
    void setDeviceInfo (const juce::String& name, const juce::String& model, const juce::String& firmware,
                        const juce::String& ipAddress, const juce::String& macAddress, bool networkSync,
                        const juce::String& sampleRate, const juce::String& pullUp, const juce::String& sync,
                        const juce::String& bitDepth);

    void paint (juce::Graphics&) override;
    void resized() override;

    bool hasNetworkSync() const noexcept { return networkSync; }
    juce::Rectangle<int> getLampDisc() const noexcept { return lampDisc; }
    juce::Rectangle<int> getLampDot() const noexcept { return lampDot; }

    enum Row
    {
        nameRow,
        modelRow,
        firmwareRow,
        ipRow,
        macRow,
        sampleRateRow,
        pullUpRow,
        syncRow,
        bitDepthRow,
        numRows
    };

    juce::TextButton closeButton;
    juce::Label title, networkHeader, clockHeader, bitDepthName;
    std::array<juce::Label, 8> rowNames;
    std::array<juce::Label, numRows> rowValues;

private:
    void buttonClicked (juce::Button*) override;

    const int marginTop = 20, marginLeft = 10, marginRight = 20;
    bool networkSync = false;
    juce::Rectangle<int> lampDisc, lampDot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindow)
};
