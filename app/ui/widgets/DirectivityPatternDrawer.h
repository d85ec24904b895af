#pragma once

#include "ui/look/Brolix_LookAndFeel.h"

#include <array>
#include <vector>

/** Draws two polar patterns (responses at 0 to 360 degrees, 0 at the top)
    inside a blue circle: the first in blue, the second in green.
*/
class DirectivityPatternDrawer : public juce::Component
{
public:
    static constexpr int pointCount = 361;

    DirectivityPatternDrawer();

    /** Takes copies of both responses (361 values each) and repaints. */
    void setPatterns (const std::vector<float>& first, const std::vector<float>& second);

    const std::vector<float>& getPattern (int index) const { return patterns[(size_t) index]; }

    void paint (juce::Graphics&) override;

private:
    Brolix_LookAndFeel lookAndFeel;
    std::array<std::vector<float>, 2> patterns;
    std::array<juce::Path, 2> paths;
    const float angleStep = 0.017453292f;
    const std::array<juce::Colour, 2> patternColours { lookAndFeel.accentBlue, lookAndFeel.accentGreen };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectivityPatternDrawer)
};
