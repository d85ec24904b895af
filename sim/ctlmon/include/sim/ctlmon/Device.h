// What the simulated local CtlMon service needs of a simulated device: its Velo
// name and identity, and its answer to a control message. Device models plug in
// here; EchoDevice is the simplest one.
#pragma once

#include <string>
#include <vector>

#include "sim/ctlmon/LocalProtocol.h"

namespace sim::ctlmon
{

// A stable id per name, so a device keeps its identity across restarts.
Id idForName (const std::string& name);
// The id's eight bytes in order as 16 hexadecimal digits: how a device's
// discovery record states the id its messages carry.
std::string idHex (const Id& id);

class Device
{
public:
    virtual ~Device() = default;

    virtual const std::string& name() const = 0;
    virtual Id id() const = 0;
    virtual uint16_t process() const = 0;

    // A control message addressed to this device by name. Returns the messages
    // the device sends back on the status channel (source and sequence number
    // filled in by the device).
    virtual std::vector<Message> onControlMessage (const Message& message) = 0;
};

// Answers every control message with a copy of it, sent from its own source.
class EchoDevice : public Device
{
public:
    explicit EchoDevice (std::string name, uint16_t process = 1);

    const std::string& name() const override { return deviceName; }
    Id id() const override { return deviceId; }
    uint16_t process() const override { return processNumber; }
    std::vector<Message> onControlMessage (const Message& message) override;

private:
    std::string deviceName;
    Id deviceId;
    uint16_t processNumber;
    uint16_t nextSeqnum = 1;
};

} // namespace sim::ctlmon
