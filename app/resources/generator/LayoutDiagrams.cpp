/*
 * Draws round pictures of loudspeaker layouts seen from above, with the listener's head in the
 * middle and the front at the top. Each public function hands one table of speakers to a shared
 * painter, so the layouts differ only in their data. The painter turns a speaker's angle and ring
 * into a point, then works from back to front: ground, rings, beams, head, speaker discs. Nothing
 * is kept between calls.
 */
#include "Artwork.h"
#include "Pictures.h"

#include <vector>

namespace Pictures
{
    using namespace Art;

    namespace
    {
        constexpr float listenerRingRadius = 92.0f; // speakers at ear height
        constexpr float heightRingRadius = 50.0f;   // raised speakers, seen from above, lie closer in
        // Sets both the size of a disc and how far from the disc's centre its beam starts, so the
        // two change together.
        constexpr float speakerRadius = 11.5f;

        // The tables below fill this by position, so field order matters: swapping the two
        // neighbouring bools would still compile.
        struct Speaker
        {
            const char* name;
            float azimuthDegrees; // 0 in front (up), clockwise
            // Picks the inner ring and the smaller lettering. The LFE entries set it too, which
            // places them on the inner ring.
            bool raised;
            bool beam; // the low-frequency channel has no direction
        };

        // JUCE measures this angle clockwise from the top, as the tables do, so only the change to
        // radians is needed. With the centre at (120, 120), L at -30 degrees on the ring of 92
        // lands near (74, 40).
        juce::Point<float> speakerCentre (juce::Point<float> centre, const Speaker& s)
        {
            return centre.getPointOnCircumference (s.raised ? heightRingRadius : listenerRingRadius,
                                                   juce::degreesToRadians (s.azimuthDegrees));
        }

        // Paints a wedge that narrows and fades towards the listener. The two points must differ
        // because their distance is a divisor; speakers lie 50 or 92 pixels out, so it is not zero
        // here.
        void beam (G& g, juce::Point<float> from, juce::Point<float> to)
        {
            const auto direction = (to - from) / from.getDistanceFrom (to);
            const juce::Point<float> across (-direction.y, direction.x);
            const auto start = from + direction * (speakerRadius * 0.6f);
            // Stops 20 pixels short of the centre, level with the nose tip of a head at scale 1:
            // half the skull's 30 plus 5.
            const auto end = to - direction * 20.0f;
            juce::Path wedge;
            wedge.addTriangle (start + across * 10.0f, start - across * 10.0f, end);
            g.setGradientFill (
                juce::ColourGradient (accentBlue.withAlpha (0.45f), start, accentBlue.withAlpha (0.04f), end, false));
            g.fillPath (wedge);
        }

        void headFromAboveAt (G& g, juce::Point<float> centre, float scale)
        {
            g.setColour (textGrey);
            const auto skull = juce::Rectangle<float> (26.0f * scale, 30.0f * scale).withCentre (centre);
            // The ears are centred on the skull's side edges, so at scale 1 they stick out by 3.5
            // pixels.
            g.fillEllipse (juce::Rectangle<float> (7.0f * scale, 11.0f * scale)
                               .withCentre (centre.translated (-13.0f * scale, 1.0f * scale)));
            g.fillEllipse (juce::Rectangle<float> (7.0f * scale, 11.0f * scale)
                               .withCentre (centre.translated (13.0f * scale, 1.0f * scale)));
            juce::Path nose;
            nose.addTriangle (centre.x - 4.0f * scale,
                              skull.getY() + 3.0f * scale,
                              centre.x + 4.0f * scale,
                              skull.getY() + 3.0f * scale,
                              centre.x,
                              skull.getY() - 5.0f * scale);
            g.fillPath (nose);
            g.fillEllipse (skull);
        }

        // The radii are fixed and do not follow w and h. The outermost speaker outline reaches
        // about 105 pixels from the centre, which fits the 240 square pictures of the table.
        void layoutDiagram (G& g, int w, int h, const std::vector<Speaker>& speakers)
        {
            const juce::Rectangle<float> bounds ((float) w, (float) h);
            const auto centre = bounds.getCentre();

            g.setColour (backgroundGrey);
            g.fillEllipse (bounds.reduced (0.5f));
            g.setColour (darkGrey);
            g.drawEllipse (bounds.reduced (1.0f), 1.0f);

            g.setColour (accentBlue.withAlpha (0.5f));
            for (auto radius : { heightRingRadius, listenerRingRadius })
                g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre), 1.0f);

            // All beams come before any disc, since they can cross other speakers: the beam of L
            // at -30 degrees runs under the LFE disc at -22 degrees.
            for (auto& s : speakers)
                if (s.beam)
                    beam (g, speakerCentre (centre, s), centre);

            headFromAboveAt (g, centre, 1.0f);

            for (auto& s : speakers)
            {
                const auto circle = juce::Rectangle<float> (speakerRadius * 2.0f, speakerRadius * 2.0f)
                                        .withCentre (speakerCentre (centre, s));
                g.setColour (accentBlue);
                g.fillEllipse (circle);
                // An outline in the ground colour cuts a narrow gap between the disc and the ring
                // or beam beneath it.
                g.setColour (backgroundGrey);
                g.drawEllipse (circle.expanded (1.0f), 1.5f);
                text (g,
                      s.name,
                      circle.translated (0.0f, 0.5f),
                      juce::Justification::centred,
                      backgroundGrey,
                      s.raised ? 10.5f : 11.5f);
            }
        }
    }

    void layoutDiagram51 (G& g, int w, int h)
    {
        layoutDiagram (g,
                       w,
                       h,
                       { { "L", -30, false, true },
                         { "R", 30, false, true },
                         { "C", 0, false, true },
                         { "LFE", -22, true, false },
                         { "Ls", -110, false, true },
                         { "Rs", 110, false, true } });
    }

    void layoutDiagram71 (G& g, int w, int h)
    {
        layoutDiagram (g,
                       w,
                       h,
                       { { "L", -30, false, true },
                         { "R", 30, false, true },
                         { "C", 0, false, true },
                         { "LFE", -22, true, false },
                         { "Lm", -90, false, true },
                         { "Rm", 90, false, true },
                         { "Ls", -145, false, true },
                         { "Rs", 145, false, true } });
    }

    // The 5.1 positions plus a raised pair at the sides.
    void layoutDiagram512 (G& g, int w, int h)
    {
        layoutDiagram (g,
                       w,
                       h,
                       { { "L", -30, false, true },
                         { "R", 30, false, true },
                         { "C", 0, false, true },
                         { "LFE", -22, true, false },
                         { "Ls", -110, false, true },
                         { "Rs", 110, false, true },
                         { "Ltm", -90, true, true },
                         { "Rtm", 90, true, true } });
    }

    // Four speakers on each ring, without C or LFE.
    void layoutDiagram404 (G& g, int w, int h)
    {
        layoutDiagram (g,
                       w,
                       h,
                       { { "L", -30, false, true },
                         { "R", 30, false, true },
                         { "Ls", -140, false, true },
                         { "Rs", 140, false, true },
                         { "Lt", -55, true, true },
                         { "Rt", 55, true, true },
                         { "Lts", -125, true, true },
                         { "Rts", 125, true, true } });
    }
}
