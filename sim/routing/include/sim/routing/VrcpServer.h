// The routing service of simulated devices: one UDP socket per device, on the
// port its SRV record announces, answering from that same port. It attaches to
// a sim::Reactor between start() and stop().
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Reactor.h"
#include "sim/routing/SimDevice.h"

namespace sim::routing
{

class VrcpServer
{
public:
    using LogFunction = std::function<void (const std::string&)>;

    // Devices answer on this IPv4 address (dotted text).
    explicit VrcpServer (std::string hostAddress = "127.0.0.1");
    ~VrcpServer();

    VrcpServer (const VrcpServer&) = delete;
    VrcpServer& operator= (const VrcpServer&) = delete;

    void setLog (LogFunction function) { log = std::move (function); }
    // Devices added before start(); their ports must differ (0: any free port).
    void addDevice (DeviceModel device);

    // Binds every device's socket and watches them; false with a reason when a
    // socket cannot be had (nothing stays bound).
    bool start (Reactor& reactor, std::string& error);
    void stop();

    // The device by name (its model may be changed while running).
    DeviceModel* findDevice (const std::string& name);
    // The port a device answers on once started; 0 for an unknown name.
    uint16_t portOf (const std::string& name) const;
    size_t requestsAnswered() const { return answered; }

private:
    struct Endpoint
    {
        DeviceModel model;
        int fd = -1;
        int otherFd = -1; // answers from another port, for the fault
        uint16_t port = 0;
    };

    void receive (Endpoint& endpoint);
    void closeAll();

    std::string host;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    Reactor* attached = nullptr;
    LogFunction log;
    size_t answered = 0;
};

} // namespace sim::routing
