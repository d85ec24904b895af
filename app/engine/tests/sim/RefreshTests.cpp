// Test thread (the engine's loop runs on it): a refresh beside a device that
// answers pings but no request, or stops answering part-way, and the person's
// changes made meanwhile.
#include "EngineLoopFixture.h"

#include <cctype>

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

namespace
{
    struct SilenceCase
    {
        const char* what;
        std::vector<std::string> unanswered; // the device's no-answer faults
        size_t asked;                        // its requests the refresh sends
        size_t waits;                        // of them unanswered, each a full wait
        bool takenAsSilent;
    };

    // The questions of a refresh, in order: description (vendor code 7),
    // sample rate (Velocore 0x81), encoding (0x83), pull-up (0x85), clock
    // (0x21), lock (0x1008), addresses (0x13), then the parameter state (8).
    const SilenceCase silenceCases[] = {
        { "the first question unanswered", { "7" }, 1, 1, true },
        { "one answer, then nothing", { "v0x81", "v0x83", "v0x85", "v0x21", "v0x1008", "v0x13", "8" }, 3, 2, true },
        { "answers, then two in a row unanswered", { "v0x85", "v0x21" }, 5, 2, true },
        { "never two in a row unanswered", { "v0x81", "v0x85" }, 8, 2, false },
    };

    void PrintTo (const SilenceCase& c, std::ostream* out) { *out << c.what; }

    class EngineSilentRule : public EngineRefresh, public ::testing::WithParamInterface<SilenceCase>
    {};

    std::string caseName (const ::testing::TestParamInfo<SilenceCase>& info)
    {
        std::string name;
        for (const char* c = info.param.what; *c != 0; ++c)
            if (std::isalnum ((unsigned char) *c))
                name += *c;
        return name;
    }
} // namespace

// A device that stops answering costs a refresh at most two waits, however
// many questions are left; one that leaves single questions unanswered
// between answers has all of its questions asked. The waits are counted at
// the engine (its time-outs) and at the device (the requests it received).
TEST_P (EngineSilentRule, ADeviceTakenAsSilentCostsAtMostTwoWaits)
{
    const SilenceCase& c = GetParam();
    std::vector<std::string> arguments { "--device", "QVR-Mic", "--model", "qvr" };
    for (const auto& code : c.unanswered)
        arguments.insert (arguments.end(), { "--fault", "no-answer=" + code });
    startSimWithDevices (arguments);
    ASSERT_TRUE (startEngine());
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= 1; }));
    const size_t asked = sim.count ("rx: QVR-Mic ");
    const size_t timeOuts = logCount (": Vendor specific ctlmon control message timed out");
    const std::string skipped = ": QVR-Mic did not answer; its other questions wait for the next refresh.";
    // The engine's own first refresh may already have met the device (a loaded machine browses it sooner).
    const size_t skippedBefore = logCount (skipped);
    engine.refreshDeviceList();

    // Every request of the refresh was received before its answer or the end
    // of its wait: once the simulator has answered a later command, its lines
    // are all there.
    ASSERT_TRUE (simCaughtUp());
    EXPECT_EQ (logCount (": Vendor specific ctlmon control message timed out") - timeOuts, c.waits);
    EXPECT_EQ (sim.count ("rx: QVR-Mic ") - asked, c.asked);
    EXPECT_EQ (logCount (skipped) - skippedBefore, c.takenAsSilent ? 1u : 0u);
    if (c.asked > c.waits)
    {
        EXPECT_EQ (engine.getDeviceRecord ("QVR-Mic").model, DeviceModel::qvrVelo) << "its answers were taken";
    }
}

INSTANTIATE_TEST_SUITE_P (Devices, EngineSilentRule, ::testing::ValuesIn (silenceCases), caseName);

// Two devices that answer nothing, one asked before a slow healthy one and one
// after it. A change raised before the refresh reaches the device before the
// first silent device's question; one raised while the healthy device is
// asked reaches it between its questions, before the second silent device's
// question. The engine sends nothing while a request waits, so what did not go
// out before a silent device's question would wait out its time.
TEST_F (EngineRefresh, AChangeRaisedDuringARefreshGoesOutBeforeTheSilentDevicesWait)
{
    startSimWithDevices ({ "--device",
                           "Hushed-Mic",
                           "--model",
                           "qvr",
                           "--fault",
                           "no-answer=all",
                           "--device",
                           "QVR-Mic",
                           "--model",
                           "qvr",
                           "--fault",
                           "slow=200",
                           "--device",
                           "Silent-Mic",
                           "--model",
                           "qvr",
                           "--fault",
                           "no-answer=all" });
    ASSERT_TRUE (startEngine());
    ASSERT_TRUE (runUntil ([&] { return engine.getDeviceState().browseDeviceCount.load() >= 3; }));
    values.deviceName.set ("QVR-Mic");
    const size_t from = sim.lineCount();
    // The engine's own first refresh may already have waited for them (a loaded machine browses them sooner).
    const size_t timeOuts = logCount (": Vendor specific ctlmon control message timed out");
    values.mainGain = 3.5f;
    flags.raise (RequestFlags::mainGain);
    helper = std::thread ([this, from] {
        const auto healthyAsked = [] (const std::string& line) {
            return line.rfind ("rx: QVR-Mic TarrowAu ffff 00070002", 0) == 0;
        };
        if (sim.waitForLine (from, healthyAsked, 20s).empty())
            return;
        values.trim[2] = 0.0f;
        flags.raise (RequestFlags::trim (2));
    });
    engine.refreshDeviceList();
    helper.join();

    ASSERT_TRUE (simCaughtUp());
    const auto lines = sim.lines();
    const auto firstAt = [&] (const std::string& start) { return firstLine (lines, from, start); };
    const size_t gain = firstAt ("rx: QVR-Mic TarrowAu ffff 000b00020004");
    const size_t trim = firstAt ("rx: QVR-Mic TarrowAu ffff 000b0002003f");
    const size_t firstSilentAsked = firstAt ("rx: Hushed-Mic ");
    const size_t healthyAsked = firstAt ("rx: QVR-Mic TarrowAu ffff 00070002");
    const size_t healthyStateAsked = firstAt ("rx: QVR-Mic TarrowAu ffff 00080002");
    const size_t secondSilentAsked = firstAt ("rx: Silent-Mic ");
    ASSERT_LT (secondSilentAsked, lines.size()) << "both silent devices were asked";
    EXPECT_LT (gain, firstSilentAsked) << "the change raised before the refresh waited for the silent device";
    EXPECT_LT (healthyAsked, trim) << "raised while the healthy device was asked";
    EXPECT_LT (trim, healthyStateAsked) << "held behind the healthy device's other questions";
    EXPECT_LT (trim, secondSilentAsked) << "the change raised during the refresh waited for the silent device";
    EXPECT_EQ (logCount (": Vendor specific ctlmon control message timed out") - timeOuts, 2u)
        << "one wait per silent device";
}
