// The command-line switches of the simulated local CtlMon service.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "sim/ctlmon/LocalService.h"

namespace sim::ctlmon
{

// Accepts the text only if strtol used up all of it. Base 0 takes decimal, 0x for hexadecimal and
// a leading 0 for octal: "0x1503" gives 5379, "010" gives 8, and "12ab" fails because end stops at
// the a. The value is written even when the result is false.
static bool number (const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol (text.c_str(), &end, 0);
    return ! text.empty() && end != nullptr && *end == 0;
}

// Works from left to right and writes straight into config, so after a failure the switches before
// the bad one are already applied. When a switch is repeated the last value wins, except that
// --device appends.
bool parseArguments (const std::vector<std::string>& arguments, LocalServiceConfig& config, std::string& error)
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& arg = arguments[i];
        if (arg == "--silent")
        {
            config.silent = true;
            continue;
        }
        if (arg == "--duplicate")
        {
            config.duplicateResponses = true;
            continue;
        }
        if (arg == "--short-connect")
        {
            config.shortConnect = true;
            continue;
        }
        if (arg == "--plain-events")
        {
            config.namedEvents = false;
            continue;
        }
        if (arg == "--verbose")
        {
            config.verbose = true;
            continue;
        }

        // A switch listed here also needs its own branch in the chain below, or it ends in the
        // error at the bottom.
        static const char* const withValue[] = { "--address", "--device", "--name",         "--port",
                                                 "--version", "--refuse", "--idle-event-ms" };
        if (std::find (std::begin (withValue), std::end (withValue), arg) == std::end (withValue))
        {
            error = "unknown switch " + arg;
            return false;
        }
        if (i + 1 >= arguments.size())
        {
            error = "missing value for " + arg;
            return false;
        }
        // Steps past the value so that the loop does not read it as a switch. It is taken as it
        // stands, even when it begins with two dashes.
        const std::string& value = arguments[++i];
        long n = 0;
        const bool numeric = number (value, n);
        // Each range test is part of its branch's condition, so a number out of range falls
        // through to the final else. The version must lie in 0x1000 to 0x1FFF: 0x2000 >> 12 is 2
        // and is rejected.
        if (arg == "--address")
            config.address = value;
        else if (arg == "--device")
            config.echoDevices.push_back (value);
        else if (arg == "--name")
            config.deviceName = value;
        else if (arg == "--port" && numeric && n >= 0 && n <= 0xFFFF)
            config.port = (uint16_t) n;
        else if (arg == "--version" && numeric && (n >> 12) == 1)
            config.version = (uint16_t) n;
        else if (arg == "--refuse" && numeric && n >= 0 && n <= 0xFFF)
            config.refuseStatus = (uint16_t) n;
        else if (arg == "--idle-event-ms" && numeric && n > 0)
            config.idleEventInterval = std::chrono::milliseconds (n);
        else
        {
            error = "bad switch or value: " + arg + " " + value;
            return false;
        }
    }
    return true;
}

// The values in parentheses are plain text, not read from a LocalServiceConfig.
std::string usage()
{
    return "  --port N           UDP port on the address (8900; 0 lets the system choose)\n"
           "  --address A        address to listen on (127.0.0.1)\n"
           "  --version V        the service's protocol version (0x1503; below 0x1400 asks for the short connect)\n"
           "  --name NAME        the local Velo device name (brolix-host)\n"
           "  --device NAME      a simulated device that echoes control messages (repeatable)\n"
           "  --refuse STATUS    answer every connect with this status\n"
           "  --silent           answer nothing\n"
           "  --duplicate        send every response twice\n"
           "  --short-connect    answer connects with a datagram too short to be a connect answer\n"
           "  --plain-events     relay device replies as 0x510 (without the sender's name)\n"
           "  --idle-event-ms N  longest quiet time towards a connected client (4000)\n"
           "  --verbose          a log line per datagram\n";
}

} // namespace sim::ctlmon
