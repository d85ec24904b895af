/*
 * Draws text, pills, frames, rings, glows and the fixed parts of the meter panels into a Graphics
 * that the caller supplies. The composite shapes are built from text and pill, and the panel
 * helpers take x from the caller but y from PanelGeometry, which keeps separate panels level with
 * each other. Helpers that change the transform or the clip restore it, while most leave their
 * colour or fill set, so a caller must choose its own before drawing further.
 */
#include "Artwork.h"

#include "ui/look/BrolixFont.h"

namespace Art
{
    // The colour is built on the first call and kept, so callers may hold the reference.
    const juce::Colour& workGround()
    {
        // Darker than backgroundGrey so that the meters' own backgroundGrey
        // tracks and the dark pills still read against it.
        static const juce::Colour colour = backgroundGrey.darker (0.35f);
        return colour;
    }

    const juce::Colour& shadeGround()
    {
        // darker divides each channel by one plus the amount: 1.0 halves it, while the 0.35 of
        // workGround leaves about 74 %.
        static const juce::Colour colour = backgroundGrey.darker (1.0f);
        return colour;
    }

    juce::Font font (float height) { return BrolixFont::withHeight (height); }

    void text (juce::Graphics& g, const juce::String& words, juce::Rectangle<float> area,
               juce::Justification justification, juce::Colour colour, float height)
    {
        g.setColour (colour);
        g.setFont (font (height));
        // The last argument turns off the ellipsis, so words too long for the area are cut without
        // dots.
        g.drawText (words, area, justification, false);
    }

    void textUpwards (juce::Graphics& g, const juce::String& words, float centreX, float bottomY, float length,
                      juce::Justification justification, juce::Colour colour, float height)
    {
        juce::Graphics::ScopedSaveState state (g);
        // The quarter turn comes first and the move second: local x then runs up the picture from
        // bottomY, and local y runs to the right. A box from -height / 2 to height / 2 is
        // therefore centred on centreX.
        g.addTransform (
            juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (centreX, bottomY));
        text (g, words, { 0.0f, -height * 0.5f, length, height }, justification, colour, height);
    }

    void pill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill)
    {
        g.setColour (fill);
        // A radius of half the height makes the ends half circles.
        g.fillRoundedRectangle (area, area.getHeight() * 0.5f);
    }

    void pillOutline (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float thickness)
    {
        // The stroke lies centred on its path, so insetting by half the thickness keeps it all
        // inside the area.
        const auto inner = area.reduced (thickness * 0.5f);
        g.setColour (colour);
        g.drawRoundedRectangle (inner, inner.getHeight() * 0.5f, thickness);
    }

    void pillWithText (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, const juce::String& words,
                       juce::Colour textColour, float textHeight)
    {
        pill (g, area, fill);
        text (g, words, area.translated (0.0f, 0.5f), juce::Justification::centred, textColour, textHeight);
    }

    void titledFrame (juce::Graphics& g, juce::Rectangle<float> frame, const juce::String& title)
    {
        constexpr float titleHeight = 14.0f;
        const auto titleFont = font (titleHeight);
        const float titleWidth = titleFont.getStringWidthFloat (title);
        // The title box straddles the top edge, 7 pixels above and 7 below, with 5 pixels of gap
        // on either side of the words.
        const juce::Rectangle<float> titleArea (frame.getCentreX() - titleWidth * 0.5f - 5.0f,
                                                frame.getY() - titleHeight * 0.5f,
                                                titleWidth + 10.0f,
                                                titleHeight);
        {
            // This scope must end before the title is drawn, or the clip that breaks the frame
            // line would hide the title as well.
            juce::Graphics::ScopedSaveState state (g);
            // Without the test an empty title would still cut a 10-pixel gap into the frame.
            if (title.isNotEmpty())
                g.excludeClipRegion (titleArea.getSmallestIntegerContainer());
            g.setColour (darkGrey);
            g.drawRoundedRectangle (frame, 9.0f, 1.5f);
        }
        text (g, title, titleArea, juce::Justification::centred, textGrey, titleHeight);
    }

    void ring (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.drawEllipse (circle.reduced (thickness * 0.5f), thickness);
    }

    void glow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float alpha)
    {
        juce::ColourGradient gradient (
            colour.withAlpha (alpha), centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true);
        gradient.addColour (0.45, colour.withAlpha (alpha * 0.55f));
        g.setGradientFill (gradient);
        g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
    }

    //==============================================================================
    float PanelGeometry::levelY (float db) { return meterTop + meterHeight * (db / meterFloorDb); }

    void meterScale (juce::Graphics& g, float rightX)
    {
        using namespace PanelGeometry;
        for (int db = -10; db >= -50; db -= 10)
        {
            // For -10 dB this is 85 + 220 * 10 / 60, about 121.7; for -50 dB about 268.3.
            const float y = levelY ((float) db);
            text (g,
                  juce::String (db),
                  { rightX - 22.0f, y - 6.0f, 17.0f, 12.0f },
                  juce::Justification::centredRight,
                  textGrey,
                  11.0f);
            g.setColour (textGrey);
            g.fillEllipse (rightX - 2.5f, y - 1.0f, 2.0f, 2.0f);
        }
    }

    void meterHeads (juce::Graphics& g, const juce::StringArray& heads, float firstMeterX)
    {
        using namespace PanelGeometry;
        // The boxes of headWord are 80 pixels wide but the columns only 15 apart, so heads must be
        // short or neighbours run into each other.
        for (int i = 0; i < heads.size(); ++i)
            headWord (g, heads[i], firstMeterX + meterPitch * (float) i + meterWidth * 0.5f);
    }

    void channelCaptions (juce::Graphics& g, int firstChannel, int count, float firstMeterX)
    {
        using namespace PanelGeometry;
        // The captions run from y 352 up to 310 and are justified to their upper end, which puts
        // them 5 pixels below the meters' bottom at 305.
        for (int i = 0; i < count; ++i)
            textUpwards (g,
                         "ch. " + juce::String (firstChannel + i),
                         firstMeterX + meterPitch * (float) i + meterWidth * 0.5f,
                         captionBottom,
                         captionLength,
                         juce::Justification::centredRight,
                         textGrey,
                         11.0f);
    }

    void valuePill (juce::Graphics& g, float pillX)
    {
        using namespace PanelGeometry;
        pill (g, { pillX, pillTop, pillWidth, pillHeight }, textGrey);
    }

    void headWord (juce::Graphics& g, const juce::String& word, float centreX)
    {
        using namespace PanelGeometry;
        text (g, word, { centreX - 40.0f, headTop, 80.0f, headHeight }, juce::Justification::centred, textGrey, 13.0f);
    }
}
