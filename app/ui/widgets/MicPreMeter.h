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
    void resized() override {}

private:
    int barLength (float levelDb) const noexcept;

    float level = -100.0f;
    float peak = -100.0f;
    const float floorDb = -60.0f;
    const float smoothing = 0.95f;
    Brolix_LookAndFeel lookAndFeel;
    const juce::Colour barColour { lookAndFeel.accentGreen };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicPreMeter)
};
