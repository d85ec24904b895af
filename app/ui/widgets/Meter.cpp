#include "ui/widgets/Meter.h"

#include "ui/widgets/MeterBallistics.h"

void Meter::setLevel (float newLevelDb)
{
    level = MeterBallistics::smoothLevel (level, newLevelDb, smoothing);
    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (lookAndFeel.backgroundGrey);
    g.fillRect (0, 0, w, h);

    const float fraction = MeterBallistics::fillFraction (level, floorDb);

    // The bars keep the full length past the far edge, where they are clipped.
    g.setColour (colour);

    if (direction == 0)
        g.fillRect (0, h - juce::roundToInt (fraction * (float) h), w, h);
    else if (direction == 2)
        g.fillRect (0, 0, juce::roundToInt (fraction * (float) w), h);
    else
        g.fillRect (w - juce::roundToInt (fraction * (float) w), 0, w, h);
}
