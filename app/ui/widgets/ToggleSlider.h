#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A two-state switch drawn as a pill: the thumb sits left for 0 and right for
    any other value. Clicking and dragging are the plain slider's.
*/
class ToggleSlider : public juce::Slider
{
public:
    ToggleSlider() = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleSlider)
};
