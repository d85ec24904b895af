// Message thread. The style of a value box: the twin of a slider or knob laid
// over the light pill of the panel picture, dragged up and down, showing text.
#pragma once

#include "ui/look/Brolix_LookAndFeel.h"

inline void styleValueBox (juce::Slider& box, const Brolix_LookAndFeel& lookAndFeel, double minimum, double maximum,
                           double step, const juce::String& suffix)
{
    box.setSliderStyle (juce::Slider::LinearBarVertical);
    for (auto id : { juce::Slider::backgroundColourId,
                     juce::Slider::trackColourId,
                     juce::Slider::thumbColourId,
                     juce::Slider::textBoxOutlineColourId })
        box.setColour (id, juce::Colours::transparentBlack);
    box.setColour (juce::Slider::textBoxTextColourId, lookAndFeel.backgroundGrey);
    box.setRange (minimum, maximum, step);
    box.setTextValueSuffix (suffix);
}
