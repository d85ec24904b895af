#include "ui/widgets/Meter.h"

#include "ui/widgets/MeterBallistics.h"

Meter::Meter()
{
    // It fills all of itself: what lies behind is never drawn for it.
    setOpaque (true);
}

int Meter::barLength (float levelDb) const noexcept
{
    const int span = direction == 0 ? getHeight() : getWidth();
    return juce::roundToInt (MeterBallistics::fillFraction (levelDb, floorDb) * (float) span);
}

void Meter::setLevel (float newLevelDb)
{
    const int before = barLength (level);
    level = MeterBallistics::smoothLevel (level, newLevelDb, smoothing);
    if (barLength (level) != before)
        repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (lookAndFeel.backgroundGrey);
    g.fillRect (0, 0, w, h);

    const int length = barLength (level);

    // The bars keep the full length past the far edge, where they are clipped.
    g.setColour (colour);

    if (direction == 0)
        g.fillRect (0, h - length, w, h);
    else if (direction == 2)
        g.fillRect (0, 0, length, h);
    else
        g.fillRect (w - length, 0, w, h);
}
