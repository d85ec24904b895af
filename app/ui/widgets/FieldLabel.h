#pragma once
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A label a person types into (a channel's name, a slider's value box).
    The framework's label is modal while its editor is open and ends the
    editor at the first click outside it, the window's menu bar included; this
    one lets the menu bar take the click, so that a menu opens over the editor
    as an alert does (the editor stays open, blocked, under it) and a command
    chosen from it acts with the field still open.
*/
class FieldLabel : public juce::Label
{
public:
    using juce::Label::Label;

    bool canModalEventBeSentToComponent (const juce::Component* target) override;

protected:
    /** The editor ends when the keyboard goes to another control of its own
        window or to another program; gone to another window of this program
        (an alert, a menu, or one a window manager activates as it closes),
        the keyboard comes back to it, as it does from a modal one over it.
    */
    void textEditorFocusLost (juce::TextEditor&) override;
};

/** A slider's value box: the framework's own, made a FieldLabel. */
class SliderValueBox : public FieldLabel
{
public:
    /** Takes the looks the framework's look and feel gave its own box for the slider. */
    explicit SliderValueBox (const juce::Label& madeByTheFramework);

    // As the framework's box: the wheel over it moves nothing, and a screen reader reads the slider.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }
};
