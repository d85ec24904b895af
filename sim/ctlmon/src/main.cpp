// sim_ctlmon: the simulated local CtlMon service as a program of its own.
//
//   sim_ctlmon [SWITCH [VALUE]]...   (switches: see usage() in Options.cpp)
//
// It prints "sim_ctlmon: listening on ADDRESS:PORT" once bound (--port 0 lets
// the system choose) and runs until SIGINT or SIGTERM. Each line on its
// standard input is a command (see LocalService::command), answered with one
// line on standard output: silence on|off, refuse STATUS|off, duplicate on|off,
// drop OPCODE COUNT, malformed short|version|length|opcode|inner|channel,
// restart, name NAME, device add|remove NAME, meter DEVICE SEQ [COPIES [LEVEL...]],
// events named|plain, clients, short-connect on|off, last-connect, keepalives.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/LineInput.h"
#include "sim/Reactor.h"
#include "sim/ctlmon/LocalService.h"

using namespace sim::ctlmon;

int main (int argc, char** argv)
{
    LocalServiceConfig config;
    std::string error;
    if (! parseArguments (std::vector<std::string> (argv + 1, argv + argc), config, error))
    {
        std::fprintf (
            stderr, "sim_ctlmon: %s\nusage: sim_ctlmon [SWITCH [VALUE]]...\n%s", error.c_str(), usage().c_str());
        return 2;
    }

    sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);
    LocalService service (reactor, config);
    if (! service.start())
        return 1;
    std::printf ("sim_ctlmon: listening on %s:%u\n", config.address.c_str(), service.port());
    std::fflush (stdout);

    sim::answerCommandLines (reactor, [&service] (const std::string& line) { return service.command (line); });

    reactor.run();
    service.stop();
    return 0;
}
