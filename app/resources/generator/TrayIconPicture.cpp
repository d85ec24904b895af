/*
 * Paints the notification-area icon: a microphone in a ring on a rounded tile, with a green dot in
 * the corner. Sizes are multiples of a unit, one 64th of the width, so the drawing scales as a
 * whole; it expects a square picture. Later shapes cover earlier ones.
 */
#include "Artwork.h"
#include "Pictures.h"

namespace Pictures
{
    using namespace Art;

    void trayIcon (G& g, int w, int h)
    {
        // Drawn at 1024 pixels and scaled down by the system, so every stroke is
        // bold enough to survive at 16 pixels.
        const juce::Rectangle<float> bounds ((float) w, (float) h);
        // At 1024 pixels a unit is 16, and at 16 pixels a quarter, so the ring's 4-unit stroke
        // still comes out one pixel wide.
        const float unit = bounds.getWidth() / 64.0f;
        const auto tile = bounds.reduced (2.0f * unit);
        g.setColour (backgroundGrey);
        g.fillRoundedRectangle (tile, 12.0f * unit);
        g.setColour (darkGrey);
        g.drawRoundedRectangle (tile.reduced (0.5f * unit), 12.0f * unit, 1.0f * unit);

        const auto centre = tile.getCentre();
        ring (g, juce::Rectangle<float> (48.0f * unit, 48.0f * unit).withCentre (centre), accentBlue, 4.0f * unit);

        const auto head =
            juce::Rectangle<float> (16.0f * unit, 18.0f * unit).withCentre (centre.translated (0.0f, -7.0f * unit));
        // The body starts 1 unit below the centre and the head ends 2 below it; this overlap
        // avoids a gap.
        const auto body =
            juce::Rectangle<float> (8.0f * unit, 17.0f * unit).withCentre (centre.translated (0.0f, 9.5f * unit));
        g.setColour (textGrey);
        g.fillRoundedRectangle (body, 3.0f * unit);
        g.fillRoundedRectangle (head, 7.0f * unit);
        g.setColour (backgroundGrey);
        for (int i = 1; i <= 3; ++i)
        {
            const float y = head.getY() + head.getHeight() * 0.25f * (float) i;
            g.fillRect (
                juce::Rectangle<float> (head.getWidth() - 4.0f * unit, 1.2f * unit).withCentre ({ centre.x, y }));
        }
        g.setColour (accentGreen);
        g.fillEllipse (juce::Rectangle<float> (7.0f * unit, 7.0f * unit)
                           .withCentre (tile.getBottomRight().translated (-9.0f * unit, -9.0f * unit)));
    }
}
