#include "ui/widgets/PeakLight.h"

PeakLight::PeakLight()
{
    // The timer runs whether or not the lamp is lit, so lighting it is only a
    // flag and a repaint.
    startTimer (hold.getTickMs());
}

PeakLight::~PeakLight()
{
    stopTimer();
}

void PeakLight::light()
{
    hold.light();
    repaint();
}

void PeakLight::paint (juce::Graphics& g)
{
    g.setColour (hold.isLit() ? litColour : unlitColour);
    g.fillEllipse (getLocalBounds().toFloat());
}

void PeakLight::timerCallback()
{
    if (hold.tick())
        repaint();
}
