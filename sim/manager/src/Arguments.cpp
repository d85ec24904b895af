/*
 * Turns the command line into a ServiceConfig for the manager service. One pass goes over the
 * arguments, splitting an inline value off each name and then matching the name; options that take
 * a value fetch it through shared helpers, which also check numeric ranges. Each match writes
 * straight into the caller's config, so options not given keep their defaults and, for single
 * values, a later repeat wins. The first bad argument ends the pass with a message, leaving
 * earlier options applied.
 */
#include "sim/manager/ManagerService.h"

#include <cstdlib>

namespace sim::manager
{

namespace
{
// Accepts text only if all of it is one number within min and max, both included; out is untouched
// on failure.
bool toNumber (const std::string& text, long min, long max, long& out)
{
    // For empty text strtol stops at the terminator at once, which would pass the check below as
    // 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 reads prefixes too: 0x10 is 16 and 010 is 8. Text too big for a long comes back as
    // the type's limit, which the range check rejects for the bounds used here.
    const long value = std::strtol (text.c_str(), &end, 0);
    if (*end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}
}

std::string usage()
{
    // The defaults are written out as text here, so they must be changed together with those in
    // ServiceConfig.
    return "sim_manager [options]: the stand-in CtlMon manager on 127.0.0.1\n"
           "  --port N               UDP port (default 8850; 0 picks a free one)\n"
           "  --interface NAME=MAC   offer this interface (repeat; default: the host's)\n"
           "  --no-interfaces        offer none\n"
           "  --max-networks N       1 or 2 Velo networks (default 2)\n"
           "  --device-name NAME     the Velo device name in the state\n"
           "  --change-delay-ms N    from \"Changing\" to \"Ready\" (default 300)\n"
           "  --repeat-options-ms N  send the same options again every N ms (default never)\n"
           "faults:\n"
           "  --silent               answer nothing\n"
           "  --mute-after-connect   answer the first CONNECT, then nothing\n"
           "  --early-events         send options and state before the CONNECT answer only\n"
           "  --malformed            a short and a mis-sized datagram before each event\n"
           "  --connect-result N     answer CONNECT with this result\n"
           "  --set-config-result N  answer SET_CONFIG with this result\n"
           "  --drop-set-config N    leave the first N SET_CONFIG requests unanswered\n";
}

bool parseArguments (const std::vector<std::string>& arguments, ServiceConfig& config, std::string& error)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        // The first equals sign splits, so --interface=eth0=aa:bb:cc:dd:ee:ff leaves
        // eth0=aa:bb:cc:dd:ee:ff as the value.
        if (const auto eq = name.find ('='); name.rfind ("--", 0) == 0 && eq != std::string::npos)
        {
            value = name.substr (eq + 1);
            name = name.substr (0, eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
            {
                error = name + " needs a value";
                return false;
            }
            // Moving the loop's own index keeps the value from being read as an option next; the
            // value is taken even when it starts with dashes.
            value = arguments[++i];
            return true;
        };
        auto takeNumber = [&] (long min, long max, long& out) -> bool {
            if (! takeValue())
                return false;
            if (toNumber (value, min, max, out))
                return true;
            error = name + ": not a number from " + std::to_string (min) + " to " + std::to_string (max) + ": " + value;
            return false;
        };

        long number = 0;
        if (name == "--port")
        {
            if (! takeNumber (0, 65535, number))
                return false;
            config.port = (uint16_t) number;
        }
        else if (name == "--interface")
        {
            if (! takeValue())
                return false;
            // The last equals sign splits here, so an interface name may itself contain one; eq ==
            // 0 below means an empty name.
            const auto eq = value.rfind ('=');
            const auto mac = eq == std::string::npos ? std::nullopt : macFromText (value.substr (eq + 1));
            if (! mac || eq == 0)
            {
                error = "--interface wants NAME=aa:bb:cc:dd:ee:ff: " + value;
                return false;
            }
            // An empty optional stands for the host's interfaces, so the first one named creates
            // the list that replaces them.
            if (! config.interfaces)
                config.interfaces.emplace();
            config.interfaces->push_back (Interface { widen (value.substr (0, eq)), *mac });
        }
        else if (name == "--no-interfaces")
            config.interfaces.emplace();
        else if (name == "--max-networks")
        {
            if (! takeNumber (1, 2, number))
                return false;
            config.info.maxNetworks = (uint16_t) number;
        }
        else if (name == "--device-name")
        {
            if (! takeValue())
                return false;
            // Keeps at most 31 bytes, not characters.
            config.deviceName = value.substr (0, 31);
        }
        else if (name == "--change-delay-ms")
        {
            if (! takeNumber (0, 600000, number))
                return false;
            config.changeDelay = std::chrono::milliseconds (number);
        }
        else if (name == "--repeat-options-ms")
        {
            if (! takeNumber (0, 600000, number))
                return false;
            config.repeatOptions = std::chrono::milliseconds (number);
        }
        else if (name == "--silent")
            config.silent = true;
        else if (name == "--mute-after-connect")
            config.muteAfterConnect = true;
        else if (name == "--early-events")
            config.earlyEvents = true;
        else if (name == "--malformed")
            config.malformed = true;
        else if (name == "--connect-result")
        {
            if (! takeNumber (0, 65535, number))
                return false;
            config.connectResult = (uint16_t) number;
        }
        else if (name == "--set-config-result")
        {
            if (! takeNumber (0, 65535, number))
                return false;
            config.setConfigResult = (uint16_t) number;
        }
        else if (name == "--drop-set-config")
        {
            if (! takeNumber (0, 1000000, number))
                return false;
            config.dropSetConfig = (int) number;
        }
        else
        {
            error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

} // namespace sim::manager
