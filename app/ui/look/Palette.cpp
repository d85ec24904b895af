/*
 * Derives the disabled form of a colour with one integer scaling shared by red, green and blue,
 * passing alpha through so that a translucent colour stays equally translucent.
 */
#include "ui/look/Palette.h"

namespace BrolixPalette
{
    static juce::uint8 dimChannel (juce::uint8 value) noexcept
    {
        // Integer arithmetic keeps exact multiples of 7 exact (210 -> 150).
        return (juce::uint8) ((int) value * 5 / 7);
    }

    juce::Colour dimmedForDisabled (juce::Colour colour) noexcept
    {
        return juce::Colour (dimChannel (colour.getRed()),
                             dimChannel (colour.getGreen()),
                             dimChannel (colour.getBlue()),
                             colour.getAlpha());
    }
}
