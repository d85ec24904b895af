#pragma once

#include <juce_graphics/juce_graphics.h>

#include "ui/look/Palette.h"

/** Drawing helpers shared by all pictures: the grounds they are drawn on, the
    embedded font, and the shapes that recur (pills, titled frames, rings,
    meter scales and captions).

    Every colour is a palette colour or black, or a palette colour darkened
    towards black for the window's grounds, so the pictures sit with the
    look and feel's own drawing.
*/
namespace Art
{
    using namespace BrolixPalette;

    /** Ground of the window's working area and of the panels drawn on it. */
    const juce::Colour& workGround();
    /** Darker ground of the device-list column and the header band. */
    const juce::Colour& shadeGround();
    inline const juce::Colour black { 0xff000000u };

    /** The embedded typeface at the given height in pixels. */
    juce::Font font (float height);

    void text (juce::Graphics&, const juce::String&, juce::Rectangle<float> area, juce::Justification, juce::Colour,
               float height);

    /** Text reading from bottom to top. The box runs upwards from bottomY for
        length pixels and is height pixels wide, centred on centreX;
        justification is that of the rotated box (centredLeft starts at the
        bottom).
    */
    void textUpwards (juce::Graphics&, const juce::String&, float centreX, float bottomY, float length,
                      juce::Justification, juce::Colour, float height);

    void pill (juce::Graphics&, juce::Rectangle<float>, juce::Colour fill);
    void pillOutline (juce::Graphics&, juce::Rectangle<float>, juce::Colour, float thickness);
    void pillWithText (juce::Graphics&, juce::Rectangle<float>, juce::Colour fill, const juce::String&,
                       juce::Colour textColour, float textHeight);

    /** A rounded frame with its title set into the top edge. */
    void titledFrame (juce::Graphics&, juce::Rectangle<float> frame, const juce::String& title);

    /** A ring of the given thickness, inside the circle of the area. */
    void ring (juce::Graphics&, juce::Rectangle<float> circle, juce::Colour, float thickness);

    /** A soft radial glow of the colour, strongest in the centre. */
    void glow (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour, float alpha);

    //==============================================================================
    /** Geometry of the output and microphone panels, in panel pixels. The main
        view lays its meters, lamps and value boxes at these places over them.
    */
    namespace PanelGeometry
    {
        constexpr float frameTop = 12.0f;
        constexpr float frameBottom = 356.0f;
        constexpr float headTop = 52.0f; // meter heads and column titles
        constexpr float headHeight = 15.0f;
        constexpr float meterTop = 85.0f;
        constexpr float meterHeight = 220.0f;
        constexpr float meterWidth = 9.0f;
        constexpr float meterPitch = 15.0f;
        constexpr float meterFloorDb = -60.0f;
        constexpr float captionBottom = 352.0f; // "ch. n" captions read upwards from here
        constexpr float captionLength = 42.0f;
        constexpr float pillTop = 327.0f;
        constexpr float pillHeight = 20.0f;
        constexpr float pillWidth = 70.0f;

        /** Panel y of a level on a main-view meter (0 dB at its top). */
        float levelY (float db);
    }

    /** The -10 to -50 dB scale of the main-view meters, right-aligned so that
        its tick dots end at rightX.
    */
    void meterScale (juce::Graphics&, float rightX);

    /** One head per meter column, the first column starting at firstMeterX. */
    void meterHeads (juce::Graphics&, const juce::StringArray& heads, float firstMeterX);

    /** "ch. n" captions under the meter columns, written upwards. */
    void channelCaptions (juce::Graphics&, int firstChannel, int count, float firstMeterX);

    /** A light value pill with its caption centred above the given column. */
    void valuePill (juce::Graphics&, float pillX);

    /** A word in the head row, centred on x. */
    void headWord (juce::Graphics&, const juce::String&, float centreX);
}
