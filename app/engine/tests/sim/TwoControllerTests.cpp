// Test thread and one helper thread: two controllers against one brolix-sim.
// The status channel carries every device's replies to both, so each must
// take only its own device's firmware replies as its own.
#include "EngineSimFixture.h"

#include <algorithm>
#include <fstream>

#include <juce_core/juce_core.h>

using namespace enginesim;

namespace
{
    class TwoControllers : public EngineSim
    {
    protected:
        void SetUp() override
        {
            EngineSim::SetUp();
            ASSERT_TRUE (folder.createDirectory());
            startSimWithDevices ({ "--device",
                                   "QVR-Mic",
                                   "--model",
                                   "qvr",
                                   "--fault",
                                   "slow=20",
                                   "--device",
                                   "Tandi-8ch",
                                   "--model",
                                   "tandi" });
        }

        void TearDown() override
        {
            other.requestStop();
            if (otherThread.joinable())
                otherThread.join();
            EngineSim::TearDown();
            folder.deleteRecursively();
        }

        /** An image for the simulated devices: its header names a version and states its length. */
        std::string writeImage (size_t size)
        {
            const std::string path =
                folder.getFullPathName().toStdString() + "/image-" + std::to_string (size) + ".bin";
            std::ofstream out (path, std::ios::binary);
            const std::string header = "SIMFW 4.2 " + std::to_string (size) + "\n";
            out << header;
            for (size_t i = header.size(); i < size; ++i)
                out.put ((char) (i * 5 + 1));
            return path;
        }

        /** Start-up and a refresh of the other controller, on the calling thread. */
        static bool startWithBoth (VeloControl& controller)
        {
            controller.initialiseVelo();
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (controller.getDeviceState().browseDeviceCount.load() < 2 && std::chrono::steady_clock::now() < end)
                controller.processVeloEvents (20ms);
            controller.refreshDeviceList();
            return controller.getDeviceNames().size() == 2;
        }

        bool otherLogHas (const std::string& text)
        {
            const auto lines = other.getLog().copyLines();
            return std::any_of (lines.begin(), lines.end(), [&] (const std::string& line) {
                return line.find (text) != std::string::npos;
            });
        }

        size_t logIndex (const std::string& text)
        {
            const auto lines = logLines();
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].find (text) != std::string::npos)
                    return i;
            return lines.size();
        }

        VeloControl other;
        std::thread otherThread;
        std::atomic<bool> otherAnswered { false };
        juce::TemporaryFile temporary;
        juce::File folder { temporary.getFile() };
    };
} // namespace

// The other controller reverts Tandi-8ch just after this one updated QVR-Mic:
// its acknowledgement must not start this one's reset of QVR-Mic.
TEST_F (TwoControllers, AnotherControllersRevertIsNotTakenForOurs)
{
    ASSERT_TRUE (startEngineWithDevices (2));
    ASSERT_TRUE (startWithBoth (other));
    ASSERT_TRUE (engine.uploadFirmware ("QVR-Mic", writeImage (3000)));
    auto& state = engine.getDeviceState();
    ASSERT_EQ (state.firmwareChangeInProgress.load(), 1) << "the follow-up of the upload runs";

    other.revertToFactory ("Tandi-8ch");
    EXPECT_TRUE (runUntil (
        [&] {
            return logHas (": Ignored a firmware reply (code 16) from Tandi-8ch")
                   || logHas (": Factory revert request acknowledged");
        },
        10s));
    EXPECT_FALSE (logHas (": Factory revert request acknowledged"));
    EXPECT_EQ (state.revertAcknowledged.load(), 0);
    EXPECT_EQ (engine.getFirmwareDevice(), "QVR-Mic");
    // The other controller's own revert is its own all the same.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (other.getDeviceState().revertAcknowledged.load() == 0 && std::chrono::steady_clock::now() < end)
        other.processVeloEvents (20ms);
    EXPECT_EQ (other.getDeviceState().revertAcknowledged.load(), 1);
}

// The other controller's Tandi-8ch refuses a block while this one uploads to
// QVR-Mic: this upload goes on to its end.
TEST_F (TwoControllers, AnotherDevicesRefusedBlockDoesNotAbortOurUpload)
{
    ASSERT_TRUE (startEngineWithDevices (2));
    ASSERT_TRUE (simDid ("fault Tandi-8ch reject-block=0"));
    const std::string otherImage = writeImage (2000);
    otherThread = std::thread ([this, otherImage] {
        const VeloControl::LoopThreadScope otherLoop;
        if (! startWithBoth (other))
            return;
        // While this controller's upload runs.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (! logHas (": File open successful") && std::chrono::steady_clock::now() < end)
            other.processVeloEvents (2ms);
        other.uploadFirmware ("Tandi-8ch", otherImage);
    });
    ASSERT_TRUE (
        runUntil ([&] { return other.getState() == VeloControl::ready && other.getDeviceNames().size() == 2; }, 20s));
    // 120 blocks at 20 ms each: the other upload's refusal comes in the middle.
    EXPECT_TRUE (engine.uploadFirmware ("QVR-Mic", writeImage (120 * 1024)));
    otherThread.join();
    EXPECT_FALSE (logHas (": DFU Error"));
    EXPECT_FALSE (logHas (": dfu_error: 1"));
    EXPECT_LT (logIndex (": Ignored a firmware reply (code 14) from Tandi-8ch"),
               logIndex (": DFU data successfully downloaded to device!"))
        << "the refusal came while the upload ran";
}

// This controller waits for QVR-Mic's full state; the other asks Tandi-8ch for
// its own, whose reply (same code, kind 2) reaches this one too and must not
// end its wait.
TEST_F (TwoControllers, AnotherDevicesReplyDoesNotEndOurWait)
{
    ASSERT_TRUE (startEngineWithDevices (2));
    ASSERT_TRUE (startWithBoth (other));
    ASSERT_TRUE (simDid ("fault QVR-Mic no-answer=8"));
    // The replies to the other controller's refresh, queued meanwhile, reach
    // this one first (a reply to the same request from the same device cannot
    // be told apart).
    runUntil ([] { return false; }, 300ms);
    const size_t sent = logCount (": sent vendor specific control message");
    otherThread = std::thread ([this, sent] {
        const VeloControl::LoopThreadScope otherLoop;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (logCount (": sent vendor specific control message") == sent && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (1ms);
        otherAnswered = other.requestDeviceState ("Tandi-8ch") == KIT_SUCCESS;
    });
    EXPECT_EQ (engine.requestDeviceState ("QVR-Mic"), KIT_TIMEDOUT);
    otherThread.join();
    EXPECT_TRUE (otherAnswered.load()) << "Tandi-8ch answered during the wait, to both controllers";
}

namespace
{
    // Whether the other controller's revert is refused (its device answers
    // with kind 1) or acknowledged.
    class TwoControllersRevert : public TwoControllers, public ::testing::WithParamInterface<bool>
    {};
} // namespace

// This controller's revert of QVR-Mic waits for its answer (the device answers
// late); meanwhile the other controller's revert of Tandi-8ch is answered, and
// the answer reaches this controller too. It must neither end nor fail the
// revert still waiting here, which its own device's acknowledgement completes.
TEST_P (TwoControllersRevert, AnotherDevicesRevertAnswerLeavesOursPending)
{
    const bool refused = GetParam();
    ASSERT_TRUE (startEngineWithDevices (2));
    ASSERT_TRUE (startWithBoth (other));
    ASSERT_TRUE (simDid ("fault QVR-Mic slow=2500"));
    if (refused)
    {
        ASSERT_TRUE (simDid ("fault Tandi-8ch malformed=kind"));
    }
    auto& state = engine.getDeviceState();

    engine.revertToFactory ("QVR-Mic");
    ASSERT_NE (received ("QVR-Mic", "TarrowAu", "00100002"), "");
    other.revertToFactory ("Tandi-8ch");
    const auto otherAnswered = [&] {
        return refused ? otherLogHas (": Failed to revert to factory")
                       : other.getDeviceState().revertAcknowledged.load() != 0;
    };
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (! otherAnswered() && std::chrono::steady_clock::now() < end)
        other.processVeloEvents (20ms);
    ASSERT_TRUE (otherAnswered()) << "the other controller's revert was answered";
    // The same answer reaches this controller.
    EXPECT_TRUE (runUntil (
        [&] {
            return logHas (": Ignored a firmware reply (code 16) from Tandi-8ch")
                   || logHas (": Factory revert request acknowledged") || logHas (": Failed to revert to factory");
        },
        5s));
    EXPECT_FALSE (logHas (": Failed to revert to factory"));
    EXPECT_FALSE (logHas (": Factory revert request acknowledged"));
    EXPECT_EQ (state.firmwareChangeInProgress.load(), 1) << "our revert is under way still";
    EXPECT_EQ (state.revertAcknowledged.load(), 0);
    EXPECT_EQ (engine.getFirmwareDevice(), "QVR-Mic");

    // QVR-Mic's own acknowledgement, later, is taken as ours.
    EXPECT_TRUE (runUntil ([&] { return state.revertAcknowledged.load() != 0; }, 10s));
    EXPECT_EQ (logCount (": Factory revert request acknowledged"), 1u);
    EXPECT_FALSE (logHas (": Failed to revert to factory"));
    EXPECT_EQ (state.firmwareChangeInProgress.load(), 1);
    EXPECT_EQ (engine.getFirmwareDevice(), "QVR-Mic");
}

INSTANTIATE_TEST_SUITE_P (Answers, TwoControllersRevert, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info) {
                              return std::string (info.param ? "Refused" : "Acknowledged");
                          });
