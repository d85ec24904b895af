/*
 * Draws sliders, buttons and menu parts into small images by calling the look-and-feel's drawing
 * functions directly, then checks single pixels or small areas for the colour of the part expected
 * there. The fixture supplies the object under test and gives a slider one distinct colour per
 * part, so a probed colour tells which part was painted. The table-driven tests build a new slider
 * for a row, set its state and properties, paint it and probe one point. Probe coordinates follow
 * from the drawing's geometry, so a changed inset, radius or line width means working them out
 * again.
 */
#include "ui/look/Brolix_LookAndFeel.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>

using TestImages::pixelNear;

namespace
{
    const juce::Colour outlineColour { 0xff203040u };
    const juce::Colour fillColour { 0xff00ff00u };
    const juce::Colour thumbColour { 0xff0000ffu };
    const juce::Colour backColour { 0xff808000u };
    const juce::Colour trackColour { 0xffff0000u };
    // Expected where nothing is painted at the probed point.
    const juce::Colour transparent { 0x00000000u };

    // gtest constructs a new fixture for each test, so a change made to lookAndFeel in one test
    // cannot reach the next.
    class LookAndFeelDrawing : public ::testing::Test
    {
    protected:
        Brolix_LookAndFeel lookAndFeel;

        static void colourSlider (juce::Slider& slider)
        {
            slider.setColour (juce::Slider::rotarySliderOutlineColourId, outlineColour);
            slider.setColour (juce::Slider::rotarySliderFillColourId, fillColour);
            slider.setColour (juce::Slider::thumbColourId, thumbColour);
            slider.setColour (juce::Slider::backgroundColourId, backColour);
            slider.setColour (juce::Slider::trackColourId, trackColour);
        }
    };

    // A 100 x 100 rotary slider from -2.5 to +2.5 radians.
    constexpr float rotaryStart = -2.5f;
    constexpr float rotaryEnd = 2.5f;

    struct RotaryCase
    {
        const char* name;
        bool noThumb, fromCentre, enabled;
        // Proportion of the sweep from 0 to 1, not a slider value. The angle is -2.5 + 5 *
        // position, so 0.5 gives 0 radians, which is 12 o'clock, and 1.0 gives +2.5.
        float position;
        juce::Point<int> probe;
        juce::Colour expected;
    };
}

//==============================================================================
TEST_F (LookAndFeelDrawing, RotarySliderArcsThumbAndStyles)
{
    // With a thumb the arc sits 10 px in (radius 37.5, 5 px wide: y 10..15 at the top);
    // "noThumb" uses the whole square (radius 49, 2 px wide: y 0..2 at the top).
    // (14, 38) lies on the thumb arc at -1.25 rad, left of 12 o'clock.
    const RotaryCase cases[] = {
        { "value arc over the top", false, false, true, 1.0f, { 50, 12 }, fillColour },
        { "background arc when disabled", false, false, false, 1.0f, { 50, 12 }, outlineColour },
        { "noThumb uses the whole square", true, false, true, 1.0f, { 50, 1 }, fillColour },
        { "noThumb leaves the inset empty", true, false, true, 1.0f, { 50, 12 }, transparent },
        { "thumb leaves the edge empty", false, false, true, 1.0f, { 50, 1 }, transparent },
        { "thumb centre dot", false, false, true, 0.5f, { 50, 12 }, outlineColour },
        { "thumb body", false, false, true, 0.5f, { 46, 12 }, thumbColour },
        { "thumb drawn when disabled", false, false, false, 0.5f, { 46, 12 }, thumbColour },
        { "no thumb with noThumb", true, false, true, 0.5f, { 46, 12 }, transparent },
        { "arc from the start", false, false, true, 1.0f, { 14, 38 }, fillColour },
        { "fromCentre starts at the top", false, true, true, 1.0f, { 14, 38 }, outlineColour },
        { "fromCentre below the middle", false, true, true, 0.0f, { 14, 38 }, fillColour },
    };

    // The probe (14, 38) separates the two arc origins. At position 1.0 an arc from the start
    // covers -2.5 to +2.5 and so passes -1.25, while one from the centre covers 0 to +2.5 and
    // misses it. At position 0.0 the centred arc runs back from 0 to -2.5 and covers it again.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        colourSlider (slider);
        slider.setEnabled (c.enabled);
        if (c.noThumb)
            slider.getProperties().set ("noThumb", false); // only presence counts
        if (c.fromCentre)
            slider.getProperties().set ("fromCentre", true);

        const auto image = TestImages::paint (100, 100, [&] (juce::Graphics& g) {
            // The position is passed straight to the drawing function, so the slider's own value
            // and range do not matter here. The slider supplies colours, the enabled state and
            // properties.
            lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, c.position, rotaryStart, rotaryEnd, slider);
        });
        EXPECT_TRUE (pixelNear (image, c.probe.x, c.probe.y, c.expected, 8));
    }
}

// Half of 18 is 9, less than the 10 px inset, so no radius is left for the arcs. The thumb then
// sits at the centre although position 1.0 would otherwise put it at the end of the sweep, and the
// top three rows must stay empty.
TEST_F (LookAndFeelDrawing, RotarySliderTooSmallForItsInsetDrawsOnlyTheThumb)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    colourSlider (slider);

    const auto image = TestImages::paint (18, 18, [&] (juce::Graphics& g) {
        lookAndFeel.drawRotarySlider (g, 0, 0, 18, 18, 1.0f, rotaryStart, rotaryEnd, slider);
    });
    EXPECT_TRUE (pixelNear (image, 9, 9, outlineColour)) << "thumb dot at the centre";
    EXPECT_TRUE (TestImages::isTransparent (image, { 0, 0, 18, 3 }));
}

//==============================================================================
TEST_F (LookAndFeelDrawing, HorizontalTrackGrowsFromTheCentreWithARingThumb)
{
    const struct
    {
        const char* name;
        bool enabled;
        bool square;
        // A pixel coordinate along the track, as JUCE passes it to drawLinearSlider, with 0 and
        // 100 as the ends. At 10 the value track covers x 10 to 50, so x 30 shows the track and x
        // 75 the background.
        float position;
        juce::Point<int> probe;
        juce::Colour expected;
    } cases[] = {
        { "value track left of centre", true, false, 10.0f, { 30, 10 }, trackColour },
        { "background right of centre", true, false, 10.0f, { 75, 10 }, backColour },
        { "dimmed track when disabled",
          false,
          false,
          10.0f,
          { 30, 10 },
          Brolix_LookAndFeel::dimmedForDisabled (trackColour) },
        { "ring thumb", true, false, 10.0f, { 14, 10 }, thumbColour },
        { "dimmed thumb when disabled",
          false,
          false,
          10.0f,
          { 14, 10 },
          Brolix_LookAndFeel::dimmedForDisabled (thumbColour) },
        { "thumb centre shows background", true, false, 10.0f, { 10, 10 }, backColour },
        { "rounded cap past the centre", true, false, 80.0f, { 48, 10 }, trackColour },
        { "squareTrackEnd stops at centre", true, true, 80.0f, { 48, 10 }, backColour },
        { "track width is 5", true, false, 10.0f, { 30, 6 }, transparent },
    };

    // The track is 5 px wide around y 10, so it spans 7.5 to 12.5 and y 6 is outside it. At
    // position 80 the value track starts at x 50; its rounded cap reaches 2.5 px further back, to
    // 47.5, and so covers x 48, whereas a square end does not.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        colourSlider (slider);
        slider.setEnabled (c.enabled);
        // Set only for the rows that need it, so the other rows run without the property.
        if (c.square)
            slider.getProperties().set ("squareTrackEnd", true);

        const auto image = TestImages::paint (100, 20, [&] (juce::Graphics& g) {
            lookAndFeel.drawLinearSlider (
                g, 0, 0, 100, 20, c.position, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider);
        });
        EXPECT_TRUE (pixelNear (image, c.probe.x, c.probe.y, c.expected, 8));
    }
}

TEST_F (LookAndFeelDrawing, VerticalTrackGrowsFromTheBottom)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    colourSlider (slider);
    slider.getProperties().set ("squareTrackEnd", true);

    const auto image = TestImages::paint (20, 100, [&] (juce::Graphics& g) {
        // Positions are y coordinates and y grows downwards, so the minimum is 100 and the maximum
        // 0. The value track runs from the bottom up to 60: y 90 lies on it and y 30 above it.
        lookAndFeel.drawLinearSlider (g, 0, 0, 20, 100, 60.0f, 100.0f, 0.0f, juce::Slider::LinearVertical, slider);
    });
    EXPECT_TRUE (pixelNear (image, 10, 90, trackColour));
    EXPECT_TRUE (pixelNear (image, 10, 30, backColour));
    EXPECT_TRUE (pixelNear (image, 10, 60, backColour)) << "ring thumb's centre";
}

TEST_F (LookAndFeelDrawing, BarSliderFillsUpToThePosition)
{
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    colourSlider (slider);

    const auto image = TestImages::paint (100, 20, [&] (juce::Graphics& g) {
        // Position 40 fills x 0 to 40. The rest stays unpainted instead of showing the background
        // colour, unlike the track styles above.
        lookAndFeel.drawLinearSlider (g, 0, 0, 100, 20, 40.0f, 0.0f, 100.0f, juce::Slider::LinearBar, slider);
    });
    EXPECT_TRUE (pixelNear (image, 20, 10, trackColour));
    EXPECT_TRUE (pixelNear (image, 60, 10, transparent));
}

TEST_F (LookAndFeelDrawing, TwoValueSliderDrawsPointersButNoThumb)
{
    juce::Slider slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    colourSlider (slider);

    const auto image = TestImages::paint (100, 30, [&] (juce::Graphics& g) {
        lookAndFeel.drawLinearSlider (g, 0, 0, 100, 30, 50.0f, 20.0f, 80.0f, juce::Slider::TwoValueHorizontal, slider);
    });
    // The thumb position passed in is also 50, so a ring thumb drawn there would show the
    // background colour in its centre. Finding the track colour at this point therefore proves
    // both the track and the missing thumb.
    EXPECT_TRUE (pixelNear (image, 50, 15, trackColour)) << "value track between the two values";
    EXPECT_TRUE (pixelNear (image, 10, 15, backColour));
    EXPECT_TRUE (TestImages::areaShowsColour (image, { 12, 3, 12, 10 }, thumbColour)) << "minimum pointer above";
    EXPECT_TRUE (TestImages::areaShowsColour (image, { 72, 15, 12, 12 }, thumbColour)) << "maximum pointer below";
}

TEST_F (LookAndFeelDrawing, ThreeValueSliderTracksToTheThumbWithUndimmedPointers)
{
    // 100 x 30, minimum at 20, thumb at 50, maximum at 80: the track stops at the
    // ring thumb; the minimum pointer (15..25, 5..15) points down onto the track,
    // the maximum pointer (75..85, 15..25) up.
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        juce::Slider slider (juce::Slider::ThreeValueHorizontal, juce::Slider::NoTextBox);
        colourSlider (slider);
        slider.setEnabled (enabled);

        const auto image = TestImages::paint (100, 30, [&] (juce::Graphics& g) {
            lookAndFeel.drawLinearSlider (
                g, 0, 0, 100, 30, 50.0f, 20.0f, 80.0f, juce::Slider::ThreeValueHorizontal, slider);
        });
        // Gives the expected colour for the parts that dim with the slider. The pointers are
        // compared with the plain thumb colour in both passes, because they keep it when disabled.
        const auto dimmedOrNot = [enabled] (juce::Colour c) {
            return enabled ? c : Brolix_LookAndFeel::dimmedForDisabled (c);
        };

        EXPECT_TRUE (pixelNear (image, 35, 15, dimmedOrNot (trackColour), 8)) << "track from the minimum";
        EXPECT_TRUE (pixelNear (image, 65, 15, backColour, 8)) << "no track past the thumb";
        EXPECT_TRUE (pixelNear (image, 54, 15, dimmedOrNot (thumbColour), 8)) << "ring thumb on the thumb point";
        EXPECT_TRUE (pixelNear (image, 50, 15, backColour, 8)) << "ring's centre";
        // Looks at the upper half of the pointer, y 5 to 9, where it is wide and clear of the 5 px
        // track around y 15. The maximum pointer is checked in its lower half, y 20 to 24, for the
        // same reason.
        EXPECT_TRUE (TestImages::areaShowsColour (image, { 15, 5, 10, 5 }, thumbColour)) << "minimum pointer";
        EXPECT_TRUE (TestImages::areaShowsColour (image, { 75, 20, 10, 5 }, thumbColour)) << "maximum pointer";
        EXPECT_FALSE (TestImages::areaShowsColour (image, { 75, 5, 10, 5 }, thumbColour)) << "maximum pointer is below";
    }
}

TEST_F (LookAndFeelDrawing, VerticalTwoValueSliderPointsFromBothSides)
{
    // 30 x 100, minimum at 70, maximum at 30: the minimum pointer sits left of
    // the track (5..15) pointing right, the maximum pointer right of it (15..25)
    // pointing left.
    juce::Slider slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox);
    colourSlider (slider);

    const auto image = TestImages::paint (30, 100, [&] (juce::Graphics& g) {
        lookAndFeel.drawLinearSlider (g, 0, 0, 30, 100, 50.0f, 70.0f, 30.0f, juce::Slider::TwoValueVertical, slider);
    });
    // The track covers y 30 to 70, so 50 lies on it and 85 is below the minimum.
    EXPECT_TRUE (pixelNear (image, 15, 50, trackColour, 8)) << "track between the values";
    EXPECT_TRUE (pixelNear (image, 15, 85, backColour, 8));
    // A pointer's flat back is at its far side from the track, its tip at the track.
    EXPECT_TRUE (pixelNear (image, 6, 67, thumbColour, 8)) << "minimum pointer's back";
    // The same rows on the other side of the track must hold no pointer. Together with the probe
    // above this fixes both the side and the direction: a tip at x 5 would be too narrow to reach
    // y 67, three rows from the value at 70.
    EXPECT_FALSE (TestImages::areaShowsColour (image, { 20, 66, 5, 8 }, thumbColour));
    EXPECT_TRUE (pixelNear (image, 23, 27, thumbColour, 8)) << "maximum pointer's back";
    EXPECT_FALSE (TestImages::areaShowsColour (image, { 5, 26, 5, 8 }, thumbColour));
}

TEST_F (LookAndFeelDrawing, VerticalBarSliderFillsFromThePositionToTheBottom)
{
    // Drawn into (0, 10, 20, 80) at position 60: filled from 60 down to 90.
    juce::Slider slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    colourSlider (slider);

    const auto image = TestImages::paint (20, 100, [&] (juce::Graphics& g) {
        // Both limits are passed as 0, so the fill has to come from the position and the rectangle
        // alone. The rectangle's bottom is 10 + 80 = 90, which is why y 85 is filled and y 95 is
        // not.
        lookAndFeel.drawLinearSlider (g, 0, 10, 20, 80, 60.0f, 0.0f, 0.0f, juce::Slider::LinearBarVertical, slider);
    });
    EXPECT_TRUE (pixelNear (image, 10, 85, trackColour));
    EXPECT_TRUE (pixelNear (image, 10, 55, transparent));
    EXPECT_TRUE (pixelNear (image, 10, 95, transparent)) << "ends at the bottom of the given rectangle";
}

//==============================================================================
TEST_F (LookAndFeelDrawing, HalfCircleSliders)
{
    // 110 x 35: the top arc has its centre at (55, 70) and radius 63, its crest at
    // (55, 7) and its start (value 0) at (10.5, 25.5). (20, 17) lies on it between
    // the start and the value 25. The bottom arc's lowest point is (55, 28).
    const struct
    {
        const char* name;
        // Name of the property that switches the slider to this mode; its presence is set per row
        // below.
        const char* style;
        bool fromCentre, enabled;
        // A value in the range 0 to 100 set below, not a pixel position. The start at (10.5, 25.5)
        // is 45 degrees left of the crest, so with an even, symmetric sweep 25 falls at 22.5
        // degrees left. The probe (20, 17) is about 33 degrees left: covered by an arc from the
        // start to 25, missed by one from the crest to 25.
        double value;
        juce::Point<int> probe;
        juce::Colour expected;
    } cases[] = {
        { "background arc at the crest", "halfCircleTop", false, true, 0.0, { 55, 7 }, backColour },
        { "value arc to the end", "halfCircleTop", false, true, 100.0, { 55, 7 }, trackColour },
        { "thumb even at the start",
          "halfCircleTop",
          false,
          true,
          0.0,
          { 10, 25 },
          Brolix_LookAndFeel().backgroundGrey },
        { "thumb ring", "halfCircleTop", false, true, 0.0, { 10, 20 }, thumbColour },
        { "disabled shows only background", "halfCircleTop", false, false, 0.0, { 10, 25 }, backColour },
        { "disabled has no value arc", "halfCircleTop", false, false, 100.0, { 55, 7 }, backColour },
        { "value arc from the start", "halfCircleTop", false, true, 25.0, { 20, 17 }, trackColour },
        { "fromCentre starts at 12 o'clock", "halfCircleTop", true, true, 25.0, { 20, 17 }, backColour },
        { "bottom arc's lowest point", "halfCircleBottom", false, true, 100.0, { 55, 28 }, trackColour },
        { "bottom arc leaves the top empty", "halfCircleBottom", false, true, 100.0, { 55, 7 }, transparent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        colourSlider (slider);
        // The range has to be set before the value, because setValue limits the value to the range
        // in force. With JUCE's default range of 0 to 10, a value of 25 would end up as 10.
        slider.setRange (0.0, 100.0, 1.0);
        slider.setValue (c.value, juce::dontSendNotification);
        // The arc's geometry is taken from the component's size, so the slider needs the same 110
        // x 35 as the image.
        slider.setSize (110, 35);
        slider.setEnabled (c.enabled);
        slider.getProperties().set (c.style, true);
        if (c.fromCentre)
            slider.getProperties().set ("fromCentre", true);

        // The rectangle and positions given are ignored in this mode.
        const auto image = TestImages::paint (110, 35, [&] (juce::Graphics& g) {
            // The rectangle and positions are deliberately unlike the real geometry. If the
            // drawing used them, the probes at the crest and the lowest point would miss the arc.
            lookAndFeel.drawLinearSlider (g, 5, 5, 20, 20, 0.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        });
        EXPECT_TRUE (pixelNear (image, c.probe.x, c.probe.y, c.expected, 8));
    }
}

TEST_F (LookAndFeelDrawing, HalfCircleTopWinsOverBottom)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    colourSlider (slider);
    slider.setSize (110, 35);
    slider.getProperties().set ("halfCircleBottom", true);
    slider.getProperties().set ("halfCircleTop", true);

    const auto image = TestImages::paint (110, 35, [&] (juce::Graphics& g) {
        lookAndFeel.drawLinearSlider (g, 0, 0, 110, 35, 0.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    });
    // The first area, y 5 to 8, holds the crest of a top arc; the second, y 26 to 29, holds the
    // lowest point of a bottom arc at (55, 28). Exactly one of them may be painted.
    EXPECT_FALSE (TestImages::isTransparent (image, { 50, 5, 10, 4 }));
    EXPECT_TRUE (TestImages::isTransparent (image, { 50, 26, 10, 4 }));
}

//==============================================================================
TEST_F (LookAndFeelDrawing, ButtonBackgroundIsASquareRectangle)
{
    const auto base = juce::Colour (0xff4f94d2u);
    const auto red = juce::Colour (0xffff0000u);

    // Builds a new button per call, so no state carries over between the variants. The outline is
    // red on a blue base, which lets the red channel reveal it. The down flag is fixed to false
    // here and is tried separately further down.
    const auto draw = [&] (bool enabled, bool highlighted, int connectedEdges) {
        juce::TextButton button;
        button.setSize (40, 20);
        button.setEnabled (enabled);
        button.setConnectedEdges (connectedEdges);
        button.setColour (juce::ComboBox::outlineColourId, red);
        return TestImages::paint (40, 20, [&] (juce::Graphics& g) {
            lookAndFeel.drawButtonBackground (g, button, base, highlighted, false);
        });
    };

    const auto plain = draw (true, false, 0);
    EXPECT_TRUE (pixelNear (plain, 1, 1, base.withMultipliedSaturation (0.9f)))
        << "square corner, less saturated without focus";
    EXPECT_TRUE (pixelNear (plain, 20, 10, base.withMultipliedSaturation (0.9f)));
    // Multiplying the saturation by 0.9 raises the base colour's red from 0x4f to about 0x5c. The
    // limit of 0x60 sits just above that, so even a faint blend of the red outline would exceed
    // it.
    EXPECT_LT (plain.getPixelAt (20, 0).getRed(), 0x60) << "no outline when not highlighted";

    const auto disabled = draw (false, false, 0);
    // A disabled button is painted at half alpha; the tolerance of 1 allows for rounding.
    EXPECT_NEAR (disabled.getPixelAt (20, 10).getAlpha(), 0x80, 1);

    const auto downOnly = TestImages::paint (40, 20, [&] (juce::Graphics& g) {
        juce::TextButton button;
        button.setSize (40, 20);
        lookAndFeel.drawButtonBackground (g, button, base, false, true);
    });
    EXPECT_TRUE (pixelNear (downOnly, 20, 10, base.withMultipliedSaturation (0.9f))) << "down changes nothing";

    const auto highlighted = draw (true, true, 0);
    // Compares with a limit instead of the exact colour, because a line thinner than a pixel
    // blends with the background. The connected outline below is a full pixel wide and can be
    // matched to red itself.
    EXPECT_GT (highlighted.getPixelAt (20, 0).getRed(), 0x60) << "thin outline when highlighted";
    EXPECT_TRUE (pixelNear (highlighted, 20, 10, base.withMultipliedSaturation (0.9f))) << "no brightening";

    const auto connectedLeft = draw (true, false, juce::Button::ConnectedOnLeft);
    EXPECT_TRUE (pixelNear (connectedLeft, 20, 0, red, 4)) << "1 px outline, highlighted or not";
    EXPECT_TRUE (pixelNear (connectedLeft, 0, 10, red, 4));

    const auto connectedTop = draw (true, false, juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    // Compares the whole top row with the unconnected button, so an outline along just part of the
    // edge would be noticed too.
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ (connectedTop.getPixelAt (x, 0), plain.getPixelAt (x, 0))
            << "top/bottom connections are not looked at";
}

//==============================================================================
TEST_F (LookAndFeelDrawing, MenusUseLightGreyAndATransparentBar)
{
    auto image =
        TestImages::paint (30, 30, [&] (juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground (g, 30, 30); });
    EXPECT_TRUE (pixelNear (image, 0, 0, lookAndFeel.lightGrey));
    EXPECT_TRUE (pixelNear (image, 29, 29, lookAndFeel.lightGrey)) << "no border";

    juce::MenuBarComponent bar;
    bar.setLookAndFeel (&lookAndFeel);
    image = TestImages::paint (
        30, 30, [&] (juce::Graphics& g) { lookAndFeel.drawMenuBarBackground (g, 30, 30, true, bar); });
    // Covers the whole image, since the bar must paint nothing at all.
    EXPECT_TRUE (TestImages::isTransparent (image, image.getBounds()));

    const auto onColour = juce::Colour (0xffff0000u);
    const auto offColour = juce::Colour (0xff00ff00u);
    bar.setColour (juce::TextButton::textColourOnId, onColour);
    bar.setColour (juce::TextButton::textColourOffId, offColour);

    // Passes mouseOver both for the item and for the bar, with the menu reported as closed in
    // between. The text is searched for by area because the exact pixels of the glyphs depend on
    // the font.
    const auto drawItem = [&] (bool mouseOver) {
        return TestImages::paint (60, 24, [&] (juce::Graphics& g) {
            lookAndFeel.drawMenuBarItem (g, 60, 24, 0, "File", mouseOver, false, mouseOver, bar);
        });
    };

    const auto highlighted = drawItem (true);
    // This area is to the right of the short text, where a highlight filling the item would show.
    EXPECT_TRUE (TestImages::isTransparent (highlighted, { 40, 0, 20, 8 })) << "no visible highlight background";
    EXPECT_TRUE (TestImages::areaShowsColour (highlighted, { 0, 0, 40, 24 }, onColour));
    EXPECT_TRUE (TestImages::isTransparent (highlighted, { 0, 0, 40, 6 })) << "text sits at the bottom";

    const auto normal = drawItem (false);
    EXPECT_TRUE (TestImages::areaShowsColour (normal, { 0, 0, 40, 24 }, offColour));
    EXPECT_FALSE (TestImages::areaShowsColour (normal, { 0, 0, 40, 24 }, onColour));

    bar.setEnabled (false);
    const auto disabled = drawItem (true);
    // Glyph edges are antialiased, so the strongest alpha in the image is taken as that of the
    // text. It has to be well above zero, so that an empty image fails, and at most 0x81, which is
    // half alpha plus one for rounding. The mouse is reported as over the item, so the disabled
    // state must win over the highlight.
    int strongest = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 60; ++x)
            strongest = juce::jmax (strongest, (int) disabled.getPixelAt (x, y).getAlpha());
    EXPECT_GT (strongest, 0x40) << "the text is drawn";
    EXPECT_LE (strongest, 0x81) << "in the off colour at half alpha";

    bar.setLookAndFeel (nullptr);
}
