#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's look and feel: its palette, colour settings, embedded
    typeface and drawing of buttons, alert windows, menus and sliders.

    Every component that needs these colours or drawings owns its own instance;
    instances are independent and identical. Constructing one installs the
    embedded typeface as the default sans-serif typeface of the framework's
    default look and feel, so default-family text everywhere uses it.

    Sliders choose a drawing style by carrying a property (only its presence
    counts) in their getProperties() set:
      rotary:  "noThumb", "fromCentre"
      linear:  "halfCircleTop", "halfCircleBottom", "fromCentre", "squareTrackEnd"
*/
class Brolix_LookAndFeel : public juce::LookAndFeel_V4
{
public:
    Brolix_LookAndFeel();
    ~Brolix_LookAndFeel() override = default;

    /** The disabled form of a colour: red, green and blue scaled by 5/7 and
        truncated, alpha unchanged.
    */
    static juce::Colour dimmedForDisabled (juce::Colour colour) noexcept;

    // Palette, read directly by the components that own an instance.
    const juce::Colour backgroundGrey;
    const juce::Colour darkGrey;
    const juce::Colour mediumGrey;
    const juce::Colour lightGrey;
    const juce::Colour textGrey;
    const juce::Colour accentBlue;
    const juce::Colour accentGreen;
    const juce::Colour alertRed;
    const juce::Colour accentTeal;
    const float kerningFactor;

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    void drawHalfCircleSlider (juce::Graphics&, juce::Slider&);
    void drawTrackSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Brolix_LookAndFeel)
};
