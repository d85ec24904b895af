// Keyboard focus needs a real window on a display: this file is part of the
// window tests, which run under Xvfb.
#include "ui/look/Brolix_LookAndFeel.h"

#include "TestImages.h"

#include <gtest/gtest.h>

TEST (ButtonBackground, FocusOnTheButtonOrAChildSaturatesItMore)
{
    Brolix_LookAndFeel lookAndFeel;
    const juce::Colour base (0xff4f94d2u);

    juce::Component window;
    window.setSize (200, 100);
    juce::TextButton button;
    button.setBounds (10, 10, 80, 30);
    juce::Component child;
    // A plain component refuses keyboard focus unless asked to want it, and the grab in the loop
    // below would then fail.
    child.setWantsKeyboardFocus (true);
    child.setBounds (5, 5, 10, 10);
    button.addAndMakeVisible (child);
    juce::Component elsewhere;
    elsewhere.setWantsKeyboardFocus (true);
    elsewhere.setBounds (100, 10, 80, 30);
    window.addAndMakeVisible (button);
    window.addAndMakeVisible (elsewhere);
    window.addToDesktop (0);
    window.setVisible (true);

    // Paints the button's background into an image of the button's own size and reads the middle
    // pixel. The highlighted and down flags stay false, so focus is the one thing that changes
    // between calls.
    const auto centrePixel = [&] {
        const auto image = TestImages::paint (
            80, 30, [&] (juce::Graphics& g) { lookAndFeel.drawButtonBackground (g, button, base, false, false); });
        return image.getPixelAt (40, 15);
    };

    const struct
    {
        const char* name;
        juce::Component& focused;
        float saturation;
    } cases[] = {
        { "focus elsewhere", elsewhere, 0.9f },
        { "the button focused", button, 1.3f },
        { "its child focused", child, 1.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.focused.grabKeyboardFocus();
        // Passing false leaves child components out, so the row for the button cannot be met by
        // its child holding the focus. A failure here ends the test before a colour is compared.
        ASSERT_TRUE (c.focused.hasKeyboardFocus (false)) << "the display gave no focus";
        EXPECT_TRUE (TestImages::near (centrePixel(), base.withMultipliedSaturation (c.saturation)));
    }

    window.removeFromDesktop();
}
