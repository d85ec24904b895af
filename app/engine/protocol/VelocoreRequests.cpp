// Thread: any.
#include "engine/protocol/VelocoreRequests.h"

#include <cstring>

#include "ctlmon/ctlmon_velocore.h"

namespace
{
    size_t clearedThen (uint8_t* body, size_t capacity, size_t (*build) (uint8_t*, size_t, uint32_t), uint32_t value)
    {
        if (body == nullptr)
            return 0;
        std::memset (body, 0, capacity);
        return build (body, capacity, value);
    }

    size_t bareLockStatusQuery (uint8_t* body, size_t capacity, uint32_t value)
    {
        return ctlmon_velocore_message_init (body, capacity, VelocoreType::lockStatusQuery, value);
    }

    size_t bareIdentifyQuery (uint8_t* body, size_t capacity, uint32_t value)
    {
        return ctlmon_velocore_message_init (body, capacity, VelocoreType::identifyQuery, value);
    }
} // namespace

size_t lockStatusQuery (uint8_t* body, size_t capacity, uint32_t value)
{
    return clearedThen (body, capacity, bareLockStatusQuery, value);
}

size_t identifyQuery (uint8_t* body, size_t capacity, uint32_t value)
{
    return clearedThen (body, capacity, bareIdentifyQuery, value);
}

size_t buildVelocoreRequest (uint8_t* body, size_t capacity, uint16_t type)
{
    switch (type)
    {
        case VelocoreType::interfaceQuery:
            return clearedThen (body, capacity, ctlmon_velocore_message_init_interface_query, 0);
        case VelocoreType::clockingQuery:
            return clearedThen (body, capacity, ctlmon_velocore_message_init_clocking_query, 0);
        case VelocoreType::sampleRateQuery:
            return clearedThen (body, capacity, ctlmon_velocore_message_init_srate_query, 0);
        case VelocoreType::encodingQuery:
            return clearedThen (body, capacity, ctlmon_velocore_message_init_encoding_query, 0);
        case VelocoreType::pullUpQuery:
            return clearedThen (body, capacity, ctlmon_velocore_message_init_pullup_query, 0);
        case VelocoreType::lockStatusQuery:
            return lockStatusQuery (body, capacity, 0);
        case VelocoreType::identifyQuery:
            return identifyQuery (body, capacity, 0);
        default:
            return 0;
    }
}

uint16_t velocoreReplyTypeFor (uint16_t queryType) noexcept
{
    switch (queryType)
    {
        case VelocoreType::interfaceQuery:
            return VelocoreType::interfaceStatus;
        case VelocoreType::clockingQuery:
            return VelocoreType::clockingStatus;
        case VelocoreType::identifyQuery:
            return VelocoreType::identify;
        case VelocoreType::sampleRateQuery:
            return VelocoreType::sampleRate;
        case VelocoreType::encodingQuery:
            return VelocoreType::encoding;
        case VelocoreType::pullUpQuery:
            return VelocoreType::pullUp;
        case VelocoreType::lockStatusQuery:
            return VelocoreType::lockStatus;
        default:
            return 0;
    }
}
