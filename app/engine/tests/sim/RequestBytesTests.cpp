// Test thread (the engine's loop runs on it): every request the engine sends,
// made through the calls the engine itself uses, byte for byte as the
// simulated device received it.
#include "EngineSimFixture.h"

#include <cstdio>

using namespace enginesim;

namespace
{
    // A whole 1028-byte body: its first bytes as given, zeros after them.
    std::string body (const std::string& start)
    {
        std::string hex = start;
        hex.append (2 * 1028 - hex.size(), '0');
        return hex;
    }
} // namespace

TEST_F (EngineSim, EveryRequestGoesOutWithItsBytes)
{
    startSimWithDevices ({ "--device", "Tandi-8ch", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (1));
    const std::string device = "Tandi-8ch";
    struct Case
    {
        const char* what;
        std::function<void()> send;
        const char* vendor;
        const char* bytes; // the body's first bytes; zeros follow up to 1028
    } cases[] = {
        { "description (7)", [&] { engine.requestDeviceDescription (device); }, "TarrowAu", "0007000200000000" },
        { "full state (8)", [&] { engine.requestDeviceState (device); }, "TarrowAu", "0008000200000000" },
        { "temperatures (19)", [&] { engine.requestTemperatures (device); }, "TarrowAu", "0013000200000000" },
        { "set parameter (11)", [&] { engine.setParameter (device, 70, 200); }, "TarrowAu", "000b0002004600c8" },
        { "save (12, 1)", [&] { engine.sendStateCommand (device, 0); }, "TarrowAu", "000c000200000001" },
        { "reset (12, 2)", [&] { engine.sendStateCommand (device, 1); }, "TarrowAu", "000c000200000002" },
        { "interface query", [&] { engine.requestMacAndIp (device); }, "Velocore", "0739001300000000" },
        { "clocking query", [&] { engine.requestClockStatus (device); }, "Velocore", "0739002100000000" },
        { "sample-rate query", [&] { engine.requestSampleRate (device); }, "Velocore", "0739008100000000" },
        { "encoding query", [&] { engine.requestEncoding (device); }, "Velocore", "0739008300000000" },
        { "pull-up query", [&] { engine.requestPullUp (device); }, "Velocore", "0739008500000000" },
        { "lock-status query", [&] { engine.requestLockStatus (device); }, "Velocore", "0739100800000000" },
        { "identify", [&] { engine.identifyDevice (device); }, "Velocore", "0739006300000000" },
        // Last: the device restarts after it.
        { "factory revert (16)", [&] { engine.revertToFactory (device); }, "TarrowAu", "0010000200000000" },
    };
    // Past the refresh's requests: each case reads the line its own request left.
    while (! sim.nextLine (300ms).empty())
    {}
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.send();
        EXPECT_EQ (received (device, c.vendor, std::string (c.bytes).substr (0, 8)), body (c.bytes));
    }
}
