// The simulator program's command line: the simulated devices with their
// models, settings and faults, and each hosted service's own switches given
// with the service's name before them (--manager-silent is the manager's
// --silent).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "MdnsOptions.h"
#include "sim/ctlmon/LocalService.h"
#include "sim/devices/Settings.h"
#include "sim/manager/ManagerService.h"
#include "sim/routing/Arguments.h"

namespace sim::program
{

struct DeviceSetup
{
    std::string name;
    sim::devices::DeviceSettings settings;
};

struct SimulationConfig
{
    std::vector<DeviceSetup> devices; // in the order given, generated ones last
    std::chrono::milliseconds meterInterval { 50 };
    bool record = true; // an "rx:" line for every message a device receives
    sim::manager::ServiceConfig manager;
    sim::ctlmon::LocalServiceConfig ctlmon;
    sim::routing::ServerConfig routing; // one device per name, any free port each
    MdnsOptions mdns;

    std::vector<std::string> deviceNames() const;
};

// The devices when neither --device nor --devices is given: one of each model.
const std::vector<DeviceSetup>& defaultDevices();

// A name every client takes: 1 to 31 characters, none of them '.', '=' or '@'.
bool isValidDeviceName (const std::string& name);

// False with the reason in error for an unknown switch, a bad device name or
// setting, or a switch a service refuses.
bool parseSimulationArguments (const std::vector<std::string>& arguments, SimulationConfig& config, std::string& error);
std::string simulationUsage();

} // namespace sim::program
