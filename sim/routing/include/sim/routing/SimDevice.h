// A simulated device's routing side: its names, its transmit channels with
// their labels and levels, what it claims to support, and the answers it gives
// to each request. Pure logic over byte buffers; VrcpServer puts it on a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::routing
{

struct Channel
{
    std::string canonicalName;
    std::string label; // empty: the canonical name is in use
    uint16_t level = 0x40;
};

// Faults a device can be switched to.
struct Faults
{
    bool silent = false; // never answers
    bool answerFromOtherPort = false;
    bool invalidChannelId = false; // channel answers name one id past the table
    bool emptySuccess = false;     // capabilities answered with status 0x0002 and no body
};

struct DeviceModel
{
    std::string name;
    uint16_t port = 0; // 0: any free port, chosen at start
    uint16_t vrcpVersion = 0x280D;
    uint32_t routerVersion = 0x04020100; // major, minor, bugfix bytes
    bool longForm = true;                // per-type records and 0x2400 / 0x2438
    bool identityNames = false;          // names by 0x1003
    bool levels = true;
    size_t channelsPerAnswer = 4; // longer tables come in several answers
    std::vector<Channel> channels;
    Faults faults;

    // Eight channels named "01" to "08".
    static DeviceModel withChannels (const std::string& name, size_t count = 8);
};

// The answer to one request datagram, or nothing when it is not a request the
// device answers.
std::optional<std::vector<uint8_t>> answerRequest (DeviceModel& device, const uint8_t* data, size_t size);

} // namespace sim::routing
