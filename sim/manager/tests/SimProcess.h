// sim_manager run as a process of its own, its output lines collected.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace sim::manager::test
{

class SimProcess : public brolix::test::ChildProcess
{
public:
    explicit SimProcess (const std::vector<std::string>& arguments) : ChildProcess (SIM_MANAGER_PATH, arguments) {}

    // The port from the "listening 127.0.0.1:PORT" line; 0 when it never came.
    uint16_t port()
    {
        const auto line = waitFor ("listening 127.0.0.1:");
        const auto at = line.find ("127.0.0.1:");
        return at == std::string::npos ? 0 : (uint16_t) std::atoi (line.c_str() + at + 10);
    }
};

} // namespace sim::manager::test
