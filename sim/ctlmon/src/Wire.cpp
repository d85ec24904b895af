/*
 * Reads and writes integers, text and raw bytes at given offsets of a datagram, in the byte order
 * each method's name states. A failed integer or slice read clears ok and yields zero or nothing,
 * so a caller can read several fields and test ok once at the end. Writes check their range before
 * touching a byte, throw when it does not fit, and return the Writer for chaining.
 */
#include "sim/ctlmon/Wire.h"

#include <cstring>
#include <stdexcept>

namespace sim::ctlmon
{

uint8_t Reader::u8 (size_t offset)
{
    if (! has (offset, 1))
    {
        ok = false;
        return 0;
    }
    return data[offset];
}

uint16_t Reader::le16 (size_t offset)
{
    if (! has (offset, 2))
    {
        ok = false;
        return 0;
    }
    return (uint16_t) (data[offset] | (data[offset + 1] << 8));
}

uint32_t Reader::le32 (size_t offset)
{
    if (! has (offset, 4))
    {
        ok = false;
        return 0;
    }
    // Starts at the highest byte: 78 56 34 12 gives 0x12345678.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | data[offset + (size_t) i];
    return v;
}

uint16_t Reader::be16 (size_t offset)
{
    if (! has (offset, 2))
    {
        ok = false;
        return 0;
    }
    return (uint16_t) ((data[offset] << 8) | data[offset + 1]);
}

// Ends at a zero byte, the end of the field or the end of the data, and leaves ok alone in all
// three cases.
std::string Reader::text (size_t offset, size_t fieldSize)
{
    std::string s;
    for (size_t i = 0; i < fieldSize && has (offset + i, 1) && data[offset + i] != 0; ++i)
        s.push_back ((char) data[offset + i]);
    return s;
}

std::vector<uint8_t> Reader::slice (size_t offset, size_t count)
{
    if (! has (offset, count))
    {
        ok = false;
        return {};
    }
    return std::vector<uint8_t> (data + offset, data + offset + count);
}

// Writes are made by the service's own builders with offsets from the tables;
// one outside the datagram is a bug in the simulator, not a wire condition.
static void checkRange (const std::vector<uint8_t>& out, size_t offset, size_t count)
{
    // Subtracting avoids the wrap that offset + count could have.
    if (offset > out.size() || count > out.size() - offset)
        throw std::out_of_range ("sim::ctlmon::Writer: write outside the datagram");
}

Writer& Writer::u8 (size_t offset, uint8_t v)
{
    checkRange (out, offset, 1);
    out[offset] = v;
    return *this;
}

Writer& Writer::le16 (size_t offset, uint16_t v)
{
    checkRange (out, offset, 2);
    out[offset] = (uint8_t) v;
    out[offset + 1] = (uint8_t) (v >> 8);
    return *this;
}

Writer& Writer::le32 (size_t offset, uint32_t v)
{
    checkRange (out, offset, 4);
    for (size_t i = 0; i < 4; ++i)
        out[offset + i] = (uint8_t) (v >> (8 * i));
    return *this;
}

Writer& Writer::be16 (size_t offset, uint16_t v)
{
    checkRange (out, offset, 2);
    out[offset] = (uint8_t) (v >> 8);
    out[offset + 1] = (uint8_t) v;
    return *this;
}

Writer& Writer::be32 (size_t offset, uint32_t v)
{
    checkRange (out, offset, 4);
    for (size_t i = 0; i < 4; ++i)
        out[offset + i] = (uint8_t) (v >> (24 - 8 * i));
    return *this;
}

Writer& Writer::text (size_t offset, const std::string& s, size_t fieldSize)
{
    // Keeps one byte for the terminator: "abcdef" in a field of 4 is stored as "abc" and a zero.
    const size_t n = std::min (s.size(), fieldSize - 1);
    checkRange (out, offset, n + 1);
    std::memcpy (out.data() + offset, s.data(), n);
    out[offset + n] = 0;
    return *this;
}

Writer& Writer::raw (size_t offset, const void* bytes, size_t count)
{
    checkRange (out, offset, count);
    // memcpy must not be given a null pointer, even for zero bytes.
    if (count != 0)
        std::memcpy (out.data() + offset, bytes, count);
    return *this;
}

} // namespace sim::ctlmon
