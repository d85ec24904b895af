// Thread: any (pure functions).
#pragma once

#include <cstdint>
#include <string>

/** A set-parameter message as a person reads it in the activity log: the
    control it sets ("main gain", "channel 3 gain", "high-pass of channel 2")
    and the value its byte carries ("12 dB", "80 Hz", "on").
*/
namespace ParameterText
{
    std::string controlName (uint8_t id, uint8_t b);
    std::string valueText (uint8_t id, uint8_t b);
    /** The byte a device holds, told in the terms of the control a byte was sent for ("mute off" for a mute
        the device does not have on, whatever gain it holds). */
    std::string heldText (uint8_t id, uint8_t sent, uint8_t held);
}
