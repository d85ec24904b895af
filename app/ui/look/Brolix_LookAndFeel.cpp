/*
 * Paints buttons, menus, alerts and sliders, and builds the alert windows and slider text boxes
 * that go with them. A linear slider takes one of three routes: bars are filled at once, while
 * half circles and straight tracks go to private helpers. The style of a slider is read from its
 * properties at each paint, so no drawing state is kept between calls. Arcs and the thumbs on them
 * share one centre, radius and angle convention, which keeps a thumb on the middle of its stroke.
 */
#include "ui/look/Brolix_LookAndFeel.h"

#include "ui/look/BrolixAlertWindow.h"
#include "ui/look/BrolixFont.h"
#include "ui/widgets/FieldLabel.h"
#include "ui/look/Palette.h"

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Setting a property to false still switches its style on; it has to be removed to switch the
    // style off.
    bool hasStyle (const juce::Component& component, const char* propertyName)
    {
        return component.getProperties().contains (juce::Identifier (propertyName));
    }

    // The quarter turn taken off converts from the framework's zero at the top to the zero at the
    // right that cos and sin use. With radius 10, angle 0 gives (0, -10), above the centre as y
    // grows downwards, and angle pi/2 gives (10, 0).
    juce::Point<float> pointOnArc (juce::Point<float> centre, float radius, float angle)
    {
        // Angles run clockwise from 12 o'clock, as the framework's arcs use them.
        return centre
               + juce::Point<float> (radius * std::cos (angle - pi * 0.5f), radius * std::sin (angle - pi * 0.5f));
    }

    // The arc may run either way: a toAngle below fromAngle draws it anticlockwise, which the
    // "fromCentre" styles and the bottom half circle depend on.
    juce::Path centredArc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
    {
        juce::Path arc;
        // The final true starts a new sub-path; otherwise a straight line would lead into the
        // arc's first point.
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
        return arc;
    }

    juce::Rectangle<float> circleAt (juce::Point<float> centre, float diameter)
    {
        return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    }
}

//==============================================================================
Brolix_LookAndFeel::Brolix_LookAndFeel()
    : backgroundGrey (BrolixPalette::backgroundGrey),
      darkGrey (BrolixPalette::darkGrey),
      mediumGrey (BrolixPalette::mediumGrey),
      lightGrey (BrolixPalette::lightGrey),
      textGrey (BrolixPalette::textGrey),
      accentBlue (BrolixPalette::accentBlue),
      accentGreen (BrolixPalette::accentGreen),
      alertRed (BrolixPalette::alertRed),
      accentTeal (BrolixPalette::accentTeal),
      kerningFactor (BrolixPalette::kerningFactor)
{
    // Fonts are resolved through the default look and feel, not through the
    // instance a component uses, so the typeface goes there. Re-installing the
    // same typeface is a no-op (and keeps the typeface cache).
    juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypeface (BrolixFont::getTypeface());

    // The cast picks the 8-bit overload of withAlpha; a plain 0 would be ambiguous between it and
    // the float one.
    const auto transparent = backgroundGrey.withAlpha ((juce::uint8) 0);

    // A component's findColour falls back to these values when the component has no colour of its
    // own for the id.
    setColour (juce::PopupMenu::backgroundColourId, lightGrey);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, textGrey);
    // Menu bar items use this id too: with full transparency, the fill behind a hovered or open
    // item shows nothing unless the bar sets its own colour.
    setColour (juce::TextButton::buttonOnColourId, transparent);
    setColour (juce::Label::backgroundColourId, transparent);
    setColour (juce::Label::outlineColourId, transparent);
    setColour (juce::Label::backgroundWhenEditingColourId, transparent);
    setColour (juce::Label::outlineWhenEditingColourId, transparent);
    setColour (juce::AlertWindow::backgroundColourId, lightGrey);
    setColour (juce::AlertWindow::outlineColourId, alertRed);
}

juce::Colour Brolix_LookAndFeel::dimmedForDisabled (juce::Colour colour) noexcept
{
    return BrolixPalette::dimmedForDisabled (colour);
}

//==============================================================================
void Brolix_LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                               bool)
{
    // The half-pixel inset lets the 1 px stroke of a connected button, centred on this edge, cover
    // whole pixels: on a button 100 wide the edge lies at 0.5 and 99.5, so the stroke fills 0 to 1
    // and 99 to 100.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);
    // The true makes focus on a child count as the button's own. A pure grey has no saturation to
    // multiply, so focus does not change a grey button.
    const auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    const auto outlineColour = button.findColour (juce::ComboBox::outlineColourId);

    g.setColour (baseColour);

    // Only side-by-side groups count as connected; a top or bottom neighbour
    // leaves the button drawn on its own.
    if (! button.isConnectedOnLeft() && ! button.isConnectedOnRight())
    {
        g.fillRect (bounds);

        // A button on its own has an outline only while highlighted; one in a group, below, has it
        // in either state.
        if (shouldDrawButtonAsHighlighted)
        {
            g.setColour (outlineColour);
            g.drawRect (bounds, 0.5f);
        }

        return;
    }

    juce::Path path;
    path.addRectangle (bounds);
    g.fillPath (path);
    g.setColour (outlineColour);
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
juce::AlertWindow* Brolix_LookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          const juce::String& button3,
                                                          juce::MessageBoxIconType iconType, int numButtons,
                                                          juce::Component* associatedComponent)
{
    // The framework's alert, made to answer where a person sees it while others are open too.
    auto* window =
        new BrolixAlertWindow (title, message, button1, button2, button3, iconType, numButtons, associatedComponent);

    // An alert raised for one of our components is drawn the way it is.
    if (associatedComponent != nullptr)
        window->setLookAndFeel (&associatedComponent->getLookAndFeel());

    // This follows setLookAndFeel because a change of look makes the alert lay itself out again,
    // which would discard the added size. A 400 by 200 alert becomes 450 by 250 about the same
    // centre.
    window->setBounds (window->getBounds().withSizeKeepingCentre (window->getWidth() + 50, window->getHeight() + 50));

    // Child positions count from the window's top left corner, so the buttons must be moved after
    // the growth. 25 is half the added width and keeps them centred; 40 of the added 50 leaves 10
    // px more below them. Other children stay where the framework put them.
    for (auto* child : window->getChildren())
        if (auto* textButton = dynamic_cast<juce::TextButton*> (child))
            textButton->setBounds (textButton->getBounds() + juce::Point<int> (25, 40));

    // The caller takes ownership of the window.
    return window;
}

void Brolix_LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                       const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    // The outline and background come from the window's colour ids, which this
    // class sets to alertRed and lightGrey.
    juce::LookAndFeel_V4::drawAlertBox (g, window, textArea, layout);
}

//==============================================================================
void Brolix_LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    // The signature passes no component, so the colour comes from this look itself. No border is
    // drawn.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

void Brolix_LookAndFeel::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&)
{
    // The bar shows whatever lies behind it.
}

void Brolix_LookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                          bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& menuBar)
{
    // The disabled state is tested first, so a disabled bar shows no hover or open colours.
    if (! menuBar.isEnabled())
    {
        g.setColour (menuBar.findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (0.5f));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        g.fillAll (menuBar.findColour (juce::TextButton::buttonOnColourId));
        g.setColour (menuBar.findColour (juce::TextButton::textColourOnId));
    }
    else
    {
        g.setColour (menuBar.findColour (juce::TextButton::textColourOffId));
    }

    // A font made from a height alone uses the default sans-serif typeface, which the constructor
    // sets to the embedded one. The final false cuts text that is too long without adding dots.
    g.setFont (juce::Font (15.0f));
    g.drawText (itemText, 0, 0, width, height, juce::Justification::bottomLeft, false);
}

//==============================================================================
void Brolix_LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const bool noThumb = hasStyle (slider, "noThumb");

    // The 10 px margin leaves room for the thumb: its 9 px circle, centred on a 5 px wide ring,
    // reaches 2 px beyond the ring's outer edge. Without a thumb the ring can use the whole area.
    const juce::Rectangle<int> given (x, y, width, height);
    const auto area = (noThumb ? given : given.reduced (10)).toFloat();
    const float lineWidthCap = noThumb ? 2.0f : 5.0f;

    const float radius = (float) juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    // sliderPos is a proportion from 0 to 1 here, not a pixel position as in the linear drawings.
    const float valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // Half the radius caps the width so that a tiny knob keeps a hole. The arc then steps in by
    // half the width so the stroke ends at the radius: an 80 by 100 slider with a thumb has radius
    // 30, width 5 and arc radius 27.5, and the stroke covers 25 to 30.
    const float lineWidth = juce::jmin (radius / 2.0f, lineWidthCap);
    const float arcRadius = radius - lineWidth / 2.0f;
    const auto centre = area.getCentre();
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    g.setColour (outline);
    g.strokePath (centredArc (centre, arcRadius, rotaryStartAngle, rotaryEndAngle), stroke);

    // A disabled slider keeps its ring, and its thumb if it has one, but loses the value arc.
    if (slider.isEnabled())
    {
        // From the middle, a value in the lower half draws its arc backwards. With a range of 1.2
        // pi to 2.8 pi the middle is 2 pi, and a position of 0.25 gives an arc from there back to
        // 1.6 pi.
        const float fromAngle =
            hasStyle (slider, "fromCentre") ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;
        g.setColour (fill);
        g.strokePath (centredArc (centre, arcRadius, fromAngle, valueAngle), stroke);
    }

    if (noThumb)
        return;

    const auto thumbCentre = pointOnArc (centre, arcRadius, valueAngle);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (circleAt (thumbCentre, 9.0f));
    g.setColour (outline);
    g.fillEllipse (circleAt (thumbCentre, 3.0f));
}

//==============================================================================
void Brolix_LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos,
                                           const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (slider.isBar())
    {
        // sliderPos is a pixel coordinate. A vertical bar fills from it down to the bottom edge:
        // with y 0, height 100 and sliderPos 30, the fill starts at 30 and is 70 high.
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRect (
            slider.isHorizontal()
                ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f)
                : juce::Rectangle<float> (
                    (float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) y + ((float) height - sliderPos)));
        return;
    }

    // The positions passed in describe a straight track, so the half circle gets only the slider
    // and works out its own. When both properties are present, the top form wins.
    if (hasStyle (slider, "halfCircleTop") || hasStyle (slider, "halfCircleBottom"))
    {
        drawHalfCircleSlider (g, slider);
        return;
    }

    drawTrackSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void Brolix_LookAndFeel::drawHalfCircleSlider (juce::Graphics& g, juce::Slider& slider)
{
    // Drawn from the slider's own size and value: a 90-degree arc across the
    // top (its crest 7 px below the top edge) or across the bottom (its lowest
    // point 7 px above the bottom edge).
    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();
    // The conversion applies the slider's skew, so the thumb follows the same scale as a straight
    // slider would.
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const bool top = hasStyle (slider, "halfCircleTop");

    // Both arcs run from left to right. The top one goes from 315 to 405 degrees, past a full
    // turn, so that its middle is exactly 360, the top; writing the end as 45 would sweep the long
    // way round. The bottom one falls from 225 to 135 degrees, with its middle at 180.
    const float startAngle = top ? 7.0f * pi / 4.0f : 5.0f * pi / 4.0f;
    const float endAngle = top ? 9.0f * pi / 4.0f : 3.0f * pi / 4.0f;
    // Only the height sets the curve. With a height of 60 the radius is 113 and the centre lies at
    // y 120 for the top or -60 for the bottom, putting the crest at 7 or the lowest point at 53.
    // The arc then spans about 160 px, whatever the slider's width.
    const juce::Point<float> centre (w / 2.0f, top ? 2.0f * h : -h);
    const float radius = 2.0f * h - 7.0f;

    const float valueAngle = startAngle + (endAngle - startAngle) * proportion;
    const float fromAngle = hasStyle (slider, "fromCentre") ? (startAngle + endAngle) / 2.0f : startAngle;
    // A butt cap ends exactly at the angle; a rounded one reaches 2.5 px further, half the stroke
    // width.
    const auto cap = hasStyle (slider, "squareTrackEnd") ? juce::PathStrokeType::butt : juce::PathStrokeType::rounded;
    const juce::PathStrokeType stroke (5.0f, juce::PathStrokeType::curved, cap);

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (centredArc (centre, radius, startAngle, endAngle), stroke);

    // Disabled, this style shows the background arc alone, whereas the straight track dims its
    // value and thumb.
    if (! slider.isEnabled())
        return;

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (centredArc (centre, radius, fromAngle, valueAngle), stroke);

    const auto thumbCentre = pointOnArc (centre, radius, valueAngle);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (circleAt (thumbCentre, 14.0f));
    // The middle takes this look's own grey, not a slider colour, so it passes for a hole only
    // over a background of that grey.
    g.setColour (backgroundGrey);
    g.fillEllipse (circleAt (thumbCentre, 7.0f));
}

void Brolix_LookAndFeel::drawTrackSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    using Style = juce::Slider::SliderStyle;

    constexpr float trackWidth = 5.0f;
    const bool horizontal = style == Style::LinearHorizontal || style == Style::LinearBar
                            || style == Style::TwoValueHorizontal || style == Style::ThreeValueHorizontal;
    const bool twoValue = style == Style::TwoValueHorizontal || style == Style::TwoValueVertical;
    const bool threeValue = style == Style::ThreeValueHorizontal || style == Style::ThreeValueVertical;
    const auto cap = hasStyle (slider, "squareTrackEnd") ? juce::PathStrokeType::butt : juce::PathStrokeType::rounded;
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, cap);

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    juce::Path backgroundTrack;
    if (horizontal)
    {
        backgroundTrack.startNewSubPath (fx, fy + fh / 2.0f);
        backgroundTrack.lineTo (fx + fw, fy + fh / 2.0f);
    }
    else
    {
        backgroundTrack.startNewSubPath (fx + fw / 2.0f, fy + fh);
        backgroundTrack.lineTo (fx + fw / 2.0f, fy);
    }

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (backgroundTrack, stroke);

    juce::Point<float> trackStart, trackEnd;

    if (twoValue || threeValue)
    {
        const auto along = [&] (float position) {
            return horizontal ? juce::Point<float> (position, fh / 2.0f) : juce::Point<float> (fw / 2.0f, position);
        };

        // Two values colour the stretch between the limits. Three values colour it from the lower
        // limit to the current value, and the rest up to the upper limit keeps the background
        // colour.
        trackStart = along (minSliderPos);
        trackEnd = threeValue ? along (sliderPos) : along (maxSliderPos);
    }
    else if (horizontal)
    {
        // A horizontal value track grows from the slider's centre.
        trackStart = { fx + fw / 2.0f, fy + fh / 2.0f };
        // The track can run to either side: with x 10, width 200 and sliderPos 60 it goes from 110
        // back to 60.
        trackEnd = { sliderPos, fy + fh / 2.0f };
    }
    else
    {
        // A vertical track grows upwards from the bottom edge, towards smaller y.
        trackStart = { fx + fw / 2.0f, fy + fh };
        trackEnd = { fx + fw / 2.0f, sliderPos };
    }

    const bool enabled = slider.isEnabled();
    const auto enabledOrDimmed = [enabled] (juce::Colour colour) {
        return enabled ? colour : dimmedForDisabled (colour);
    };

    juce::Path valueTrack;
    valueTrack.startNewSubPath (trackStart);
    valueTrack.lineTo (trackEnd);
    g.setColour (enabledOrDimmed (slider.findColour (juce::Slider::trackColourId)));
    g.strokePath (valueTrack, stroke);

    if (! twoValue)
    {
        // A thick outline over a background-coloured centre leaves a ring.
        g.setColour (enabledOrDimmed (slider.findColour (juce::Slider::thumbColourId)));
        // The 5 px outline straddles the 6.5 px circle, so it reaches 5.75 px from the centre. The
        // fill then covers the inner 2.5 px, leaving a ring 3.25 px wide.
        g.drawEllipse (circleAt (trackEnd, 6.5f), 5.0f);
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillEllipse (circleAt (trackEnd, 5.0f));
    }

    if (! (twoValue || threeValue))
        return;

    // With a 10 px pointer, an offset of 5 centres it on its limit. The offset shrinks only when
    // the slider is under 12.5 px across: at 10 px it is 4.
    const float s = juce::jmin (trackWidth, (horizontal ? fh : fw) * 0.4f);
    const auto pointerColour = slider.findColour (juce::Slider::thumbColourId);
    const float diameter = 2.0f * trackWidth;

    if (horizontal)
    {
        // The last argument counts clockwise quarter turns from pointing up, so the lower limit's
        // pointer points down from above the track and the upper one's points up from below. The
        // clamps keep both inside: with y 0 and height 16 the tops would be -2 and 8, and become 0
        // and 6.
        drawPointer (g, minSliderPos - s, juce::jmax (0.0f, fy + fh / 2.0f - diameter), diameter, pointerColour, 2);
        drawPointer (
            g, maxSliderPos - trackWidth, juce::jmin (fy + fh - diameter, fy + fh / 2.0f), diameter, pointerColour, 4);
    }
    else
    {
        // Turned for a vertical track: the lower limit's pointer stands on the left pointing
        // right, the upper one's on the right pointing left.
        drawPointer (
            g, juce::jmax (0.0f, fx + fw / 2.0f - diameter), minSliderPos - trackWidth, diameter, pointerColour, 1);
        drawPointer (g, juce::jmin (fx + fw - diameter, fx + fw / 2.0f), maxSliderPos - s, diameter, pointerColour, 3);
    }
}

juce::Label* Brolix_LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The framework's box, as one that a menu of the window opens over without ending it.
    const std::unique_ptr<juce::Label> made (juce::LookAndFeel_V4::createSliderTextBox (slider));
    // The framework's label is destroyed on return, so the new box must take what it needs while
    // being constructed and keep no reference to it. The caller owns the new box.
    return new SliderValueBox (*made);
}
