// Test thread (the engine's loop runs on it): renaming transmit channels
// through the loop against brolix-sim's routing side. A rename reaches the
// device it was typed for, whatever is selected meanwhile; every way it can
// fail leaves the program running and one activity-log line that names the
// device and the reason. The engine's time is the steady clock plus what the
// test skipped, so the retry limit passes without waiting for it.
#include "EngineLoopFixture.h"

#include "engine/ChannelNameRule.h"
#include "engine/EngineText.h"

using namespace enginesim;

namespace
{
    const std::string failed = ": Could not rename channel ";

    class Rename : public EngineLoop
    {
    protected:
        void SetUp() override
        {
            EngineLoop::SetUp();
            engine.setTimeSource (
                [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds (skipped.load()); });
        }

        // The engine outlives this fixture's members: its shutdown must not read a clock made of them.
        void TearDown() override
        {
            EngineLoop::TearDown();
            engine.setTimeSource ({});
        }

        void skip (std::chrono::milliseconds time) { skipped += time.count(); }

        /** What the window does when a name editor is left with a new name. */
        void rename (const std::string& device, int channel, const std::string& name)
        {
            values.txChannelRenames.add ({ device, channel, name });
            flags.raise (RequestFlags::txChannelName (channel));
        }

        /** Starts brolix-sim with these devices and the engine; the window's
            automatic refreshes stay off, so a device stays in the map. */
        void start (const std::vector<std::string>& devices, uint32_t count)
        {
            startSimWithDevices (devices);
            ASSERT_TRUE (startEngineWithDevices (count));
            engine.getDeviceState().rediscoverRequested.store (0);
        }

        void fault (const std::string& command) { ASSERT_TRUE (simDid (command)); }

        std::string name (const std::string& device, int channel)
        {
            return engine.getDeviceRecord (device).txChannelNames[(size_t) channel];
        }

        /** The device's names as its routing side holds them now. */
        std::string readName (const std::string& device, int channel)
        {
            engine.updateTxChannelNames (device);
            runUntil ([] { return false; }, 200ms);
            engine.updateTxChannelNames (device);
            return name (device, channel);
        }

        std::vector<std::string> failureLines()
        {
            std::vector<std::string> lines;
            for (const auto& line : logLines())
                if (line.find (failed) != std::string::npos)
                    lines.push_back (line);
            return lines;
        }

        std::atomic<int64_t> skipped { 0 };
    };
}

// Each refusal a rename can meet: the program goes on, the log has one line
// with the device and the routing side's own reason (or the name rule's, which
// is the same as the routing side's), the names stay as the device has them
// and the window is told to show them again.
TEST_F (Rename, EveryRefusalIsOneLineWithItsReason)
{
    start ({ "--device", "Tandi-8ch", "--model", "tandi", "--device", "QVR-Mic", "--model", "qvr" }, 2);
    values.deviceName.set ("Tandi-8ch");
    ASSERT_TRUE (passUntil ([&] { return name ("Tandi-8ch", 7) == "08" && readName ("QVR-Mic", 3) == "04"; }));

    struct Case
    {
        const char* what;
        std::string device;
        int channel;
        std::string name;
        std::string reason;
        bool pastTheLimit; // the refusal comes only when the retry limit has passed
    };
    const std::string tooLong (32, 'n');
    const Case cases[] = {
        { "another channel's name", "Tandi-8ch", 0, "02", errorText (DR_ERROR_LABEL_CANONICAL_OTHER), false },
        { "a dot", "Tandi-8ch", 2, "Vox.1", channelNameRefusal ("Vox.1"), false },
        { "an equals sign", "Tandi-8ch", 3, "a=b", channelNameRefusal ("a=b"), false },
        { "an at sign", "Tandi-8ch", 4, "me@stage", channelNameRefusal ("me@stage"), false },
        { "too long", "Tandi-8ch", 5, tooLong, channelNameRefusal (tooLong), false },
        { "an unknown channel", "QVR-Mic", 6, "Nowhere", errorText (KIT_NOTFOUND), false },
        { "no routing link",
          "Gone-Mic",
          1,
          "Vox",
          "its routing link is not active (" + errorText (KIT_INVALIDSTATE) + ")",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (c.reason.empty());
        const auto before = failureLines().size();
        const auto failures = engine.getDeviceRecord (c.device).renameFailures;
        const auto names = engine.getDeviceRecord (c.device).txChannelNames;
        rename (c.device, c.channel, c.name);
        loop.runPass();
        if (c.pastTheLimit)
        {
            EXPECT_EQ (failureLines().size(), before) << "given up before the retry limit";
            skip (ChannelRenamer::retryLimit + 100ms);
        }
        ASSERT_TRUE (passUntil ([&] { return failureLines().size() > before; }, 5s));
        loop.runPass();
        const auto lines = failureLines();
        ASSERT_EQ (lines.size(), before + 1);
        EXPECT_NE (lines.back().find (failed + std::to_string (c.channel + 1) + " of " + c.device + " to \"" + c.name
                                      + "\": " + c.reason),
                   std::string::npos)
            << lines.back();
        EXPECT_EQ (engine.getDeviceRecord (c.device).txChannelNames, names);
        if (engine.hasDevice (c.device))
        {
            EXPECT_EQ (engine.getDeviceRecord (c.device).renameFailures, failures + 1);
        }
    }
    EXPECT_EQ (readName ("Tandi-8ch", 0), "01");
}

// A name the device already has is not sent, so nothing reports it as a failure.
TEST_F (Rename, TheNameAChannelHasIsNotSentAgain)
{
    start ({ "--device", "Tandi-8ch", "--model", "tandi" }, 1);
    values.deviceName.set ("Tandi-8ch");
    rename ("Tandi-8ch", 3, "Kick");
    ASSERT_TRUE (passUntil ([&] { return name ("Tandi-8ch", 3) == "Kick"; }));
    rename ("Tandi-8ch", 3, "Kick");
    for (int i = 0; i < 5; ++i)
        loop.runPass();
    EXPECT_TRUE (failureLines().empty());
    EXPECT_EQ (name ("Tandi-8ch", 3), "Kick");
}

// Two preamplifiers, A's routing side silent so that its link is no longer
// active: a rename typed for A, then B selected at once. The rename never
// lands on B; it lands on A when A's routing side is back inside the limit,
// and is otherwise reported for A.
class RenameAcrossSelection : public Rename, public ::testing::WithParamInterface<bool>
{};

TEST_P (RenameAcrossSelection, ARenameStaysWithItsDevice)
{
    const bool comesBack = GetParam();
    start ({ "--device", "Tandi-A", "--model", "tandi", "--device", "Tandi-B", "--model", "tandi" }, 2);
    values.deviceName.set ("Tandi-A");
    ASSERT_TRUE (passUntil ([&] { return name ("Tandi-A", 0) == "01" && readName ("Tandi-B", 0) == "01"; }));
    const auto updateErrors = logCount (": Error updating tx channels");
    fault ("fault Tandi-A no-ping");
    // The selected device's name poll finds the silent link and opens it
    // again, which leaves it not active while the routing side is silent.
    ASSERT_TRUE (passUntil ([&] { return logCount (": Error updating tx channels") > updateErrors; }));
    // Each failure line names its device (Tandi-B's query may be refused just after its link opened).
    EXPECT_GT (logCount (": Error updating tx channels of Tandi-A"), 0u);
    EXPECT_EQ (logCount (": Error updating tx channels of Tandi-A")
                   + logCount (": Error updating tx channels of Tandi-B"),
               logCount (": Error updating tx channels"));

    rename ("Tandi-A", 0, "STAGE-LEFT");
    loop.runPass();
    values.deviceName.set ("Tandi-B");
    if (comesBack)
    {
        fault ("clear Tandi-A no-ping");
        EXPECT_TRUE (passUntil ([&] { return readName ("Tandi-A", 0) == "STAGE-LEFT"; }, 10s));
        EXPECT_TRUE (failureLines().empty());
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            loop.runPass();
        skip (ChannelRenamer::retryLimit + 100ms);
        ASSERT_TRUE (passUntil ([&] { return ! failureLines().empty(); }));
        loop.runPass();
        const auto lines = failureLines();
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines[0].find (failed + "1 of Tandi-A to \"STAGE-LEFT\": its routing link is not active ("
                                  + errorText (KIT_INVALIDSTATE) + ")"),
                   std::string::npos)
            << lines[0];
    }
    // B, selected, is polled: its names are as they were.
    for (int i = 0; i < 5; ++i)
        loop.runPass();
    EXPECT_EQ (readName ("Tandi-B", 0), "01");
    for (int c = 0; c < 8; ++c)
        EXPECT_NE (name ("Tandi-B", c), "STAGE-LEFT") << c;
}

INSTANTIATE_TEST_SUITE_P (Rename, RenameAcrossSelection, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "BackInsideTheLimit" : "SilentPastTheLimit"; });

// A rename sent while the device restarts gets no answer. It goes out again
// on a fresh link, so it lands when the device is back within the limit;
// otherwise one line says the device did not answer.
class RenameDuringRestart : public Rename, public ::testing::WithParamInterface<int>
{};

TEST_P (RenameDuringRestart, ARenameTheDeviceDoesNotAnswerIsSentAgainOrReported)
{
    const int restartMs = GetParam();
    const bool backInTime = std::chrono::milliseconds (restartMs) < ChannelRenamer::retryLimit / 2;
    start ({ "--device", "Tandi-8ch", "--model", "tandi", "--restart-ms", std::to_string (restartMs) }, 1);
    values.deviceName.set ("Tandi-8ch");
    ASSERT_TRUE (passUntil ([&] { return name ("Tandi-8ch", 0) == "01"; }));
    fault ("restart Tandi-8ch");

    rename ("Tandi-8ch", 0, "Kick");
    loop.runPass();
    EXPECT_TRUE (failureLines().empty()) << "the rename went out on the link still open";
    if (backInTime)
    {
        EXPECT_TRUE (passUntil ([&] { return name ("Tandi-8ch", 0) == "Kick"; }, 10s));
        EXPECT_TRUE (failureLines().empty());
        return;
    }
    skip (ChannelRenamer::retryLimit + 100ms);
    ASSERT_TRUE (passUntil ([&] { return ! failureLines().empty(); }));
    loop.runPass();
    const auto lines = failureLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines[0].find (failed + "1 of Tandi-8ch to \"Kick\": the device did not answer"), std::string::npos)
        << lines[0];
}

INSTANTIATE_TEST_SUITE_P (Rename, RenameDuringRestart, ::testing::Values (1000, 60000),
                          [] (const auto& info) { return "RestartOf" + std::to_string (info.param) + "ms"; });

// A device whose routing side falls silent while renames of several of its
// channels wait: every send goes unanswered until the limit. Once it answers
// again, a new rename lands: the unanswered sends did not keep the request
// slots of its link (each goes out again on a fresh one, and closing the old
// one frees what it held). The device is not selected, so no name poll opens
// its link again on the renames' behalf.
TEST_F (Rename, UnansweredRenamesLeaveTheLinkFreeForTheNext)
{
    start ({ "--device", "Tandi-A", "--model", "tandi", "--device", "Tandi-B", "--model", "tandi" }, 2);
    values.deviceName.set ("Tandi-B");
    ASSERT_TRUE (passUntil ([&] { return readName ("Tandi-A", 0) == "01" && name ("Tandi-B", 0) == "01"; }));
    fault ("fault Tandi-A no-ping");

    const int waiting = 4;
    for (int c = 0; c < waiting; ++c)
        rename ("Tandi-A", c, "Silent-" + std::to_string (c + 1));
    loop.runPass();
    ASSERT_TRUE (failureLines().empty()) << failureLines().front();
    // Each unanswered send waits its answer, then goes out again, up to the limit.
    for (auto waited = 0ms; waited <= ChannelRenamer::retryLimit; waited += ChannelRenamer::answerWait)
    {
        skip (ChannelRenamer::answerWait + 10ms);
        loop.runPass();
        loop.runPass();
    }
    ASSERT_TRUE (passUntil ([&] { return failureLines().size() >= (size_t) waiting; }));
    for (const auto& line : failureLines())
        EXPECT_NE (line.find ("\": the device did not answer"), std::string::npos) << line;

    fault ("clear Tandi-A no-ping");
    rename ("Tandi-A", 0, "Kick");
    loop.runPass();
    EXPECT_EQ (failureLines().size(), (size_t) waiting) << failureLines().back();
    EXPECT_TRUE (passUntil ([&] { return readName ("Tandi-A", 0) == "Kick"; }));
    EXPECT_EQ (failureLines().size(), (size_t) waiting) << failureLines().back();
}

// The routing link has read a name the device already holds while the record
// has not yet (here another rename gave it; a controller elsewhere may as
// well, and the selected device's poll copies what its previous query
// brought): the kit answers "already done" without sending. A rename to that
// name is no failure: no log line, and the window is not told to show the
// record's older names again.
TEST_F (Rename, ANameTheDeviceAlreadyHoldsIsNoFailure)
{
    start ({ "--device", "Tandi-A", "--model", "tandi", "--device", "Tandi-B", "--model", "tandi" }, 2);
    values.deviceName.set ("Tandi-B");
    rename ("Tandi-A", 0, "Kick");
    ASSERT_TRUE (passUntil ([&] { return readName ("Tandi-A", 0) == "Kick"; }));

    rename ("Tandi-A", 0, "Snare");
    // The link asks the device itself until it holds the new name; the record is left alone.
    ASSERT_TRUE (passUntil ([&] {
        dr_device* link = engine.getDeviceRecord ("Tandi-A").routingDevice;
        if (link == nullptr)
            return false;
        const char* held = dr_txchannel_get_name (dr_device_txchannel_at_index (link, 0));
        if (held != nullptr && std::string (held) == "Snare")
            return true;
        EXPECT_EQ (dr_device_mark_component_stale (link, DR_COMPONENT_TXCHANNELS), KIT_SUCCESS);
        // Slots still held by queries under way refuse the next for a while.
        const kit_error asked = dr_device_update_component (link, nullptr, nullptr, DR_COMPONENT_TXCHANNELS);
        EXPECT_TRUE (asked == KIT_SUCCESS || asked == KIT_NOBUFS) << errorText (asked);
        return false;
    }));
    ASSERT_EQ (name ("Tandi-A", 0), "Kick");
    const auto failures = engine.getDeviceRecord ("Tandi-A").renameFailures;

    rename ("Tandi-A", 0, "Snare");
    for (int i = 0; i < 5; ++i)
        loop.runPass();
    EXPECT_TRUE (failureLines().empty()) << failureLines().front();
    EXPECT_EQ (engine.getDeviceRecord ("Tandi-A").renameFailures, failures);
    EXPECT_EQ (readName ("Tandi-A", 0), "Snare");
}
