// The simulator program's command line: the simulated devices, and each hosted
// service's own switches given with the service's name before them
// (--manager-silent is the manager's --silent).
#pragma once

#include <string>
#include <vector>

#include "MdnsOptions.h"
#include "sim/ctlmon/LocalService.h"
#include "sim/manager/ManagerService.h"
#include "sim/routing/Arguments.h"

namespace sim::program
{

struct SimulationConfig
{
    std::vector<std::string> devices;   // in the order given
    sim::manager::ServiceConfig manager;
    sim::ctlmon::LocalServiceConfig ctlmon;
    sim::routing::ServerConfig routing; // one device per name, any free port each
    MdnsOptions mdns;
};

// The devices when no --device is given.
const std::vector<std::string>& defaultDevices();

// A name every client takes: 1 to 31 characters, none of them '.', '=' or '@'.
bool isValidDeviceName (const std::string& name);

// False with the reason in error for an unknown switch, a bad device name or
// a switch a service refuses.
bool parseSimulationArguments (const std::vector<std::string>& arguments, SimulationConfig& config, std::string& error);
std::string simulationUsage();

} // namespace sim::program
