// Message thread only.
#include "InterfaceWindow.h"

namespace
{
    // Keeps two combo boxes in step with a list of interface names and passes the user's pair to
    // the owner. setAvailableInterfaces refills the boxes and reselects through setInterfaceList;
    // a user's pick arrives in comboBoxChanged instead. Selections made by code send no
    // notification, so they do not come back as requests. The chosen pair is stored apart from the
    // boxes and so survives a refill.
    constexpr int labelX = 15, labelWidth = 100, rowHeight = 20;
    constexpr int boxX = 115, boxMargin = 130;
    constexpr int buttonWidth = 100, buttonHeight = 25, buttonBottom = 30;
}

InterfaceMatch findInterface (const juce::StringArray& list, const juce::String& name)
{
    InterfaceMatch match;
    // Presence ignores case but the index does not: with "eth0" in the list, "ETH0" gives present
    // and -1, while "eth1" gives not present and -1.
    match.present = list.contains (name, true);
    if (match.present)
        match.index = list.indexOf (name, false);
    return match;
}

InterfaceWindow::InterfaceWindow (Owner& ownerToUse) : owner (ownerToUse)
{
    primaryLabel.setText ("Interface1", juce::dontSendNotification);
    secondaryLabel.setText ("Interface2", juce::dontSendNotification);
    for (auto* label : { &primaryLabel, &secondaryLabel })
    {
        label->setJustificationType (juce::Justification::left);
        addAndMakeVisible (label);
    }
    addAndMakeVisible (primaryBox);
    addAndMakeVisible (secondaryBox);

    makePanelButton (closeButton, *this);
}

void InterfaceWindow::setAvailableInterfaces (const juce::StringArray& names)
{
    for (auto* box : { &primaryBox, &secondaryBox })
    {
        box->clear (juce::dontSendNotification);
        // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected".
        box->addItemList (names, 1);
    }
    // Must be stored before the next call, which looks the names up in it. A chosen name missing
    // from the new list leaves its box empty but stays stored, so a later list that holds it
    // selects it again.
    availableInterfaces = names;
    setInterfaceList (chosenPrimary, chosenSecondary);
}

void InterfaceWindow::setInterfaceList (const juce::String& primary, const juce::String& secondary)
{
    const auto select = [this] (juce::ComboBox& box, const juce::String& name, juce::String& chosen) {
        const auto match = findInterface (availableInterfaces, name);
        if (! match.present)
            return;
        // An index of -1 clears the selection, yet the name is still stored below.
        box.setSelectedItemIndex (match.index, juce::dontSendNotification);
        chosen = name;
    };
    select (primaryBox, primary, chosenPrimary);
    select (secondaryBox, secondary, chosenSecondary);
}

void InterfaceWindow::resized()
{
    const int w = getWidth(), h = getHeight(), middle = h / 2;
    primaryLabel.setBounds (labelX, middle - 45, labelWidth, rowHeight);
    primaryBox.setBounds (boxX, middle - 45, w - boxMargin, rowHeight);
    secondaryLabel.setBounds (labelX, middle - 5, labelWidth, rowHeight);
    secondaryBox.setBounds (boxX, middle - 5, w - boxMargin, rowHeight);

    for (auto* box : { &primaryBox, &secondaryBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, lookAndFeel.lightGrey);
        box->addListener (this); // a second registration has no effect
    }

    closeButton.setBounds (w / 2 - buttonWidth / 2, h - buttonBottom, buttonWidth, buttonHeight);
}

void InterfaceWindow::comboBoxChanged (juce::ComboBox*)
{
    // Both boxes are read whichever one changed, since the owner takes a pair; a box without a
    // selection yields an empty string.
    chosenPrimary = primaryBox.getItemText (primaryBox.getSelectedItemIndex());
    chosenSecondary = secondaryBox.getItemText (secondaryBox.getSelectedItemIndex());
    owner.requestInterfaceChange (chosenPrimary, chosenSecondary);
}

void InterfaceWindow::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        setVisible (false);
}
