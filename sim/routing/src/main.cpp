// The routing service of simulated devices as a program of its own. It prints
// one line per device with the port it answers on, then "ready", on the
// standard output (tests read them), and runs until SIGINT or SIGTERM.
#include <iostream>
#include <string>
#include <vector>

#include "sim/Reactor.h"
#include "sim/routing/Arguments.h"
#include "sim/routing/VrcpServer.h"

int main (int argc, char** argv)
{
    using namespace sim::routing;

    const std::vector<std::string> arguments (argv + 1, argv + argc);
    for (const auto& a : arguments)
    {
        if (a == "--help" || a == "-h")
        {
            std::cout << "usage: sim_routing [SWITCH]... --device NAME[:PORT]...\n" << usage();
            return 0;
        }
    }
    ServerConfig config;
    std::string error;
    if (! parseArguments (arguments, config, error))
    {
        std::cerr << "sim_routing: " << error << "\n" << usage();
        return 2;
    }

    VrcpServer service (config.host);
    service.setLog ([] (const std::string& line) { std::cout << "sim_routing: " << line << std::endl; });
    for (auto& device : config.devices)
        service.addDevice (std::move (device));

    sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);
    if (! service.start (reactor, error))
    {
        std::cerr << "sim_routing: " << error << std::endl;
        return 1;
    }
    std::cout << "sim_routing: ready" << std::endl;
    reactor.run();
    service.stop();
    std::cout << "sim_routing: stopped" << std::endl;
    return 0;
}
