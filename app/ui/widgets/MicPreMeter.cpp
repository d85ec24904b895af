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
    addAndMakeVisible (bar);
}

MicPreMeter::Bar::Bar (MicPreMeter& meterToShow) : meter (meterToShow)
{
    // It fills its track: what lies behind is never drawn for it.
    setOpaque (true);
}

void MicPreMeter::Bar::paint (juce::Graphics& g)
{
    g.fillAll (meter.lookAndFeel.darkGrey);
    g.setColour (meter.barColour);
    const int length = meter.barLength (meter.level);
    g.fillRect (0, getHeight() - length, getWidth(), length);
}

void MicPreMeter::resized()
{
    bar.setBounds ((getWidth() - barWidth) / 2, trackTop, barWidth, juce::jmax (0, getHeight() - trackTop));
}

int MicPreMeter::barLength (float levelDb) const noexcept
{
    return juce::roundToInt (MeterBallistics::fillFraction (levelDb, floorDb) * (float) (getHeight() - trackTop));
}

void MicPreMeter::setLevel (float newLevelDb)
{
    const int lengthBefore = barLength (level);
    const float peakBefore = peak;
    level = MeterBallistics::smoothLevel (level, newLevelDb, smoothing);
    peak = juce::jmax (peak, newLevelDb);
    // Only the part that changed is drawn again: the bar, or the read-out with its clip mark
    // (its text is made only when the peak rose).
    if (barLength (level) != lengthBefore)
        bar.repaint();
    if (peak != peakBefore
        && (MeterBallistics::peakText (peak) != MeterBallistics::peakText (peakBefore)
            || MeterBallistics::isOverLimit (peak) != MeterBallistics::isOverLimit (peakBefore)))
        repaint (0, 0, getWidth(), readoutHeight + clipMarkHeight);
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
    const int barX = (w - barWidth) / 2;

    const bool over = MeterBallistics::isOverLimit (peak);

    g.setColour (over ? lookAndFeel.alertRed : lookAndFeel.accentGreen);
    g.drawText (MeterBallistics::peakText (peak), 0, 0, w, readoutHeight, juce::Justification::centred, false);

    g.setColour (over ? lookAndFeel.alertRed : lookAndFeel.darkGrey);
    g.fillRect (barX, readoutHeight, barWidth, clipMarkHeight);
}
