// sim_mdns_responder: serves simulated devices over multicast DNS until it gets
// SIGTERM or SIGINT, then says goodbye. Prints "ready" once the devices are
// announced, so a test can wait for it.
//
//   sim_mdns_responder [--ttl S] [--interface INDEX]
//       --device NAME [--port N] [--arc-port N] [--no-subtype] [--address A.B.C.D]
//                     [--host LABEL] [--cmc-txt KEY[=VALUE]] [--arc-txt KEY[=VALUE]]
//       [--device NAME ...]
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "sim/Reactor.h"
#include "sim/mdns/Responder.h"

namespace
{
using namespace sim::mdns;

constexpr size_t maxHostLength = 63;

int usageError (const std::string& why)
{
    std::cerr << "sim_mdns_responder: " << why << "\n"
              << "usage: sim_mdns_responder [--ttl S] [--interface INDEX] --device NAME [--port N] "
                 "[--arc-port N] [--no-subtype] [--address A.B.C.D] [--host LABEL] [--cmc-txt K=V] "
                 "[--arc-txt K=V] [--device NAME ...]\n";
    return 2;
}

bool toNumber (const std::string& text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul (text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || end == text.c_str() || value > max)
        return false;
    out = value;
    return true;
}

// A switch that follows a --device: it changes that device. False with the reason.
bool applyDeviceSwitch (const std::string& option, const std::string& value, Device& device, std::string& error)
{
    unsigned long number = 0;
    if (option == "--port" || option == "--arc-port")
    {
        if (! toNumber (value, 65535, number))
            error = "bad port";
        else
            (option == "--port" ? device.cmcPort : device.arcPort) = static_cast<uint16_t> (number);
    }
    else if (option == "--no-subtype")
    {
        device.withSubtype = false;
    }
    else if (option == "--address")
    {
        if (inet_pton (AF_INET, value.c_str(), device.address.data()) != 1)
            error = "bad --address";
    }
    else if (option == "--host")
    {
        if (value.empty() || value.size() > maxHostLength)
            error = "bad --host";
        else
            device.host = value;
    }
    else if (option == "--cmc-txt" || option == "--arc-txt")
    {
        if (! (option == "--cmc-txt" ? device.cmcTxt : device.arcTxt).set (value))
            error = "bad TXT entry";
    }
    else
    {
        error = "unknown option";
    }
    return error.empty();
}

// The command line into the responder's configuration and its devices; false
// with the reason for anything it cannot use.
bool parseArguments (const std::vector<std::string>& arguments, ResponderConfig& config, std::vector<Device>& devices,
                     std::string& error)
{
    for (size_t i = 0; i < arguments.size(); i++)
    {
        const std::string& option = arguments[i];
        const bool takesValue = option != "--no-subtype";
        if (takesValue && i + 1 == arguments.size())
        {
            error = "missing value";
            return false;
        }
        const std::string value = takesValue ? arguments[i + 1] : std::string();
        unsigned long number = 0;
        if (option == "--device")
        {
            const auto device = Device::withDefaults (value);
            if (! device)
                error = "bad device name";
            else
                devices.push_back (*device);
        }
        else if (option == "--ttl")
        {
            if (! toNumber (value, 0x7fffffff, number) || number == 0)
                error = "bad --ttl";
            else
                config.ttlShared = config.ttlUnique = static_cast<uint32_t> (number);
        }
        else if (option == "--interface")
        {
            if (! toNumber (value, 0x7fffffff, number))
                error = "bad --interface";
            else
                config.interfaceIndex = static_cast<uint32_t> (number);
        }
        else if (devices.empty())
        {
            error = "device options come after --device";
        }
        else
        {
            applyDeviceSwitch (option, value, devices.back(), error);
        }
        if (! error.empty())
            return false;
        if (takesValue)
            i++;
    }
    if (devices.empty())
        error = "no device";
    return error.empty();
}
} // namespace

int main (int argc, char** argv)
{
    ResponderConfig config;
    std::vector<Device> devices;
    std::string error;
    if (! parseArguments (std::vector<std::string> (argv + 1, argv + argc), config, devices, error))
        return usageError (error);

    // Catches SIGTERM and SIGINT from here on: either ends the run with goodbyes.
    sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);
    std::unique_ptr<Responder> responder = Responder::open (config, error);
    if (responder == nullptr)
    {
        std::cerr << "sim_mdns_responder: cannot open the responder: " << error << "\n";
        return 1;
    }
    for (const Device& device : devices)
    {
        if (! responder->addDevice (device, error))
        {
            std::cerr << "sim_mdns_responder: cannot serve " << device.name << ": " << error << "\n";
            return 1;
        }
    }
    reactor.watch (responder->fd(), [&responder] { responder->process(); });
    std::cout << "ready" << std::endl;
    reactor.run();
    responder.reset(); // the goodbyes
    return 0;
}
