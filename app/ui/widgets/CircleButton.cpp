#include "ui/widgets/CircleButton.h"

void CircleButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Not inherited from a parent: each dot is coloured on its own.
    g.setColour (findColour (juce::TextButton::buttonColourId, false));
    g.fillEllipse (0.0f, 0.0f, (float) getWidth(), (float) getHeight());
}
