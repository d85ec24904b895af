#include "ui/BrolixFont.h"

#include <BrolixFonts.h>

namespace BrolixFont
{
    juce::Typeface::Ptr getTypeface()
    {
        // A function-local static gives thread-safe one-time creation; the
        // typeface then outlives every look and feel that installs it.
        static const juce::Typeface::Ptr typeface =
            juce::Typeface::createSystemTypefaceFor (BrolixFonts::texgyreheroscnregular_otf,
                                                     (size_t) BrolixFonts::texgyreheroscnregular_otfSize);
        return typeface;
    }

    juce::Font withHeight (float height)
    {
        return juce::Font (getTypeface()).withHeight (height);
    }
}
