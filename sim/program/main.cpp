// brolix-sim: the services the application talks to on this host, and the
// devices it finds on the network, simulated in one process.
//
//   brolix-sim [--device NAME]... [--SERVICE-SWITCH [VALUE]]...
//
// SERVICE is manager or ctlmon; a service's own switch is given with its name
// before it: --manager-silent is the manager's --silent. Each device is also
// announced over multicast DNS on the loopback interface, and says goodbye
// when the program stops. Runs until SIGINT or SIGTERM.
#include <net/if.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/Reactor.h"
#include "sim/ctlmon/LocalService.h"
#include "sim/manager/ManagerService.h"
#include "sim_mdns/responder.h"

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

struct ResponderDelete
{
    // Sends the devices' goodbyes first.
    void operator() (sim_mdns_responder* responder) const { sim_mdns_responder_delete (responder); }
};
using Responder = std::unique_ptr<sim_mdns_responder, ResponderDelete>;

// The devices' multicast DNS responder. Only on the loopback interface, so the
// announcements never leave the host, whether or not it runs inside the
// private network namespace (whose only interface that is).
bool startResponder (const std::vector<std::string>& names, Responder& responder, std::string& error)
{
    sim_mdns_responder_config config;
    sim_mdns_responder_config_init (&config);
    config.interface_index = if_nametoindex ("lo");
    if (config.interface_index == 0)
    {
        error = "no loopback interface";
        return false;
    }
    sim_mdns_responder* made = nullptr;
    int result = sim_mdns_responder_new (&config, &made);
    if (result != 0)
    {
        error = std::string ("cannot open the responder: ") + std::strerror (-result);
        return false;
    }
    responder.reset (made);
    for (const auto& name : names)
    {
        sim_mdns_device device;
        result = sim_mdns_device_init (&device, name.c_str());
        if (result == 0)
            result = sim_mdns_responder_add_device (responder.get(), &device);
        if (result != 0)
        {
            error = "cannot announce " + name + ": " + std::strerror (-result);
            return false;
        }
    }
    return true;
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

    sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);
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

    Responder responder;
    const auto names = deviceNames (arguments);
    if (! names.empty())
    {
        if (! startResponder (names, responder, error))
        {
            std::cerr << "brolix-sim: mdns: " << error << std::endl;
            ctlmon.stop();
            manager.stop();
            return 1;
        }
        sim_mdns_responder* served = responder.get();
        reactor.watch (sim_mdns_responder_fd (served), [served] { sim_mdns_responder_process (served); });
    }

    std::cout << "brolix-sim: running (Ctrl-C stops it)" << std::endl;
    reactor.run();
    if (responder)
    {
        reactor.unwatch (sim_mdns_responder_fd (responder.get()));
        responder.reset();
    }
    ctlmon.stop();
    manager.stop();
    std::cout << "brolix-sim: stopped" << std::endl;
    return 0;
}
