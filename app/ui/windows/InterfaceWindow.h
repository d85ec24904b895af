#pragma once
// Message thread only: hands the chosen pair to the event-loop thread through
// its owner.

#include "OverlayPanel.h"

#include <string>
#include <vector>

/** The index of name in the list, compared exactly, when the list holds it
    ignoring case; -1 otherwise. present tells whether the list holds it
    ignoring case (a name differing only in case is stored but selects nothing).
*/
struct InterfaceMatch
{
    bool present = false;
    int index = -1;
};
InterfaceMatch findInterface (const juce::StringArray& list, const juce::String& name);

/** The panel in which the user chooses the host's primary and secondary
    network interfaces.
*/
class InterfaceWindow : public OverlayPanel, private juce::ComboBox::Listener, private juce::Button::Listener
{
public:
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /** Stores the pair for the event-loop thread, then raises the
            interface-change request.
        */
        virtual void requestInterfaceChange (const juce::String& primary, const juce::String& secondary) = 0;
    };

    explicit InterfaceWindow (Owner& owner);

    /** Fills both combo boxes with the engine's interface names. */
    void setAvailableInterfaces (const juce::StringArray& names);
    /** Selects a pair (without notification) where the list holds the names. */
    void setInterfaceList (const juce::String& primary, const juce::String& secondary);

    const juce::StringArray& getAvailableInterfaces() const noexcept { return availableInterfaces; }
    const juce::String& getChosenPrimary() const noexcept { return chosenPrimary; }
    const juce::String& getChosenSecondary() const noexcept { return chosenSecondary; }

    void resized() override;

    juce::Label primaryLabel, secondaryLabel;
    juce::ComboBox primaryBox, secondaryBox;
    juce::TextButton closeButton { "Close" };

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    Owner& owner;
    juce::StringArray availableInterfaces { "None" };
    juce::String chosenPrimary, chosenSecondary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceWindow)
};
