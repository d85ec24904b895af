#pragma once

#include "ui/look/Brolix_LookAndFeel.h"

/** A plain level bar of the main view: rises at once, falls smoothly, shows
    nothing at or below -60 dB.
*/
class Meter : public juce::Component
{
public:
    Meter();

    /** Takes a new level in dB (see MeterBallistics::smoothLevel); repaints
        itself alone, and only when the bar's length changes by a pixel.
    */
    void setLevel (float newLevelDb);
    float getLevel() const noexcept { return level; }

    /** The bar colour. */
    using juce::Component::setColour;
    void setColour (juce::Colour newColour) { colour = newColour; }

    /** Back to a vertical bar rising from the bottom. */
    void resetDirection() noexcept { direction = 0; }

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    int barLength (float levelDb) const noexcept;

    Brolix_LookAndFeel lookAndFeel;
    float level = -100.0f;
    const float floorDb = -60.0f;
    const float smoothing = 0.9f;
    juce::Colour colour { lookAndFeel.accentBlue };
    // 0: vertical, rising from the bottom; 1: horizontal from the right edge;
    // 2: horizontal from the left edge.
    int direction = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};
