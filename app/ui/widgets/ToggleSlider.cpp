/*
 * Paints the switch from the slider's current value, sizing the thumb from the height alone.
 */
#include "ui/widgets/ToggleSlider.h"

void ToggleSlider::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    const float diameter = 0.8f * h;
    const float margin = (h - diameter) / 2.0f;
    // At 40 by 20 the margin is 2, so the thumb starts at 2 or 22.
    const float thumbX = getValue() != 0.0 ? w - h + margin : margin;

    g.setColour (findColour (juce::Slider::thumbColourId));
    g.fillEllipse (thumbX, margin, diameter, diameter);
}
