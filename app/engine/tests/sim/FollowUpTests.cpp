// Test thread: the loop on a thread of its own follows a device through a
// firmware change and resets it once the change is complete.
#include "EngineLoopFixture.h"

#include <fstream>

using namespace enginesim;

namespace
{
    // Drives a firmware change from request to reset while the engine's loop runs on its own
    // thread. A test starts one simulated QVR-Mic, stores the request in the shared values, raises
    // a flag and wakes the loop. It then watches from outside through the log, the device record,
    // the device state and the messages the simulator received. Since the loop works concurrently,
    // outcomes are awaited with a time limit; what is read once must already hold when the awaited
    // log line appears.
    class EngineFollowUp : public EngineLoop
    {
    protected:
        void startWith (const std::vector<std::string>& deviceSwitches = {})
        {
            ASSERT_TRUE (logFolder.createDirectory());
            std::vector<std::string> arguments { "--device", "QVR-Mic", "--model", "qvr", "--restart-ms", "1000" };
            // The extra switches come last so that a fault applies to the device named just
            // before.
            arguments.insert (arguments.end(), deviceSwitches.begin(), deviceSwitches.end());
            startSimWithDevices (arguments);
            values.deviceName.set ("QVR-Mic");
            startThread();
            // A request is made only once the loop has queried the device and its record holds the
            // model.
            ASSERT_TRUE (waitFor ([&] { return engine.getDeviceRecord ("QVR-Mic").model == DeviceModel::qvrVelo; }));
        }

        /** An image of two blocks that brings version 4.2. */
        void requestUpload()
        {
            const std::string path = logFolder.getChildFile ("image.bin").getFullPathName().toStdString();
            const size_t size = 1515;
            const std::string header = "SIMFW 4.2 " + std::to_string (size) + "\n";
            // The size in the header counts the header too: 15 characters of header and 1500 of
            // filler make 1515. The temporary stream closes at the end of this statement, so the
            // file is complete before the loop can be told of it.
            std::ofstream (path, std::ios::binary) << header << std::string (size - header.size(), 'x');
            // The request is stored before its flag goes up, because the loop may take the flag at
            // once.
            values.firmwareChange.set ({ "QVR-Mic", path });
            flags.raise (RequestFlags::firmwareUpdate);
            engine.wake();
        }

        bool resetSent()
        {
            // The same message a settings reset sends; a save ends in 1 instead of 2.
            const std::string reset = "rx: QVR-Mic TarrowAu ffff 000c000200000002";
            return sim.count (reset) > 0;
        }
    };
} // namespace

TEST_F (EngineFollowUp, AnUploadIsFollowedUntilTheNewVersionThenTheDeviceIsReset)
{
    startWith();
    requestUpload();
    EXPECT_TRUE (waitFor ([&] { return logHas (": Resetting QVR-Mic after firmware change."); }, 20s));
    EXPECT_TRUE (waitFor ([&] { return resetSent(); }));
    // One copy of the record, so major and minor come from the same moment.
    const DeviceRecord record = engine.getDeviceRecord ("QVR-Mic");
    EXPECT_EQ (record.firmwareMajor, 4);
    EXPECT_EQ (record.firmwareMinor, 2);
    EXPECT_FALSE (flags.isRaised (RequestFlags::firmwareUpdate));
    EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0);
    EXPECT_TRUE (waitFor ([&] { return engine.getDeviceState().resetPending.load() == 0; }));
}

TEST_F (EngineFollowUp, ADeviceBackWithTheSameVersionEndsTheFollowUpWithAFailure)
{
    startWith ({ "--fault", "same-version" });
    requestUpload();
    EXPECT_TRUE (waitFor ([&] { return logHas (": Firmware change of QVR-Mic not confirmed"); }, 25s));
    // Read without waiting: the follow-up has to be over by the time the failure is logged.
    EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0);
    EXPECT_EQ (engine.getDeviceState().resetPending.load(), 0);
    EXPECT_FALSE (resetSent());
}

TEST_F (EngineFollowUp, ADeviceThatNeverComesBackEndsTheFollowUpWithAFailure)
{
    startWith ({ "--fault", "never-return" });
    requestUpload();
    EXPECT_TRUE (waitFor ([&] { return logHas (": Firmware change of QVR-Mic not confirmed"); }, 25s));
    EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0);
    EXPECT_FALSE (resetSent());
}

TEST_F (EngineFollowUp, ARevertIsFollowedByTheResetAfterItsDelays)
{
    startWith();
    // A revert names its device but has no image, so the path stays empty.
    values.firmwareChange.set ({ "QVR-Mic", {} });
    flags.raise (RequestFlags::factoryRevert);
    engine.wake();
    // The selection may move only after the acknowledgement, when the request has surely been
    // taken up for QVR-Mic.
    ASSERT_TRUE (waitFor ([&] { return logHas (": Factory revert request acknowledged"); }));
    // The selection moving elsewhere changes nothing: the revert's device is kept.
    values.deviceName.set ("N/A");
    values.firmwareChange.set ({ "Elsewhere", {} });
    EXPECT_TRUE (waitFor ([&] { return logHas (": Resetting QVR-Mic after firmware change."); }, 20s));
    EXPECT_TRUE (waitFor ([&] { return resetSent(); }));
    EXPECT_TRUE (waitFor ([&] { return engine.getDeviceRecord ("QVR-Mic").firmwareMajor == 2; }));
    EXPECT_EQ (engine.getDeviceRecord ("QVR-Mic").firmwareMinor, 6);
}
