#include "Arguments.h"

#include <algorithm>

namespace sim::program
{

namespace
{
    const char* const services[] = { "manager", "ctlmon", "routing", "mdns" };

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

    bool isKnownSwitch (const std::string& argument)
    {
        if (argument == "--device")
            return true;
        for (const auto* service : services)
            if (startsWith (argument, std::string ("--") + service + "-"))
                return true;
        return false;
    }

    bool takeDevices (const std::vector<std::string>& all, std::vector<std::string>& names, std::string& error)
    {
        for (size_t i = 0; i < all.size(); ++i)
        {
            if (all[i] != "--device")
                continue;
            if (i + 1 >= all.size())
            {
                error = "--device needs a name";
                return false;
            }
            const std::string& name = all[++i];
            if (! isValidDeviceName (name))
            {
                error = "not a device name (1 to 31 characters, no '.', '=' or '@'): " + name;
                return false;
            }
            if (std::find (names.begin(), names.end(), name) != names.end())
            {
                error = "device " + name + " given twice";
                return false;
            }
            names.push_back (name);
        }
        if (names.empty())
            names = defaultDevices();
        return true;
    }

    // Each device of the routing service under the switches given for it, on
    // a port of its own. The explicit ":0" keeps a ':' in a name from being
    // read as a port.
    bool parseRouting (const std::vector<std::string>& all, SimulationConfig& config, std::string& error)
    {
        auto routing = argumentsFor ("routing", all);
        if (std::find (routing.begin(), routing.end(), "--device") != routing.end())
        {
            error = "give devices with --device; each one is in every service";
            return false;
        }
        for (const auto& name : config.devices)
        {
            routing.push_back ("--device");
            routing.push_back (name + ":0");
        }
        return sim::routing::parseArguments (routing, config.routing, error);
    }

    bool failed (const char* service, std::string& error)
    {
        error = std::string (service) + ": " + error;
        return false;
    }
}

const std::vector<std::string>& defaultDevices()
{
    static const std::vector<std::string> names { "Tandi-8ch", "QVR-Mic" };
    return names;
}

bool isValidDeviceName (const std::string& name)
{
    return ! name.empty() && name.size() <= 31 && name.find_first_of (".=@") == std::string::npos;
}

bool parseSimulationArguments (const std::vector<std::string>& arguments, SimulationConfig& config, std::string& error)
{
    if (! arguments.empty() && ! startsWith (arguments[0], "--"))
    {
        error = "unexpected argument " + arguments[0];
        return false;
    }
    for (const auto& argument : arguments)
    {
        if (startsWith (argument, "--") && ! isKnownSwitch (argument))
        {
            error = "unknown switch " + argument;
            return false;
        }
    }
    if (! takeDevices (arguments, config.devices, error))
        return false;
    if (! sim::manager::parseArguments (argumentsFor ("manager", arguments), config.manager, error))
        return failed ("manager", error);
    if (! sim::ctlmon::parseArguments (argumentsFor ("ctlmon", arguments), config.ctlmon, error))
        return failed ("ctlmon", error);
    config.ctlmon.echoDevices.insert (config.ctlmon.echoDevices.end(), config.devices.begin(), config.devices.end());
    if (! parseRouting (arguments, config, error))
        return failed ("routing", error);
    if (! parseMdnsArguments (argumentsFor ("mdns", arguments), config.mdns, error))
        return failed ("mdns", error);
    return true;
}

std::string simulationUsage()
{
    return std::string ("usage: brolix-sim [--device NAME]... [--SERVICE-SWITCH [VALUE]]...\n\n"
                        "Each --device NAME is a simulated device: a device of the local CtlMon service, a\n"
                        "routing device on a port of its own, announced over mDNS (default: ")
         + defaultDevices()[0] + " and " + defaultDevices()[1] + ").\n"
         + "SERVICE is manager, ctlmon, routing or mdns; a service's switch is given with its\n"
           "name before it: --manager-silent is the manager's --silent.\n\n"
           "Manager switches (--manager-SWITCH):\n" + sim::manager::usage()
         + "\nLocal CtlMon service switches (--ctlmon-SWITCH):\n" + sim::ctlmon::usage()
         + "\nRouting switches (--routing-SWITCH; they apply to every device, --device excepted):\n"
         + sim::routing::usage()
         + "\nmDNS switches (--mdns-SWITCH):\n" + mdnsUsage();
}

} // namespace sim::program
