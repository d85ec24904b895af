/*
 * Reads and builds messages by byte offset, with numbers high byte first. Reader returns nothing
 * for a field that would run past the end, and parseHeader uses it to take the header apart.
 * Writer begins with a zeroed header and grows as fields and strings are added; finish() fills the
 * header in last, when the total length is known.
 */
#include "sim/routing/VrcpWire.h"

#include <algorithm>

namespace sim::routing
{

std::optional<uint8_t> Reader::u8 (size_t offset) const
{
    if (offset >= length)
        return std::nullopt;
    return bytes[offset];
}

std::optional<uint16_t> Reader::u16 (size_t offset) const
{
    // Subtracting from the length, after checking the offset against it, avoids the wraparound
    // that offset + 2 could have for a huge offset.
    if (offset > length || length - offset < 2)
        return std::nullopt;
    return (uint16_t) ((bytes[offset] << 8) | bytes[offset + 1]);
}

std::optional<std::string> Reader::text (size_t offset) const
{
    if (offset >= length)
        return std::nullopt;
    const auto* start = bytes + offset;
    const auto* end = std::find (start, bytes + length, 0);
    if (end == bytes + length)
        return std::nullopt;
    return std::string (reinterpret_cast<const char*> (start), (size_t) (end - start));
}

std::optional<Header> parseHeader (const uint8_t* data, size_t size)
{
    if (size < headerSize)
        return std::nullopt;
    Reader reader (data, size);
    Header header;
    header.protocol = *reader.u16 (0);
    header.length = *reader.u16 (2);
    header.seqnum = *reader.u16 (4);
    header.opcode = *reader.u16 (6);
    header.status = *reader.u16 (8);
    // Bytes beyond the stated length are tolerated: 12 received bytes with a length of 10 pass,
    // while a length of 13 is refused.
    if (header.length < headerSize || header.length > size)
        return std::nullopt;
    return header;
}

Writer::Writer() : bytes (headerSize, 0) {}

void Writer::ensure (size_t end)
{
    if (bytes.size() < end)
        bytes.resize (end, 0);
}

void Writer::u8 (size_t offset, uint8_t value)
{
    ensure (offset + 1);
    bytes[offset] = value;
}

void Writer::u16 (size_t offset, uint16_t value)
{
    ensure (offset + 2);
    bytes[offset] = (uint8_t) (value >> 8);
    bytes[offset + 1] = (uint8_t) value;
}

void Writer::u32 (size_t offset, uint32_t value)
{
    u16 (offset, (uint16_t) (value >> 16));
    u16 (offset + 2, (uint16_t) value);
}

size_t Writer::reserve (size_t n, size_t alignment)
{
    // Rounds the end up to the alignment: 13 bytes with alignment 4 give (13 + 3) / 4 * 4 = 16,
    // and the gap is filled with zeros.
    const auto start = (bytes.size() + alignment - 1) / alignment * alignment;
    ensure (start + n);
    return start;
}

size_t Writer::text (const std::string& value)
{
    const auto start = bytes.size();
    bytes.insert (bytes.end(), value.begin(), value.end());
    bytes.push_back (0);
    return start;
}

std::vector<uint8_t> Writer::finish (const Header& request, uint16_t protocol, uint16_t status)
{
    u16 (0, protocol);
    u16 (2, (uint16_t) bytes.size());
    u16 (4, request.seqnum);
    u16 (6, request.opcode);
    u16 (8, status);
    return bytes;
}

} // namespace sim::routing
