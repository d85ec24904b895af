// Thread: plain constants, any thread.
#pragma once

#include <cstdint>

/** The device's mode as its record and the mode request hold it. The codecs
    turn it into the wire's byte and back; everything else decides by these names.
*/
enum class DeviceMode : std::uint32_t
{
    none = 0, // a record's mode until the device says which it is in
    unprocessed = 1,
    ambisonics = 2,
    pattern = 3,
    calibration = 4,
    surround = 5
};

/** The device's model as its record holds it (unknown until the device says). */
enum class DeviceModel : std::uint32_t
{
    unknown = 0,
    plindarVelo = 1,
    qvrVelo = 2,
    brolixTandi = 3
};
