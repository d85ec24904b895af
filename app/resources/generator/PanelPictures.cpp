#include "Artwork.h"
#include "Pictures.h"

namespace Pictures
{
    using namespace Art;
    using namespace Art::PanelGeometry;

    namespace
    {
        /** The frame of a panel whose frame fills the picture's width. */
        juce::Rectangle<float> fullFrame (int w)
        {
            return { 2.0f, frameTop, (float) w - 4.0f, frameBottom - frameTop };
        }

        /** Frames of the ambisonic, surround and pattern views start here; left of
            it lie the orientation legend and, under the panel, its button.
        */
        constexpr float orientationFrameLeft = 50.0f;

        /** The captions of the four orientation dots, which sit 16 pixels apart
            at x 38 from y 73 (the main view places them over this picture).
        */
        void orientationLegend (G& g)
        {
            constexpr float rightEdge = 35.0f, firstDotCentre = 76.5f, pitch = 16.0f, height = 12.0f;
            const char* words[] = { "up", "down", "end", "end" };
            for (int i = 0; i < 4; ++i)
            {
                const float y = firstDotCentre + pitch * (float) i;
                const bool withArrow = i >= 2;
                const float textRight = withArrow ? rightEdge - 8.0f : rightEdge;
                text (g,
                      words[i],
                      { 0.0f, y - height * 0.5f, textRight, height },
                      juce::Justification::centredRight,
                      textGrey,
                      height);
                if (withArrow)
                {
                    const bool up = i == 2;
                    const float x = rightEdge - 3.0f;
                    juce::Path arrow;
                    arrow.addArrow ({ x, up ? y + 4.5f : y - 4.5f, x, up ? y - 4.5f : y + 4.5f }, 1.2f, 5.0f, 4.0f);
                    g.setColour (textGrey);
                    g.fillPath (arrow);
                }
            }
        }

        /** The pad legend beside the pad dots, which lie 16 pixels apart. */
        void padLegend (G& g, float dotRight, float firstDotTop)
        {
            const char* words[] = { "0", "-10 db", "-20 db" };
            for (int i = 0; i < 3; ++i)
                text (g,
                      words[i],
                      { dotRight + 4.0f, firstDotTop + 16.0f * (float) i - 3.0f, 50.0f, 13.0f },
                      juce::Justification::centredLeft,
                      textGrey,
                      12.0f);
        }

        void gainColumn (G& g, float sliderCentreX, float pillX)
        {
            headWord (g, "gain", sliderCentreX);
            valuePill (g, pillX);
        }

        /** Meters with their heads, scale on the left and channel captions. */
        void meterGroup (G& g, const juce::StringArray& heads, int firstChannel, int count, float firstMeterX)
        {
            if (! heads.isEmpty())
                meterHeads (g, heads, firstMeterX);
            meterScale (g, firstMeterX - 2.0f);
            channelCaptions (g, firstChannel, count, firstMeterX);
        }

        /** The scale on the right of a meter group, for the surround view whose
            orientation button lies left of the meters.
        */
        void meterScaleOnRight (G& g, float leftX)
        {
            for (int db = -10; db >= -50; db -= 10)
            {
                const float y = levelY ((float) db);
                g.setColour (textGrey);
                g.fillEllipse (leftX + 0.5f, y - 1.0f, 2.0f, 2.0f);
                text (g,
                      juce::String (db),
                      { leftX + 5.0f, y - 6.0f, 20.0f, 12.0f },
                      juce::Justification::centredLeft,
                      textGrey,
                      11.0f);
            }
        }
    }

    //==============================================================================
    // Microphone panels: the main gain slider lies at x 42 (13 wide), its value
    // box at (13, 327); the mute button at (70, 85) or (16, 85) and the pad
    // button 87 pixels below it.

    void micPanelGain (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "mic");
        gainColumn (g, 48.5f, 13.0f);
    }

    void micPanelGainAndPad (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "mic");
        gainColumn (g, 48.5f, 13.0f);
        padLegend (g, 133.0f, 176.0f);
    }

    void micPanelPad (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "mic");
        padLegend (g, 78.0f, 176.0f);
    }

    //==============================================================================
    // Output panels: meters 9 wide, 15 apart, from y 85 to 305.

    void outputUnprocessedEight (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "unprocessed");
        meterGroup (g, { "1", "2", "3", "4", "5", "6", "7", "8" }, 1, 8, 60.0f);
    }

    void outputAmbisonics (G& g, int w, int)
    {
        const juce::Rectangle<float> frame (
            orientationFrameLeft, frameTop, (float) w - 2.0f - orientationFrameLeft, frameBottom - frameTop);
        g.setColour (workGround());
        g.fillRoundedRectangle (frame, 9.0f);
        titledFrame (g, frame, "processed");
        meterGroup (g, { "W", "Y", "Z", "X" }, 1, 4, 120.0f);
        orientationLegend (g);
    }

    void outputSurround (G& g, int, int)
    {
        titledFrame (g, { orientationFrameLeft, frameTop, 200.0f, frameBottom - frameTop }, "surround");
        meterScaleOnRight (g, 105.0f + meterPitch * 7.0f + meterWidth + 2.0f);
        channelCaptions (g, 1, 8, 105.0f);
        orientationLegend (g);

        // The layout selector lies over the pill; the layout diagram below it.
        titledFrame (g, { 262.0f, frameTop, 268.0f, frameBottom - frameTop }, "mode");
        pill (g, { 338.0f, 50.0f, 123.0f, 20.0f }, textGrey);
    }

    void outputPatternControl (G& g, int w, int)
    {
        titledFrame (
            g,
            { orientationFrameLeft, frameTop, (float) w - 4.0f - orientationFrameLeft, frameBottom - frameTop },
            "pattern control");
        headWord (g, "make up gain", 125.0f);
        valuePill (g, 88.0f);

        headWord (g, "pattern", 207.0f);
        pill (g, { 172.0f, 85.0f, pillWidth, pillHeight }, textGrey);
        text (g, "width", { 172.0f, 298.0f, pillWidth, headHeight }, juce::Justification::centred, textGrey, 13.0f);
        valuePill (g, 172.0f);

        meterGroup (g, { "L", "R" }, 1, 2, 285.0f);
        orientationLegend (g);
    }

    void outputFrontBack (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), {});
        meterGroup (g, { "F", "B" }, 1, 2, 39.0f);
    }

    void outputUnprocessedFrontBack (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "unprocessed");
        gainColumn (g, 48.0f, 13.0f);
        meterGroup (g, { "F", "B" }, 1, 2, 112.0f);
    }

    void outputClipProtection (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "clip protection");
        gainColumn (g, 49.0f, 14.0f);
        meterGroup (g, { "F", "B" }, 3, 2, 96.0f);
    }

    void outputProcessedPattern (G& g, int w, int)
    {
        g.fillAll (workGround());
        titledFrame (g, fullFrame (w), "processed");
        gainColumn (g, 49.0f, 14.0f);

        // The pattern drawer sits at (77, 149), 100 square; its half-circle
        // slider arcs over it about the same centre.
        const juce::Point<float> drawerCentre (127.0f, 199.0f);
        headWord (g, "pattern", drawerCentre.x);
        g.setColour (backgroundGrey);
        g.fillEllipse (juce::Rectangle<float> (106.0f, 106.0f).withCentre (drawerCentre));
        ring (g, juce::Rectangle<float> (106.0f, 106.0f).withCentre (drawerCentre), accentBlue, 1.5f);
        valuePill (g, 90.0f);

        meterGroup (g, { "out" }, 3, 1, 211.0f);
    }

    //==============================================================================
    void rotationPanel (G& g, int w, int h)
    {
        // Knobs 52 square at (1, 19 + 65 k); value boxes 46 by 20 at (58, 43 + 65 k).
        g.fillAll (workGround());
        g.setColour (backgroundGrey);
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) w, (float) h).reduced (0.5f), 8.0f);

        const char* words[] = { "tilt", "rotation", "roll" };
        for (int k = 0; k < 3; ++k)
        {
            const float offset = 65.0f * (float) k;
            g.setColour (black);
            g.fillEllipse (juce::Rectangle<float> (46.0f, 46.0f).withCentre ({ 27.0f, 45.0f + offset }));
            text (g, words[k], { 58.0f, 26.0f + offset, 46.0f, 15.0f }, juce::Justification::centred, textGrey, 13.0f);
            pill (g, { 58.0f, 43.0f + offset, 46.0f, 20.0f }, textGrey);
        }
    }
}
