/*
 * Pure level arithmetic for the meters, plus a tick counter that times how long a lamp stays lit.
 */
#include "ui/widgets/MeterBallistics.h"

namespace MeterBallistics
{
    float smoothLevel (float shownDb, float newDb, float smoothing) noexcept
    {
        // With smoothing 0.9, a fall from -10 to -60 dB shows -15 dB first.
        const float next = newDb > shownDb ? newDb : (1.0f - smoothing) * newDb + smoothing * shownDb;
        return juce::jmin (next, 0.0f);
    }

    // With a floor of -60, -30 dB gives 0.5. Levels above 0 dB would exceed 1, so callers cap them
    // first.
    float fillFraction (float levelDb, float floorDb) noexcept { return 1.0f - juce::jmin (levelDb / floorDb, 1.0f); }

    bool isOverLimit (float peakDb) noexcept { return peakDb >= -3.0f; }

    juce::String peakText (float peakDb)
    {
        if (peakDb <= -100.0f)
            return "-Inf";

        return juce::String (peakDb, 1);
    }

    //==============================================================================
    LampHold::LampHold (int tick, int hold) noexcept : tickMs (tick), holdMs (hold) {}

    void LampHold::light() noexcept
    {
        elapsedMs = 0;
        lit = true;
    }

    bool LampHold::tick() noexcept
    {
        if (! lit)
            return false;

        elapsedMs += tickMs;

        // With 500 ms ticks and a 3000 ms hold, the sixth tick still returns false and the seventh
        // puts the lamp out.
        if (elapsedMs <= holdMs)
            return false;

        lit = false;
        return true;
    }
}
