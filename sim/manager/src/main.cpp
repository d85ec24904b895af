// The stand-in CtlMon manager as a program of its own. It prints one line per
// thing it does on the standard output (tests read them) and runs until
// SIGINT or SIGTERM.
#include <cstdio>
#include <iostream>

#include "sim/Reactor.h"
#include "sim/manager/ManagerService.h"

int main (int argc, char** argv)
{
    using namespace sim::manager;

    ServiceConfig config;
    std::string error;
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    for (const auto& a : arguments)
    {
        if (a == "--help" || a == "-h")
        {
            std::cout << usage();
            return 0;
        }
    }
    if (! parseArguments (arguments, config, error))
    {
        std::cerr << "sim_manager: " << error << "\n" << usage();
        return 2;
    }
    config.log = [] (const std::string& line) { std::cout << "sim_manager: " << line << std::endl; };

    sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);
    ManagerService service (config);
    if (! service.start (reactor, error))
    {
        std::cerr << "sim_manager: " << error << std::endl;
        return 1;
    }
    reactor.run();
    service.stop();
    std::cout << "sim_manager: stopped" << std::endl;
    return 0;
}
