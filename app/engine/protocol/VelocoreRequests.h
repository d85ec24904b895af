// Thread: any (pure builders over the caller's buffer).
#pragma once

#include <cstddef>
#include <cstdint>

/** Velocore status message types the engine sends and the replies it reads. */
namespace VelocoreType
{
    enum : uint16_t
    {
        interfaceStatus = 17,
        interfaceQuery = 19,
        clockingStatus = 32,
        clockingQuery = 33,
        identify = 98,
        identifyQuery = 99,
        sampleRate = 128,
        sampleRateQuery = 129,
        encoding = 130,
        encodingQuery = 131,
        pullUp = 132,
        pullUpQuery = 133,
        lockStatusQuery = 4104,
        lockStatus = 4105,
    };
}

/** Writes the request body of query `type` (one of the *Query types above)
    into a buffer it clears whole first (a request goes out 1028 bytes long).
    Returns the body length it needs (at least 8), or 0 for an unknown type or
    a buffer too small.
*/
size_t buildVelocoreRequest (uint8_t* body, size_t capacity, uint16_t type);
