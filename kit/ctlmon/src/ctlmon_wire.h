// Bounded reads and writes of CtlMon datagrams. Every access to wire bytes in
// the CtlMon client goes through these helpers, so a length field from the wire
// can never move a read past the end of the datagram: each checks
// offset + size <= length first and fails without touching the bytes otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static inline bool ctlmon__wire_fits(size_t length, size_t offset, size_t size)
{
    return offset <= length && size <= length - offset;
}

static inline bool ctlmon__get_u16le(const uint8_t* data, size_t length, size_t offset, uint16_t* out)
{
    if (!ctlmon__wire_fits(length, offset, 2))
        return false;
    *out = (uint16_t) (data[offset] | (data[offset + 1] << 8));
    return true;
}

static inline bool ctlmon__get_u32le(const uint8_t* data, size_t length, size_t offset, uint32_t* out)
{
    if (!ctlmon__wire_fits(length, offset, 4))
        return false;
    *out = (uint32_t) data[offset] | ((uint32_t) data[offset + 1] << 8)
         | ((uint32_t) data[offset + 2] << 16) | ((uint32_t) data[offset + 3] << 24);
    return true;
}

static inline bool ctlmon__get_u16be(const uint8_t* data, size_t length, size_t offset, uint16_t* out)
{
    if (!ctlmon__wire_fits(length, offset, 2))
        return false;
    *out = (uint16_t) ((data[offset] << 8) | data[offset + 1]);
    return true;
}

static inline bool ctlmon__get_u32be(const uint8_t* data, size_t length, size_t offset, uint32_t* out)
{
    if (!ctlmon__wire_fits(length, offset, 4))
        return false;
    *out = ((uint32_t) data[offset] << 24) | ((uint32_t) data[offset + 1] << 16)
         | ((uint32_t) data[offset + 2] << 8) | (uint32_t) data[offset + 3];
    return true;
}

static inline bool ctlmon__get_bytes(const uint8_t* data, size_t length, size_t offset, void* out, size_t size)
{
    if (!ctlmon__wire_fits(length, offset, size))
        return false;
    memcpy(out, data + offset, size);
    return true;
}

// Copies a text field of field_size bytes into out(out_size bytes), always
// terminated, never reading past the field or the datagram: a field without a
// terminator is cut at out_size - 1 characters.
static inline bool ctlmon__get_string(const uint8_t* data, size_t length, size_t offset, size_t field_size,
                                       char* out, size_t out_size)
{
    if (out_size == 0 || !ctlmon__wire_fits(length, offset, field_size))
        return false;
    size_t n = 0;
    while (n < field_size && n + 1 < out_size && data[offset + n] != 0)
    {
        out[n] = (char) data[offset + n];
        ++n;
    }
    out[n] = 0;
    return true;
}

// Whether the field_size bytes at offset(or as many as the datagram holds)
// contain a terminator.
static inline bool ctlmon__has_terminator(const uint8_t* data, size_t length, size_t offset, size_t field_size)
{
    if (offset >= length)
        return false;
    const size_t available = length - offset < field_size ? length - offset : field_size;
    return memchr(data + offset, 0, available) != nullptr;
}

static inline void ctlmon__put_u16le(uint8_t* data, size_t offset, uint16_t value)
{
    data[offset] = (uint8_t) value;
    data[offset + 1] = (uint8_t) (value >> 8);
}

static inline void ctlmon__put_u32le(uint8_t* data, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = (uint8_t) (value >> (8 * i));
}

static inline void ctlmon__put_u16be(uint8_t* data, size_t offset, uint16_t value)
{
    data[offset] = (uint8_t) (value >> 8);
    data[offset + 1] = (uint8_t) value;
}

static inline void ctlmon__put_u32be(uint8_t* data, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = (uint8_t) (value >> (24 - 8 * i));
}
