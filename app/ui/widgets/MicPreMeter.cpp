#include "ui/widgets/MicPreMeter.h"

#include "ui/widgets/MeterBallistics.h"

namespace
{
    constexpr int barWidth = 16;
    constexpr int readoutHeight = 27;
    constexpr int clipMarkHeight = 4;
    constexpr int trackTop = 34;
}

MicPreMeter::MicPreMeter()
{
    setInterceptsMouseClicks (false, false);
}

void MicPreMeter::setLevel (float newLevelDb)
{
    level = MeterBallistics::smoothLevel (level, newLevelDb, smoothing);
    peak = juce::jmax (peak, newLevelDb);
    repaint();
}

void MicPreMeter::resetPeak()
{
    level = -100.0f;
    peak = -100.0f;
    // Without metering no new level would come to redraw the cleared read-out.
    repaint();
}

void MicPreMeter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int barX = (w - barWidth) / 2;
    const int trackHeight = h - trackTop;

    g.setColour (lookAndFeel.darkGrey);
    g.fillRect (barX, trackTop, barWidth, trackHeight);

    const float fraction = MeterBallistics::fillFraction (level, floorDb);
    g.setColour (barColour);
    g.fillRect (barX, h - juce::roundToInt (fraction * (float) trackHeight), barWidth, trackHeight);

    const bool over = MeterBallistics::isOverLimit (peak);

    g.setColour (over ? lookAndFeel.alertRed : lookAndFeel.accentGreen);
    g.drawText (MeterBallistics::peakText (peak), 0, 0, w, readoutHeight, juce::Justification::centred, false);

    g.setColour (over ? lookAndFeel.alertRed : lookAndFeel.darkGrey);
    g.fillRect (barX, readoutHeight, barWidth, clipMarkHeight);
}
