#pragma once

#include <vector>

#include "sim/manager/Records.h"

namespace sim::manager
{

// The host's interfaces that have a hardware address, loopback left out, in
// the order the system lists them.
std::vector<Interface> hostInterfaces();

} // namespace sim::manager
