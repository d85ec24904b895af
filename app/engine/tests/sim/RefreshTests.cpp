// Test thread (the engine's loop runs on it): a refresh beside a device that
// answers pings but no request, and the person's changes made meanwhile.
#include "EngineLoopFixture.h"

using namespace enginesim;

namespace
{
    class EngineRefresh : public EngineLoop
    {
    protected:
        void startWithSilentDevice()
        {
            startSimWithDevices ({ "--device",
                                   "Silent-Mic",
                                   "--model",
                                   "qvr",
                                   "--fault",
                                   "no-answer=all",
                                   "--device",
                                   "QVR-Mic",
                                   "--model",
                                   "qvr" });
            ASSERT_TRUE (startEngine());
            ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= 2; }));
        }
    };
} // namespace

// A silent device costs a refresh one wait: its other questions are skipped,
// the healthy device is asked all of its own.
TEST_F (EngineRefresh, ASilentDeviceCostsOneWaitNotOnePerQuestion)
{
    startWithSilentDevice();
    const size_t timeOutsBefore = logCount (": Vendor specific ctlmon control message timed out");
    const size_t skipsBefore = logCount (": Silent-Mic did not answer; its other questions wait for the next refresh.");
    const size_t asked = sim.count ("rx: Silent-Mic");
    engine.refreshDeviceList();

    EXPECT_EQ (logCount (": Vendor specific ctlmon control message timed out"), timeOutsBefore + 1);
    EXPECT_EQ (logCount (": Silent-Mic did not answer; its other questions wait for the next refresh."),
               skipsBefore + 1);
    EXPECT_EQ (sim.count ("rx: Silent-Mic"), asked + 1) << "one question, then the device was skipped";
    const DeviceRecord healthy = engine.getDeviceRecord ("QVR-Mic");
    EXPECT_EQ (healthy.model, DeviceModel::qvrVelo);
    EXPECT_NE (healthy.sampleRate, 0u);
    EXPECT_NE (healthy.ipAddress, "0.0.0.0");
    EXPECT_EQ (engine.getDeviceRecord ("Silent-Mic").model, DeviceModel::unknown) << "the record keeps what it had";
    EXPECT_TRUE (engine.hasDevice ("Silent-Mic"));
}

// A change raised while a refresh runs goes out between its requests, not
// after it; the requests it passes still get their answers.
TEST_F (EngineRefresh, AChangeGoesOutBetweenTheRefreshsRequests)
{
    startWithSilentDevice();
    engine.refreshDeviceList();
    values.deviceName.set ("QVR-Mic");
    values.mainGain = 3.5f;
    flags.raise (RequestFlags::mainGain);
    values.trim[2] = 0.0f;
    flags.raise (RequestFlags::trim (2));
    const size_t before = sim.count ("rx: QVR-Mic TarrowAu ffff 000b");
    const size_t timeOuts = logCount (": Vendor specific ctlmon control message timed out");

    engine.refreshDeviceList();
    EXPECT_FALSE (flags.isRaised (RequestFlags::mainGain));
    EXPECT_FALSE (flags.isRaised (RequestFlags::trim (2)));
    EXPECT_EQ (sim.count ("rx: QVR-Mic TarrowAu ffff 000b"), before + 2);
    EXPECT_TRUE (runUntil ([&] { return engine.getDeviceRecord ("QVR-Mic").mainGain == 4.0f; }, 5s));
    EXPECT_EQ (logCount (": Vendor specific ctlmon control message timed out"), timeOuts + 1)
        << "the silent device alone";
}

// A device that answers but not one query it does not know (here its
// addresses) is no silent device: its other questions, its parameter state
// among them, are still asked.
TEST_F (EngineRefresh, ADeviceThatLeavesOneQueryUnansweredStillHasItsStateRead)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr", "--fault", "no-answer=v0x13" });
    ASSERT_TRUE (startEngine());
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= 1; }));
    const size_t stateRequests = sim.count ("rx: QVR-Mic TarrowAu ffff 0008");
    engine.refreshDeviceList();

    // The simulator's line of it may come in a moment after the answer.
    EXPECT_TRUE (runUntil ([&] { return sim.count ("rx: QVR-Mic TarrowAu ffff 0008") >= stateRequests + 1; }, 5s));
    EXPECT_EQ (logCount (": QVR-Mic did not answer; its other questions wait for the next refresh."), 0u);
    const DeviceRecord record = engine.getDeviceRecord ("QVR-Mic");
    EXPECT_EQ (record.model, DeviceModel::qvrVelo);
    EXPECT_NE (record.mode, DeviceMode::none);
    EXPECT_EQ (record.ipAddress, "0.0.0.0") << "the unanswered query left its field as it was";
}
