// Everything brolix-sim simulates, on one reactor: the manager, the local
// CtlMon service, and the devices, each of them a device of the CtlMon
// service, a routing device on a port of its own and an mDNS announcement
// that names that port.
#pragma once

#include <functional>
#include <string>

#include "Arguments.h"
#include "sim/Reactor.h"
#include "sim/ctlmon/LocalService.h"
#include "sim/manager/ManagerService.h"
#include "sim/routing/VrcpServer.h"
#include "sim_mdns/responder.h"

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

private:
    bool startAnnouncements (std::string& error);
    void stopAnnouncements();

    Reactor& reactor;
    SimulationConfig config;
    LogFunction log;
    sim::manager::ManagerService manager;
    sim::ctlmon::LocalService ctlmon;
    sim::routing::VrcpServer routing;
    sim_mdns_responder* responder = nullptr;
};

} // namespace sim::program
