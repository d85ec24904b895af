#pragma once

#include "ui/look/Brolix_LookAndFeel.h"
#include "ui/widgets/MeterBallistics.h"

/** A clip lamp: lit by the window's refresh when a level goes over the limit,
    it stays lit for 3 s after the last lighting, checked every 500 ms while lit.
*/
class PeakLight : public juce::Component, public juce::Timer
{
public:
    PeakLight();
    ~PeakLight() override;

    /** Lights the lamp and restarts its hold. */
    void light();
    bool isLit() const noexcept { return hold.isLit(); }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    Brolix_LookAndFeel lookAndFeel;
    MeterBallistics::LampHold hold { 500, 3000 };
    juce::Colour litColour { lookAndFeel.alertRed };
    juce::Colour unlitColour { lookAndFeel.backgroundGrey };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakLight)
};
