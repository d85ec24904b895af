// Thread: event-loop thread (reads the window's values after consuming a flag).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/ControlValues.h"
#include "engine/DeviceRecord.h"

/** The one vendor message a consumed request flag sends: code 11 with a
    parameter id and its encoded value, or code 12 (save or reset) with the
    value and argument 0.
*/
struct FlagRequest
{
    uint16_t code = 0;
    uint8_t argument = 0;
    uint8_t value = 0;

    bool operator== (const FlagRequest& other) const noexcept
    {
        return code == other.code && argument == other.argument && value == other.value;
    }
};

/** What consuming `flag` sends, built from the window's current values and the
    pass record (the selected device's record copied at the start of the pass:
    its `muted` picks the mute toggle's value, its `mode` the level's
    parameter). None for the pad flag, for the level flag while the device is
    in neither the unprocessed nor the pattern mode, and for the flags that are
    not one message (firmware update, factory revert, channel names,
    temperature log) or out of range. Call only after consuming the flag.
*/
std::optional<FlagRequest> requestForFlag (int flag, const ControlValues& values, const DeviceRecord& passRecord);
