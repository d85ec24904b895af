/*
 * Derives a device id from its name, so that the same name gives the same id in every run, and
 * implements a device that sends each control message back under its own identity.
 */
#include "sim/ctlmon/Device.h"

#include <cstdio>

namespace sim::ctlmon
{

Id idForName (const std::string& name)
{
    Id id {};
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (const char c : name)
        h = (h ^ (uint8_t) c) * 1099511628211ull;
    for (auto& b : id)
    {
        b = (uint8_t) h;
        h >>= 8;
    }
    return id;
}

std::string idHex (const Id& id)
{
    std::string text;
    char pair[3];
    for (const uint8_t b : id)
    {
        std::snprintf (pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

EchoDevice::EchoDevice (std::string name, uint16_t process)
    : deviceName (std::move (name)), deviceId (idForName (deviceName)), processNumber (process)
{}

std::vector<Message> EchoDevice::onControlMessage (const Message& message)
{
    Message reply = message;
    reply.source = deviceId;
    reply.process = processNumber;
    reply.seqnum = nextSeqnum++;
    // After 65535 the counter wraps to 0 and is moved on to 1.
    if (nextSeqnum == 0)
        nextSeqnum = 1;
    return { reply };
}

} // namespace sim::ctlmon
