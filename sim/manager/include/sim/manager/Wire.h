// The manager protocol's framing as the stand-in service reads and writes it:
// a 20-byte big-endian header and a body of items addressed by offset (lists
// of u16 entries, texts, u32 numbers, byte blocks and wide texts of one u32 per
// UTF-16 unit). Written on its own from the protocol tables, so that a layout
// mistake in the client shows up against it instead of cancelling out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::manager
{

constexpr size_t datagramSize = 1472;
constexpr size_t headerSize = 20;
constexpr size_t maxBodySize = datagramSize - headerSize;
constexpr uint16_t protocolId = 0x1001;

namespace result
{
constexpr uint16_t request = 0;
constexpr uint16_t response = 1;
constexpr uint16_t event = 2;
constexpr uint16_t unrecognisedOpcode = 49;
constexpr uint16_t notConnected = 129;
constexpr uint16_t tooManyClients = 130;
constexpr uint16_t invalidData = 257;
}

namespace opcode
{
constexpr uint16_t keepalive = 0;
constexpr uint16_t connect = 1;
constexpr uint16_t disconnect = 2;
constexpr uint16_t options = 0x100;
constexpr uint16_t state = 0x101;
constexpr uint16_t setConfig = 0x110;
}

struct Header
{
    uint16_t protocol = protocolId;
    uint16_t length = 0;
    uint16_t seqnum = 0;
    uint16_t opcode = 0;
    uint16_t result = 0;
    uint16_t process = 0;
    std::array<uint8_t, 8> source {};
};

// The header of a datagram whose length field agrees with its size; nothing
// for a datagram shorter than the header or one whose length disagrees.
std::optional<Header> parseHeader (const uint8_t* data, size_t size);

// Header (its length set from the body) followed by the body.
std::vector<uint8_t> encodeDatagram (Header header, const std::vector<uint8_t>& body);

// Appends items to a body. Offsets count from the start of the body.
class BodyWriter
{
public:
    // A list of count zero entries; returns its offset.
    uint16_t list (uint16_t count);
    void setEntry (uint16_t listOffset, uint16_t index, uint16_t value);
    uint16_t text (const std::string& text);
    uint16_t u32 (uint32_t value);
    uint16_t bytes (const uint8_t* data, size_t size);
    uint16_t wideText (const std::u16string& text);

    const std::vector<uint8_t>& data() const { return body; }
    // False once an item did not fit the maximum body.
    bool fits() const { return body.size() <= maxBodySize; }

private:
    uint16_t append (size_t size, size_t alignment);

    std::vector<uint8_t> body;
};

// Reads items of a body; every read is bounded by the body's size.
class BodyReader
{
public:
    BodyReader (const uint8_t* data, size_t size) : body (data), bodySize (size) {}

    std::optional<std::vector<uint16_t>> list (uint16_t offset) const;
    std::optional<std::string> text (uint16_t offset) const;
    std::optional<uint32_t> u32 (uint16_t offset) const;
    std::optional<std::vector<uint8_t>> bytes (uint16_t offset, size_t size) const;
    std::optional<std::u16string> wideText (uint16_t offset) const;

private:
    bool holds (size_t offset, size_t size) const { return offset <= bodySize && size <= bodySize - offset; }
    uint16_t be16 (size_t offset) const;
    uint32_t be32 (size_t offset) const;

    const uint8_t* body;
    size_t bodySize;
};

} // namespace sim::manager
