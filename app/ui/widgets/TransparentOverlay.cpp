/*
 * Blends flat grey at 40% opacity over the whole component.
 */
#include "ui/widgets/TransparentOverlay.h"

void TransparentOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff808080u).withAlpha ((juce::uint8) 0x66));
}
