// brolix-sim: the services the application talks to on this host, and the
// devices it finds on the network, simulated in one process.
//
//   brolix-sim [--device NAME]... [--SERVICE-SWITCH [VALUE]]...
//
// SERVICE is manager or ctlmon; a service's own switch is given with its name
// before it: --manager-silent is the manager's --silent. Runs until SIGINT or
// SIGTERM.
#include <iostream>
#include <string>
#include <vector>

#include "sim/Reactor.h"
#include "sim/ctlmon/LocalService.h"
#include "sim/manager/ManagerService.h"

namespace
{
const char* const services[] = { "manager", "ctlmon" };

bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.rfind (prefix, 0) == 0;
}

// The switches of one service, with its prefix taken off: "--manager-port 1"
// goes to the manager as "--port 1". A value belongs to the switch before it.
std::vector<std::string> argumentsFor (const std::string& service, const std::vector<std::string>& all)
{
    const std::string prefix = "--" + service + "-";
    std::vector<std::string> mine;
    bool takingValues = false;
    for (const auto& argument : all)
    {
        if (startsWith (argument, "--"))
        {
            takingValues = startsWith (argument, prefix);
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

// The names given with --device, each a simulated device.
std::vector<std::string> deviceNames (const std::vector<std::string>& all)
{
    std::vector<std::string> names;
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == "--device")
            names.push_back (all[i + 1]);
    return names;
}

bool isKnownSwitch (const std::string& argument)
{
    if (argument == "--device")
        return true;
    for (const auto* service : services)
        if (startsWith (argument, std::string ("--") + service + "-"))
            return true;
    return false;
}

void printUsage()
{
    std::cout << "usage: brolix-sim [--device NAME]... [--manager-SWITCH [VALUE]]... [--ctlmon-SWITCH [VALUE]]...\n\n"
              << "Manager switches (give them as --manager-SWITCH):\n" << sim::manager::usage()
              << "\nLocal CtlMon service switches (give them as --ctlmon-SWITCH):\n" << sim::ctlmon::usage();
}

std::function<void (const std::string&)> logAs (const std::string& service)
{
    return [service] (const std::string& line) { std::cout << service << ": " << line << std::endl; };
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
        if (startsWith (argument, "--") && ! isKnownSwitch (argument))
        {
            std::cerr << "brolix-sim: unknown switch " << argument << "\n";
            printUsage();
            return 2;
        }
    }

    std::string error;
    sim::manager::ServiceConfig managerConfig;
    if (! sim::manager::parseArguments (argumentsFor ("manager", arguments), managerConfig, error))
    {
        std::cerr << "brolix-sim: manager: " << error << "\n";
        return 2;
    }
    managerConfig.log = logAs ("manager");

    sim::ctlmon::LocalServiceConfig ctlmonConfig;
    if (! sim::ctlmon::parseArguments (argumentsFor ("ctlmon", arguments), ctlmonConfig, error))
    {
        std::cerr << "brolix-sim: ctlmon: " << error << "\n";
        return 2;
    }
    ctlmonConfig.log = logAs ("ctlmon");
    for (const auto& name : deviceNames (arguments))
        ctlmonConfig.echoDevices.push_back (name);

    sim::Reactor reactor;
    sim::manager::ManagerService manager (managerConfig);
    if (! manager.start (reactor, error))
    {
        std::cerr << "brolix-sim: manager: " << error << std::endl;
        return 1;
    }
    sim::ctlmon::LocalService ctlmon (reactor, ctlmonConfig);
    if (! ctlmon.start())
    {
        std::cerr << "brolix-sim: ctlmon: could not start" << std::endl;
        return 1;
    }

    std::cout << "brolix-sim: running (Ctrl-C stops it)" << std::endl;
    reactor.run (true);
    ctlmon.stop();
    manager.stop();
    std::cout << "brolix-sim: stopped" << std::endl;
    return 0;
}
