// The routing service of simulated devices as a program of its own. It prints
// one line per device with the port it answers on, then "ready", on the
// standard output (tests read them), and runs until SIGINT or SIGTERM.
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim/Reactor.h"
#include "sim/routing/VrcpServer.h"

namespace
{
const char* usage =
    "usage: sim_routing [--host ADDRESS] [--channels N] [--short-form] [--identity-names]\n"
    "                   [--no-levels] [--from-other-port] [--invalid-channel-id] [--silent]\n"
    "                   --device NAME[:PORT] ...\n"
    "Options before a --device apply to the devices that follow.\n";
}

int main (int argc, char** argv)
{
    using namespace sim::routing;

    std::string host = "127.0.0.1";
    size_t channels = 8;
    bool shortForm = false, identityNames = false, noLevels = false, otherPort = false;
    bool invalidChannelId = false, silent = false;
    std::vector<DeviceModel> devices;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (a == "--host" && hasValue)
            host = argv[++i];
        else if (a == "--channels" && hasValue)
            channels = (size_t) std::strtoul (argv[++i], nullptr, 10);
        else if (a == "--short-form")
            shortForm = true;
        else if (a == "--identity-names")
            identityNames = true;
        else if (a == "--no-levels")
            noLevels = true;
        else if (a == "--from-other-port")
            otherPort = true;
        else if (a == "--invalid-channel-id")
            invalidChannelId = true;
        else if (a == "--silent")
            silent = true;
        else if (a == "--device" && hasValue)
        {
            std::string spec = argv[++i];
            uint16_t port = 0;
            const auto colon = spec.rfind (':');
            if (colon != std::string::npos)
            {
                port = (uint16_t) std::strtoul (spec.c_str() + colon + 1, nullptr, 10);
                spec.resize (colon);
            }
            auto device = DeviceModel::withChannels (spec, channels);
            device.port = port;
            device.longForm = ! shortForm;
            device.identityNames = identityNames;
            device.levels = ! noLevels;
            device.faults.answerFromOtherPort = otherPort;
            device.faults.invalidChannelId = invalidChannelId;
            device.faults.silent = silent;
            devices.push_back (std::move (device));
        }
        else
        {
            std::cerr << "sim_routing: unknown argument " << a << "\n" << usage;
            return 2;
        }
    }
    if (devices.empty())
    {
        std::cerr << "sim_routing: no device\n" << usage;
        return 2;
    }

    VrcpServer service (host);
    service.setLog ([] (const std::string& line) { std::cout << "sim_routing: " << line << std::endl; });
    for (auto& device : devices)
        service.addDevice (std::move (device));

    sim::Reactor reactor;
    std::string error;
    if (! service.start (reactor, error))
    {
        std::cerr << "sim_routing: " << error << std::endl;
        return 1;
    }
    std::cout << "sim_routing: ready" << std::endl;
    reactor.run (true);
    service.stop();
    std::cout << "sim_routing: stopped" << std::endl;
    return 0;
}
