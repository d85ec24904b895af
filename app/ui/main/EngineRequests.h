// Message thread. What a panel's control asks of the engine, one road for
// every control: store the value in the engine's control-value block, name
// the device it is for, raise the request's flag, wake the loop (which sends
// it on its next pass).
#pragma once

#include "engine/ControlValues.h"
#include "engine/RequestFlags.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class EngineRequests
{
public:
    EngineRequests (ControlValues& valuesToUse, RequestFlags& flagsToUse, std::function<void()> wakeTheLoop)
        : values (valuesToUse), flags (flagsToUse), wakeLoop (std::move (wakeTheLoop))
    {}

    /** A request that carries no value of its own (a button, or one the loop
        reads from the record). It goes to the device the panels show when it
        is made (the selection, or the device named by sendTo), whatever is
        selected by the time the loop sends it.
    */
    void raise (int flag) { raiseFor (flag, ownDevice.empty() ? values.deviceName.get() : ownDevice); }

    /** A command of the window's (save, reset): it goes to the device selected
        when it is made, whatever device the panels' requests go to.
    */
    void raiseForSelection (int flag) { raiseFor (flag, values.deviceName.get()); }

    /** The device every panel's request goes to from now on, whatever is
        selected; empty: the selection's again.
    */
    void sendTo (const std::string& device) { ownDevice = device; }

    /** Stores the control's value where the loop reads it, then raises its flag. */
    template <typename Stored, typename Value>
    void send (int flag, std::atomic<Stored>& field, Value value)
    {
        field.store (static_cast<Stored> (value));
        raise (flag);
    }

    /** The selected device blinks to show itself: a one-shot the loop takes and clears. */
    void identify()
    {
        values.identifyRequested.store (1);
        wakeLoop();
    }

    /** How many requests the window has made so far: a gesture that made none sent nothing. */
    std::uint64_t requestsMade() const noexcept { return made; }

    ControlValues& values;

private:
    void raiseFor (int flag, const std::string& device)
    {
        ++made;
        values.requestDevices.set (flag, device);
        flags.raise (flag);
        wakeLoop();
    }

    RequestFlags& flags;
    std::function<void()> wakeLoop;
    std::string ownDevice; // empty: the selection's
    std::uint64_t made = 0;
};
