// Velocore's standard status messages and the metering body: builders and
// readers over caller buffers. Bodies are in network byte order.
//
// Every reader takes the body's length and fails(or gives none) when the field
// it wants lies beyond it, so a short message from a device cannot make the
// engine read past what arrived.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"

enum
{
    CTLMON_VELOCORE_MAGIC = 0x0739,
    CTLMON_VELOCORE_HEADER_SIZE = 8,

    CTLMON_VELOCORE_INTERFACE_STATUS = 0x11,
    CTLMON_VELOCORE_INTERFACE_QUERY = 0x13,
    CTLMON_VELOCORE_CLOCKING_STATUS = 0x20,
    CTLMON_VELOCORE_CLOCKING_QUERY = 0x21,
    CTLMON_VELOCORE_SRATE = 0x80,
    CTLMON_VELOCORE_SRATE_QUERY = 0x81,
    CTLMON_VELOCORE_ENCODING = 0x82,
    CTLMON_VELOCORE_ENCODING_QUERY = 0x83,
    CTLMON_VELOCORE_PULLUP = 0x84,
    CTLMON_VELOCORE_PULLUP_QUERY = 0x85,
    CTLMON_VELOCORE_LOCK_STATUS = 0x1009,

    CTLMON_VELOCORE_INTERFACE_ENTRY_SIZE = 28,
};

// Builders: each writes 0x0739, the type and the value, clears the fields its
// query carries and returns the body length it needs(at least 8), or 0 when
// the capacity is too small(nothing is written then).
size_t ctlmon_velocore_message_init(uint8_t* body, size_t capacity, uint16_t type, uint32_t value);
size_t ctlmon_velocore_message_init_interface_query(uint8_t* body, size_t capacity, uint32_t value);
size_t ctlmon_velocore_message_init_clocking_query(uint8_t* body, size_t capacity, uint32_t value);
size_t ctlmon_velocore_message_init_srate_query(uint8_t* body, size_t capacity, uint32_t value);
size_t ctlmon_velocore_message_init_encoding_query(uint8_t* body, size_t capacity, uint32_t value);
size_t ctlmon_velocore_message_init_pullup_query(uint8_t* body, size_t capacity, uint32_t value);

// Readers: INVALIDDATA when the body is too short for the field.
kit_error ctlmon_velocore_message_get_type(const uint8_t* body, size_t length, uint16_t* type);
// The u32 at 12: the sample rate, encoding or pull-up of a response.
kit_error ctlmon_velocore_message_get_value(const uint8_t* body, size_t length, uint32_t* value);
kit_error ctlmon_velocore_message_get_encoding(const uint8_t* body, size_t length, uint32_t* encoding);
// The u16 at 8: the entry count of an interface status, the clock state of a
// clocking status.
kit_error ctlmon_velocore_message_get_result(const uint8_t* body, size_t length, uint16_t* result);
kit_error ctlmon_velocore_lock_status_is_locked(const uint8_t* body, size_t length, int* locked);

// Entry index of an interface status response(28 bytes each, from 12), or none
// when the index is not below the count or the entry does not lie inside the body.
const uint8_t* ctlmon_velocore_interface_status_get_entry(const uint8_t* body, size_t length, uint16_t index);
// The IPv4 address(network order, as stored) and the six MAC bytes of an entry.
uint32_t ctlmon_velocore_interface_entry_get_ip(const uint8_t* entry);
const uint8_t* ctlmon_velocore_interface_entry_get_mac(const uint8_t* entry);

// Metering body: format byte, then two level arrays of one byte per channel.
// INVALIDDATA for a format of 0 or above 3, and when the two arrays do not fit
// in the body. Each output is optional.
kit_error ctlmon_metering_body_get_info(const uint8_t* body, size_t length, uint8_t* format, uint16_t* first_count,
                                        uint16_t* second_count);
// The first array(which 0) or the second(which 1); none when the body is not valid.
const uint8_t* ctlmon_metering_body_get_levels(const uint8_t* body, size_t length, int which);
