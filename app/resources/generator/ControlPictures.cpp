/*
 * Draws round word buttons, microphone orientation pictures and three views of a head, each into a
 * Graphics whose origin is the picture's top left corner. The buttons and microphones go through
 * two shared helpers, so variants of one control differ only in word, colour, glow or rotation and
 * do not jump when swapped. These helpers fill the whole ground first; the heads fill none and
 * leave the surroundings as they were. Microphones and heads have fixed pixel sizes and are only
 * centred by w and h, not scaled.
 */
#include "Artwork.h"
#include "Pictures.h"

namespace Pictures
{
    using namespace Art;

    namespace
    {
        // The order matters: the glow lies over the disc, and the ring and word come after it so
        // that they keep their full colour.
        void roundButton (G& g, int w, int h, const juce::String& word, juce::Colour colour, bool glowing)
        {
            g.fillAll (workGround());
            const juce::Rectangle<float> bounds ((float) w, (float) h);
            const auto circle = bounds.reduced (2.0f);
            g.setColour (backgroundGrey);
            g.fillEllipse (circle);
            // The glow's radius is that of the disc, so it fades to nothing just at the edge. The
            // radius comes from the width, which presumes a square picture.
            if (glowing)
                glow (g, circle.getCentre(), circle.getWidth() * 0.5f, colour, 0.6f);
            ring (g, circle, colour, 2.0f);
            text (g, word, bounds.translated (0.0f, 0.5f), juce::Justification::centred, colour, 13.0f);
        }

        /** A microphone standing upright about the picture's centre; its side
            mark is on the right of the head.
        */
        void microphone (G& g, juce::Point<float> centre, float quarterTurns)
        {
            // Keeps the rotation from reaching whatever the caller draws next.
            juce::Graphics::ScopedSaveState state (g);
            // Positive turns are clockwise, since y grows downwards. The rotation is about the
            // given centre, so the microphone stays in the middle of its disc.
            g.addTransform (juce::AffineTransform::rotation (
                quarterTurns * juce::MathConstants<float>::halfPi, centre.x, centre.y));
            // The head reaches to 0.5 below the centre and the body starts 0.5 above it; this
            // overlap of one pixel prevents a gap between them.
            const auto head = juce::Rectangle<float> (12.0f, 13.0f).withCentre (centre.translated (0.0f, -6.0f));
            const auto body = juce::Rectangle<float> (6.0f, 14.0f).withCentre (centre.translated (0.0f, 6.5f));
            g.setColour (textGrey);
            g.fillRoundedRectangle (body, 2.5f);
            g.fillRoundedRectangle (head, 5.0f);
            g.setColour (backgroundGrey);
            for (int i = 1; i <= 3; ++i)
            {
                // 3.25 is a quarter of the head's height of 13, so three lines divide it into four
                // equal bands.
                const float y = head.getY() + 3.25f * (float) i;
                g.drawLine (head.getX() + 1.5f, y, head.getRight() - 1.5f, y, 1.0f);
            }
            g.setColour (accentBlue);
            // The dot's left edge is 1.5 pixels clear of the head, so the mark stays separate at
            // this small size.
            g.fillEllipse (
                juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ head.getRight() + 3.5f, head.getCentreY() }));
        }

        void orientation (G& g, int w, int h, float quarterTurns)
        {
            g.fillAll (workGround());
            const juce::Rectangle<float> bounds ((float) w, (float) h);
            g.setColour (backgroundGrey);
            g.fillEllipse (bounds.reduced (2.0f));
            ring (g, bounds.reduced (2.0f), accentBlue, 2.0f);
            microphone (g, bounds.getCentre(), quarterTurns);
        }
    }

    void muteOff (G& g, int w, int h) { roundButton (g, w, h, "MUTE", textGrey, false); }
    void muteOn (G& g, int w, int h) { roundButton (g, w, h, "MUTE", alertRed, false); }
    void padOff (G& g, int w, int h) { roundButton (g, w, h, "PAD", textGrey, false); }
    void padOn (G& g, int w, int h) { roundButton (g, w, h, "PAD", accentGreen, false); }
    void padOnGlowing (G& g, int w, int h) { roundButton (g, w, h, "PAD", accentGreen, true); }

    void micUpright (G& g, int w, int h) { orientation (g, w, h, 0.0f); }
    void micUpsideDown (G& g, int w, int h) { orientation (g, w, h, 2.0f); }
    // One turn back brings the mark from the right to the top, and one turn forward brings it to
    // the bottom. The two turns of micUpsideDown put it on the left.
    void micLyingMarkUp (G& g, int w, int h) { orientation (g, w, h, -1.0f); }
    void micLyingMarkDown (G& g, int w, int h) { orientation (g, w, h, 1.0f); }

    //==============================================================================
    // Heads turned by the orientation preview about their centre.

    void headInProfile (G& g, int w, int h)
    {
        const juce::Point<float> c ((float) w * 0.5f, (float) h * 0.5f);
        g.setColour (textGrey);
        juce::Path nose;
        // The base lies inside the head ellipse, which is drawn later and covers it; only the tip
        // shows, 4 pixels beyond the head's right edge.
        nose.addTriangle (c.x + 10.0f, c.y - 4.0f, c.x + 16.0f, c.y + 2.5f, c.x + 10.0f, c.y + 4.0f);
        g.fillPath (nose);
        g.fillEllipse (juce::Rectangle<float> (24.0f, 26.0f).withCentre (c));
        // The neck starts 3 pixels above the bottom of the head, so the two shapes join.
        g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 8.0f).withCentre (c.translated (-1.0f, 14.0f)), 2.0f);
        // Ear and eye are in the ground's grey and must follow the head, or it would cover them.
        g.setColour (backgroundGrey);
        g.drawEllipse (juce::Rectangle<float> (4.5f, 7.0f).withCentre (c.translated (-3.5f, 0.5f)), 1.2f);
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (c.translated (6.5f, -4.0f)));
    }

    void headFromAbove (G& g, int w, int h)
    {
        const juce::Point<float> c ((float) w * 0.5f, (float) h * 0.5f);
        g.setColour (textGrey);
        juce::Path nose;
        // The head reaches 14 pixels up from the centre and the tip 18, so 4 pixels of nose stick
        // out at the top.
        nose.addTriangle (c.x - 4.0f, c.y - 11.0f, c.x + 4.0f, c.y - 11.0f, c.x, c.y - 18.0f);
        g.fillPath (nose);
        // The ears reach 15.5 pixels out and the head 12, so drawing the head last leaves 3.5
        // pixels of each ear visible.
        g.fillEllipse (juce::Rectangle<float> (6.0f, 10.0f).withCentre (c.translated (-12.5f, 0.0f)));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 10.0f).withCentre (c.translated (12.5f, 0.0f)));
        g.fillEllipse (juce::Rectangle<float> (24.0f, 28.0f).withCentre (c));
    }

    void headFromFront (G& g, int w, int h)
    {
        const juce::Point<float> c ((float) w * 0.5f, (float) h * 0.5f);
        g.setColour (textGrey);
        // Ears and head have the same sizes and places as in headFromAbove; changing them in one
        // view only would make the head seem to change size between views.
        g.fillEllipse (juce::Rectangle<float> (6.0f, 10.0f).withCentre (c.translated (-12.5f, 0.0f)));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 10.0f).withCentre (c.translated (12.5f, 0.0f)));
        g.fillEllipse (juce::Rectangle<float> (24.0f, 28.0f).withCentre (c));
        g.setColour (backgroundGrey);
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (c.translated (-5.0f, -3.0f)));
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (c.translated (5.0f, -3.0f)));
        g.drawLine (c.x - 4.0f, c.y + 7.0f, c.x + 4.0f, c.y + 7.0f, 1.5f);
    }
}
