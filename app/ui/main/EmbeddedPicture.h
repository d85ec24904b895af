// Message thread. How the main window's panels load their embedded pictures.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace EmbeddedPicture
{
    /** The picture of the binary data, decoded once and shared through JUCE's image cache. */
    inline juce::Image picture (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

    /** The overlay colour of an image button's states that take the picture as it is. */
    inline const juce::Colour transparent { juce::Colours::transparentBlack };
}
