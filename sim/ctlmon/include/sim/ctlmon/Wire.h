// Byte access for the simulated local CtlMon service. Written on its own from
// the protocol tables (not shared with the client) so that a layout mistake on
// one side shows up in the tests instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::ctlmon
{

// Reads fields of a datagram; a read past its end yields 0 (or "") and clears ok.
class Reader
{
public:
    Reader (const uint8_t* data, size_t size) : data (data), size (size) {}

    bool has (size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    size_t length() const { return size; }
    const uint8_t* bytes() const { return data; }
    bool good() const { return ok; }

    uint8_t u8 (size_t offset);
    uint16_t le16 (size_t offset);
    uint32_t le32 (size_t offset);
    uint16_t be16 (size_t offset);
    // The text of a fieldSize-byte field up to its terminator (or the field's end).
    std::string text (size_t offset, size_t fieldSize);
    std::vector<uint8_t> slice (size_t offset, size_t count);

private:
    const uint8_t* data;
    size_t size;
    bool ok = true;
};

// Builds a datagram of a fixed size, zero-filled.
class Writer
{
public:
    explicit Writer (size_t size) : out (size, 0) {}

    Writer& u8 (size_t offset, uint8_t v);
    Writer& le16 (size_t offset, uint16_t v);
    Writer& le32 (size_t offset, uint32_t v);
    Writer& be16 (size_t offset, uint16_t v);
    Writer& be32 (size_t offset, uint32_t v);
    // At most fieldSize - 1 characters; the rest of the field stays zero.
    Writer& text (size_t offset, const std::string& s, size_t fieldSize);
    Writer& raw (size_t offset, const void* bytes, size_t count);

    std::vector<uint8_t>& bytes() { return out; }

private:
    std::vector<uint8_t> out;
};

} // namespace sim::ctlmon
