// Message thread only.
#include "DeviceListButtonsComponent.h"

#include <algorithm>

namespace
{
    constexpr float separatorLeft = 24.0f;
    constexpr float separatorRight = 153.0f;
}

bool deviceButtonsNeedRebuild (const std::vector<DeviceListEntry>& devices, const std::vector<std::string>& buttonNames)
{
    for (const auto& device : devices)
    {
        const bool hasButton = std::find (buttonNames.begin(), buttonNames.end(), device.name) != buttonNames.end();
        if (hasButton != device.answered)
            return true;
    }
    return false;
}

DeviceListButtonsComponent::DeviceListButtonsComponent (Owner& ownerToUse)
    : owner (ownerToUse)
{
    rebuild();
}

DeviceListButtonsComponent::~DeviceListButtonsComponent() = default;

void DeviceListButtonsComponent::rebuild()
{
    buttons.clear (true);

    const auto transparent = juce::Colours::black.withAlpha ((juce::uint8) 0);
    int y = 0;
    for (const auto& device : owner.getDeviceListEntries())
    {
        if (! device.answered)
            continue;
        auto* button = new juce::TextButton();
        addAndMakeVisible (button);
        button->addListener (this);
        button->setButtonText (juce::String (device.name));
        button->setColour (juce::TextButton::buttonColourId, transparent);
        button->setColour (juce::TextButton::buttonOnColourId, transparent);
        button->setColour (juce::TextButton::textColourOffId, lookAndFeel.textGrey);
        button->setColour (juce::TextButton::textColourOnId, lookAndFeel.accentBlue);
        button->setBounds (0, y, getWidth(), buttonHeight);
        y += buttonHeight;
        buttons.add (button);
    }

    setBounds (getX(), getY(), listWidth, buttonHeight * buttons.size());
    repaint();
}

bool DeviceListButtonsComponent::needsRebuild (const std::vector<DeviceListEntry>& devices) const
{
    std::vector<std::string> names;
    for (auto* button : buttons)
        names.push_back (button->getButtonText().toStdString());
    return deviceButtonsNeedRebuild (devices, names);
}

void DeviceListButtonsComponent::paint (juce::Graphics& g)
{
    g.setColour (lookAndFeel.darkGrey);
    for (int i = 0; i < buttons.size(); ++i)
    {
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
    if (buttons.contains (static_cast<juce::TextButton*> (button)))
        owner.selectDevice (button->getButtonText().toStdString());
}
