// Message thread: what the re-show of a device's values leaves to the person.
// When the selected device did not take a value, every control is set to the
// device's values again, but for the one the person holds: the field they
// type into, or the slider or knob their pointer presses. That one keeps what
// they do; when their gesture ends it sends its own value, whose end the
// engine follows, or sends nothing and then shows the device's value.
#include "ui/main/MainComponent.h"

#include "ui/main/ShownValue.h"

#include <utility>

const juce::Component* MainComponent::controlInHand() const
{
    if (entryField != nullptr)
        return entryField.getComponent();
    // While a button is held down, the component pressed keeps the pointer, wherever it goes.
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource();
    return pointer.isDragging() ? pointer.getComponentUnderMouse() : nullptr;
}

bool MainComponent::showValuesAgain (const DeviceRecord& selected, const juce::Component* held)
{
    // Only the selected device's own count: another device's outcome leaves
    // what this one shows alone (a value of its own may be on its way). A
    // device newly selected shows every value too: one that ended not taken
    // while the device was gone from the list left no count in its record.
    if (ShownValue::takeChange (shownValuesNotTaken, std::make_pair (selectedDevice, selected.valuesNotTaken)))
    {
        if (held != nullptr)
            reshowOwed = OwedReshow { selectedDevice, requests.requestsMade() };
        return true;
    }
    if (! reshowOwed || held != nullptr)
        return false;
    const bool sentNothing =
        reshowOwed->device == selectedDevice && reshowOwed->requestsMade == requests.requestsMade();
    reshowOwed.reset();
    return sentNothing;
}
