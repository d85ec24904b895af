// Message thread. What a panel's control asks of the engine, one road for
// every control: store the value in the engine's control-value block, raise
// the request's flag, wake the loop (which sends it on its next pass).
#pragma once

#include "engine/ControlValues.h"
#include "engine/RequestFlags.h"

#include <atomic>
#include <functional>
#include <utility>

class EngineRequests
{
public:
    EngineRequests (ControlValues& valuesToUse, RequestFlags& flagsToUse, std::function<void()> wakeTheLoop)
        : values (valuesToUse), flags (flagsToUse), wakeLoop (std::move (wakeTheLoop))
    {}

    /** A request that carries no value of its own (a button, or one the loop reads from the record). */
    void raise (int flag)
    {
        flags.raise (flag);
        wakeLoop();
    }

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

    ControlValues& values;

private:
    RequestFlags& flags;
    std::function<void()> wakeLoop;
};
