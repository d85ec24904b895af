// Message thread. How the main window's panels load their embedded pictures.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace EmbeddedPicture
{
    /** The picture of the binary data, decoded once and shared through JUCE's image cache. */
    inline juce::Image picture (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

    /** The overlay colour of an image button's states that take the picture as it is. */
    inline const juce::Colour transparent { juce::Colours::transparentBlack };

    /** An image button's pictures for its normal, mouse-over and pressed states, drawn as they are
        with their proportions kept; `resizeToImage` makes the button the normal picture's size. */
    inline void setPictures (juce::ImageButton& button, const juce::Image& normal, const juce::Image& over,
                             const juce::Image& down, bool resizeToImage)
    {
        button.setImages (resizeToImage,
                          false,
                          true,
                          normal,
                          1.0f,
                          transparent,
                          over,
                          1.0f,
                          transparent,
                          down,
                          1.0f,
                          transparent,
                          0.0f);
    }

    /** Shows one picture on an image button in every state (normal, over, down), as it is. */
    inline void showOnButton (juce::ImageButton& button, const juce::Image& image)
    {
        button.setImages (
            false, true, true, image, 1.0f, transparent, image, 1.0f, transparent, image, 1.0f, transparent, 0.0f);
    }
}
