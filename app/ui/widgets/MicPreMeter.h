#pragma once

#include "ui/look/Brolix_LookAndFeel.h"

/** A preamp channel's meter: a green bar with a peak read-out and a clip mark
    above it. Clicks pass through to the channel strip, which resets the peaks.
*/
class MicPreMeter : public juce::Component
{
public:
    MicPreMeter();

    /** Takes a new level in dB (see MeterBallistics::smoothLevel), keeps the
        highest level seen as the peak, and repaints.
    */
    void setLevel (float newLevelDb);

    /** Level and peak back to -100 dB, and repaints. */
    void resetPeak();

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The bar and its track, a child of its own: opaque, so a new level
        repaints it alone and not the panels behind the meter.
    */
    struct Bar : public juce::Component
    {
        explicit Bar (MicPreMeter&);
        void paint (juce::Graphics&) override;
        MicPreMeter& meter;
    };

    int barLength (float levelDb) const noexcept;

    float level = -100.0f;
    float peak = -100.0f;
    const float floorDb = -60.0f;
    const float smoothing = 0.95f;
    Brolix_LookAndFeel lookAndFeel;
    const juce::Colour barColour { lookAndFeel.accentGreen };
    Bar bar { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicPreMeter)
};
