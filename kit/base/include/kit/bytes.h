// Bounded reads of received bytes, for every wire codec of the kit.
//
// A codec reads a datagram through kit_bytes_span, the one place that checks
// offset + size against the length (without overflow); the typed getters are
// built on it and fail without touching their output when the field does not
// lie inside the bytes. kit_load_* and kit_store_* decode and encode fields
// whose room the caller has already bounded (a span, or a buffer it sized).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The bytes offset..offset+size when they lie inside data[0..length), else
// null (also for no data).
static inline const uint8_t* kit_bytes_span(const uint8_t* data, size_t length, size_t offset, size_t size)
{
    if (data == nullptr || offset > length || size > length - offset)
        return nullptr;
    return data + offset;
}

static inline bool kit_bytes_fit(const uint8_t* data, size_t length, size_t offset, size_t size)
{
    return kit_bytes_span(data, length, offset, size) != nullptr;
}

// --- fields the caller has bounded ------------------------------------------------

static inline uint16_t kit_load_u16be(const uint8_t* p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

static inline uint16_t kit_load_u16le(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

static inline uint32_t kit_load_u32be(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

static inline uint32_t kit_load_u32le(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void kit_store_u16be(uint8_t* p, uint16_t value)
{
    p[0] = (uint8_t)(value >> 8);
    p[1] = (uint8_t)value;
}

static inline void kit_store_u16le(uint8_t* p, uint16_t value)
{
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

static inline void kit_store_u32be(uint8_t* p, uint32_t value)
{
    p[0] = (uint8_t)(value >> 24);
    p[1] = (uint8_t)(value >> 16);
    p[2] = (uint8_t)(value >> 8);
    p[3] = (uint8_t)value;
}

static inline void kit_store_u32le(uint8_t* p, uint32_t value)
{
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

// --- checked getters: false, and *out untouched, when the field is outside ------

static inline bool kit_bytes_get_u8(const uint8_t* data, size_t length, size_t offset, uint8_t* out)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, 1);
    if (p == nullptr)
        return false;
    *out = p[0];
    return true;
}

static inline bool kit_bytes_get_u16be(const uint8_t* data, size_t length, size_t offset, uint16_t* out)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, 2);
    if (p == nullptr)
        return false;
    *out = kit_load_u16be(p);
    return true;
}

static inline bool kit_bytes_get_u16le(const uint8_t* data, size_t length, size_t offset, uint16_t* out)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, 2);
    if (p == nullptr)
        return false;
    *out = kit_load_u16le(p);
    return true;
}

static inline bool kit_bytes_get_u32be(const uint8_t* data, size_t length, size_t offset, uint32_t* out)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, 4);
    if (p == nullptr)
        return false;
    *out = kit_load_u32be(p);
    return true;
}

static inline bool kit_bytes_get_u32le(const uint8_t* data, size_t length, size_t offset, uint32_t* out)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, 4);
    if (p == nullptr)
        return false;
    *out = kit_load_u32le(p);
    return true;
}

static inline bool kit_bytes_get_bytes(const uint8_t* data, size_t length, size_t offset, void* out, size_t size)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, size);
    if (p == nullptr)
        return false;
    if (size != 0)
        memcpy(out, p, size);
    return true;
}

// Copies a text field of field_size bytes into out (out_size bytes), always
// terminated, never reading past the field or the data: a field without a
// terminator is cut at out_size - 1 characters.
static inline bool kit_bytes_get_text(const uint8_t* data, size_t length, size_t offset, size_t field_size, char* out,
                                      size_t out_size)
{
    const uint8_t* p = kit_bytes_span(data, length, offset, field_size);
    if (out_size == 0 || p == nullptr)
        return false;
    size_t n = 0;
    while (n < field_size && n + 1 < out_size && p[n] != 0)
    {
        out[n] = (char)p[n];
        ++n;
    }
    out[n] = 0;
    return true;
}

// Whether the field_size bytes at offset (or as many of them as the data
// holds) contain a terminator.
static inline bool kit_bytes_has_terminator(const uint8_t* data, size_t length, size_t offset, size_t field_size)
{
    if (data == nullptr || offset >= length)
        return false;
    const size_t available = length - offset < field_size ? length - offset : field_size;
    return memchr(data + offset, 0, available) != nullptr;
}
