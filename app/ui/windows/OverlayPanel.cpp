// Message thread only.
#include "OverlayPanel.h"

namespace
{
    constexpr int closeCrossSize = 25;
}

juce::DropShadow OverlayPanel::panelShadow()
{
    return { juce::Colours::black.withAlpha ((juce::uint8) 0x80), 20, { 10, 10 } };
}

OverlayPanel::OverlayPanel()
    : shadower (panelShadow())
{
    shadower.setOwner (this);
}

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeel.textGrey);
}

void OverlayPanel::makeCloseCross (juce::TextButton& button, juce::Button::Listener& listener)
{
    const auto transparent = juce::Colours::black.withAlpha ((juce::uint8) 0);
    button.setButtonText ("x");
    button.setColour (juce::TextButton::buttonColourId, transparent);
    button.setColour (juce::TextButton::buttonOnColourId, transparent);
    button.setColour (juce::TextButton::textColourOffId, lookAndFeel.backgroundGrey);
    button.setColour (juce::TextButton::textColourOnId, lookAndFeel.backgroundGrey);
    button.addListener (&listener);
    addAndMakeVisible (button);
}

void OverlayPanel::placeCloseCross (juce::TextButton& button)
{
    button.setBounds (getWidth() - closeCrossSize, 0, closeCrossSize, closeCrossSize);
}

void OverlayPanel::makePanelLabel (juce::Label& label, const juce::String& text, float fontHeight,
                                   juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight));
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, lookAndFeel.backgroundGrey);
    addAndMakeVisible (label);
}
