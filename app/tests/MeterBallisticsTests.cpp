/*
 * Checks the dB arithmetic behind the level meters and the tick-counted hold of a warning lamp. A
 * new level goes through smoothLevel together with the level shown before it, and fillFraction
 * turns a level into a share of the bar. The readout text and the limit test take the peak
 * instead, and LampHold moves on only when tick() is called.
 */
#include "ui/widgets/MeterBallistics.h"

#include <gtest/gtest.h>

using namespace MeterBallistics;

TEST (MeterBallistics, RisesAtOnceFallsSmoothlyAndNeverPassesZero)
{
    const struct
    {
        float shown, incoming, smoothing, expected;
    } cases[] = {
        { -100.0f, -20.0f, 0.9f, -20.0f },   // a rise is taken unchanged
        { -100.0f, 2.0f, 0.9f, 0.0f },       // clamped to 0 dB (full bar)
        { 0.0f, -60.0f, 0.9f, -6.0f },       // main view meter: 0.1 * -60 + 0.9 * 0
        { 0.0f, -60.0f, 0.95f, -3.0f },      // preamp meter: 0.05 * -60
        { -10.0f, -10.0f, 0.9f, -10.0f },    // a steady level stays
        { -100.0f, -120.0f, 0.95f, -101.0f } // keeps falling below the floor
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.shown << " <- " << c.incoming);
        EXPECT_NEAR (smoothLevel (c.shown, c.incoming, c.smoothing), c.expected, 1e-4f);
    }
}

TEST (MeterBallistics, FallApproachesTheNewLevelStepByStep)
{
    // Each result is fed back as the next shown level: 0, -6, -11.4, then -16.26 dB. The distance
    // to -60 shrinks to 0.9 of itself per call, hence the closed form below.
    float shown = 0.0f;
    for (int i = 0; i < 3; ++i)
        shown = smoothLevel (shown, -60.0f, 0.9f);

    EXPECT_NEAR (shown, -60.0f * (1.0f - 0.9f * 0.9f * 0.9f), 1e-3f);
}

TEST (MeterBallistics, FillFractionRunsFromFloorToZeroDecibels)
{
    const struct
    {
        float level, expected;
    } cases[] = {
        { 0.0f, 1.0f }, { -30.0f, 0.5f }, { -6.0f, 0.9f }, { -60.0f, 0.0f }, { -100.0f, 0.0f }, { -120.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (fillFraction (c.level, -60.0f), c.expected, 1e-6f) << c.level;
}

TEST (MeterBallistics, PeakReadoutAndClipLimit)
{
    // The limit is inclusive: -3.0 counts as over, -3.1 does not.
    const struct
    {
        float peak;
        const char* text;
        bool over;
    } cases[] = {
        { -100.0f, "-Inf", false }, { -120.0f, "-Inf", false }, { -99.9f, "-99.9", false }, { -3.1f, "-3.1", false },
        { -3.0f, "-3.0", true },    { 0.0f, "0.0", true },      { 2.5f, "2.5", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        EXPECT_EQ (peakText (c.peak), juce::String (c.text));
        EXPECT_EQ (isOverLimit (c.peak), c.over);
    }
}

TEST (LampHold, GoesOutOnTheFirstTickPastTheHold)
{
    LampHold hold (500, 3000);
    EXPECT_FALSE (hold.isLit());
    EXPECT_FALSE (hold.tick()) << "an unlit lamp stays unlit";

    hold.light();
    // tick() returns true just at the moment the lamp goes out. Six ticks make exactly 3000 ms,
    // which is not yet past the hold.
    for (int tick = 1; tick <= 6; ++tick)
    {
        EXPECT_FALSE (hold.tick()) << "tick " << tick;
        EXPECT_TRUE (hold.isLit()) << "still lit after " << tick * 500 << " ms";
    }

    EXPECT_TRUE (hold.tick()) << "3500 ms is past the 3000 ms hold";
    EXPECT_FALSE (hold.isLit());
    EXPECT_FALSE (hold.tick());
}

TEST (LampHold, RelightingRestartsTheCount)
{
    LampHold hold (500, 3000);
    hold.light();
    for (int tick = 0; tick < 5; ++tick)
        hold.tick();

    // 2500 ms are counted by now. Without a restart the second tick of the next loop would reach
    // 3500 ms and put the lamp out.
    hold.light();
    for (int tick = 0; tick < 6; ++tick)
        EXPECT_FALSE (hold.tick());

    EXPECT_TRUE (hold.isLit());
    EXPECT_TRUE (hold.tick());
}
