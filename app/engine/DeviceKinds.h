// Thread: plain constants, any thread.
#pragma once

#include <cstdint>

/** The device's mode as its record and the mode request hold it. The codecs
    turn it into the wire's byte and back; everything else decides by these names.
*/
namespace DeviceMode
{
    enum Value : std::uint32_t
    {
        unprocessed = 1,
        ambisonics = 2,
        pattern = 3,
        calibration = 4,
        surround = 5
    };
}

/** The device's model as its record holds it (none until the device says). */
namespace DeviceModel
{
    enum Value : std::uint32_t
    {
        unknown = 0,
        plindarVelo = 1,
        qvrVelo = 2,
        brolixTandi = 3
    };
}
