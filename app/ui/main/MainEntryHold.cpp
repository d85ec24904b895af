// Message thread: the window holding still around a text field a person is
// typing into (a channel name, a value box, the calibration fields, the access
// code). Nothing but the person ends the field: while it is open the refresh
// neither lays the window out anew, nor sets a control's value or enablement,
// nor raises an alert; the meters, the device list and the header go on. Its
// device may leave, restart or fall silent meanwhile: the field then stays
// where it is, the controls beside it rest (dimmed, taking no click), and what
// the field sends at its end still goes to that device. The frame after the
// person ends it, the window catches up with everything that changed.
#include "ui/main/MainComponent.h"

#include <utility>

void MainComponent::holdBeside (juce::Component& field, const DeviceRecord& selected)
{
    if (! entryDevice || entryDevice->empty())
        return;
    const bool deviceAway = selectedDevice != *entryDevice || selected.heard == 0;
    if (! deviceAway)
        return;
    restingControls.rest ({ &mic, &calibration, &channelStrip }, field);
    requests.sendTo (*entryDevice);
}

void MainComponent::endEntryHold()
{
    if (! entryDevice && ! heldLayout)
        return;
    const bool fieldEnded = entryDevice.has_value();
    entryDevice.reset();
    restingControls.wake();
    requests.sendTo ({});
    if (const auto layout = std::exchange (heldLayout, std::nullopt))
        updateControlsForMode (layout->mode, layout->model);

    // A label's editor leaves the keyboard focus with nobody when it closes:
    // the window's own keys (its commands) listen again, unless the person
    // went to another window.
    auto* peer = getPeer();
    if (fieldEnded && juce::Component::getCurrentlyFocusedComponent() == nullptr && peer != nullptr
        && peer->isFocused())
        grabKeyboardFocus();
}

bool MainComponent::holdsLayoutForEntry (DeviceMode mode, DeviceModel model)
{
    // Laying the window out may hide or move the field, or set the value it
    // shows: the newest layout asked for waits for the field's end.
    if (TextEntry::findOpen (*this) == nullptr)
        return false;
    heldLayout = HeldLayout { mode, model };
    return true;
}
