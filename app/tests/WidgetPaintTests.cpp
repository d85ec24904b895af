/*
 * Paints each small widget into a transparent image and compares single pixels with the palette,
 * next to checks of the state that decides what is painted. Levels go in through setLevel, which
 * smooths them against the previous one, so the number and order of calls matter in the meter
 * tests. Timers are not waited for: the lamp tests call timerCallback themselves. Sizes are set
 * before painting, because they set both the image size and the expected pixel positions.
 */
#include "ui/widgets/CircleButton.h"
#include "ui/widgets/Meter.h"
#include "ui/widgets/MicPreMeter.h"
#include "ui/look/Palette.h"
#include "ui/widgets/PeakLight.h"
#include "ui/widgets/ToggleSlider.h"
#include "ui/widgets/TransparentOverlay.h"

#include "TestImages.h"

#include <gtest/gtest.h>

using TestImages::pixelNear;

namespace
{
    juce::Image paintComponent (juce::Component& component)
    {
        // With its children: a widget may draw a part of itself in one.
        return TestImages::paint (component.getWidth(), component.getHeight(), [&] (juce::Graphics& g) {
            component.paintEntireComponent (g, false);
        });
    }
}

//==============================================================================
TEST (Meter, StoresClampedAndSmoothedLevels)
{
    Meter meter;
    EXPECT_FLOAT_EQ (meter.getLevel(), -100.0f);

    meter.setLevel (2.0f);
    EXPECT_FLOAT_EQ (meter.getLevel(), 0.0f);

    // A fall from 0 is smoothed: 0.1 * -60 + 0.9 * 0 = -6. The call before it was a rise and took
    // effect at once.
    meter.setLevel (-60.0f);
    EXPECT_NEAR (meter.getLevel(), -6.0f, 1e-4f);
}

TEST (Meter, FillsAllOfItselfSoItsRepaintLeavesThePanelBehindAlone)
{
    Meter meter;
    // An opaque component promises to cover its whole area, so the framework need not paint what
    // lies behind it. A widget that left pixels unpainted could not claim this.
    EXPECT_TRUE (meter.isOpaque());
}

TEST (Meter, VerticalBarRisesFromTheBottomInItsColour)
{
    Meter meter;
    meter.setSize (9, 220);
    meter.setColour (BrolixPalette::accentGreen);
    meter.resetDirection();

    // A rise from the initial -100, so one call is enough to reach the level. The bar's edge lies
    // at y = 110, and the pixels tested are 5 px to either side of it.
    meter.setLevel (-30.0f); // half of the 60 dB range
    auto image = paintComponent (meter);
    EXPECT_TRUE (pixelNear (image, 4, 105, BrolixPalette::backgroundGrey));
    EXPECT_TRUE (pixelNear (image, 4, 115, BrolixPalette::accentGreen));
    EXPECT_TRUE (pixelNear (image, 4, 219, BrolixPalette::accentGreen));

    Meter silent;
    silent.setSize (9, 220);
    // Also a rise from -100, yet still under the floor, so the bar stays empty down to its last
    // row.
    silent.setLevel (-80.0f);
    image = paintComponent (silent);
    EXPECT_TRUE (pixelNear (image, 4, 219, BrolixPalette::backgroundGrey)) << "nothing below the -60 dB floor";
    EXPECT_TRUE (pixelNear (image, 4, 0, BrolixPalette::backgroundGrey));

    Meter full;
    full.setSize (9, 220);
    // Clamped to 0 dB, which fills the bar up to row 0.
    full.setLevel (3.0f);
    image = paintComponent (full);
    EXPECT_TRUE (pixelNear (image, 4, 0, BrolixPalette::accentBlue)) << "default bar colour, full at 0 dB";
}

//==============================================================================
TEST (MicPreMeter, FallsWithItsOwnFactorAndHoldsThePeak)
{
    MicPreMeter meter;
    meter.setLevel (0.0f);
    // This meter falls at half the speed of the other: 0.05 * -60 = -3. The peak ignores falls and
    // stays at 0.
    meter.setLevel (-60.0f);
    EXPECT_NEAR (meter.getLevel(), -3.0f, 1e-4f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.0f);

    meter.setLevel (4.0f);
    EXPECT_FLOAT_EQ (meter.getLevel(), 0.0f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 4.0f) << "the peak keeps the unsmoothed, unclamped level";

    // Clears the shown level as well, not just the peak. Otherwise the bar would go on falling
    // from its old height.
    meter.resetPeak();
    EXPECT_FLOAT_EQ (meter.getLevel(), -100.0f);
    EXPECT_FLOAT_EQ (meter.getPeak(), -100.0f);
}

TEST (MicPreMeter, PeakReadoutAndClipMarkTurnRedFromMinusThree)
{
    // The channel strip's column: 32 x 172, bar x = 8, track from y = 34.
    const struct
    {
        float peak;
        juce::Colour text, mark;
    } cases[] = {
        { -3.0f, BrolixPalette::alertRed, BrolixPalette::alertRed },
        { -3.1f, BrolixPalette::accentGreen, BrolixPalette::darkGrey },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        MicPreMeter meter;
        meter.setSize (32, 172);
        // One rise from -100 makes the peak equal to the level, so each row tests the limit with a
        // new meter and no earlier peak can interfere.
        meter.setLevel (c.peak);

        const auto image = paintComponent (meter);
        EXPECT_TRUE (TestImages::areaShowsColour (image, { 0, 0, 32, 27 }, c.text));
        EXPECT_TRUE (pixelNear (image, 16, 29, c.mark));
        // The mark covers x = 8 to 23, so x = 7 is the first column outside it. Its transparency
        // also shows that the meter leaves its own background unpainted.
        EXPECT_TRUE (pixelNear (image, 7, 29, juce::Colours::transparentBlack)) << "mark is 16 px wide";
    }
}

TEST (MicPreMeter, BarFillsTheTrackBelowTheReadout)
{
    MicPreMeter meter;
    meter.setSize (32, 172);
    // The track is 172 - 34 = 138 px high; half of it is 69, and 34 + 69 = 103. The rows tested at
    // 40 and 110 lie on either side.
    meter.setLevel (-30.0f); // half of the 138 px track: from y = 103

    auto image = paintComponent (meter);
    EXPECT_TRUE (pixelNear (image, 16, 40, BrolixPalette::darkGrey));
    EXPECT_TRUE (pixelNear (image, 16, 110, BrolixPalette::accentGreen));
    EXPECT_TRUE (pixelNear (image, 16, 171, BrolixPalette::accentGreen));
    EXPECT_TRUE (pixelNear (image, 3, 110, juce::Colours::transparentBlack)) << "bar is 16 px wide, centred";
}

TEST (MicPreMeter, VeryLowInputShowsAnEmptyBarAndTheHighestPeak)
{
    MicPreMeter meter;
    meter.setSize (32, 172);
    meter.setLevel (-20.0f);
    // The level nears -120 by 5 % of the remaining distance per call and drops under -60 at the
    // tenth. After 200 calls it has all but arrived, so the bar is empty while the peak still
    // holds -20.
    for (int i = 0; i < 200; ++i)
        meter.setLevel (-120.0f);

    auto image = paintComponent (meter);
    EXPECT_TRUE (pixelNear (image, 16, 171, BrolixPalette::darkGrey));
    EXPECT_FLOAT_EQ (meter.getPeak(), -20.0f);
    EXPECT_TRUE (TestImages::areaShowsColour (image, { 0, 0, 32, 27 }, BrolixPalette::accentGreen));

    meter.resetPeak();
    EXPECT_EQ (MeterBallistics::peakText (meter.getPeak()), "-Inf");
}

TEST (MicPreMeter, LetsClicksThroughToTheStrip)
{
    MicPreMeter meter;
    // Both start as true, so the false values checked below can only have come from the meter.
    bool selfClicks = true, childClicks = true;
    meter.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
}

//==============================================================================
TEST (PeakLight, LitRedUntilTheHoldRunsOut)
{
    PeakLight light;
    light.setSize (7, 7);
    EXPECT_TRUE (pixelNear (paintComponent (light), 3, 3, BrolixPalette::backgroundGrey));

    light.light();
    EXPECT_TRUE (pixelNear (paintComponent (light), 3, 3, BrolixPalette::alertRed));

    // Stands in for 3 s of real time: each call counts as one 500 ms tick, whatever the clock
    // says.
    for (int tick = 0; tick < 6; ++tick)
        light.timerCallback();
    EXPECT_TRUE (light.isLit()) << "3000 ms is not past the hold";

    light.timerCallback();
    EXPECT_FALSE (light.isLit());
    EXPECT_TRUE (pixelNear (paintComponent (light), 3, 3, BrolixPalette::backgroundGrey));
}

TEST (PeakLight, TimerRunsEvery500MsOnlyWhileLit)
{
    PeakLight light;
    EXPECT_FALSE (light.isTimerRunning()) << "an unlit lamp has nothing to count";
    light.light();
    EXPECT_TRUE (light.isTimerRunning());
    EXPECT_EQ (light.getTimerInterval(), 500);
    // The seventh tick, at 3500 ms, puts the lamp out, and the same callback must stop the timer.
    // Left running, it would go on waking the message thread for nothing.
    for (int tick = 0; tick < 7; ++tick)
        light.timerCallback();
    EXPECT_FALSE (light.isLit());
    EXPECT_FALSE (light.isTimerRunning());
}

//==============================================================================
TEST (ToggleSlider, ThumbLeftForZeroRightForAnyOtherValue)
{
    const struct
    {
        double value;
        bool right;
    } cases[] = { { 0.0, false }, { 1.0, true }, { 0.5, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        ToggleSlider toggle;
        // No interval is given, so 0.5 is kept and not snapped to either end. That case shows that
        // anything but exactly 0 counts as on.
        toggle.setRange (0.0, 1.0);
        toggle.setValue (c.value, juce::dontSendNotification);
        toggle.setColour (juce::Slider::backgroundColourId, BrolixPalette::backgroundGrey);
        toggle.setColour (juce::Slider::thumbColourId, BrolixPalette::accentBlue);
        toggle.setSize (50, 25);

        // Thumb diameter 20, margin 2.5: centred at 12.5 or 37.5.
        const auto image = paintComponent (toggle);
        // Both resting places are looked at, so a thumb drawn in the middle or at both ends would
        // fail as well.
        EXPECT_TRUE (pixelNear (image, 37, 12, c.right ? BrolixPalette::accentBlue : BrolixPalette::backgroundGrey));
        EXPECT_TRUE (pixelNear (image, 12, 12, c.right ? BrolixPalette::backgroundGrey : BrolixPalette::accentBlue));
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded pill ends";
    }
}

//==============================================================================
TEST (CircleButton, FillsAnEllipseInItsOwnButtonColour)
{
    // The red parent is there to be ignored: findColour does not search the parents unless asked
    // to.
    juce::Component parent;
    parent.setColour (juce::TextButton::buttonColourId, juce::Colours::red);

    CircleButton dot;
    parent.addAndMakeVisible (dot);
    dot.setSize (7, 7);

    const auto defaultColour = dot.getLookAndFeel().findColour (juce::TextButton::buttonColourId);
    auto image = paintComponent (dot);
    EXPECT_TRUE (pixelNear (image, 3, 3, defaultColour)) << "a parent's colour is not inherited";

    dot.setColour (juce::TextButton::buttonColourId, BrolixPalette::textGrey);
    // Called directly to pass highlighted and down as true, states that painting through
    // paintComponent would not bring about here.
    image = TestImages::paint (7, 7, [&] (juce::Graphics& g) { dot.paintButton (g, true, true); });
    EXPECT_TRUE (pixelNear (image, 3, 3, BrolixPalette::textGrey)) << "highlight and down change nothing";
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

//==============================================================================
TEST (TransparentOverlay, DimsWhatLiesBehindIt)
{
    TransparentOverlay overlay;
    overlay.setSize (10, 10);

    const auto image = TestImages::paint (10, 10, [&] (juce::Graphics& g) {
        // The white has to be drawn first, since the overlay is blended with what is already in
        // the image: 51.2 + 153 = 204, which is 0xcc.
        g.fillAll (juce::Colours::white);
        overlay.paint (g);
    });

    // 0x66 of grey 0x80 over white: 0x80 * 0.4 + 0xff * 0.6.
    EXPECT_TRUE (pixelNear (image, 5, 5, juce::Colour (0xffcccccc)));
    // With nothing behind it the overlay keeps its own colour and its alpha of 0x66, which shows
    // that it does not paint a backdrop itself.
    EXPECT_TRUE (pixelNear (paintComponent (overlay), 5, 5, juce::Colour (0x66808080u)));
}
