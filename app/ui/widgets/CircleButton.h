#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A round dot in the button's own button colour; its state never changes the drawing. */
class CircleButton : public juce::TextButton
{
public:
    CircleButton() = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleButton)
};
