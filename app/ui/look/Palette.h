#pragma once

#include <juce_graphics/juce_graphics.h>

/** The application's colours, for code that draws without a look and feel
    (the picture generator, tests). Components take the same values from their
    own Brolix_LookAndFeel instance. These are dynamically initialised, so code
    that runs during static initialisation must not read them.
*/
namespace BrolixPalette
{
    inline const juce::Colour backgroundGrey { 0xff232323u };
    inline const juce::Colour darkGrey       { 0xff3f3f3fu };
    inline const juce::Colour mediumGrey     { 0xff4c4c4cu };
    inline const juce::Colour lightGrey      { 0xff5e5e5eu };
    inline const juce::Colour textGrey       { 0xff828282u };
    inline const juce::Colour accentBlue     { 0xff4f94d2u };
    inline const juce::Colour accentGreen    { 0xff00ab71u };
    inline const juce::Colour alertRed       { 0xffdc2b54u };
    inline const juce::Colour accentTeal     { 0xff009f98u };

    /** Extra kerning the main view applies to its 17-point fonts. */
    constexpr float kerningFactor = 0.15f;

    /** The colour shown for a disabled state: red, green and blue each scaled
        by 5/7 and truncated, alpha kept (accentBlue becomes 0xff386996).
    */
    juce::Colour dimmedForDisabled (juce::Colour colour) noexcept;
}
