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

/** Builders with the kit's Velocore builder signature for the two queries that
    are a bare Velocore header: they clear the whole buffer first (a request
    goes out 1028 bytes long), then write the header. Return the length the
    body needs, or 0 when capacity is too small.
*/
size_t lockStatusQuery (uint8_t* body, size_t capacity, uint32_t value);
size_t identifyQuery (uint8_t* body, size_t capacity, uint32_t value);

/** Writes the request body of query `type` (one of the *Query types above)
    into a cleared buffer. Returns the body length it needs (at least 8), or 0
    for an unknown type or a buffer too small.
*/
size_t buildVelocoreRequest (uint8_t* body, size_t capacity, uint16_t type);

/** The reply type that answers query `type`, 0 for none. */
uint16_t velocoreReplyTypeFor (uint16_t queryType) noexcept;
