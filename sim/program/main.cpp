// brolix-sim: the services the application talks to on this host, and the
// devices it finds on the network, simulated in one process on one poll loop.
//
//   brolix-sim [DEVICE-SWITCH]... [--device NAME [DEVICE-SWITCH]...]... [--SERVICE-SWITCH [VALUE]]...
//
// See simulationUsage() (brolix-sim --help). Each service logs its lines on
// the standard output with its name before them; "brolix-sim: running" follows
// once everything is up. Each line on the standard input is a command
// (Simulation::command), answered by one line. Runs until SIGINT or SIGTERM,
// then says goodbye on mDNS and stops.
#include <iostream>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Simulation.h"
#include "sim/LineInput.h"
#include "sim/Reactor.h"

int main (int argc, char** argv)
{
    using namespace sim::program;

    // Caught from the start, so an early SIGTERM still ends the run cleanly.
    sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);

    const std::vector<std::string> arguments (argv + 1, argv + argc);
    for (const auto& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
        {
            std::cout << simulationUsage();
            return 0;
        }
    }
    SimulationConfig config;
    std::string error;
    if (! parseSimulationArguments (arguments, config, error))
    {
        std::cerr << "brolix-sim: " << error << " (brolix-sim --help lists the switches)\n";
        return 2;
    }

    Simulation simulation (reactor, std::move (config), [] (const std::string& service, const std::string& line) {
        std::cout << service << ": " << line << std::endl;
    });
    if (! simulation.start (error))
    {
        std::cerr << "brolix-sim: " << error << std::endl;
        return 1;
    }
    sim::answerCommandLines (reactor, [&simulation] (const std::string& line) { return simulation.command (line); });
    std::cout << "brolix-sim: running (Ctrl-C stops it)" << std::endl;
    reactor.run();
    simulation.stop();
    std::cout << "brolix-sim: stopped" << std::endl;
    return 0;
}
