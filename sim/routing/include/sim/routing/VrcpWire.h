// The routing protocol as a simulated device reads and writes it: a 10-byte
// big-endian header and a body addressed by byte offsets from the start of the
// message. Written on its own from the protocol tables, so that a layout
// mistake in the client shows up against it instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::routing
{

constexpr size_t headerSize = 10;
constexpr size_t maxMessageSize = 1400;

namespace opcode
{
constexpr uint16_t ping = 0x0000;
constexpr uint16_t capabilities = 0x1000;
constexpr uint16_t deviceName = 0x1002;
constexpr uint16_t identityNames = 0x1003;
constexpr uint16_t propertyAvailability = 0x1102;
constexpr uint16_t txChannels = 0x2000;
constexpr uint16_t setTxLabel = 0x2013;
constexpr uint16_t txLevels = 0x2032;
constexpr uint16_t txChannelsLong = 0x2400;
constexpr uint16_t setTxLabelLong = 0x2438;
}

namespace status
{
constexpr uint16_t success = 0x0001;
constexpr uint16_t moreFollow = 0x8112;
constexpr uint16_t unsupported = 0x0030; // code 3: not supported
constexpr uint16_t invalidData = 0x0100; // code 16
}

struct Header
{
    uint16_t protocol = 0;
    uint16_t length = 0;
    uint16_t seqnum = 0;
    uint16_t opcode = 0;
    uint16_t status = 0;
};

// Reads fields of a received message; anything outside it reads as nothing.
class Reader
{
public:
    Reader (const uint8_t* data, size_t size) : bytes (data), length (size) {}

    size_t size() const { return length; }
    std::optional<uint8_t> u8 (size_t offset) const;
    std::optional<uint16_t> u16 (size_t offset) const;
    // A zero-terminated string starting at offset inside the message.
    std::optional<std::string> text (size_t offset) const;

private:
    const uint8_t* bytes;
    size_t length;
};

// The header of a request whose length field fits in the datagram; the
// message is then as long as the length field says.
std::optional<Header> parseHeader (const uint8_t* data, size_t size);

// Builds an answer body by offsets; the header is written last.
class Writer
{
public:
    Writer();

    size_t size() const { return bytes.size(); }
    // Zero bytes up to offset + n, growing the message as needed.
    void ensure (size_t end);
    void u8 (size_t offset, uint8_t value);
    void u16 (size_t offset, uint16_t value);
    void u32 (size_t offset, uint32_t value);
    // Appends n zero bytes at the next multiple of alignment; returns the offset.
    size_t reserve (size_t n, size_t alignment);
    // Appends the text with its terminator; returns the offset.
    size_t text (const std::string& value);

    std::vector<uint8_t> finish (const Header& request, uint16_t protocol, uint16_t status);

private:
    std::vector<uint8_t> bytes;
};

} // namespace sim::routing
