// Message thread. A text field a person types into is theirs until they end
// it (Return, Escape, a click elsewhere, closing the window). Hiding a field,
// moving it, disabling it, setting its value or taking the keyboard focus from
// it all end it, and the keys typed after that would reach the window's
// Shift+letter commands: so while one is open, the window leaves the field
// alone (see MainEntryHold.cpp), and these find the field, tell what holds it
// and rest the controls beside it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <vector>

namespace TextEntry
{
    /** The field a person is typing into inside `window`: a label whose editor
        is open (modal until its own end, which may come a moment after the
        focus left it), or a writable text editor that holds the keyboard
        focus. None when nothing is being typed.
    */
    juce::Component* findOpen (juce::Component& window);

    /** Whether the component takes a person's input: a button, slider, combo
        box, writable text editor or editable label.
    */
    bool takesInput (const juce::Component&);

    /** Whether `control` is the field or holds it (a slider whose value box
        is being typed into). Nothing is covered while no field is open.
    */
    bool covers (const juce::Component* field, const juce::Component& control);

    /** Whether any of the controls is the field or holds it. */
    bool coversAny (const juce::Component* field, std::initializer_list<const juce::Component*> controls);

    /** Gives the keyboard back to the field: a label's open editor, or the
        text editor itself. False when the field can no longer take it.
    */
    bool giveFocusBack (juce::Component& field);
}

/** The controls set to rest beside a held field: dimmed, and taking no
    input, so that no click on them acts while the field is held for a device
    the window no longer shows. The field itself stays as it is.
*/
class RestingControls
{
public:
    RestingControls() = default;
    ~RestingControls() { wake(); }

    /** Dims everything under the roots but the field, what holds it and the
        pictures, and disables every enabled control among it. Controls
        disabled for reasons of their own are left as they are, and are not
        woken later. Once resting, a later call dims nothing more but disables
        again whatever another hand enabled meanwhile (the lock of a device
        no longer shown lifting), to be woken with the rest.
    */
    void rest (std::initializer_list<juce::Component*> roots, const juce::Component& field);

    /** Gives back what rest took: the dimmed their opacity, the disabled their input. */
    void wake();

    bool isResting() const noexcept { return resting; }

    static constexpr float restingAlpha = 0.35f;

private:
    void restUnder (juce::Component& parent, const juce::Component& field, bool dim);
    void disableControlsIn (juce::Component&);

    struct Dimmed
    {
        juce::Component::SafePointer<juce::Component> component;
        float alpha;
    };
    std::vector<Dimmed> dimmed;
    std::vector<juce::Component::SafePointer<juce::Component>> disabled;
    bool resting = false;

    JUCE_DECLARE_NON_COPYABLE (RestingControls)
};
