// Message thread only.
#include "DeviceListButtonsComponent.h"

#include <algorithm>
#include <map>
#include <memory>

namespace
{
    // With a list 162 wide, the line starts 24 from the left edge and ends 9 short of the right
    // one.
    constexpr float separatorLeft = 24.0f;
    constexpr float separatorRight = 153.0f;
}

bool deviceButtonsNeedRebuild (const std::vector<DeviceListEntry>& devices, const std::vector<std::string>& buttonNames)
{
    for (const auto& device : devices)
    {
        const bool hasButton = std::find (buttonNames.begin(), buttonNames.end(), device.name) != buttonNames.end();
        // Unequal in both directions: answered without a button, or silent with one. The loop
        // walks the devices and not the buttons, so a button whose device has left the map goes
        // unnoticed here; update() finds that case.
        if (hasButton != device.answered)
            return true;
    }
    return false;
}

std::vector<std::string> listedDeviceNames (const std::vector<DeviceListEntry>& devices)
{
    std::vector<std::string> names;
    for (const auto& device : devices)
        if (device.answered)
            names.push_back (device.name);
    std::sort (names.begin(), names.end(), [] (const std::string& a, const std::string& b) {
        const int ignoringCase =
            juce::String::fromUTF8 (a.c_str()).compareIgnoreCase (juce::String::fromUTF8 (b.c_str()));
        // The byte comparison settles ties, so "Mic" comes before "mic". Without it the two could
        // be sorted either way, and update() could take a mere change of map order for a changed
        // list.
        return ignoringCase != 0 ? ignoringCase < 0 : a < b;
    });
    return names;
}

// The owner is asked for its devices during construction, so it must already be able to answer.
DeviceListButtonsComponent::DeviceListButtonsComponent (Owner& ownerToUse) : owner (ownerToUse) { rebuild(); }

DeviceListButtonsComponent::~DeviceListButtonsComponent() = default;

void DeviceListButtonsComponent::rebuild()
{
    // A device still listed keeps its button: a click already on its way to it
    // (posted, or pressed and not yet released) is not lost with a new button.
    std::map<std::string, std::unique_ptr<juce::TextButton>> previous;
    // Relies on buttons and listedNames having the same order and length. Ownership passes to the
    // map here, while the array still holds the pointers.
    for (int i = 0; i < buttons.size(); ++i)
        previous[listedNames[(size_t) i]].reset (buttons.getUnchecked (i));
    // False means the buttons are not deleted; the map owns them now, and deleting them here would
    // free them twice.
    buttons.clear (false);

    listedNames = listedDeviceNames (owner.getDeviceListEntries());
    rebuildDue = false;

    int y = 0;
    for (const auto& name : listedNames)
    {
        auto kept = previous.find (name);
        // Release passes a kept button on to the array. Those still in the map when the function
        // ends are deleted with it, which also takes them off this component.
        auto* button = kept != previous.end() ? kept->second.release() : makeButton (name);
        button->setBounds (0, y, getWidth(), buttonHeight);
        y += buttonHeight;
        buttons.add (button);
    }

    // Three devices give 162 by 180. On the first build the width was still 0 in the loop above;
    // this size change calls resized(), which lays the buttons out again at full width.
    setBounds (getX(), getY(), listWidth, buttonHeight * buttons.size());
    repaint();
}

juce::TextButton* DeviceListButtonsComponent::makeButton (const std::string& name)
{
    const auto transparent = juce::Colours::black.withAlpha ((juce::uint8) 0);
    // Adding it as a child does not transfer ownership; the caller must put it into buttons, which
    // deletes it.
    auto* button = new juce::TextButton();
    addAndMakeVisible (button);
    button->addListener (this);
    // Neither keyboard focus nor the pointer marks a button: an outline
    // around a device that is not selected would look like its selection.
    button->setWantsKeyboardFocus (false);
    button->setColour (juce::ComboBox::outlineColourId, transparent);
    button->setButtonText (juce::String::fromUTF8 (name.c_str()));
    button->setColour (juce::TextButton::buttonColourId, transparent);
    button->setColour (juce::TextButton::buttonOnColourId, transparent);
    button->setColour (juce::TextButton::textColourOffId, lookAndFeel.textGrey);
    button->setColour (juce::TextButton::textColourOnId, lookAndFeel.accentBlue);
    return button;
}

bool DeviceListButtonsComponent::needsRebuild (const std::vector<DeviceListEntry>& devices) const
{
    return deviceButtonsNeedRebuild (devices, listedNames);
}

bool DeviceListButtonsComponent::update (const std::vector<DeviceListEntry>& devices, bool mapRefreshed)
{
    // Compares whole lists, so it also catches a device that has left the map. The flag keeps that
    // finding across calls that return early because a button is held.
    if (mapRefreshed && listedDeviceNames (devices) != listedNames)
        rebuildDue = true;
    if ((! rebuildDue && ! needsRebuild (devices)) || isHeldDown())
        return false;
    // Reads the owner's list afresh instead of using the devices passed in, and clears rebuildDue.
    rebuild();
    return true;
}

bool DeviceListButtonsComponent::isHeldDown() const
{
    return std::any_of (buttons.begin(), buttons.end(), [] (const juce::TextButton* b) { return b->isDown(); });
}

void DeviceListButtonsComponent::paint (juce::Graphics& g)
{
    g.setColour (lookAndFeel.darkGrey);
    for (int i = 0; i < buttons.size(); ++i)
    {
        // The line lies on the lower edge of each button: 60, 120 and so on.
        const auto y = (float) (buttonHeight * (i + 1));
        g.drawLine (separatorLeft, y, separatorRight, y, 1.0f);
    }
}

void DeviceListButtonsComponent::resized()
{
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (0, buttonHeight * i, getWidth(), buttonHeight);
}

void DeviceListButtonsComponent::buttonClicked (juce::Button* button)
{
    // The position leads back to the device's own name; the button's text may differ from it after
    // decoding.
    const int index = buttons.indexOf (static_cast<juce::TextButton*> (button));
    if (index >= 0 && (size_t) index < listedNames.size())
        owner.selectDevice (listedNames[(size_t) index]);
}
