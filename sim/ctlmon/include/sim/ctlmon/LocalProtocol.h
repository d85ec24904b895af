// The local CtlMon protocol as the simulated service speaks it: the 10-byte
// little-endian local header, the requests it parses and the responses and
// events it builds, and the big-endian CtlMon message that travels inside.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::ctlmon
{

using Bytes = std::vector<uint8_t>;
using Id = std::array<uint8_t, 8>;

namespace op
{
constexpr uint16_t keepalive = 0x000, connect = 0x100, disconnect = 0x101;
constexpr uint16_t registerHandler = 0x300, registerNoHandler = 0x301;
constexpr uint16_t subscribe = 0x310, unsubscribe = 0x311, control = 0x400;
constexpr uint16_t interfacesEvent = 0x500, deviceNameEvent = 0x501, textEvent = 0x502;
constexpr uint16_t channelMessage = 0x510, namedChannelMessage = 0x511;
constexpr uint16_t event520 = 0x520, subscriptionsEvent = 0x521;
}

namespace status
{
constexpr uint16_t request = 0, response = 1, event = 2, invalidVersion = 3, invalidSize = 4;
constexpr uint16_t invalidOpcode = 5, invalidData = 7, notSupported = 9, invalidState = 11, notFound = 13;
constexpr uint16_t noResponseFlag = 0xF000;
}

namespace channel
{
constexpr uint16_t control = 0, metering = 1, status = 2;
}

constexpr size_t localHeaderSize = 10;
constexpr size_t nameSize = 32;
constexpr size_t messageHeaderSize = 24;

struct LocalHeader
{
    uint16_t version = 0;
    uint16_t length = 0;
    uint16_t seqnum = 0;
    uint16_t opcode = 0;
    uint16_t status = 0;
};

// None when the datagram is shorter than the header or its length field lies.
std::optional<LocalHeader> readLocalHeader (const Bytes& datagram);
Bytes localHeader (uint16_t version, size_t total, uint16_t seqnum, uint16_t opcode, uint16_t status);

// A CtlMon message: 24-byte network-order header and body.
struct Message
{
    uint16_t type = 0;
    uint16_t seqnum = 0;
    uint16_t process = 0;
    Id source {};
    Id vendor {};
    Bytes body;
};

Bytes encodeMessage (const Message& message);
// None when the bytes are shorter than the header or than its length field.
std::optional<Message> decodeMessage (const uint8_t* data, size_t size);

Id idFromText (const std::string& text);

struct ConnectRequest
{
    std::string clientName;
    uint16_t autoValue = 0;
};

struct RegisterRequest
{
    bool withHandler = false;
    uint16_t channel = 0;
    uint16_t scope = 0;
    uint16_t port = 0;
};

struct SubscriptionRequest
{
    uint16_t channel = 0;
    uint16_t port = 0;
    std::string deviceName;
};

struct ControlRequest
{
    uint16_t channel = 0;
    uint32_t timeoutSeconds = 0;
    uint32_t timeoutMicroseconds = 0;
    std::string target;
    Message message;
};

std::optional<ConnectRequest> parseConnect (const Bytes& datagram, uint16_t version);
std::optional<RegisterRequest> parseRegister (const Bytes& datagram, uint16_t version);
std::optional<SubscriptionRequest> parseSubscription (const Bytes& datagram, uint16_t version);
std::optional<ControlRequest> parseControl (const Bytes& datagram);

struct Network
{
    uint32_t interfaceIndex = 0;
    std::array<uint8_t, 4> address {}; // as on the wire
    uint16_t state = 1;
};

struct ConnectAnswer
{
    uint16_t serviceFlags = 1;
    std::string deviceName;
    std::string text;
    Id ownId {};
    uint16_t ownProcess = 0;
    std::vector<Network> networks;
};

struct SubscriptionEntry
{
    uint16_t channel = 0;
    std::string deviceName;
    bool identityValid = false;
    Id deviceId {};
    uint16_t process = 0;
    uint16_t status = 0;
    bool addressValid = false;
    std::array<uint8_t, 4> address {};
    uint16_t port = 0;
};

Bytes connectResponse (uint16_t version, uint16_t seqnum, const ConnectAnswer& answer);
// A header-only response: status 1, or an error status.
Bytes plainResponse (uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t statusValue);
// A subscribe response or a 0x521 event carrying the client's own list.
Bytes subscriptionList (uint16_t version, uint16_t seqnum, uint16_t opcode, uint16_t statusValue,
                        const std::vector<SubscriptionEntry>& entries);
Bytes interfacesEvent (uint16_t version, uint16_t seqnum, const std::vector<Network>& networks);
Bytes deviceNameEvent (uint16_t version, uint16_t seqnum, const std::string& name);
Bytes channelMessageEvent (uint16_t version, uint16_t seqnum, uint16_t channelId, uint16_t scope, uint8_t deliveryScope,
                           const Message& message);
Bytes namedChannelMessageEvent (uint16_t version, uint16_t seqnum, uint16_t channelId, uint16_t scope,
                                const std::string& sender, const Message& message);
// The event the client validates and ignores; the service uses it to stay heard.
Bytes idleEvent (uint16_t version, uint16_t seqnum);

// The metering body of format 1: one level byte per channel.
Bytes meteringBody (const std::vector<uint8_t>& levels);

} // namespace sim::ctlmon
