// Message thread only.
#include "ui/widgets/FieldLabel.h"

#include "ui/look/WindowStacking.h"

// While the editor is open, true lets an event through to the target. The null test must come
// first, because the parent search dereferences the target; that search also accepts components
// nested inside the menu bar.
bool FieldLabel::canModalEventBeSentToComponent (const juce::Component* target)
{
    return target != nullptr
           && (dynamic_cast<const juce::MenuBarComponent*> (target) != nullptr
               || target->findParentComponentOfClass<juce::MenuBarComponent>() != nullptr);
}

void FieldLabel::textEditorFocusLost (juce::TextEditor& editor)
{
    // The window lost the keyboard itself (no control of it holds it now).
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr && ! WindowStacking::keyboardWithAnotherProgram())
        return;
    // Reached when another control or another program holds the keyboard; the base class then ends
    // the edit. The early return above skips this, which is what keeps the editor open.
    juce::Label::textEditorFocusLost (editor);
}

SliderValueBox::SliderValueBox (const juce::Label& madeByTheFramework)
{
    setJustificationType (madeByTheFramework.getJustificationType());
    setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    // Copies only colours set on the given label itself; the rest stay unset here, so they still
    // follow the look and feel.
    for (const int colour : { (int) juce::Label::textColourId,
                              (int) juce::Label::backgroundColourId,
                              (int) juce::Label::outlineColourId,
                              (int) juce::TextEditor::textColourId,
                              (int) juce::TextEditor::backgroundColourId,
                              (int) juce::TextEditor::outlineColourId,
                              (int) juce::TextEditor::highlightColourId })
        if (madeByTheFramework.isColourSpecified (colour))
            setColour (colour, madeByTheFramework.findColour (colour));
}
