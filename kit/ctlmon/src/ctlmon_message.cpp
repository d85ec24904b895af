// The CtlMon message header.
#include "ctlmon/ctlmon_message.h"

#include <cstring>

#include "kit/bytes.h"

// Fills in and reads back the header that precedes a message body, with its 16-bit fields stored
// big-endian. The length field counts header and body together, so the writer adds the header size
// and the body length getter subtracts it again. The writer checks its arguments before storing,
// while the getters dereference the header without a check.
kit_error ctlmon_client_init_control_header(ctlmon_message_header* header, uint16_t type, const kit_id64* vendor_id,
                                            const void* body, size_t body_length)
{
    // All checks come before the first store, so a rejected call leaves the header untouched. A
    // null body is accepted only with length 0.
    if (header == nullptr || vendor_id == nullptr || body_length > CTLMON_MESSAGE_MAX_BODY ||
        (body == nullptr && body_length != 0))
        return KIT_INVALIDPARAMETER;
    kit_store_u16be(header->bytes + CTLMON_MESSAGE_AT_TYPE, type);
    kit_store_u16be(header->bytes + CTLMON_MESSAGE_AT_LENGTH, (uint16_t)(body_length + CTLMON_MESSAGE_HEADER_SIZE));
    memcpy(header->bytes + CTLMON_MESSAGE_AT_VENDOR_ID, vendor_id->bytes, CTLMON_ID_SIZE);
    // The body lands right behind the header, so the caller's buffer must have room for both.
    // memmove permits a body that already lies in that buffer.
    if (body_length != 0)
        memmove(header->bytes + CTLMON_MESSAGE_HEADER_SIZE, body, body_length);
    return KIT_SUCCESS;
}

uint16_t ctlmon_message_header_get_type(const ctlmon_message_header* header)
{
    uint16_t value = 0;
    kit_bytes_get_u16be(header->bytes, CTLMON_MESSAGE_HEADER_SIZE, CTLMON_MESSAGE_AT_TYPE, &value);
    return value;
}

uint16_t ctlmon_message_header_get_length(const ctlmon_message_header* header)
{
    uint16_t value = 0;
    kit_bytes_get_u16be(header->bytes, CTLMON_MESSAGE_HEADER_SIZE, CTLMON_MESSAGE_AT_LENGTH, &value);
    return value;
}

uint16_t ctlmon_message_header_get_seqnum(const ctlmon_message_header* header)
{
    uint16_t value = 0;
    kit_bytes_get_u16be(header->bytes, CTLMON_MESSAGE_HEADER_SIZE, CTLMON_MESSAGE_AT_SEQNUM, &value);
    return value;
}

uint16_t ctlmon_message_header_get_body_length(const ctlmon_message_header* header)
{
    const uint16_t total = ctlmon_message_header_get_length(header);
    // A length field smaller than the header gives 0 instead of wrapping round to a huge count.
    return total < CTLMON_MESSAGE_HEADER_SIZE ? 0 : (uint16_t)(total - CTLMON_MESSAGE_HEADER_SIZE);
}

uint16_t ctlmon_message_header_get_source(const ctlmon_message_header* header, ctlmon_source* source)
{
    uint16_t process = 0;
    kit_bytes_get_u16be(header->bytes, CTLMON_MESSAGE_HEADER_SIZE, CTLMON_MESSAGE_AT_PROCESS, &process);
    if (source != nullptr)
    {
        memcpy(source->device_id.bytes, header->bytes + CTLMON_MESSAGE_AT_SOURCE_ID, CTLMON_ID_SIZE);
        source->process = process;
    }
    return process;
}

const kit_id64* ctlmon_message_header_get_vendor_id(const ctlmon_message_header* header)
{
    // kit_id64 is eight plain bytes, so the field can be read where it lies.
    static_assert(sizeof(kit_id64) == CTLMON_ID_SIZE && alignof(kit_id64) == 1, "kit_id64 is eight bytes");
    return (const kit_id64*)(header->bytes + CTLMON_MESSAGE_AT_VENDOR_ID);
}

int ctlmon_source_equal(const ctlmon_source* a, const ctlmon_source* b)
{
    // Two null pointers do not count as equal.
    return a != nullptr && b != nullptr && a->process == b->process && kit_id64_equal(&a->device_id, &b->device_id);
}
