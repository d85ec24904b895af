/*
 * Pins down the colours and the embedded typeface that the user interface is drawn with. The
 * palette exists twice, as fields of the look and feel and as standalone constants, so both are
 * compared with the same literal values, and both dimming functions get the same inputs. The font
 * tests go from the embedded bytes to the typeface made of them, and then to the pixels of a label
 * that asks for no family by name. That last step needs a Brolix_LookAndFeel to have been
 * constructed first.
 */
#include "ui/look/BrolixFont.h"
#include "ui/look/Brolix_LookAndFeel.h"
#include "ui/look/Palette.h"

#include "TestImages.h"

#include <BrolixFonts.h>

#include <gtest/gtest.h>

namespace
{
    struct PaletteEntry
    {
        const char* name;
        // A pointer to member, so that one loop can read a different field of the same look and
        // feel for each row.
        const juce::Colour Brolix_LookAndFeel::*member;
        juce::Colour standalone;
        // Written out as a literal: comparing the two copies only with each other would miss a
        // change made to both.
        juce::uint32 argb;
    };

    // A colour added to the palette is checked only once it has a row here.
    const PaletteEntry paletteTable[] = {
        { "backgroundGrey", &Brolix_LookAndFeel::backgroundGrey, BrolixPalette::backgroundGrey, 0xff232323 },
        { "darkGrey", &Brolix_LookAndFeel::darkGrey, BrolixPalette::darkGrey, 0xff3f3f3f },
        { "mediumGrey", &Brolix_LookAndFeel::mediumGrey, BrolixPalette::mediumGrey, 0xff4c4c4c },
        { "lightGrey", &Brolix_LookAndFeel::lightGrey, BrolixPalette::lightGrey, 0xff5e5e5e },
        { "textGrey", &Brolix_LookAndFeel::textGrey, BrolixPalette::textGrey, 0xff828282 },
        { "accentBlue", &Brolix_LookAndFeel::accentBlue, BrolixPalette::accentBlue, 0xff4f94d2 },
        { "accentGreen", &Brolix_LookAndFeel::accentGreen, BrolixPalette::accentGreen, 0xff00ab71 },
        { "alertRed", &Brolix_LookAndFeel::alertRed, BrolixPalette::alertRed, 0xffdc2b54 },
        { "accentTeal", &Brolix_LookAndFeel::accentTeal, BrolixPalette::accentTeal, 0xff009f98 },
    };
}

TEST (Palette, LookAndFeelAndStandaloneHeaderHoldTheSameValues)
{
    Brolix_LookAndFeel lookAndFeel;

    for (const auto& entry : paletteTable)
    {
        SCOPED_TRACE (entry.name);
        EXPECT_EQ ((lookAndFeel.*entry.member).getARGB(), entry.argb);
        EXPECT_EQ (entry.standalone.getARGB(), entry.argb);
    }

    EXPECT_FLOAT_EQ (lookAndFeel.kerningFactor, 0.15f);
    EXPECT_FLOAT_EQ (BrolixPalette::kerningFactor, 0.15f);
}

TEST (Palette, DisabledColourScalesRgbByFiveSeventhsAndKeepsAlpha)
{
    // Each channel is worked out alone in whole numbers. For 0xff4f94d2: 79 * 5 / 7 = 56.4 gives
    // 0x38, 148 * 5 / 7 = 105.7 gives 105 (0x69, where rounding would give 0x6a), and 210 gives
    // 0x96.
    const struct
    {
        juce::uint32 in, out;
    } cases[] = {
        { 0xff4f94d2, 0xff386996 }, // accentBlue; 210 is a multiple of 7 and stays exact (150)
        { 0xffffffff, 0xffb6b6b6 }, // 255 * 5 / 7 = 182.1, truncated
        { 0x80dc2b54, 0x809d1e3c }, // alpha kept as it is
        { 0x00000000, 0x00000000 }, { 0xff070e15, 0xff050a0f }, // exact multiples of 7
        { 0xff060d14, 0xff04090e },                             // one below: truncation, not rounding
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.in).toStdString());
        EXPECT_EQ (Brolix_LookAndFeel::dimmedForDisabled (juce::Colour (c.in)).getARGB(), c.out);
        EXPECT_EQ (BrolixPalette::dimmedForDisabled (juce::Colour (c.in)).getARGB(), c.out);
    }
}

TEST (Palette, ConstructorSetsNineColourIdsAndLeavesTheRestAtTheDarkScheme)
{
    Brolix_LookAndFeel lookAndFeel;
    // The RGB part counts although nothing of it is visible: the comparison below is on the whole
    // ARGB value, so a plain transparent black would fail.
    const auto transparent = juce::Colour (0x00232323u);

    const struct
    {
        int id;
        juce::Colour expected;
    } settings[] = {
        { juce::PopupMenu::backgroundColourId, lookAndFeel.lightGrey },
        { juce::PopupMenu::highlightedBackgroundColourId, lookAndFeel.textGrey },
        { juce::TextButton::buttonOnColourId, transparent },
        { juce::Label::backgroundColourId, transparent },
        { juce::Label::outlineColourId, transparent },
        { juce::Label::backgroundWhenEditingColourId, transparent },
        { juce::Label::outlineWhenEditingColourId, transparent },
        { juce::AlertWindow::backgroundColourId, lookAndFeel.lightGrey },
        { juce::AlertWindow::outlineColourId, lookAndFeel.alertRed },
    };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (juce::String::toHexString (s.id).toStdString());
        EXPECT_EQ (lookAndFeel.findColour (s.id).getARGB(), s.expected.getARGB());
    }

    // A fresh framework look and feel supplies the expected values, so this part follows the
    // framework's defaults instead of repeating them as numbers.
    juce::LookAndFeel_V4 framework;
    // The ids come from different enums, which a braced list cannot hold together; the casts give
    // them one type.
    for (const int id : { (int) juce::TextButton::buttonColourId,
                          (int) juce::Slider::thumbColourId,
                          (int) juce::ComboBox::outlineColourId,
                          (int) juce::TextButton::textColourOnId,
                          (int) juce::ResizableWindow::backgroundColourId })
    {
        SCOPED_TRACE (juce::String::toHexString (id).toStdString());
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), framework.findColour (id).getARGB());
    }
}

TEST (EmbeddedFont, IsAnOpenTypeCffFile)
{
    // Has to stop the test on failure, because the next line reads the first four bytes.
    ASSERT_GT (BrolixFonts::texgyreheroscnregular_otfSize, 4);
    // OpenType files with CFF outlines start with this tag; those with TrueType outlines start
    // with another one.
    EXPECT_EQ (juce::String (BrolixFonts::texgyreheroscnregular_otf, 4), "OTTO");

    const auto typeface = BrolixFont::getTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_TRUE (typeface->getName().contains ("Heros")) << typeface->getName();
    EXPECT_EQ (BrolixFont::getTypeface(), typeface) << "made once per process";
}

TEST (EmbeddedFont, DefaultFamilyTextUsesItOnceALookAndFeelExists)
{
    Brolix_LookAndFeel lookAndFeel;
    Brolix_LookAndFeel second; // re-installing the same typeface changes nothing

    // This font names no typeface, so it resolves to the default one. Comparing the pointers
    // proves that it is the very same object, not just a font of the same name.
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), BrolixFont::getTypeface());

    // A component on the plain framework look and feel draws with it too,
    // pixel for pixel as the embedded font would.
    juce::Label plainLabel ({}, "Brolix 1.1.5 -Inf");
    plainLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    plainLabel.setFont (juce::Font (20.0f));
    plainLabel.setSize (160, 30);

    const auto drawnByLabel =
        TestImages::paint (160, 30, [&] (juce::Graphics& g) { plainLabel.paintEntireComponent (g, false); });
    // The same label with the same text, colour and size; only the way its font is obtained
    // differs, so any differing pixel comes from the typeface.
    const auto drawnEmbedded = TestImages::paint (160, 30, [&] (juce::Graphics& g) {
        juce::Label reference ({}, "Brolix 1.1.5 -Inf");
        reference.setColour (juce::Label::textColourId, juce::Colours::white);
        reference.setFont (BrolixFont::withHeight (20.0f));
        reference.setSize (160, 30);
        reference.paintEntireComponent (g, false);
    });
    const auto drawnOther = TestImages::paint (160, 30, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font ("DejaVu Sans", 20.0f, juce::Font::plain));
        g.drawText ("Brolix 1.1.5 -Inf", 0, 0, 160, 30, juce::Justification::centredLeft, false);
    });

    // Exact comparison without a tolerance. It runs over the size of the first image only, so both
    // must be equally large, as the three 160 x 30 images here are.
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Two empty images would also be equal, so the label must have drawn something for the next
    // check to mean anything.
    EXPECT_FALSE (TestImages::isTransparent (drawnByLabel, drawnByLabel.getBounds()));
    EXPECT_TRUE (sameImage (drawnByLabel, drawnEmbedded));
    EXPECT_FALSE (sameImage (drawnByLabel, drawnOther)) << "the comparison must be able to fail";
}
