// Message thread. Applies a mode's layout to the components a panel holds
// for each of the layout's controls.
#pragma once

#include "ui/main/ModeLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace ModePlacement
{
    /** Where `control` falls in the run of `count` numbered controls that starts at `first` (meter0, padDot0, ...). */
    inline std::optional<size_t> indexIn (ModeControl control, ModeControl first, int count)
    {
        const int offset = static_cast<int> (control) - static_cast<int> (first);
        if (offset < 0 || offset >= count)
            return std::nullopt;
        return (size_t) offset;
    }

    /** Shows or hides each control's components and moves them where the layout gives new bounds.
        `componentsOf (ModeControl)` names a panel's components for a control (none for another panel's). */
    template <typename ComponentsOf>
    void apply (const ModeView& view, ComponentsOf&& componentsOf)
    {
        for (int i = 0; i < static_cast<int> (ModeControl::count); ++i)
        {
            const auto control = static_cast<ModeControl> (i);
            const auto& placement = view[control];
            for (juce::Component* component : componentsOf (control))
            {
                if (placement.bounds)
                    component->setBounds (*placement.bounds);
                component->setVisible (placement.visible);
            }
        }
    }

    /** Whether applying the view would hide or move `field` or a component that holds it. */
    template <typename ComponentsOf>
    bool movesOrHides (const ModeView& view, ComponentsOf&& componentsOf, const juce::Component& field)
    {
        for (int i = 0; i < static_cast<int> (ModeControl::count); ++i)
        {
            const auto control = static_cast<ModeControl> (i);
            const auto& placement = view[control];
            for (juce::Component* component : componentsOf (control))
            {
                if (component != &field && ! component->isParentOf (&field))
                    continue;
                if (! placement.visible || (placement.bounds && *placement.bounds != component->getBounds()))
                    return true;
            }
        }
        return false;
    }
}
