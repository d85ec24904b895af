// Message thread: what the window leaves alone while a person types into one
// of its text fields (a channel name, a value box, the calibration fields, the
// access code). Only the field is held: its own text, its visibility, place and
// enablement, and a layout that would hide or move it wait for its end; every
// other control, the header, the list, the meters and the alerts go on. Its
// device may leave, restart or fall silent meanwhile: the field then stays
// where it is, the controls beside it rest (dimmed, taking no click) while the
// device is away, and what the field sends at its end still goes to that
// device. A temperature alert comes up over the field at once, and a menu of
// the menu bar opens over it; answered or closed, they give the keyboard back
// to the field.
#include "ui/main/MainComponent.h"

#include <utility>

juce::Component* MainComponent::fieldBeingTyped()
{
    if (auto* open = TextEntry::findOpen (*this))
        return open;
    // An alert or a menu over a text editor takes its keyboard, not its text;
    // once it goes, the keyboard comes back to the editor (globalFocusChanged,
    // menuBarActivated). Until then the editor stays the person's.
    if (keyboardPassing() && entryField != nullptr && entryField->isShowing())
        return entryField.getComponent();
    return nullptr;
}

bool MainComponent::keyboardPassing() const
{
    return menuOpen || ! temperatureAlerts.empty()
           || juce::Component::getCurrentlyFocusedComponent() == getTopLevelComponent();
}

void MainComponent::followEntry()
{
    auto* field = fieldBeingTyped();
    // Another field opened in the frame the last one ended: the last one's hold ends first.
    if (field == nullptr || (entryField != nullptr && field != entryField.getComponent()))
        endEntryHold();
    if (field == nullptr)
        return;
    if (! entryDevice)
        entryDevice = selectedDevice;
    entryField = field;
}

void MainComponent::holdBeside (juce::Component& field, const DeviceRecord& selected)
{
    if (! entryDevice || entryDevice->empty())
        return;
    const bool deviceAway = selectedDevice != *entryDevice || selected.heard == 0;
    if (deviceAway)
    {
        restingControls.rest ({ &mic, &calibration, &channelStrip }, field);
        requests.sendTo (*entryDevice);
    }
    else if (restingControls.isResting())
    {
        // The device answers again: what rested beside the field takes clicks again.
        restingControls.wake();
        requests.sendTo ({});
        applyLock();
    }
}

void MainComponent::applyLock()
{
    // After the resting controls woke: the lock disables again what it holds,
    // but for a field still open (disabling it would end it).
    mic.applyLock (entryField.getComponent());
    calibration.setLocked (displayedRecord.locked != 0, entryField.getComponent());
}

void MainComponent::endEntryHold()
{
    if (! entryDevice && ! heldLayout && entryField == nullptr)
        return;
    const bool fieldEnded = entryDevice.has_value() || entryField != nullptr;
    entryDevice.reset();
    entryField = nullptr;
    restingControls.wake();
    requests.sendTo ({});
    // What waited for the field: its own enablement under the device's lock,
    // and a layout that would have hidden or moved it.
    applyLock();
    if (const auto layout = std::exchange (heldLayout, std::nullopt))
        updateControlsForMode (layout->mode, layout->model);

    // A label's editor leaves the keyboard focus with nobody when it closes:
    // the window's own keys (its commands) listen again, unless the person
    // went to another window.
    if (fieldEnded)
        takeKeyboardBack();
}

void MainComponent::takeKeyboardBack()
{
    auto* peer = getPeer();
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr && peer != nullptr && peer->isFocused())
        grabKeyboardFocus();
}

bool MainComponent::holdsLayoutForEntry (const ModeView& view, DeviceMode mode, DeviceModel model)
{
    // A layout that would hide or move the field waits for its end, the
    // newest one asked for; any other is laid out at once.
    auto* field = fieldBeingTyped();
    if (field == nullptr || ! layoutMovesOrHides (view, *field))
    {
        heldLayout.reset();
        return false;
    }
    heldLayout = HeldLayout { mode, model };
    return true;
}

void MainComponent::giveKeyboardBack()
{
    // An alert answered or a menu closed: the keys go to the field it came
    // over, or with none to the window's commands. The window system's
    // keyboard first: the framework may still count the field as holding the
    // keys (it never lost them) and then asks nothing of the window system.
    if (auto* peer = getPeer(); peer != nullptr && isShowing() && ! peer->isFocused())
        peer->grabFocus();
    if (entryField != nullptr && TextEntry::giveFocusBack (*entryField))
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if ((focused == nullptr || dynamic_cast<juce::AlertWindow*> (focused->getTopLevelComponent()) != nullptr)
        && isShowing())
        grabKeyboardFocus();
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // The keyboard left with nobody (a label's editor closed, however soon
    // after it opened: no frame need have seen it) or handed by the window
    // system to the window itself (an alert closed): it belongs to the field
    // being typed, or with none to the window's commands. Not while a modal
    // component holds it, nor when another program has it.
    if (focused != nullptr && (focused == this || focused != getTopLevelComponent()))
        return;
    auto* peer = getPeer();
    if (peer == nullptr || ! peer->isFocused() || isCurrentlyBlockedByAnotherModalComponent())
        return;
    if (entryField != nullptr && TextEntry::giveFocusBack (*entryField))
        return;
    grabKeyboardFocus();
}

void MainComponent::menuBarActivated (bool isActive)
{
    menuOpen = isActive;
    // Closed, with a command or without: a click on its item gave the menu the
    // window system's keyboard, which without a window manager nobody hands
    // back when it goes. Not when the person went to another program.
    if (! isActive && juce::Process::isForegroundProcess())
        giveKeyboardBack();
}

void MainComponent::endFieldForAWindow()
{
    // A command that opens a window ends the field as a click in that window
    // would: a label's editor takes what was typed, a text editor gives up the
    // keyboard and the access code's closes.
    auto* field = fieldBeingTyped();
    if (field == nullptr)
        return;
    if (auto* label = dynamic_cast<juce::Label*> (field))
        label->hideEditor (false);
    else if (field == &passwordEditor)
        passwordEditor.setVisible (false);
    else
        grabKeyboardFocus();
    endEntryHold();
}
