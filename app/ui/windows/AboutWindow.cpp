// Message thread only.
#include "AboutWindow.h"

const char* const AboutWindow::productText = "Tarrow Audio Brolix Control";
const char* const AboutWindow::rightsText = "Copyright 2025 Tarrow Audio. All rights reserved.";
const char* const AboutWindow::versionText = "Version 1.1.5";

namespace
{
    constexpr int gap = 5;
    constexpr int versionGap = 20;
}

AboutWindow::AboutWindow() { makeCloseCross (closeButton, *this); }

void AboutWindow::paint (juce::Graphics& g)
{
    // The base panel paints first, so the text lands on top of it.
    OverlayPanel::paint (g);
    g.setColour (lookAndFeel.backgroundGrey);
    g.setFont (juce::Font (15.0f));

    auto area = getLocalBounds();
    // The text is laid out around the middle: at height 200 the product name ends at 95 and the
    // rights notice starts at 105.
    auto top = area.removeFromTop (getHeight() / 2);
    top.removeFromBottom (gap);
    g.drawText (productText, top, juce::Justification::centredBottom, false);

    area.removeFromTop (gap);
    g.drawText (rightsText, area, juce::Justification::centredTop, false);

    // Measured from the top of the rights notice, not its bottom, so the gap must also cover that
    // line's height.
    area.removeFromTop (versionGap);
    g.drawText (versionText, area, juce::Justification::centredTop, false);
}

void AboutWindow::resized() { placeCloseCross (closeButton); }

void AboutWindow::buttonClicked (juce::Button* button)
{
    // Closing only hides the panel; the object stays alive and can be shown again.
    if (button == &closeButton)
        setVisible (false);
}
