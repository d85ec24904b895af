// brolix-sim: the services the application talks to on this host, and the
// devices it finds on the network, simulated in one process.
//
//   brolix-sim [--manager-SWITCH [VALUE]]...
//
// A switch of a hosted service is given with the service's name before it:
// --manager-silent is the manager's --silent. Runs until SIGINT or SIGTERM.
#include <iostream>
#include <string>
#include <vector>

#include "sim/Reactor.h"
#include "sim/manager/ManagerService.h"

namespace
{
// Splits the command line by service prefix: "--manager-port 1" goes to the
// manager as "--port 1". A value belongs to the switch before it.
std::vector<std::string> argumentsFor (const std::string& service, const std::vector<std::string>& all)
{
    const std::string prefix = "--" + service + "-";
    std::vector<std::string> mine;
    bool takingValues = false;
    for (const auto& argument : all)
    {
        if (argument.rfind ("--", 0) == 0)
        {
            takingValues = argument.rfind (prefix, 0) == 0;
            if (takingValues)
                mine.push_back ("--" + argument.substr (prefix.size()));
        }
        else if (takingValues)
        {
            mine.push_back (argument);
        }
    }
    return mine;
}

void printUsage()
{
    std::cout << "usage: brolix-sim [--manager-SWITCH [VALUE]]...\n\n"
              << "Manager switches (give them as --manager-SWITCH):\n"
              << sim::manager::usage();
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    for (const auto& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
        {
            printUsage();
            return 0;
        }
        if (argument.rfind ("--manager-", 0) != 0 && argument.rfind ("--", 0) == 0)
        {
            std::cerr << "brolix-sim: unknown switch " << argument << "\n";
            printUsage();
            return 2;
        }
    }

    auto log = [] (const std::string& service)
    {
        return [service] (const std::string& line) { std::cout << service << ": " << line << std::endl; };
    };

    std::string error;
    sim::manager::ServiceConfig managerConfig;
    if (! sim::manager::parseArguments (argumentsFor ("manager", arguments), managerConfig, error))
    {
        std::cerr << "brolix-sim: manager: " << error << "\n";
        return 2;
    }
    managerConfig.log = log ("manager");

    sim::Reactor reactor;
    sim::manager::ManagerService manager (managerConfig);
    if (! manager.start (reactor, error))
    {
        std::cerr << "brolix-sim: manager: " << error << std::endl;
        return 1;
    }

    std::cout << "brolix-sim: running (Ctrl-C stops it)" << std::endl;
    reactor.run (true);
    manager.stop();
    std::cout << "brolix-sim: stopped" << std::endl;
    return 0;
}
