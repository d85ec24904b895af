#pragma once
// Helpers shared by the window tests: pumping the message queue and looking at
// painted pixels.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>

namespace juce
{
    // The framework's own single-message dispatch (its modal loops are off here).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace WindowsTest
{
    /** Dispatches pending messages for up to ms milliseconds, or until done. */
    inline void pumpMessages (int ms, const std::function<bool()>& done = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (done && done())
                return;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        }
    }

    inline juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** Writes a screenshot, replacing what was there; false when it could not.
        The picture is written beside the file under a name that no "*.png"
        listing finds and renamed over it: a contact sheet drawn meanwhile (by
        a run of its own, beside cases still writing theirs) never reads half
        a picture.
    */
    inline bool savePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        juce::TemporaryFile temporary (file.withFileExtension ("partial"), juce::TemporaryFile::useHiddenFile);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                return false;
        }
        return std::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    }

    inline bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** Whether any pixel of the row y within [x0, x1) differs from the ground. */
    inline bool rowHasInk (const juce::Image& image, int y, int x0, int x1, juce::Colour ground)
    {
        for (int x = x0; x < x1; ++x)
            if (! near (image.getPixelAt (x, y), ground, 12))
                return true;
        return false;
    }
}
