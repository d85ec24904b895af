// Thread: any.
#include "engine/protocol/VelocoreRequests.h"

#include <cstring>

#include "ctlmon/ctlmon_velocore.h"

// The ctlmon initialiser for the query type writes the message into the cleared buffer, and its
// return value goes back unchanged as the body length.
size_t buildVelocoreRequest (uint8_t* body, size_t capacity, uint16_t type)
{
    // Has to come before the memset, which may not be given a null pointer.
    if (body == nullptr)
        return 0;
    // Runs before the type is looked at, so an unknown type returns 0 but still leaves the buffer
    // zeroed.
    std::memset (body, 0, capacity);
    switch (type)
    {
        case VelocoreType::interfaceQuery:
            return ctlmon_velocore_message_init_interface_query (body, capacity, 0);
        case VelocoreType::clockingQuery:
            return ctlmon_velocore_message_init_clocking_query (body, capacity, 0);
        case VelocoreType::sampleRateQuery:
            return ctlmon_velocore_message_init_srate_query (body, capacity, 0);
        case VelocoreType::encodingQuery:
            return ctlmon_velocore_message_init_encoding_query (body, capacity, 0);
        case VelocoreType::pullUpQuery:
            return ctlmon_velocore_message_init_pullup_query (body, capacity, 0);
        // A bare Velocore header.
        case VelocoreType::lockStatusQuery:
        case VelocoreType::identifyQuery:
            return ctlmon_velocore_message_init (body, capacity, type, 0);
        default:
            return 0;
    }
}
