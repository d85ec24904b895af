// Test thread (passes run on it): a reset is read back at once. A device
// answers a reset with its acknowledgement only, so the engine asks for its
// full state right after it: the person's reset and the one that follows a
// firmware change alike. Checked at the device, on the order of the requests
// it received.
#include "EngineLoopFixture.h"

#include <fstream>

using namespace enginesim;

namespace
{
    const std::string resetRequest = "rx: QVR-Mic TarrowAu ffff 000c000200000002";

    class EngineResetReadBack : public EngineLoop
    {
    protected:
        void startWithDevice()
        {
            ASSERT_TRUE (logFolder.createDirectory());
            startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--restart-ms", "500" });
            ASSERT_TRUE (startEngineWithDevices (1));
            values.deviceName.set ("QVR-Mic");
        }

        /** The first request QVR-Mic received after its reset; empty when it
            received none (no pass runs meanwhile, so nothing else sends). */
        std::string firstRequestAfterTheReset (size_t from)
        {
            if (sim.waitForLine (
                       from, [] (const std::string& line) { return line.rfind (resetRequest, 0) == 0; }, 5s)
                    .empty())
                return "no reset";
            const size_t reset = firstLine (sim.lines(), from, resetRequest);
            const auto next = sim.waitForLine (
                reset + 1, [] (const std::string& line) { return line.rfind ("rx: QVR-Mic ", 0) == 0; }, 5s);
            return next.substr (0, std::min (next.size(), std::string ("rx: QVR-Mic TarrowAu ffff 00080002").size()));
        }
    };
} // namespace

TEST_F (EngineResetReadBack, ThePersonsResetIsReadBackBeforeAnythingElse)
{
    startWithDevice();
    engine.getDeviceState().rediscoverRequested.store (0);
    const size_t from = sim.lineCount();
    flags.raise (RequestFlags::resetSettings);
    loop.runPass();
    EXPECT_FALSE (flags.isRaised (RequestFlags::resetSettings));
    EXPECT_EQ (firstRequestAfterTheReset (from), "rx: QVR-Mic TarrowAu ffff 00080002");
}

// The change is followed pass by pass until the device's reset goes out; no
// pass runs after it, so a state request that waited for the next refresh
// (or the next pass) never comes.
TEST_F (EngineResetReadBack, TheResetAfterAFirmwareChangeIsReadBackBeforeAnythingElse)
{
    struct Case
    {
        const char* change;
        int flag;
        std::string image;
    };
    const std::string header = "SIMFW 4.2 1100\n";
    const Case cases[] = {
        { "upload", RequestFlags::firmwareUpdate, header + std::string (1100 - header.size(), 'x') },
        { "factory revert", RequestFlags::factoryRevert, {} },
    };
    startWithDevice();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        std::string path;
        if (! c.image.empty())
        {
            path = logFolder.getChildFile ("image.bin").getFullPathName().toStdString();
            std::ofstream (path, std::ios::binary) << c.image;
        }
        const size_t from = sim.lineCount();
        const size_t resets = logCount (": Resetting QVR-Mic after firmware change.");
        values.firmwareChange.set ({ "QVR-Mic", path });
        flags.raise (c.flag);
        ASSERT_TRUE (passUntil ([&] { return logCount (": Resetting QVR-Mic after firmware change.") > resets; }, 40s));
        EXPECT_EQ (firstRequestAfterTheReset (from), "rx: QVR-Mic TarrowAu ffff 00080002");
    }
}
