// sim_ctlmon: the simulated local CtlMon service as a program of its own.
//
//   sim_ctlmon [--port N] [--address A] [--version V] [--device NAME]...
//              [--refuse STATUS] [--silent] [--duplicate] [--plain-events]
//              [--idle-event-ms N] [--verbose]
//
// It prints "sim_ctlmon: listening on ADDRESS:PORT" once bound (--port 0 lets
// the system choose) and runs until SIGINT or SIGTERM. Each line on its
// standard input is a command (see LocalService::command), answered with one
// line on standard output: silence on|off, refuse STATUS|off, duplicate on|off,
// drop OPCODE COUNT, malformed short|version|length|opcode|inner|channel,
// restart, name NAME, device add|remove NAME, meter DEVICE SEQ [COPIES [LEVEL...]],
// events named|plain, clients.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/Reactor.h"
#include "sim/ctlmon/LocalService.h"

using namespace sim::ctlmon;

static bool parseArguments (int argc, char** argv, LocalServiceConfig& config, std::vector<std::string>& devices)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = [&] { ++i; return std::strtol (value, nullptr, 0); };
        if (arg == "--silent")
            config.silent = true;
        else if (arg == "--duplicate")
            config.duplicateResponses = true;
        else if (arg == "--plain-events")
            config.namedEvents = false;
        else if (arg == "--verbose")
            config.verbose = true;
        else if (value == nullptr)
            return false;
        else if (arg == "--port")
            config.port = (uint16_t) number();
        else if (arg == "--address")
            config.address = argv[++i];
        else if (arg == "--version")
            config.version = (uint16_t) number();
        else if (arg == "--refuse")
            config.refuseStatus = (uint16_t) number();
        else if (arg == "--idle-event-ms")
            config.idleEventInterval = std::chrono::milliseconds (number());
        else if (arg == "--device")
            devices.push_back (argv[++i]);
        else
            return false;
    }
    return true;
}

int main (int argc, char** argv)
{
    LocalServiceConfig config;
    std::vector<std::string> devices;
    if (! parseArguments (argc, argv, config, devices))
    {
        std::fprintf (stderr, "usage: sim_ctlmon [--port N] [--address A] [--version V] [--device NAME]... "
                              "[--refuse STATUS] [--silent] [--duplicate] [--plain-events] [--idle-event-ms N] "
                              "[--verbose]\n");
        return 2;
    }

    sim::Reactor reactor;
    LocalService service (reactor, config);
    for (const auto& name : devices)
        service.addDevice (std::make_unique<EchoDevice> (name));
    if (! service.start())
        return 1;
    std::printf ("sim_ctlmon: listening on %s:%u\n", config.address.c_str(), service.port());
    std::fflush (stdout);

    std::string pending;
    reactor.watch (STDIN_FILENO, [&]
    {
        char chunk[512];
        const ssize_t n = ::read (STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0)
        {
            // No more commands (or none were ever coming): keep serving.
            reactor.unwatch (STDIN_FILENO);
            return;
        }
        pending.append (chunk, (size_t) n);
        for (size_t end; (end = pending.find ('\n')) != std::string::npos;)
        {
            const std::string line = pending.substr (0, end);
            pending.erase (0, end + 1);
            if (line.empty())
                continue;
            std::printf ("%s\n", service.command (line).c_str());
            std::fflush (stdout);
        }
    });

    reactor.run();
    service.stop();
    return 0;
}
