// Test thread (the engine's loop runs on it): firmware uploads and factory
// reverts against a simulated device, checked on what the device received.
#include "EngineSimFixture.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include <juce_core/juce_core.h>

using namespace enginesim;

namespace
{
    // Uploads image files from a temporary folder to one simulated QVR-Mic and compares them with
    // the simulator's record of received messages. uploadFirmware() runs on the test thread and
    // returns once the upload has ended. received() moves forward through the simulator's lines,
    // so a test must ask for messages in the order they were sent: start (000d), blocks (000e),
    // end (000f). Where blocks are counted, the end message is awaited first, so that the earlier
    // blocks are on record.
    class EngineFirmware : public EngineSim
    {
    protected:
        void startWith (const std::vector<std::string>& deviceSwitches = {})
        {
            std::vector<std::string> arguments { "--device", "QVR-Mic", "--model", "qvr" };
            arguments.insert (arguments.end(), deviceSwitches.begin(), deviceSwitches.end());
            startSimWithDevices (arguments);
            ASSERT_TRUE (startEngineWithDevices (1));
        }

        /** The bytes of an image of `size` bytes for the device (none for 0):
            a header naming version 4.2 and stating the length, then byte i is
            (i * 7 + 3) & 0xFF. */
        static std::string imageBytes (size_t size)
        {
            if (size == 0)
                return {};
            const std::string header = "SIMFW 4.2 " + std::to_string (size) + "\n";
            std::string bytes (size, '\0');
            // The header counts towards the size: for 500 it takes bytes 0 to 13, and the pattern
            // starts at byte 14 with (14 * 7 + 3) & 0xFF = 0x65.
            for (size_t i = 0; i < size; ++i)
                bytes[i] = i < header.size() ? header[i] : (char) ((i * 7 + 3) & 0xFF);
            return bytes;
        }

        std::string writeImage (size_t size)
        {
            const std::string path =
                folder.getFullPathName().toStdString() + "/image-" + std::to_string (size) + ".bin";
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before the engine opens it. Binary mode keeps the bytes as they
            // are.
            std::ofstream (path, std::ios::binary) << imageBytes (size);
            return path;
        }

        /** The device refused what it got since the mark and came back on its old version. */
        void expectRefusedAndOldVersion (const std::string& why, size_t mark)
        {
            // Searches from the mark on, so a refusal or return left by an earlier upload in the
            // same test can't satisfy it.
            const auto since = [&] (const std::string& text) {
                return sim.waitForLine (
                    mark, [&] (const std::string& line) { return line.find (text) != line.npos; }, 10s);
            };
            EXPECT_NE (since ("device: QVR-Mic refused the firmware image (" + why), "");
            EXPECT_NE (since ("device: QVR-Mic back with firmware 3.9"), "");
            EXPECT_FALSE (logHas (": DFU data successfully downloaded"));
            EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0) << "no follow-up, no reset";
            EXPECT_EQ (engine.getDfuProgress(), -1.0);
        }

        // Gives the 2048 hex digits of a block's 1024 bytes, with 00 for those past the end of the
        // image: for size 500, bytes 500 to 1023 of block 0.
        static std::string imageBlockHex (size_t block, size_t size)
        {
            const std::string image = imageBytes (size);
            std::string hex;
            char text[3];
            for (size_t i = block * 1024; i < (block + 1) * 1024; ++i)
            {
                // The uint8_t cast stops sign extension where char is signed: byte 18 of a
                // 500-byte image, 0x81, would print as ffffff81 and be cut to "ff" by the
                // three-character buffer.
                std::snprintf (text, sizeof text, "%02x", i < size ? (unsigned) (uint8_t) image[i] : 0u);
                hex += text;
            }
            return hex;
        }

        /** Uploads an image of `size` bytes and checks every message the device got. */
        void uploadAndCheck (size_t size, size_t blocks)
        {
            std::vector<double> progress;
            EXPECT_TRUE (engine.uploadFirmware (device, writeImage (size)));
            // Stays 1 after a successful upload, while a failed one puts it back to 0.
            EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 1);
            EXPECT_FALSE (engine.isDfuStarted());
            EXPECT_EQ (engine.getDfuProgress(), -1.0) << "no progress once the upload has ended";
            EXPECT_EQ (received (device, "TarrowAu", "000d0002").substr (0, 16), "000d000200000002");
            for (size_t n = 0; n < blocks; ++n)
            {
                char kind[5];
                std::snprintf (kind, sizeof kind, "%04x", (unsigned) n);
                // The block number is the message's kind, so block 2 starts 000e0002. The whole
                // body is compared, 4 + 1024 bytes, which also catches missing or surplus padding.
                EXPECT_EQ (received (device, "TarrowAu", std::string ("000e") + kind),
                           std::string ("000e") + kind + imageBlockHex (n, size))
                    << "block " << n;
            }
            EXPECT_EQ (received (device, "TarrowAu", "000f0002").substr (0, 16), "000f000200000000");
            // received() skips lines that don't match, so a surplus block would go unnoticed
            // above; the count catches it.
            EXPECT_EQ (blocksReceived(), blocks);
            EXPECT_TRUE (logHas (": File open successful... Downloading image (image-" + std::to_string (size)
                                 + ".bin to device"));
            EXPECT_TRUE (logHas (": DFU data successfully downloaded to device!"));
            EXPECT_NE (sim.waitFor ("device: QVR-Mic back with firmware 4.2", 10s), "");
        }

        /** The number of firmware blocks the device received. */
        size_t blocksReceived() { return sim.count ("rx: QVR-Mic TarrowAu ffff 000e"); }

        /** Waits for the end of upload: the device's record is then complete. */
        bool endReceived() { return ! sim.waitFor ("rx: QVR-Mic TarrowAu ffff 000f").empty(); }

        const std::string device { "QVR-Mic" };
        // Declared before folder, which takes its path from it; members are initialised in this
        // order.
        juce::TemporaryFile temporary;
        juce::File folder { temporary.getFile() };

        void SetUp() override
        {
            EngineSim::SetUp();
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            // Goes first: it asks the engine to stop and joins the helper thread before the images
            // are deleted.
            EngineSim::TearDown();
            folder.deleteRecursively();
        }
    };
} // namespace

TEST_F (EngineFirmware, FiveHundredBytesGoOutAsOnePaddedBlock)
{
    startWith();
    uploadAndCheck (500, 1);
}

// 2048 is exactly 2 * 1024, the boundary where a rounding slip would add an empty third block.
TEST_F (EngineFirmware, TwoKibibytesGoOutAsTwoBlocks)
{
    startWith();
    uploadAndCheck (2048, 2);
}

// The third block holds one image byte, 0x03 from (2048 * 7 + 3) & 0xFF, and 1023 zeros.
TEST_F (EngineFirmware, OneByteMoreTakesAThirdPaddedBlock)
{
    startWith();
    uploadAndCheck (2049, 3);
}

TEST_F (EngineFirmware, AnEmptyOrMissingFileSendsNothing)
{
    startWith();
    EXPECT_FALSE (engine.uploadFirmware (device, writeImage (0)));
    EXPECT_TRUE (logHas (": Error: Input data file is empty. Firmware not updated!"));
    EXPECT_FALSE (engine.uploadFirmware (device, folder.getFullPathName().toStdString() + "/missing.bin"));
    EXPECT_TRUE (logHas (": Error: Failed to open input data file with error 2. Firmware not updated!"));
    // The file is checked before the start message, so not even an end goes out, unlike the
    // failures below that come after the start.
    EXPECT_EQ (sim.count ("rx: QVR-Mic TarrowAu ffff 000d"), 0u);
    EXPECT_EQ (sim.count ("rx: QVR-Mic TarrowAu ffff 000f"), 0u);
    EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0);
    EXPECT_FALSE (logHas (": DFU data successfully downloaded"));
}

TEST_F (EngineFirmware, ARejectedBlockFailsTheUploadAndEndsIt)
{
    startWith ({ "--fault", "reject-block=1" });
    // 4000 bytes make four blocks. Blocks count from 0, so the rejected block 1 is the second and
    // the last one sent.
    EXPECT_FALSE (engine.uploadFirmware (device, writeImage (4000)));
    ASSERT_TRUE (endReceived());
    EXPECT_EQ (blocksReceived(), 2u) << "no block after the rejected one";
    EXPECT_EQ (sim.count ("rx: QVR-Mic TarrowAu ffff 000f"), 1u);
    EXPECT_TRUE (logHas (": dfu_error: 1 (QVR-Mic)"));
    EXPECT_FALSE (logHas (": DFU packet timed out.")) << "the refusal ends the block's wait at once";
    EXPECT_TRUE (logHas (": DFU Error. Data not successfully downloaded to device! (QVR-Mic)"));
    EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0);
}

TEST_F (EngineFirmware, AStartNeverAcknowledgedSendsNoBlock)
{
    // 13 is the code of the start message, 000d. The end message still goes out, though no block
    // does.
    startWith ({ "--fault", "no-answer=13" });
    EXPECT_FALSE (engine.uploadFirmware (device, writeImage (500)));
    EXPECT_TRUE (logHas (": Request to start DFU update failed. Firmware not updated! (QVR-Mic)"));
    ASSERT_TRUE (endReceived());
    EXPECT_EQ (blocksReceived(), 0u);
    EXPECT_EQ (sim.count ("rx: QVR-Mic TarrowAu ffff 000f"), 1u);
}

TEST_F (EngineFirmware, ABlockNeverAcknowledgedFailsTheUploadInsteadOfGoingOn)
{
    // 14 is the block message's code, 000e. Of the three blocks in 3000 bytes, the first gets no
    // answer and the others are not sent.
    startWith ({ "--fault", "no-answer=14" });
    EXPECT_FALSE (engine.uploadFirmware (device, writeImage (3000)));
    EXPECT_TRUE (logHas (": DFU packet timed out."));
    ASSERT_TRUE (endReceived());
    EXPECT_EQ (blocksReceived(), 1u);
    EXPECT_EQ (sim.count ("rx: QVR-Mic TarrowAu ffff 000f"), 1u);
    EXPECT_EQ (engine.getDeviceState().firmwareChangeInProgress.load(), 0);
}

TEST_F (EngineFirmware, AStopDuringAnUploadEndsItAndStillSendsTheEnd)
{
    startWith ({ "--fault", "slow=30" });
    // Must be set up before the upload, which keeps this thread busy until it ends; the helper
    // thread sends the stop from outside.
    stopWhenLogged (": File open successful");
    EXPECT_FALSE (engine.uploadFirmware (device, writeImage (200 * 1024)));
    EXPECT_TRUE (endReceived()) << "the device was left in update mode";
    EXPECT_LT (blocksReceived(), 200u);
    // The part that arrived is no image to install.
    expectRefusedAndOldVersion ("it came with ", 0);
    EXPECT_EQ (sim.count ("device: QVR-Mic back with firmware 4.2"), 0u);
}

TEST_F (EngineFirmware, RevertAcknowledgedAndRefused)
{
    startWith();
    engine.revertToFactory (device);
    EXPECT_EQ (received (device, "TarrowAu", "00100002").substr (0, 16), "0010000200000000");
    auto& state = engine.getDeviceState();
    EXPECT_TRUE (runUntil ([&] { return state.revertAcknowledged.load() != 0; }, 5s));
    EXPECT_TRUE (logHas (": Factory revert request acknowledged"));
    EXPECT_EQ (state.firmwareChangeInProgress.load(), 1);
    EXPECT_EQ (engine.getFirmwareDevice(), device);

    ASSERT_NE (sim.waitFor ("device: QVR-Mic back with firmware", 10s), "");
    // Clears what the first revert set, so that the zeros expected at the end belong to the second
    // one.
    state.revertAcknowledged.store (0);
    state.firmwareChangeInProgress.store (0);
    engine.refreshDeviceList();
    ASSERT_TRUE (simDid ("fault QVR-Mic malformed=kind"));
    engine.revertToFactory (device);
    EXPECT_TRUE (runUntil ([&] { return logHas (": Failed to revert to factory (QVR-Mic)"); }, 5s));
    EXPECT_EQ (state.firmwareChangeInProgress.load(), 0);
    EXPECT_EQ (state.revertAcknowledged.load(), 0);
}

// The device installs only a whole image: every failure the engine reports
// leaves it on the version it had.
TEST_F (EngineFirmware, FailedUploadsLeaveTheDeviceOnItsOldVersion)
{
    struct Case
    {
        const char* fault;
        const char* engineLine;
        const char* deviceReason;
    } cases[] = {
        { "reject-block=2",
          ": DFU Error. Data not successfully downloaded to device!",
          "a block was refused or missing" },
        { "no-answer=14", ": DFU packet timed out.", "no block arrived" },
    };
    // Starts without a fault, because each case sets its own while the simulator runs and clears
    // it afterwards.
    startWith();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        ASSERT_TRUE (simDid (std::string ("fault QVR-Mic ") + c.fault));
        // Taken before the upload: both cases end with the same "back with firmware 3.9" line, and
        // the second must not be met by the first's.
        const size_t mark = sim.mark();
        EXPECT_FALSE (engine.uploadFirmware (device, writeImage (5000)));
        EXPECT_TRUE (logHas (c.engineLine));
        expectRefusedAndOldVersion (c.deviceReason, mark);
        ASSERT_TRUE (simDid ("clear QVR-Mic all"));
        // Back on the network (its goodbye and return may still be on the way).
        const auto listedAgain = [&] {
            // runUntil() tests this before each event pass, so the list is refreshed until the
            // device's record has a known model again.
            engine.refreshDeviceList();
            return engine.getDeviceRecord (device).model != DeviceModel::unknown;
        };
        ASSERT_TRUE (runUntil (listedAgain, 20s));
        EXPECT_EQ (engine.getDeviceRecord (device).firmwareMinor, 9);
    }
}
