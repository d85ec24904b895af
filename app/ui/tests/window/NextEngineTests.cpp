// A window's engine lists the devices on the network it finds, never those an
// earlier engine of the same process knew that left after it closed: their
// goodbyes went out while nothing of ours listened, and a device brought back
// from what the earlier engine heard would cost every refresh a ping timeout.
#include "MainWindowFixture.h"

namespace
{
    class NextEngine : public MainWindowTest
    {};
}

TEST_F (NextEngine, ListsOnlyTheDevicesOnTheNetworkNotThoseThatLeftAfterTheLastOneClosed)
{
    startSim ({ "--device", "Tandi-A", "--model", "tandi", "--device", "Tandi-B", "--model", "tandi" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return deviceButton ("Tandi-A") != nullptr && deviceButton ("Tandi-B") != nullptr; }))
        << "the first engine never listed its devices";

    // The engine goes first, then the devices leave, saying goodbye.
    window.reset();
    main = nullptr;
    ASSERT_EQ (sim.stop(), 0) << "brolix-sim did not end by itself on SIGTERM";

    startSim ({ "--device", "Plindar-Amb", "--model", "plindar" });
    openWindow();
    // What the earlier engine heard would be listed at once, before the new
    // network's own device answers.
    ASSERT_TRUE (pumpUntil ([&] { return deviceButton ("Plindar-Amb") != nullptr; })) << "Plindar-Amb never listed";
    EXPECT_EQ (main->veloControl.getDeviceNames(), std::vector<std::string> { "Plindar-Amb" });
}
