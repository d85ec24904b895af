/*
 * Paints the preamp page's background and the small state pictures of its channel buttons.
 * preampBackground lays down grounds and dividers first, then calls channelColumn for the eight
 * columns, so that scales, knob discs and trim marks land on top. The button pictures are one-line
 * functions that hand a colour, letters or a frequency to a shared icon painter. Those painters
 * fill no ground, so the area around a symbol is left as the image came. Nothing is remembered
 * between calls; a picture follows from its arguments and the constants below.
 */
#include "Artwork.h"
#include "Pictures.h"

#include <utility>

namespace Pictures
{
    using namespace Art;

    namespace
    {
        // The channel strip lies 5 pixels to the right of this picture; its
        // columns are 88 pixels wide.
        constexpr float stripOffset = 5.0f;
        constexpr float columnWidth = 88.0f;
        constexpr int channelCount = 8;

        // Channel-strip places, in strip pixels relative to a column.
        constexpr float meterColumnHeight = 172.0f; // MicPreMeter: 32 by 172 at x 28
        // The meter starts 28 pixels into the column and the bar another 8 further, so the bar's
        // left edge is at 36. The scale labels are placed back from this edge.
        constexpr float meterBarLeft = 28.0f + 8.0f;
        constexpr float meterTrackTop = 34.0f;
        constexpr float meterFloorDb = -60.0f;
        constexpr float knobCentreY = 281.0f + 44.0f;
        constexpr float trimPillX = 33.0f, trimPillY = 366.0f, trimPillW = 50.0f, trimPillH = 14.0f;
        constexpr float trimSliderX = 9.0f, trimSliderY = 384.0f, trimSliderW = 70.0f, trimSliderH = 15.0f;
        constexpr float trimThumbInset = 7.0f; // the slider keeps its thumb radius clear at both ends

        // Maps decibels linearly onto the track: 0 dB gives 34, the track's top, and -60 dB gives
        // 172, its foot. For -10 dB the result is 34 + 138 / 6 = 57. Values outside that range are
        // not clamped and would land off the track.
        float meterLevelY (float db)
        {
            return meterTrackTop + (meterColumnHeight - meterTrackTop) * (db / meterFloorDb);
        }

        void channelColumn (G& g, int channel)
        {
            const float x = stripOffset + columnWidth * (float) channel;

            // Labels run from -10 to -50, leaving both ends of the scale bare. The hyphen appended
            // to the number serves as its tick: the box ends at x + 34, two pixels short of the
            // bar, and the text is right-aligned against that end. Taking 6 off y centres the
            // 12-pixel box on the level.
            for (int db = -10; db >= -50; db -= 10)
                text (g,
                      juce::String (db) + "-",
                      { x + meterBarLeft - 28.0f, meterLevelY ((float) db) - 6.0f, 26.0f, 12.0f },
                      juce::Justification::centredRight,
                      textGrey,
                      11.0f);

            text (g,
                  juce::String (channel + 1),
                  { x, meterColumnHeight + 3.0f, columnWidth, 13.0f },
                  juce::Justification::centred,
                  textGrey,
                  13.0f);

            g.setColour (black);
            // Only a plain disc is painted, centred in the column at x + 44.
            g.fillEllipse (juce::Rectangle<float> (58.0f, 58.0f).withCentre ({ x + columnWidth * 0.5f, knobCentreY }));

            // The label box ends at x + 4 + 25 = x + 29, which leaves four pixels before the pill
            // at x + 33.
            text (g,
                  "trim",
                  { x + 4.0f, trimPillY, trimPillX - 8.0f, trimPillH },
                  juce::Justification::centredRight,
                  textGrey,
                  12.0f);
            pill (g, { x + trimPillX, trimPillY, trimPillW, trimPillH }, textGrey);

            const float tickTop = trimSliderY + trimSliderH + 1.0f;
            // The marks must match the thumb's travel, not the slider's full width. With 7 pixels
            // kept clear at both ends they fall at x + 16 and x + 72, and the middle mark at x +
            // 44 is the column's centre.
            const float left = x + trimSliderX + trimThumbInset;
            const float right = x + trimSliderX + trimSliderW - trimThumbInset;
            const std::pair<float, const char*> marks[] = { { left, "-3" },
                                                            { (left + right) * 0.5f, "0" },
                                                            { right, "+3" } };
            for (auto& [tickX, label] : marks)
            {
                g.setColour (textGrey);
                // Half a pixel is taken off so that the one-pixel tick is centred on the mark's
                // position.
                g.fillRect (tickX - 0.5f, tickTop, 1.0f, 3.0f);
                text (g,
                      label,
                      { tickX - 10.0f, tickTop + 2.5f, 20.0f, 11.0f },
                      juce::Justification::centred,
                      textGrey,
                      11.0f);
            }
        }

        //==============================================================================
        // Channel buttons: a symbol in a ring, 20 pixels square, on transparent.

        juce::Rectangle<float> iconCircle (int w)
        {
            // Takes one pixel off every side, so a 20-pixel icon gets an 18-pixel circle and its
            // ring has room to be stroked without being cut at the edge.
            return juce::Rectangle<float> ((float) w, (float) w).reduced (1.0f);
        }

        void letterIcon (G& g, int w, const juce::String& letters, juce::Colour colour)
        {
            const auto circle = iconCircle (w);
            ring (g, circle, colour, 1.5f);
            text (g, letters, circle.translated (0.0f, 0.5f), juce::Justification::centred, colour, 12.0f);
        }

        void linkIcon (G& g, int w, juce::Colour colour)
        {
            const auto circle = iconCircle (w);
            ring (g, circle, colour, 1.5f);
            const auto centre = circle.getCentre();
            juce::Path links;
            // The two links are 8.5 tall with centres 5.2 apart, so they overlap by 3.3 pixels and
            // read as a chain. The corner radius 2.3 is half their width, which makes the ends
            // fully round.
            for (float offset : { -2.6f, 2.6f })
                links.addRoundedRectangle (
                    juce::Rectangle<float> (4.6f, 8.5f).withCentre (centre.translated (0.0f, offset)), 2.3f);
            // The links are built upright and then turned together by 45 degrees about the icon's
            // centre, so their spacing needs no diagonal arithmetic.
            links.applyTransform (
                juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, centre.x, centre.y));
            g.setColour (colour);
            g.strokePath (links, juce::PathStrokeType (1.3f));
        }

        void polarityIcon (G& g, int w, juce::Colour colour)
        {
            const auto circle = iconCircle (w);
            ring (g, circle, colour, 1.5f);
            const auto centre = circle.getCentre();
            g.setColour (colour);
            g.drawEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (centre), 1.3f);
            // The slash reaches 4.5 pixels each way on both axes, about 6.4 along the diagonal, so
            // it sticks out of the inner circle of radius 4.
            g.drawLine (centre.x - 4.5f, centre.y + 4.5f, centre.x + 4.5f, centre.y - 4.5f, 1.3f);
        }

        /** A high-pass response: rising from the left, flat to the right. */
        juce::Path highPassCurve (juce::Point<float> centre)
        {
            // Offsets are relative to the centre and y grows downwards, so +4.5 is the low left
            // end and -3 the flat level. The line continues from the curve's end at 0.5 to 6.5 at
            // that same height.
            juce::Path curve;
            curve.startNewSubPath (centre.translated (-6.0f, 4.5f));
            curve.cubicTo (
                centre.translated (-4.0f, -1.0f), centre.translated (-2.5f, -3.0f), centre.translated (0.5f, -3.0f));
            curve.lineTo (centre.translated (6.5f, -3.0f));
            return curve;
        }

        // Draws the symbol in the top w by w square and the frequency below it, so the picture has
        // to be taller than wide: at w = 24 the label box covers y 26 to 40. An empty frequency
        // means the filter is off, which selects grey and leaves out the label.
        void highPass (G& g, int w, const juce::String& frequency, bool filled)
        {
            const auto circle = juce::Rectangle<float> ((float) w, (float) w).reduced (1.5f);
            const auto colour = frequency.isEmpty() ? textGrey : accentGreen;
            if (filled)
            {
                g.setColour (colour);
                g.fillEllipse (circle);
            }
            else
            {
                ring (g, circle, colour, 1.5f);
            }
            // On a filled disc the curve must take the background colour, since the disc already
            // has the state colour and would swallow it.
            g.setColour (filled ? backgroundGrey : colour);
            g.strokePath (highPassCurve (circle.getCentre()),
                          juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            if (frequency.isNotEmpty())
                text (g,
                      frequency,
                      { 0.0f, (float) w + 2.0f, (float) w, 14.0f },
                      juce::Justification::centred,
                      colour,
                      13.0f);
        }
    }

    void preampBackground (G& g, int w, int h)
    {
        g.fillAll (workGround());
        g.setColour (black);
        // The black meter area covers the full width, including the margins beside the columns,
        // and ends where the two-pixel line begins.
        g.fillRect (0.0f, 0.0f, (float) w, meterColumnHeight);
        g.setColour (darkGrey);
        g.fillRect (0.0f, meterColumnHeight, (float) w, 2.0f);
        // Starts at 1 because dividers stand only between columns; the first is at x = 5 + 88 =
        // 93. They begin under the two-pixel line at y 174 and stop 6 pixels above the bottom
        // edge.
        for (int i = 1; i < channelCount; ++i)
            g.fillRect (stripOffset + columnWidth * (float) i,
                        meterColumnHeight + 2.0f,
                        1.0f,
                        (float) h - meterColumnHeight - 8.0f);

        for (int i = 0; i < channelCount; ++i)
            channelColumn (g, i);
    }

    void linkOff (G& g, int w, int) { linkIcon (g, w, textGrey); }
    void linkOn (G& g, int w, int) { linkIcon (g, w, accentTeal); }
    void phantomOff (G& g, int w, int) { letterIcon (g, w, "48", textGrey); }
    void phantomOn (G& g, int w, int) { letterIcon (g, w, "48", accentGreen); }
    void channelMuteOff (G& g, int w, int) { letterIcon (g, w, "M", textGrey); }
    void channelMuteOn (G& g, int w, int) { letterIcon (g, w, "M", alertRed); }
    void polarityOff (G& g, int w, int) { polarityIcon (g, w, textGrey); }
    void polarityOn (G& g, int w, int) { polarityIcon (g, w, accentGreen); }
    void limiterOff (G& g, int w, int) { letterIcon (g, w, "L", textGrey); }
    void limiterOn (G& g, int w, int) { letterIcon (g, w, "L", accentGreen); }

    // The off picture passes an empty frequency, so it is told apart by both its colour and its
    // missing label.
    void highPassOff (G& g, int w, int) { highPass (g, w, {}, false); }
    void highPass80 (G& g, int w, int) { highPass (g, w, "80", false); }
    void highPass120 (G& g, int w, int) { highPass (g, w, "120", false); }
    // The highest setting is the only filled one; 80 and 120 differ from each other by their label
    // alone.
    void highPass160 (G& g, int w, int) { highPass (g, w, "160", true); }
}
