// Thread: any.
#pragma once

#include <cstddef>
#include <cstdint>

/** Bounds-checked big-endian reads over a received message: every read goes
    through `fits`, so nothing past `length` is ever touched.
*/
class ByteReader
{
public:
    ByteReader (const uint8_t* bytesToRead, size_t lengthToRead) noexcept
        : bytes (bytesToRead), length (bytesToRead != nullptr ? lengthToRead : 0)
    {}

    bool fits (size_t offset, size_t size) const noexcept { return offset <= length && size <= length - offset; }

    bool u8 (size_t offset, uint8_t& out) const noexcept
    {
        if (! fits (offset, 1))
            return false;
        out = bytes[offset];
        return true;
    }

    bool u16 (size_t offset, uint16_t& out) const noexcept
    {
        if (! fits (offset, 2))
            return false;
        out = (uint16_t) ((bytes[offset] << 8) | bytes[offset + 1]);
        return true;
    }

    const uint8_t* at (size_t offset, size_t size) const noexcept
    {
        return fits (offset, size) ? bytes + offset : nullptr;
    }

    size_t size() const noexcept { return length; }

private:
    const uint8_t* bytes;
    size_t length;
};
