#pragma once
// Message thread only.

#include "OverlayPanel.h"

/** The panel with the product name, the rights notice and the version. */
class AboutWindow : public OverlayPanel, private juce::Button::Listener
{
public:
    AboutWindow();

    void paint (juce::Graphics&) override;
    void resized() override;

    static const char* const productText;
    static const char* const rightsText;
    static const char* const versionText;

    juce::TextButton closeButton;

private:
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
