#pragma once

#include <juce_graphics/juce_graphics.h>

/** The typeface compiled into the application (TeX Gyre Heros Condensed,
    Regular). Every font the application makes from it goes through here.
*/
namespace BrolixFont
{
    /** The process-wide typeface, made from the embedded bytes on first use
        and kept until JUCE shuts down. Safe to call from any thread.
    */
    juce::Typeface::Ptr getTypeface();

    /** A font of the embedded typeface with the given height in pixels. */
    juce::Font withHeight (float height);
}
