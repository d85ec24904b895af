// Velocore status messages and the metering body.
#include "ctlmon/ctlmon_velocore.h"

#include <cstring>

#include "kit/bytes.h"

// Writes the common part of a query into a body that must hold size bytes.
static size_t velocore_init_sized(uint8_t* body, size_t capacity, uint16_t type, uint32_t value, size_t size)
{
    // A return of 0 means nothing was written; the query builders test for it before they touch
    // the rest of the body.
    if (body == nullptr || capacity < size)
        return 0;
    // These three stores fill bytes 0 to 7, all big-endian. Anything from byte 8 on is left to the
    // caller.
    kit_store_u16be(body + 0, CTLMON_VELOCORE_MAGIC);
    kit_store_u16be(body + 2, type);
    kit_store_u32be(body + 4, value);
    return size;
}

size_t ctlmon_velocore_message_init(uint8_t* body, size_t capacity, uint16_t type, uint32_t value)
{
    return velocore_init_sized(body, capacity, type, value, CTLMON_VELOCORE_HEADER_SIZE);
}

size_t ctlmon_velocore_message_init_interface_query(uint8_t* body, size_t capacity, uint32_t value)
{
    const size_t size = velocore_init_sized(body, capacity, CTLMON_VELOCORE_INTERFACE_QUERY, value, 16);
    // The common part takes 8 bytes and this clears the other 8 of the 16.
    if (size != 0)
        memset(body + 8, 0, 8); // u16 at 8, u32 at 10, u16 at 14
    return size;
}

size_t ctlmon_velocore_message_init_clocking_query(uint8_t* body, size_t capacity, uint32_t value)
{
    const size_t size = velocore_init_sized(body, capacity, CTLMON_VELOCORE_CLOCKING_QUERY, value, 64);
    if (size != 0)
    {
        memset(body + 8, 0, 2);
        memset(body + 32, 0, 2);
        memset(body + 40, 0, 24);
    }
    return size;
}

size_t ctlmon_velocore_message_init_srate_query(uint8_t* body, size_t capacity, uint32_t value)
{
    const size_t size = velocore_init_sized(body, capacity, CTLMON_VELOCORE_SRATE_QUERY, value, 16);
    if (size != 0)
        memset(body + 8, 0, 8);
    return size;
}

size_t ctlmon_velocore_message_init_encoding_query(uint8_t* body, size_t capacity, uint32_t value)
{
    const size_t size = velocore_init_sized(body, capacity, CTLMON_VELOCORE_ENCODING_QUERY, value, 12);
    // 8 common bytes plus these 4 make up the 12.
    if (size != 0)
        memset(body + 8, 0, 4);
    return size;
}

size_t ctlmon_velocore_message_init_pullup_query(uint8_t* body, size_t capacity, uint32_t value)
{
    const size_t size = velocore_init_sized(body, capacity, CTLMON_VELOCORE_PULLUP_QUERY, value, 32);
    // 8 common bytes plus these 24 make up the 32.
    if (size != 0)
        memset(body + 8, 0, 24);
    return size;
}

kit_error ctlmon_velocore_message_get_type(const uint8_t* body, size_t length, uint16_t* type)
{
    if (body == nullptr || type == nullptr)
        return KIT_INVALIDPARAMETER;
    // The type ends at byte 4, so a shorter body gives KIT_INVALIDDATA.
    return kit_bytes_get_u16be(body, length, 2, type) ? KIT_SUCCESS : KIT_INVALIDDATA;
}

kit_error ctlmon_velocore_message_get_value(const uint8_t* body, size_t length, uint32_t* value)
{
    if (body == nullptr || value == nullptr)
        return KIT_INVALIDPARAMETER;
    // Reads offset 12, not offset 4 where the query builders store their value, so it does not
    // return what they were given. The body must have at least 16 bytes.
    return kit_bytes_get_u32be(body, length, 12, value) ? KIT_SUCCESS : KIT_INVALIDDATA;
}

kit_error ctlmon_velocore_message_get_encoding(const uint8_t* body, size_t length, uint32_t* encoding)
{
    // The encoding sits in the same place as the general value.
    return ctlmon_velocore_message_get_value(body, length, encoding);
}

kit_error ctlmon_velocore_message_get_result(const uint8_t* body, size_t length, uint16_t* result)
{
    if (body == nullptr || result == nullptr)
        return KIT_INVALIDPARAMETER;
    // The 16-bit result occupies bytes 8 and 9, so at least 10 bytes are needed.
    return kit_bytes_get_u16be(body, length, 8, result) ? KIT_SUCCESS : KIT_INVALIDDATA;
}

kit_error ctlmon_velocore_lock_status_is_locked(const uint8_t* body, size_t length, int* locked)
{
    if (locked == nullptr)
        return KIT_INVALIDPARAMETER;
    uint16_t word = 0;
    // This call also rejects a null body. On any error the caller's flag keeps its old value;
    // otherwise any nonzero word is reported as 1.
    const kit_error error = ctlmon_velocore_message_get_result(body, length, &word);
    if (error != KIT_SUCCESS)
        return error;
    *locked = word != 0;
    return KIT_SUCCESS;
}

const uint8_t* ctlmon_velocore_interface_status_get_entry(const uint8_t* body, size_t length, uint16_t index)
{
    uint16_t count = 0;
    // The entry count is at offset 8. A count of 0 makes every index fail, including 0.
    if (body == nullptr || !kit_bytes_get_u16be(body, length, 8, &count) || index >= count)
        return nullptr;
    const size_t offset = 12 + (size_t)CTLMON_VELOCORE_INTERFACE_ENTRY_SIZE * index;
    // The count comes from the message and may promise more than arrived. If it says 4 but only
    // two entries fit, indexes 0 and 1 work and 2 and 3 give null.
    if (!kit_bytes_fit(body, length, offset, CTLMON_VELOCORE_INTERFACE_ENTRY_SIZE))
        return nullptr;
    // Points into the caller's body, so it is good only as long as that buffer is.
    return body + offset;
}

uint32_t ctlmon_velocore_interface_entry_get_ip(const uint8_t* entry)
{
    uint32_t address = 0;
    // memcpy copes with an unaligned entry and leaves the address bytes in message order. No
    // length is checked here, so the entry should come from
    // ctlmon_velocore_interface_status_get_entry.
    memcpy(&address, entry + 12, sizeof address);
    return address;
}

const uint8_t* ctlmon_velocore_interface_entry_get_mac(const uint8_t* entry)
{
    // Points into the entry itself, at the six bytes just before the IP address at offset 12.
    return entry + 6;
}

// Reads the layout of a metering body: its format, both counts and where the
// first array starts; false when the format is unknown or the arrays overrun.
static bool metering_layout(const uint8_t* body, size_t length, uint8_t* format, uint16_t* first, uint16_t* second,
                            size_t* start)
{
    if (body == nullptr || !kit_bytes_get_bytes(body, length, 0, format, 1))
        return false;
    // Formats 1 and 2 have one-byte counts at offsets 1 and 2, with the levels following at 3.
    if (*format == 1 || *format == 2)
    {
        uint8_t counts[2];
        if (!kit_bytes_get_bytes(body, length, 1, counts, 2))
            return false;
        *first = counts[0];
        *second = counts[1];
        *start = 3;
    }
    else if (*format == 3)
    {
        // Format 3 has 16-bit big-endian counts at offsets 2 and 4, and the levels start at 6.
        // Byte 1 is not read.
        if (!kit_bytes_get_u16be(body, length, 2, first) || !kit_bytes_get_u16be(body, length, 4, second))
            return false;
        *start = 6;
    }
    else
    {
        return false;
    }
    // Each level takes one byte and the arrays lie back to back. Format 1 with counts 2 and 3
    // needs 3 + 2 + 3 = 8 bytes.
    return kit_bytes_fit(body, length, *start, (size_t)*first + *second);
}

kit_error ctlmon_metering_body_get_info(const uint8_t* body, size_t length, uint8_t* format, uint16_t* first_count,
                                        uint16_t* second_count)
{
    uint8_t f = 0;
    uint16_t first = 0, second = 0;
    size_t start = 0;
    // Working on locals keeps the caller's outputs unchanged on failure. A null body is reported
    // as KIT_INVALIDDATA here, not as KIT_INVALIDPARAMETER.
    if (!metering_layout(body, length, &f, &first, &second, &start))
        return KIT_INVALIDDATA;
    if (format != nullptr)
        *format = f;
    if (first_count != nullptr)
        *first_count = first;
    if (second_count != nullptr)
        *second_count = second;
    return KIT_SUCCESS;
}

const uint8_t* ctlmon_metering_body_get_levels(const uint8_t* body, size_t length, int which)
{
    uint8_t format = 0;
    uint16_t first = 0, second = 0;
    size_t start = 0;
    if (!metering_layout(body, length, &format, &first, &second, &start))
        return nullptr;
    // The pointer is non-null even when the array is empty, so callers need the counts from
    // ctlmon_metering_body_get_info before reading.
    if (which == 0)
        return body + start;
    // The second array begins where the first ends: with format 1 and a first count of 2, at 3 + 2
    // = 5.
    if (which == 1)
        return body + start + first;
    return nullptr;
}
