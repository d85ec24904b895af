// Test thread: quitting while the loop, on a thread of its own, waits in
// start-up, a refresh or an upload ends the thread promptly. The bounds guard
// against a hang; they are far above what a prompt stop takes.
#include "EngineLoopFixture.h"

#include <fstream>

using namespace enginesim;

TEST_F (EngineLoop, QuitDuringStartUpEndsTheThread)
{
    startSim ({ "--manager-port", "0" });
    startThread();
    ASSERT_TRUE (waitFor ([&] { return logHas (": Waiting for ctlmon manager connection..."); }));
    EXPECT_LT (stopThread(), 2s);
}

TEST_F (EngineLoop, QuitDuringARefreshEndsTheThread)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--fault", "slow=3000" });
    startThread();
    ASSERT_TRUE (waitFor ([&] { return logHas (": Received ping for QVR-Mic."); }));
    EXPECT_LT (stopThread(), 2s);
}

TEST_F (EngineLoop, QuitDuringAnUploadEndsTheThreadAndTheUpload)
{
    ASSERT_TRUE (logFolder.createDirectory());
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--fault", "slow=100" });
    startThread();
    ASSERT_TRUE (waitFor ([&] { return engine.getDeviceRecord ("QVR-Mic").model == DeviceModel::qvrVelo; }, 20s));
    const std::string path = logFolder.getChildFile ("big.bin").getFullPathName().toStdString();
    const std::string header = "SIMFW 4.2 " + std::to_string (100 * 1024) + "\n";
    std::ofstream (path, std::ios::binary) << header << std::string (100 * 1024 - header.size(), 'x');
    values.firmwareChange.set ({ "QVR-Mic", path });
    flags.raise (RequestFlags::firmwareUpdate);
    engine.wake();
    ASSERT_TRUE (waitFor ([&] { return engine.getDfuProgress() > 0.0; }));
    EXPECT_LT (stopThread(), 2s);
    EXPECT_NE (sim.waitFor ("rx: QVR-Mic TarrowAu ffff 000f"), "") << "the device was left in update mode";
}
