#pragma once
// Message thread only.

#include "ui/look/Brolix_LookAndFeel.h"

/** The common frame of the main window's panels: a plain child component of
    the main component on a light grey ground, with a drop shadow and a
    palette of its own (the look and feel is a colour source; a panel installs
    it only where it says so).
*/
class OverlayPanel : public juce::Component
{
public:
    OverlayPanel();
    ~OverlayPanel() override;

    void paint (juce::Graphics&) override;

    /** The shadow every panel casts. */
    static juce::DropShadow panelShadow();

protected:
    /** Styles a "x" close button: transparent, dark text, 25 x 25 at the top
        right corner once placeCloseCross is called from resized.
    */
    void makeCloseCross (juce::TextButton& button, juce::Button::Listener& listener);
    void placeCloseCross (juce::TextButton& button);

    /** A text button on the panel: dark, listened to, shown. */
    void makePanelButton (juce::TextButton& button, juce::Button::Listener& listener);

    /** The panels' bottom row: inside the panel less 5 pixels on every side,
        the last 30 pixels hold the buttons (25 high after a gap of 5), equally
        wide and 10 apart from the left. Returns what is left above the row.
    */
    juce::Rectangle<int> layOutButtonRow (std::initializer_list<juce::Button*> buttons);

    /** A label in the panel's dark text colour; clicks on it reach what lies under it. */
    void makePanelLabel (juce::Label& label, const juce::String& text, float fontHeight,
                         juce::Justification justification);

    Brolix_LookAndFeel lookAndFeel;

private:
    juce::DropShadower shadower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayPanel)
};
