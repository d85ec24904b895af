// Message thread. How the main window's panels load their embedded pictures.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace EmbeddedPicture
{
    /** The picture of the binary data, decoded once and shared through JUCE's image cache. */
    inline juce::Image picture (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

    /** The overlay colour of an image button's states that take the picture as it is. */
    inline const juce::Colour transparent { juce::Colours::transparentBlack };

    /** Shows one picture on an image button in every state (normal, over, down), as it is. */
    inline void showOnButton (juce::ImageButton& button, const juce::Image& image)
    {
        button.setImages (
            false, true, true, image, 1.0f, transparent, image, 1.0f, transparent, image, 1.0f, transparent, 0.0f);
    }
}
