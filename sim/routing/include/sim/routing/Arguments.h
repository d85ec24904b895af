// The switches of the simulated devices' routing service, shared by its own
// program and any program that hosts it.
#pragma once

#include <string>
#include <vector>

#include "sim/routing/SimDevice.h"

namespace sim::routing
{

struct ServerConfig
{
    std::string host = "127.0.0.1";
    std::vector<DeviceModel> devices;
};

// Switches before a --device apply to the devices that follow it.
bool parseArguments (const std::vector<std::string>& arguments, ServerConfig& config, std::string& error);
const char* usage();

} // namespace sim::routing
