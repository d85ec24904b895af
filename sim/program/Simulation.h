// Everything brolix-sim simulates, on one reactor: the manager, the local
// CtlMon service, and the maker's devices, each of them a device of the CtlMon
// service, a routing device on a port of its own and an mDNS announcement
// that names that port. Devices restart, leave and come back; their meters
// stream while a client subscribes to them.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "sim/Reactor.h"
#include "sim/ctlmon/LocalService.h"
#include "sim/devices/VeloDevice.h"
#include "sim/manager/ManagerService.h"
#include "sim/routing/VrcpServer.h"
#include "sim/mdns/Responder.h"

namespace sim::program
{

class Simulation
{
public:
    using LogFunction = std::function<void (const std::string& service, const std::string& line)>;

    Simulation (Reactor& reactor, SimulationConfig config, LogFunction log);
    ~Simulation();

    Simulation (const Simulation&) = delete;
    Simulation& operator= (const Simulation&) = delete;

    // Starts the services, the routing devices before their announcements
    // (which carry their ports). False with the reason when one cannot start;
    // what had started is stopped again.
    bool start (std::string& error);
    // Announcements go first, with their goodbyes, while the devices still answer.
    void stop();

    // One line of the control input; the answer begins "ok" or "error" (see controlUsage()).
    std::string command (const std::string& line);

private:
    struct Hosted
    {
        std::unique_ptr<sim::devices::VeloDevice> device;
        bool online = false;    // a device of the local service, answering routing
        bool announced = false; // on mDNS
        Reactor::TimerId returnTimer = 0;
        uint16_t meterSeqnum = 0;
        bool routingSilent = false; // --routing-silent: whatever the device does
    };
    class ServiceLink;

    std::vector<sim::ctlmon::Message> deliver (Hosted& hosted, const sim::ctlmon::Message& message);
    void record (const Hosted& hosted, const sim::ctlmon::Message& message);
    void send (const std::string& name, const std::vector<sim::ctlmon::Message>& messages);
    void goOnline (Hosted& hosted);
    void goOffline (Hosted& hosted);
    void beginRestart (Hosted& hosted);
    void cancelReturn (Hosted& hosted);
    void syncRouting (Hosted& hosted);
    bool announce (Hosted& hosted, std::string& error);
    void withdraw (Hosted& hosted);
    void scheduleMetering();
    void scheduleReports();
    Hosted* find (const std::string& name);

    std::string deviceCommand (const std::string& verb, Hosted& hosted, std::istringstream& rest);
    std::string describe (const Hosted& hosted) const;

    Reactor& reactor;
    SimulationConfig config;
    LogFunction log;
    sim::manager::ManagerService manager;
    sim::ctlmon::LocalService ctlmon;
    sim::routing::VrcpServer routing;
    std::unique_ptr<sim::mdns::Responder> responder;
    std::vector<std::unique_ptr<Hosted>> devices;
    Reactor::TimerId meterTimer = 0;
    Reactor::TimerId reportTimer = 0;
    Reactor::Clock::time_point started;
    bool running = false;
};

} // namespace sim::program
