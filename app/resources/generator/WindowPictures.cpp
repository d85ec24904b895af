/*
 * Paints the main window's background and the buttons and status arrows that belong to its frame.
 * windowBackground builds its picture from back to front, with later fills deliberately covering
 * parts of earlier ones, so the order of its steps matters. The buttons come from helpers that
 * take the state as a flag or a colour; the window and header buttons and the settings button fill
 * their own ground, while the network arrows leave theirs untouched. Region constants are whole
 * window pixels and are shared by the fills that must meet without a gap.
 */
#include "Artwork.h"
#include "Pictures.h"

namespace Pictures
{
    using namespace Art;

    namespace
    {
        // Window regions, in window pixels.
        constexpr int titleStripHeight = 45;
        // The column ends here and the black bar begins at this x, so the bar covers 162 to 174
        // and the content starts at 175.
        constexpr int deviceColumnWidth = 162;
        constexpr int columnBarWidth = 13;
        // This is the first row below the band: 45 for the title strip plus the 60-pixel height of
        // the header buttons.
        constexpr int headerBandBottom = 105;

        // Centres emblem and both words as one group: it measures the parts, adds the gaps, and
        // starts half the total left of centreX. From there x moves right past each part as it is
        // drawn.
        void wordMark (G& g, float centreX, float centreY)
        {
            const juce::String maker ("TARROW"), line ("AUDIO");
            const auto markFont = font (17.0f).withExtraKerningFactor (0.22f);
            // Measured with the same kerned font that draws the words; a font without the extra
            // kerning would give too small a width and shift the group off centre.
            const float makerWidth = markFont.getStringWidthFloat (maker);
            const float lineWidth = markFont.getStringWidthFloat (line);
            constexpr float emblemSize = 18.0f, gap = 8.0f, wordGap = 7.0f;
            const float total = emblemSize + gap + makerWidth + wordGap + lineWidth;
            float x = centreX - total * 0.5f;

            // Emblem: a capsule in its ring.
            const auto emblem =
                juce::Rectangle<float> (emblemSize, emblemSize).withPosition (x, centreY - emblemSize * 0.5f);
            ring (g, emblem, accentBlue, 1.6f);
            g.setColour (textGrey);
            g.fillRoundedRectangle (juce::Rectangle<float> (5.0f, 9.0f).withCentre (emblem.getCentre()), 2.5f);
            x += emblemSize + gap;

            g.setFont (markFont);
            g.setColour (textGrey);
            // The box is 4 pixels wider than the measured text, so rounding cannot clip the last
            // letter. The advance of x below uses the bare width, so this slack does not widen the
            // gap.
            g.drawText (maker,
                        juce::Rectangle<float> (x, centreY - 10.0f, makerWidth + 4.0f, 20.0f),
                        juce::Justification::centredLeft,
                        false);
            x += makerWidth + wordGap;
            g.setColour (accentBlue);
            g.drawText (line,
                        juce::Rectangle<float> (x, centreY - 10.0f, lineWidth + 4.0f, 20.0f),
                        juce::Justification::centredLeft,
                        false);
        }

        // The ground colour is the only difference between the normal and the hover picture; the
        // symbol keeps its place and colour.
        void windowButton (G& g, int w, int h, juce::Colour ground, bool cross)
        {
            g.fillAll (ground);
            const auto centre = juce::Rectangle<float> ((float) w, (float) h).getCentre();
            g.setColour (textGrey);
            if (cross)
            {
                constexpr float half = 5.5f;
                g.drawLine (centre.x - half, centre.y - half, centre.x + half, centre.y + half, 1.6f);
                g.drawLine (centre.x - half, centre.y + half, centre.x + half, centre.y - half, 1.6f);
            }
            else
            {
                // The minimise bar sits 3 pixels under the centre, lower than the middle of the
                // cross.
                g.fillRect (juce::Rectangle<float> (12.0f, 1.6f).withCentre (centre.translated (0.0f, 3.0f)));
            }
        }

        void headerSquare (G& g, int w, int h, const juce::String& word, bool on)
        {
            g.fillAll (shadeGround());
            const auto square = juce::Rectangle<float> ((float) w, (float) h).reduced (6.0f);
            g.setColour (backgroundGrey);
            g.fillRoundedRectangle (square, 6.0f);
            if (on)
            {
                // The glow is as wide as the square and would spill past its rounded corners, so
                // it is clipped to the same shape. The saved state restores the clip at the end of
                // this block, before the outline and the word are drawn.
                juce::Graphics::ScopedSaveState state (g);
                juce::Path clip;
                clip.addRoundedRectangle (square, 6.0f);
                g.reduceClipRegion (clip);
                glow (g, square.getCentre(), square.getWidth() * 0.5f, accentGreen, 0.55f);
            }
            g.setColour (on ? accentGreen.withAlpha (0.7f) : darkGrey);
            // A stroke is centred on its outline, so moving in by half a pixel keeps the one-pixel
            // line inside the square.
            g.drawRoundedRectangle (square.reduced (0.5f), 6.0f, 1.0f);
            text (g,
                  word,
                  square.translated (0.0f, 1.0f),
                  juce::Justification::centred,
                  on ? accentGreen : textGrey,
                  18.0f);
        }

        // Builds a gear outline tooth by tooth as a single closed path and adds the hole as a
        // second shape. teeth must be above zero because the pitch is a full turn divided by it;
        // hole should be smaller than root or the bore would cut through the rim.
        juce::Path gearRing (juce::Point<float> centre, float outer, float root, float hole, int teeth)
        {
            juce::Path gear;
            const float step = juce::MathConstants<float>::twoPi / (float) teeth;
            for (int i = 0; i < teeth; ++i)
            {
                const float a = step * (float) i;
                // Each tooth: flat top over a fifth of the pitch either side, sloping flanks.
                const float angles[] = {
                    a - step * 0.5f, a - step * 0.28f, a - step * 0.16f, a + step * 0.16f, a + step * 0.28f
                };
                const float radii[] = { root, root, outer, outer, root };
                for (int k = 0; k < 5; ++k)
                {
                    const auto p = centre.getPointOnCircumference (radii[k], angles[k]);
                    // Only the very first point opens the path; the rest are joined to it, so the
                    // teeth form one continuous outline.
                    if (i == 0 && k == 0)
                        gear.startNewSubPath (p);
                    else
                        gear.lineTo (p);
                }
            }
            gear.closeSubPath();
            gear.addEllipse (juce::Rectangle<float> (hole * 2.0f, hole * 2.0f).withCentre (centre));
            // With even-odd filling the ellipse inside the outline counts as outside, which cuts
            // the hole whatever the direction the two shapes were drawn in.
            gear.setUsingNonZeroWinding (false);
            return gear;
        }

        void settingsButton (G& g, int w, bool on)
        {
            g.fillAll (shadeGround());
            // The gear's height is fixed, not centred: with radius 14 it covers y 5 to 33 and
            // leaves room for the label at 36. Only the gear changes colour with the state.
            const juce::Point<float> centre ((float) w * 0.5f, 19.0f);
            g.setColour (on ? accentGreen : textGrey);
            g.fillPath (gearRing (centre, 14.0f, 10.5f, 5.5f, 9));
            text (g, "Settings", { 0.0f, 36.0f, (float) w, 14.0f }, juce::Justification::centred, textGrey, 13.0f);
        }

        void networkArrows (G& g, int w, juce::Colour colour)
        {
            g.setColour (colour);
            const float left = 3.0f, right = (float) w - 3.0f;
            juce::Path arrows;
            // The second arrow runs from right to left, so the heads point opposite ways. Heads 7
            // wide on lines at y 6 and 14 leave one pixel between them.
            arrows.addArrow ({ left, 6.0f, right, 6.0f }, 2.0f, 7.0f, 6.0f);
            arrows.addArrow ({ right, 14.0f, left, 14.0f }, 2.0f, 7.0f, 6.0f);
            g.fillPath (arrows);
        }
    }

    void windowBackground (G& g, int w, int h)
    {
        g.fillAll (workGround());

        g.setColour (black);
        g.fillRect (0, 0, w, titleStripHeight);
        text (g,
              "Brolix Control",
              { 14.0f, 0.0f, 160.0f, (float) titleStripHeight },
              juce::Justification::centredLeft,
              textGrey,
              21.0f);
        wordMark (g, (float) w * 0.5f, (float) titleStripHeight * 0.5f + 1.0f);

        g.setColour (shadeGround());
        g.fillRect (0, titleStripHeight, deviceColumnWidth, h - titleStripHeight);
        // The band starts where the column ends, so together these two fills form an L around the
        // work area.
        g.fillRect (deviceColumnWidth, titleStripHeight, w - deviceColumnWidth, headerBandBottom - titleStripHeight);
        g.setColour (black);
        // Has to come after the shaded fills, because it covers the band's first 13 pixels and
        // runs on to the bottom of the window.
        g.fillRect (deviceColumnWidth, titleStripHeight, columnBarWidth, h - titleStripHeight);
        // The band's edge lies just below it: the identify and info buttons
        // cover the band's whole height and would hide a line inside it.
        g.setColour (darkGrey);
        g.fillRect (deviceColumnWidth + columnBarWidth, headerBandBottom, w - deviceColumnWidth - columnBarWidth, 1);

        g.setColour (accentBlue);
        g.setFont (font (16.0f).withExtraKerningFactor (0.15f));
        g.drawText (
            "OUTPUT", juce::Rectangle<float> (205.0f, 155.0f, 120.0f, 18.0f), juce::Justification::centredLeft, false);
    }

    void closeNormal (G& g, int w, int h) { windowButton (g, w, h, black, true); }
    void closeOver (G& g, int w, int h) { windowButton (g, w, h, mediumGrey, true); }
    void minimiseNormal (G& g, int w, int h) { windowButton (g, w, h, black, false); }
    void minimiseOver (G& g, int w, int h) { windowButton (g, w, h, mediumGrey, false); }

    void identifyOff (G& g, int w, int h) { headerSquare (g, w, h, "ID", false); }
    void identifyOn (G& g, int w, int h) { headerSquare (g, w, h, "ID", true); }
    void infoOff (G& g, int w, int h) { headerSquare (g, w, h, "INFO", false); }
    void infoOn (G& g, int w, int h) { headerSquare (g, w, h, "INFO", true); }

    void settingsOff (G& g, int w, int) { settingsButton (g, w, false); }
    void settingsOn (G& g, int w, int) { settingsButton (g, w, true); }

    void networkUsable (G& g, int w, int) { networkArrows (g, w, accentGreen); }
    void networkUnusable (G& g, int w, int) { networkArrows (g, w, alertRed); }
}
