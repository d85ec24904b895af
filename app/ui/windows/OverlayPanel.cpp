// Message thread only.
#include "OverlayPanel.h"

namespace
{
    // Gives panels their common ground, shadow, control colours and geometry. A subclass styles
    // and adds its controls with the make functions, usually once in its constructor, and
    // positions them from resized with placeCloseCross or layOutButtonRow. The controls are passed
    // by reference and stay owned by the subclass.
    constexpr int closeCrossSize = 25;
    constexpr int border = 5;
    constexpr int buttonRowHeight = 30;
    constexpr int buttonHeight = 25;
    constexpr int buttonGap = 10;
}

juce::DropShadow OverlayPanel::panelShadow()
{
    // Black at 128 of 255, about half opaque, with a blur radius of 20, shifted 10 pixels right
    // and 10 down.
    return { juce::Colours::black.withAlpha ((juce::uint8) 0x80), 20, { 10, 10 } };
}

OverlayPanel::OverlayPanel() : shadower (panelShadow()) { shadower.setOwner (this); }

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::paint (juce::Graphics& g) { g.fillAll (lookAndFeel.textGrey); }

void OverlayPanel::makeCloseCross (juce::TextButton& button, juce::Button::Listener& listener)
{
    // Used for both the on and off states, so the panel's ground shows through and only the "x" is
    // seen.
    const auto transparent = juce::Colours::black.withAlpha ((juce::uint8) 0);
    button.setButtonText ("x");
    button.setColour (juce::TextButton::buttonColourId, transparent);
    button.setColour (juce::TextButton::buttonOnColourId, transparent);
    button.setColour (juce::TextButton::textColourOffId, lookAndFeel.backgroundGrey);
    button.setColour (juce::TextButton::textColourOnId, lookAndFeel.backgroundGrey);
    button.addListener (&listener);
    addAndMakeVisible (button);
}

void OverlayPanel::makePanelButton (juce::TextButton& button, juce::Button::Listener& listener)
{
    button.setColour (juce::TextButton::buttonColourId, lookAndFeel.backgroundGrey);
    button.addListener (&listener);
    addAndMakeVisible (button);
}

void OverlayPanel::placeCloseCross (juce::TextButton& button)
{
    // Depends on the current width, so it has to be called again after each resize.
    button.setBounds (getWidth() - closeCrossSize, 0, closeCrossSize, closeCrossSize);
}

void OverlayPanel::makePanelLabel (juce::Label& label, const juce::String& text, float fontHeight,
                                   juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight));
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, lookAndFeel.backgroundGrey);
    // A panel's text only informs: where it is laid over a control (the
    // settings notices fill the panel, its close button included), the
    // control under it takes the click.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

juce::Rectangle<int> OverlayPanel::layOutButtonRow (std::initializer_list<juce::Button*> buttons)
{
    auto area = getLocalBounds().reduced (border);
    auto row = area.removeFromBottom (buttonRowHeight);
    row.removeFromTop (buttonRowHeight - buttonHeight);
    const int count = (int) buttons.size();
    // The list must hold at least one button, as its size is the divisor. For a panel 400 wide
    // with three buttons, the area is 390 and each button gets (390 - 20) / 3 = 123; the pixel
    // lost in the division stays free at the right.
    const int buttonWidth = (area.getWidth() - (count - 1) * buttonGap) / count;
    for (auto* button : buttons)
    {
        button->setBounds (row.removeFromLeft (buttonWidth));
        row.removeFromLeft (buttonGap);
    }
    return area;
}
