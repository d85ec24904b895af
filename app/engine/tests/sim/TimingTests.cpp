// Test thread (the engine's loop runs on it) and a helper that moves the
// engine's time on: each of the engine's waits and spacings is checked on
// both sides of its figure without waiting for it, and a wait is seen to end
// only on the reply it waits for. The engine's time is the
// steady clock plus what the test skipped, so everything else runs as usual;
// the margins (half a second) absorb the real time the steps take.
#include "EngineLoopFixture.h"

#include "engine/EngineText.h"

using namespace enginesim;

namespace
{
    class EngineTiming : public EngineLoop
    {
    protected:
        void SetUp() override
        {
            EngineLoop::SetUp();
            engine.setTimeSource ([this] {
                const auto base = frozen ? frozenAt : std::chrono::steady_clock::now();
                return base + std::chrono::milliseconds (skipped.load());
            });
        }

        // The engine outlives this fixture's own members (it belongs to the
        // base): its shutdown must not read a clock made of them.
        void TearDown() override
        {
            EngineLoop::TearDown();
            engine.setTimeSource ({});
        }

        void skip (std::chrono::milliseconds time)
        {
            skipped += time.count();
            engine.wake();
        }

        /** On the helper: once `sent` more requests went out, skips to half a
            second before `limit`, notes whether the wait ended already, then
            skips past it. */
        void skipAcross (size_t sent, std::chrono::milliseconds limit, const std::string& endLine)
        {
            const size_t target = logCount (": sent vendor specific control message") + sent;
            helper = std::thread ([this, target, limit, endLine] {
                const auto end = std::chrono::steady_clock::now() + 10s;
                while (logCount (": sent vendor specific control message") < target
                       && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for (1ms);
                const size_t ended = logCount (endLine);
                skip (limit - 500ms);
                std::this_thread::sleep_for (100ms);
                endedEarly = logCount (endLine) != ended;
                skip (1000ms);
            });
        }

        void startWith (const std::string& fault)
        {
            startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr" });
            ASSERT_TRUE (startEngineWithDevices (1));
            ASSERT_TRUE (simDid ("fault QVR-Mic " + fault));
        }

        std::atomic<int64_t> skipped { 0 };
        // A clock that moves only when the test skips (for spacings too short
        // for the half-second margins); everything the engine asks must then
        // be answered, since no wait runs out by itself.
        bool frozen = false;
        std::chrono::steady_clock::time_point frozenAt = std::chrono::steady_clock::now();

        // Stops the clock where it stands, so the engine's time goes on from there.
        void freeze()
        {
            frozenAt = std::chrono::steady_clock::now();
            frozen = true;
        }
        std::atomic<bool> endedEarly { false };
    };
} // namespace

TEST_F (EngineTiming, ARequestWaitsFiveSecondsForItsAnswer)
{
    startWith ("no-answer=7");
    skipAcross (1, 5000ms, ": Vendor specific ctlmon control message timed out");
    EXPECT_EQ (engine.sendVendorRequest ("QVR-Mic", 7, 0), KIT_TIMEDOUT);
    helper.join();
    EXPECT_FALSE (endedEarly.load());
}

TEST_F (EngineTiming, AFirmwareBlockWaitsFiveSecondsForItsAnswer)
{
    startWith ("no-answer=14");
    const juce::File image = logFolder.getSiblingFile ("timing-image.bin");
    ASSERT_TRUE (image.replaceWithText ("SIMFW 4.2 34\nan image of one block", false, false, "\n"));
    skipAcross (2, 5000ms, ": DFU packet timed out.");
    EXPECT_FALSE (engine.uploadFirmware ("QVR-Mic", image.getFullPathName().toStdString()));
    helper.join();
    image.deleteFile();
    EXPECT_TRUE (logHas (": DFU packet timed out."));
    EXPECT_FALSE (endedEarly.load());
}

// A revert acknowledged: 3000 ms later the change counts as done, and more
// than 5000 ms after that the device is reset.
TEST_F (EngineTiming, ARevertSettlesThreeSecondsThenResetsFiveSecondsLater)
{
    startWith ("slow=0");
    engine.getDeviceState().rediscoverRequested.store (0);
    auto& state = engine.getDeviceState();
    values.firmwareChange.set ({ "QVR-Mic", {} });
    flags.raise (RequestFlags::factoryRevert);
    ASSERT_TRUE (passUntil ([&] { return state.revertAcknowledged.load() != 0; }));

    const auto passAfter = [&] (std::chrono::milliseconds time) {
        skip (time);
        loop.runPass();
    };
    passAfter (2500ms);
    EXPECT_EQ (state.resetPending.load(), 0) << "settled too soon";
    passAfter (1000ms);
    ASSERT_EQ (state.resetPending.load(), 1);
    EXPECT_EQ (state.firmwareChangeInProgress.load(), 0);

    passAfter (4500ms);
    EXPECT_FALSE (logHas (": Resetting QVR-Mic after firmware change.")) << "reset too soon";
    passAfter (1000ms);
    EXPECT_TRUE (logHas (": Resetting QVR-Mic after firmware change."));
    EXPECT_EQ (state.resetPending.load(), 0);
}

// Every status reply reaches the engine; only the awaited one (same device,
// same code, kind 2; for Velocore the type that answers the query) ends the
// wait. Each stray reply comes while the request waits, then the wait runs
// out: it must end as a time-out. (A reply from another device: with two
// controllers, TwoControllerTests.)
TEST_F (EngineTiming, OnlyTheAwaitedReplyEndsAWait)
{
    startWith ("slow=0");
    struct Case
    {
        const char* what;
        const char* fault;
        std::function<void()> request;
        std::function<void()> stray;
    };
    const auto stateRequest = [&] { engine.requestDeviceState ("QVR-Mic"); };
    const auto sampleRateRequest = [&] { engine.requestSampleRate ("QVR-Mic"); };
    const Case cases[] = {
        { "code 9 while 8 waits", "no-answer=8", stateRequest, [&] { sim.send ("unsolicited QVR-Mic"); } },
        { "a refusal (kind 1)", "malformed=kind", stateRequest, [] {} },
        { "another code", "malformed=code", stateRequest, [] {} },
        { "another Velocore type", "malformed=code", sampleRateRequest, [] {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (simDid (std::string ("fault QVR-Mic ") + c.fault));
        const size_t timeOuts = logCount (": Vendor specific ctlmon control message timed out");
        const size_t answered = logCount (": Vendor specific ctlmon control message successful");
        const size_t target = logCount (": sent vendor specific control message") + 1;
        helper = std::thread ([&] {
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (logCount (": sent vendor specific control message") < target
                   && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for (1ms);
            c.stray();
            std::this_thread::sleep_for (300ms); // the stray reply arrives meanwhile
            skip (6000ms);
        });
        c.request();
        helper.join();
        EXPECT_EQ (logCount (": Vendor specific ctlmon control message timed out"), timeOuts + 1);
        EXPECT_EQ (logCount (": Vendor specific ctlmon control message successful"), answered);
        ASSERT_TRUE (simDid ("clear QVR-Mic all"));
    }
}

// The selected device's transmit-channel names are read again 100 ms after
// the last reading, not sooner.
TEST_F (EngineTiming, TheSelectedDevicesNamesArePolledEveryHundredMilliseconds)
{
    startSimWithDevices ({ "--device", "Tandi-8ch", "--model", "tandi" });
    ASSERT_TRUE (startEngineWithDevices (1));
    engine.getDeviceState().rediscoverRequested.store (0);
    values.deviceName.set ("Tandi-8ch");
    const auto firstName = [&] { return engine.getDeviceRecord ("Tandi-8ch").txChannelNames[0]; };
    // The first reading on the running clock: a query that a busy machine
    // loses is asked again by the next poll, which a stopped clock never brings.
    ASSERT_TRUE (passUntil ([&] { return ! firstName().empty(); }));
    freeze();
    const std::string before = firstName();

    ASSERT_EQ (engine.setTxChannelName ("Tandi-8ch", 0, "Poll-Check"), KIT_SUCCESS);
    runUntil ([] { return false; }, 300ms); // the rename reaches the device
    // A reading takes the names the last query brought and asks again: this
    // one brings the new name, the next reading shows it.
    skip (100ms);
    loop.runPass();
    runUntil ([] { return false; }, 300ms);
    ASSERT_EQ (firstName(), before);
    skip (99ms);
    loop.runPass();
    runUntil ([] { return false; }, 300ms);
    EXPECT_EQ (firstName(), before) << "read again sooner than 100 ms after the last reading";
    skip (2ms);
    loop.runPass();
    EXPECT_EQ (firstName(), "Poll-Check");
}

TEST_F (EngineTiming, ARenameWaitsFiveSecondsForTheRoutingLinkThenIsGivenUp)
{
    startSimWithDevices ({ "--device", "QVR-Mic", "--model", "qvr" });
    ASSERT_TRUE (startEngineWithDevices (1));
    engine.getDeviceState().rediscoverRequested.store (0);
    // A device the map does not hold has no routing link: its rename can only
    // wait, and nothing but the loop's own timing brings it back.
    values.deviceName.set ("Gone-Mic");
    values.txChannelRenames.add ({ "Gone-Mic", 2, "Vox" });
    flags.raise (RequestFlags::txChannelName (2));
    freeze();

    // The first try, on this thread; the helper only guards against a pass
    // that would never end.
    std::atomic<bool> firstPassDone { false };
    helper = std::thread ([this, &firstPassDone] {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (! firstPassDone.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (5ms);
        engine.wake();
    });
    loop.runPass();
    firstPassDone.store (true);
    helper.join();
    const std::string givenUp = ": Could not rename channel 3 of Gone-Mic to \"Vox\": its routing link is not active ("
                                + errorText (KIT_INVALIDSTATE) + ")";
    EXPECT_FALSE (logHas (": Could not rename")) << "the rename was not kept for another try";

    // From here the clock moves without waking the loop.
    startThread();
    skipped += 4900;
    std::this_thread::sleep_for (300ms);
    EXPECT_FALSE (logHas (givenUp)) << "given up before five seconds";
    skipped += 200;
    EXPECT_TRUE (waitFor ([&] { return logHas (givenUp); }, 5s));
    stopThread();
    EXPECT_EQ (logCount (": Could not rename"), 1u);
}
