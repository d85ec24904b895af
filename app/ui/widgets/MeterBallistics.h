#pragma once

#include <juce_core/juce_core.h>

/** The numbers behind the meters and lamps, kept apart from the components so
    that they can be checked without painting.
*/
namespace MeterBallistics
{
    /** The level a meter shows after receiving newDb: a rise is taken at once,
        a fall is smoothed as (1 - smoothing) * newDb + smoothing * shownDb;
        the result never exceeds 0 dB.
    */
    float smoothLevel (float shownDb, float newDb, float smoothing) noexcept;

    /** How much of a bar is lit for levelDb: 0 at or below floorDb (a negative
        floor), 1 at 0 dB.
    */
    float fillFraction (float levelDb, float floorDb) noexcept;

    /** A level that marks the meter's clip indicator, from -3 dB upwards. */
    bool isOverLimit (float peakDb) noexcept;

    /** The peak read-out above a preamp meter: "-Inf" for a peak of -100 dB or
        less, otherwise the value with one decimal.
    */
    juce::String peakText (float peakDb);

    /** A clip lamp's hold: once lit it stays lit until a tick finds more than
        holdMs elapsed since it was (last) lit. Counts in whole ticks, so the
        lamp goes out holdMs to holdMs + tickMs after the last lighting.
    */
    class LampHold
    {
    public:
        LampHold (int tickMs, int holdMs) noexcept;

        /** Lights the lamp and restarts the count. */
        void light() noexcept;

        /** Advances by one tick; returns true when this tick put the lamp out. */
        bool tick() noexcept;

        bool isLit() const noexcept { return lit; }
        int getTickMs() const noexcept { return tickMs; }

    private:
        bool lit = false;
        int tickMs;
        int holdMs;
        int elapsedMs = 0;
    };
}
