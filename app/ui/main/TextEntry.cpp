// Message thread only.
#include "ui/main/TextEntry.h"

juce::Component* TextEntry::findOpen (juce::Component& window)
{
    // A label is modal while its editor is open, and stays open a moment
    // after its editor lost the focus (its end is posted): it counts until then.
    for (int i = juce::Component::getNumCurrentlyModalComponents(); --i >= 0;)
        if (auto* label = dynamic_cast<juce::Label*> (juce::Component::getCurrentlyModalComponent (i));
            label != nullptr && label->isBeingEdited() && window.isParentOf (label))
            return label;
    // Labels are searched first because an open label's inner editor could pass this test too, and
    // the caller would then get the editor instead of the label that owns it.
    auto* editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    if (editor != nullptr && ! editor->isReadOnly() && editor->isShowing() && window.isParentOf (editor))
        return editor;
    return nullptr;
}

bool TextEntry::takesInput (const juce::Component& component)
{
    if (auto* label = dynamic_cast<const juce::Label*> (&component))
        return label->isEditableOnSingleClick() || label->isEditableOnDoubleClick();
    if (auto* editor = dynamic_cast<const juce::TextEditor*> (&component))
        return ! editor->isReadOnly();
    return dynamic_cast<const juce::Button*> (&component) != nullptr
           || dynamic_cast<const juce::Slider*> (&component) != nullptr
           || dynamic_cast<const juce::ComboBox*> (&component) != nullptr;
}

bool TextEntry::covers (const juce::Component* field, const juce::Component& control)
{
    return field != nullptr && (field == &control || control.isParentOf (field));
}

bool TextEntry::coversAny (const juce::Component* field, std::initializer_list<const juce::Component*> controls)
{
    for (const auto* control : controls)
        if (covers (field, *control))
            return true;
    return false;
}

// A label takes no typing itself, so the focus goes to its inner editor, which is null once
// editing has ended. The focus is checked after the grab, since asking for it doesn't guarantee
// getting it.
bool TextEntry::giveFocusBack (juce::Component& field)
{
    juce::Component* target = &field;
    if (auto* label = dynamic_cast<juce::Label*> (&field))
        target = label->getCurrentTextEditor();
    if (target == nullptr || ! target->isShowing() || ! target->isEnabled())
        return false;
    target->grabKeyboardFocus();
    return target->hasKeyboardFocus (false);
}

void RestingControls::rest (std::initializer_list<juce::Component*> roots, const juce::Component& field)
{
    // Dims on the first call only: a second pass would take an opacity of 0.35 down to about 0.12
    // and record the dimmed value as the one to restore.
    for (auto* root : roots)
        restUnder (*root, field, ! resting);
    resting = true;
}

void RestingControls::restUnder (juce::Component& parent, const juce::Component& field, bool dim)
{
    for (auto* child : parent.getChildren())
    {
        if (child == &field)
            continue;
        // Dimming or disabling what holds the field would dim or end it too.
        if (child->isParentOf (&field))
        {
            restUnder (*child, field, dim);
            continue;
        }
        // The panels' pictures stay: one seen through would show the window's background.
        if (dim && dynamic_cast<juce::ImageComponent*> (child) == nullptr)
        {
            // The opacity is saved before it is scaled: 0.8 becomes 0.28, and wake restores 0.8.
            // What the child contains fades with it, so its own children need no entry.
            dimmed.push_back ({ child, child->getAlpha() });
            child->setAlpha (child->getAlpha() * restingAlpha);
        }
        disableControlsIn (*child);
    }
}

void RestingControls::disableControlsIn (juce::Component& component)
{
    // A control ends the descent, because disabling it also disables its inner parts.
    if (! TextEntry::takesInput (component))
    {
        for (auto* child : component.getChildren())
            disableControlsIn (*child);
        return;
    }
    // Leaves out what is already disabled, so wake won't enable it and a repeated rest doesn't
    // list a control twice.
    if (! component.isEnabled())
        return;
    component.setEnabled (false);
    disabled.emplace_back (&component);
}

void RestingControls::wake()
{
    // These pointers turn null when their component is deleted, so controls gone meanwhile are
    // skipped. With both lists empty the call changes no component, so the destructor can make it
    // whether or not anything rests.
    for (auto& control : disabled)
        if (control != nullptr)
            control->setEnabled (true);
    for (auto& shown : dimmed)
        if (shown.component != nullptr)
            shown.component->setAlpha (shown.alpha);
    disabled.clear();
    dimmed.clear();
    resting = false;
}
