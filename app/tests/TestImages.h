#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>

namespace TestImages
{
    /** A transparent image of the given size after paintFunction drew into it. */
    inline juce::Image paint (int width, int height, const std::function<void (juce::Graphics&)>& paintFunction)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        paintFunction (g);
        return image;
    }

    /** Colours equal within a small rounding tolerance per channel (the image
        stores premultiplied values).
    */
    inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
            && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure()
               << "pixel 0x" << actual.toDisplayString (true) << " is not 0x" << expected.toDisplayString (true);
    }

    inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                                 int tolerance = 2)
    {
        auto result = near (image.getPixelAt (x, y), expected, tolerance);
        if (! result)
            result << " at (" << x << ", " << y << ")";
        return result;
    }

    /** True when some clearly visible pixel of the area has the colour (used for
        anti-aliased text, whose pixels keep the colour with partial alpha).
    */
    inline bool areaShowsColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (pixel.getAlpha() >= 0x80 && near (pixel.withAlpha ((juce::uint8) 0xff), colour, 6))
                    return true;
            }

        return false;
    }

    inline bool isTransparent (const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }
}
