// The simulated devices' mDNS responder as a child process, for tests that
// browse against it inside the private network namespace.
#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

class ResponderProcess : public brolix::test::ChildProcess
{
public:
    // Runs the responder with these arguments; false when it could not start.
    bool start(const std::vector<std::string>& arguments)
    {
        return ChildProcess::start(SIM_MDNS_RESPONDER_PATH, arguments);
    }
};
