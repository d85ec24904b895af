/*
 * Paints the controls that choose and label output modes: mode pills, the lock, the format combo
 * box, and the captions over the meters. The public functions only fix words, colours and state,
 * while the helpers do the painting. Apart from the combo arrow and the separator, which fill
 * their whole picture with one colour, the pictures start with the work ground, so the corners
 * outside a pill blend into the window. The on and off versions of a control share their geometry
 * and can be swapped without anything moving.
 */
#include "Artwork.h"
#include "Pictures.h"

namespace Pictures
{
    using namespace Art;

    namespace
    {
        constexpr float pillTextHeight = 13.0f;
        constexpr float twoModePillWidth = 93.0f;
        constexpr float twoModeSecondX = 100.0f; // where the right hot spot starts

        // The on state changes the ground and the text colour together: dark text on blue, light
        // text on dark grey. Both button kinds use this, so their states look alike.
        void modePill (G& g, juce::Rectangle<float> area, const juce::String& word, bool on)
        {
            if (on)
                pillWithText (g, area, accentBlue, word, backgroundGrey, pillTextHeight);
            else
                pillWithText (g, area, darkGrey, word, textGrey, pillTextHeight);
        }

        void modeButton (G& g, int w, int h, const juce::String& word, bool on)
        {
            g.fillAll (workGround());
            modePill (g, { (float) w, (float) h }, word, on);
        }

        // Both choices are in one picture, and the right pill takes the opposite state of the
        // left, so exactly one is lit. The right pill covers x 100 to 193, leaving a 7-pixel gap;
        // the width is fixed by the constants and not taken from the picture.
        void twoModes (G& g, int h, bool rightSelected)
        {
            g.fillAll (workGround());
            modePill (g, { 0.0f, 0.0f, twoModePillWidth, (float) h }, "unprocessed", ! rightSelected);
            modePill (g, { twoModeSecondX, 0.0f, twoModePillWidth, (float) h }, "pattern control", rightSelected);
        }

        // The lock is only outlined, so its state shows in the colour of line and word and not in
        // a filled pill.
        void lockPill (G& g, int w, int h, juce::Colour colour)
        {
            g.fillAll (workGround());
            const juce::Rectangle<float> area ((float) w, (float) h);
            pillOutline (g, area, colour, 1.3f);
            text (g, "lock", area.translated (0.0f, 0.5f), juce::Justification::centred, colour, pillTextHeight);
        }

        /** Letters over the meters of the ambisonic view, which lie 15 pixels
            apart starting 5 pixels into the picture.
        */
        void channelOrder (G& g, int w, int h, const juce::StringArray& letters)
        {
            g.fillAll (workGround());
            for (int i = 0; i < letters.size(); ++i)
            {
                // With meters 15 pixels apart the letters are centred at 9.5, 24.5, 39.5 and 54.5.
                // Boxes 14 wide leave one pixel between neighbours.
                const float centreX = 9.5f + PanelGeometry::meterPitch * (float) i;
                text (g,
                      letters[i],
                      { centreX - 7.0f, 0.0f, 14.0f, (float) h },
                      juce::Justification::centred,
                      textGrey,
                      13.0f);
            }
            juce::ignoreUnused (w);
        }

        /** Channel names over the eight surround meters, one column each,
            reading upwards from the bottom edge.
        */
        void layoutLabels (G& g, int h, const juce::StringArray& names)
        {
            g.fillAll (workGround());
            // The index in the list is the column, so the names must be in meter order. A shorter
            // list leaves the last columns blank: the six names for 5.1 fill six of the eight.
            for (int i = 0; i < names.size(); ++i)
                textUpwards (g,
                             names[i],
                             9.5f + PanelGeometry::meterPitch * (float) i,
                             (float) h - 2.0f,
                             (float) h - 2.0f,
                             juce::Justification::centredLeft,
                             textGrey,
                             13.0f);
        }
    }

    void lockOff (G& g, int w, int h) { lockPill (g, w, h, textGrey); }
    void lockOn (G& g, int w, int h) { lockPill (g, w, h, accentBlue); }

    void modeSeparator (G& g, int, int) { g.fillAll (darkGrey); }

    void modeUnprocessedOff (G& g, int w, int h) { modeButton (g, w, h, "unprocessed", false); }
    void modeUnprocessedOn (G& g, int w, int h) { modeButton (g, w, h, "unprocessed", true); }
    void modeAmbisonicsOff (G& g, int w, int h) { modeButton (g, w, h, "ambisonics", false); }
    void modeAmbisonicsOn (G& g, int w, int h) { modeButton (g, w, h, "ambisonics", true); }
    void modeSurroundOff (G& g, int w, int h) { modeButton (g, w, h, "surround", false); }
    void modeSurroundOn (G& g, int w, int h) { modeButton (g, w, h, "surround", true); }
    void modePatternOff (G& g, int w, int h) { modeButton (g, w, h, "pattern", false); }
    void modePatternOn (G& g, int w, int h) { modeButton (g, w, h, "pattern", true); }

    void twoModeUnprocessed (G& g, int, int h) { twoModes (g, h, false); }
    void twoModePatternControl (G& g, int, int h) { twoModes (g, h, true); }

    void comboArrow (G& g, int w, int h)
    {
        // Lies on the light pill of the combo box it belongs to.
        g.fillAll (textGrey);
        // The flat side is at cy - 2 and the point at cy + 2.5; y grows downwards, so the triangle
        // points down.
        juce::Path triangle;
        const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;
        triangle.addTriangle (cx - 3.5f, cy - 2.0f, cx + 3.5f, cy - 2.0f, cx, cy + 2.5f);
        g.setColour (backgroundGrey);
        g.fillPath (triangle);
    }

    void formatComboBackground (G& g, int w, int h)
    {
        g.fillAll (workGround());
        // Uses the same grey as the ground of comboArrow, so the arrow's square picture shows no
        // seam when it lies on this pill.
        pill (g, { (float) w, (float) h }, textGrey);
    }

    // The two conventions carry the same four components in different orders: AmbiX sorts them W,
    // Y, Z, X and FuMa W, X, Y, Z. Swapping the lists would mislabel three of the four meters.
    void ambixChannelOrder (G& g, int w, int h) { channelOrder (g, w, h, { "W", "Y", "Z", "X" }); }
    void fumaChannelOrder (G& g, int w, int h) { channelOrder (g, w, h, { "W", "X", "Y", "Z" }); }

    void layoutLabels51 (G& g, int, int h) { layoutLabels (g, h, { "L", "R", "C", "LFE", "Ls", "Rs" }); }
    void layoutLabels71 (G& g, int, int h) { layoutLabels (g, h, { "L", "R", "C", "LFE", "Lm", "Rm", "Ls", "Rs" }); }
    void layoutLabels512 (G& g, int, int h) { layoutLabels (g, h, { "L", "R", "C", "LFE", "Ls", "Rs", "Ltm", "Rtm" }); }
    // This layout has neither centre nor LFE, so Ls and Rs move up to the third and fourth
    // columns.
    void layoutLabels404 (G& g, int, int h) { layoutLabels (g, h, { "L", "R", "Ls", "Rs", "Lt", "Rt", "Lts", "Rts" }); }
}
