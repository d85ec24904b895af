/*
 * Converts between datagrams and bytes, with numbers in big-endian order: a fixed header followed
 * by a body. BodyWriter appends items to one buffer and returns their offsets from the start of
 * the body, which the caller stores in lists with setEntry(). BodyReader follows such offsets in
 * received data and checks alignment and bounds before it reads, returning nullopt where they do
 * not hold.
 */
#include "sim/manager/Wire.h"

namespace sim::manager
{

namespace
{
uint16_t get16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

void put16 (std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back ((uint8_t) (value >> 8));
    out.push_back ((uint8_t) value);
}
}

// The size is checked before any field is read. Protocol and result are passed on unjudged, so the
// caller has to check them.
std::optional<Header> parseHeader (const uint8_t* data, size_t size)
{
    if (size < headerSize || size > datagramSize)
        return std::nullopt;

    Header h;
    h.protocol = get16 (data);
    h.length = get16 (data + 2);
    h.seqnum = get16 (data + 4);
    h.opcode = get16 (data + 6);
    h.result = get16 (data + 8);
    h.process = get16 (data + 10);
    std::copy (data + 12, data + 20, h.source.begin());

    // Refuses datagrams that were cut short as well as ones with surplus bytes at the end.
    if (h.length != size)
        return std::nullopt;
    return h;
}

// Ignores header.length and computes it from the body: 24 body bytes give 44.
std::vector<uint8_t> encodeDatagram (Header header, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    out.reserve (headerSize + body.size());
    put16 (out, header.protocol);
    put16 (out, (uint16_t) (headerSize + body.size()));
    put16 (out, header.seqnum);
    put16 (out, header.opcode);
    put16 (out, header.result);
    put16 (out, header.process);
    out.insert (out.end(), header.source.begin(), header.source.end());
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

// Pads to the alignment, then reserves zeroed space rounded up to an even size. Three bytes with
// alignment 4 on a body of 10 start at 12 and leave the body at 16.
uint16_t BodyWriter::append (size_t size, size_t alignment)
{
    while (body.size() % alignment != 0)
        body.push_back (0);
    const auto offset = (uint16_t) body.size();
    body.resize (body.size() + size + (size & 1), 0);
    return offset;
}

uint16_t BodyWriter::list (uint16_t count)
{
    const auto offset = append (2 + 2 * (size_t) count, 2);
    body[offset] = (uint8_t) (count >> 8);
    body[offset + 1] = (uint8_t) count;
    return offset;
}

// Does no bounds check: index must be below the count that was passed to list(). Entries never set
// stay zero.
void BodyWriter::setEntry (uint16_t listOffset, uint16_t index, uint16_t value)
{
    const size_t at = listOffset + 2 + 2 * (size_t) index;
    body[at] = (uint8_t) (value >> 8);
    body[at + 1] = (uint8_t) value;
}

uint16_t BodyWriter::text (const std::string& text)
{
    // The additional byte stays zero from append() and ends the text.
    const auto offset = append (text.size() + 1, 2);
    std::copy (text.begin(), text.end(), body.begin() + offset);
    return offset;
}

uint16_t BodyWriter::u32 (uint32_t value)
{
    const auto offset = append (4, 4);
    for (int i = 0; i < 4; ++i)
        body[offset + i] = (uint8_t) (value >> (24 - 8 * i));
    return offset;
}

uint16_t BodyWriter::bytes (const uint8_t* data, size_t size)
{
    const auto offset = append (size, 2);
    std::copy (data, data + size, body.begin() + offset);
    return offset;
}

uint16_t BodyWriter::wideText (const std::u16string& text)
{
    // Four bytes per character plus a zero unit at the end, so "eth0" takes 20 bytes. The upper
    // two bytes of a unit stay zero.
    const auto offset = append (4 * (text.size() + 1), 4);
    for (size_t i = 0; i < text.size(); ++i)
    {
        body[offset + 4 * i + 2] = (uint8_t) (text[i] >> 8);
        body[offset + 4 * i + 3] = (uint8_t) text[i];
    }
    return offset;
}

// Neither this nor be32() checks bounds; callers must have asked holds() first.
uint16_t BodyReader::be16 (size_t offset) const { return get16 (body + offset); }

uint32_t BodyReader::be32 (size_t offset) const { return ((uint32_t) be16 (offset) << 16) | be16 (offset + 2); }

std::optional<std::vector<uint16_t>> BodyReader::list (uint16_t offset) const
{
    if (offset % 2 != 0 || ! holds (offset, 2))
        return std::nullopt;
    const size_t count = be16 (offset);
    // The count comes from the sender, so the space for its entries is verified before any of them
    // is read.
    if (! holds (offset + 2u, 2 * count))
        return std::nullopt;
    std::vector<uint16_t> entries;
    for (size_t i = 0; i < count; ++i)
        entries.push_back (be16 (offset + 2 + 2 * i));
    return entries;
}

// Text must end with a zero byte inside the body; running off the end yields nullopt and not the
// part read so far.
std::optional<std::string> BodyReader::text (uint16_t offset) const
{
    if (offset % 2 != 0)
        return std::nullopt;
    std::string out;
    for (size_t at = offset; holds (at, 1); ++at)
    {
        if (body[at] == 0)
            return out;
        out.push_back ((char) body[at]);
    }
    return std::nullopt;
}

std::optional<uint32_t> BodyReader::u32 (uint16_t offset) const
{
    if (offset % 4 != 0 || ! holds (offset, 4))
        return std::nullopt;
    return be32 (offset);
}

std::optional<std::vector<uint8_t>> BodyReader::bytes (uint16_t offset, size_t size) const
{
    if (offset % 2 != 0 || ! holds (offset, size))
        return std::nullopt;
    return std::vector<uint8_t> (body + offset, body + offset + size);
}

// Follows the same rule as text(), in steps of four bytes: without a zero unit before the end of
// the body there is no result.
std::optional<std::u16string> BodyReader::wideText (uint16_t offset) const
{
    if (offset % 4 != 0)
        return std::nullopt;
    std::u16string out;
    for (size_t at = offset; holds (at, 4); at += 4)
    {
        const auto unit = be32 (at);
        if (unit == 0)
            return out;
        out.push_back ((char16_t) unit);
    }
    return std::nullopt;
}

} // namespace sim::manager
