/*
 * Turns a list of switches into the host address and device models that a routing server is set up
 * with. The list is read once from left to right: switches update running settings, and each
 * --device takes a snapshot of them into a new model. The host is the exception, as it belongs to
 * the whole configuration and may stand anywhere, the last one winning.
 */
#include "sim/routing/Arguments.h"

#include <cstdlib>

namespace sim::routing
{

const char* usage()
{
    return "  --host ADDRESS          the IPv4 address the devices answer on (127.0.0.1)\n"
           "  --channels N            transmit channels of the devices that follow (8)\n"
           "  --short-form            no per-type records, no 0x2400 and 0x2438\n"
           "  --identity-names        names by 0x1003 instead of 0x1002\n"
           "  --no-levels             no levels query after the channel queries\n"
           "  --from-other-port       answer from a port other than the announced one\n"
           "  --invalid-channel-id    channel answers name an id past the table\n"
           "  --silent                never answer\n"
           "  --device NAME[:PORT]    a device (port 0 or none: any free port)\n";
}

// On failure error holds the reason, but config keeps the host and devices read before the bad
// argument, so a caller should not use it then.
bool parseArguments (const std::vector<std::string>& arguments, ServerConfig& config, std::string& error)
{
    // These settings carry over from one device to the next, and no switch turns a flag off again.
    // A plain device must therefore be named before the flags meant for others.
    size_t channels = 8;
    bool shortForm = false, identityNames = false, noLevels = false, otherPort = false;
    bool invalidChannelId = false, silent = false;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& a = arguments[i];
        // A switch that needs a value but comes last matches no branch and is reported as an
        // unknown argument.
        const bool hasValue = i + 1 < arguments.size();
        if (a == "--host" && hasValue)
            config.host = arguments[++i];
        else if (a == "--channels" && hasValue)
            channels = (size_t) std::strtoul (arguments[++i].c_str(), nullptr, 10);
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
            std::string name = arguments[++i];
            unsigned long port = 0;
            // The last colon splits name and port, so "a:b:4440" is the device "a:b" on port 4440.
            const auto colon = name.rfind (':');
            if (colon != std::string::npos)
            {
                char* end = nullptr;
                port = std::strtoul (name.c_str() + colon + 1, &end, 10);
                // Text after the digits or a port such as 70000 is refused. A bare "name:" parses
                // as 0, which means any free port.
                if (end == nullptr || *end != 0 || port > 65535)
                {
                    error = "bad port in " + name;
                    return false;
                }
                // Cut only now, since the port was parsed from this same string and the error text
                // shows it whole.
                name.resize (colon);
            }
            // Checked after the cut, so that ":4440" is refused too.
            if (name.empty())
            {
                error = "empty device name";
                return false;
            }
            auto device = DeviceModel::withChannels (name, channels);
            device.port = (uint16_t) port;
            device.longForm = ! shortForm;
            device.identityNames = identityNames;
            device.levels = ! noLevels;
            device.faults.answerFromOtherPort = otherPort;
            device.faults.invalidChannelId = invalidChannelId;
            device.faults.silent = silent;
            config.devices.push_back (std::move (device));
        }
        else
        {
            error = "unknown argument " + a;
            return false;
        }
    }
    if (config.devices.empty())
    {
        error = "no device";
        return false;
    }
    return true;
}

} // namespace sim::routing
