#include "ui/widgets/PeakLight.h"

PeakLight::PeakLight() = default;

PeakLight::~PeakLight() { stopTimer(); }

void PeakLight::light()
{
    // Lit again while lit, only the hold restarts: nothing to draw.
    if (! hold.isLit())
        repaint();
    hold.light();
    // The hold's timer runs only while the lamp is lit: an unlit lamp costs nothing.
    if (! isTimerRunning())
        startTimer (hold.getTickMs());
}

void PeakLight::paint (juce::Graphics& g)
{
    g.setColour (hold.isLit() ? litColour : unlitColour);
    g.fillEllipse (getLocalBounds().toFloat());
}

void PeakLight::timerCallback()
{
    if (hold.tick())
    {
        stopTimer();
        repaint();
    }
}
