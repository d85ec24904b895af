/*
 * Checks how a firmware file is judged before it may be sent to a device. The end of the MAC text
 * gives a hardware number and the path gives a bare file name; checkName weighs that name against
 * the device's model, version and hardware number. refusalFor joins this with the file's existence
 * and size and returns a text, empty when the file is accepted. Device and file facts are handed
 * in as plain structs, so just the last test, for inspect, touches the disk.
 */
#include "ui/windows/FirmwareFileCheck.h"

#include "engine/tests/DeviceKindsPrinting.h"

#include <gtest/gtest.h>

namespace
{
    constexpr auto tandi = DeviceModel::brolixTandi, plindar = DeviceModel::plindarVelo, noModel = DeviceModel::unknown;

    // Takes plain ints to keep the tables short. They are narrowed to 8 bits, so versions must
    // stay within 0 to 255.
    FirmwareDeviceFacts device (DeviceModel model, int major, int minor, const std::string& mac)
    {
        FirmwareDeviceFacts facts;
        facts.name = "Device-1";
        facts.model = model;
        facts.firmwareMajor = (std::uint8_t) major;
        facts.firmwareMinor = (std::uint8_t) minor;
        facts.macAddress = mac;
        return facts;
    }

    // The number in each constant's name is its hardware number in decimal: 0x0a10 is 2576, 0x00d6
    // is 214 and 0x00d7 is 215.
    const auto tandi2576 = device (tandi, 1, 8, "00:1d:c1:00:0a:10");
    const auto tandi214 = device (tandi, 1, 8, "00:1d:c1:00:00:d6");
    const auto plindar214 = device (plindar, 3, 0, "00:1d:c1:00:00:d6");
    const auto plindar215 = device (plindar, 3, 0, "00:1d:c1:00:00:d7");
}

TEST (MacAddressSuffix, ReadsTheLastFourHexDigitsOfTheMacText)
{
    struct Case
    {
        const char* mac;
        int expected;
    };
    // Text without any hex digit gives 0, just like an address of zeros, so the result cannot tell
    // the two apart.
    const Case cases[] = {
        { "00:1d:c1:00:0a:10", 0x0a10 },
        { "00:1D:C1:00:0A:10", 0x0a10 },
        { "00:00:00:00:00:00", 0 },
        { "d6", 0xd6 }, // shorter than four: the whole text
        { "", 0 },
        { "zz:zz", 0 },                 // no hex digit
        { "00:1d:c1:00:0g:10", 0x010 }, // a non-hex character is skipped
        { "ff:ff:ff:ff:ff:ff", 0xffff },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FirmwareFile::macAddressSuffix (c.mac), c.expected) << c.mac;
}

TEST (FirmwareFileName, IsTheLastPathComponentWithoutItsExtension)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    // Only the last path component may count, because checkName accepts a name with "proto" in it
    // and a folder of that name must not have the same effect.
    const Case cases[] = {
        { "/home/u/BLXTND_VELO_v_1_9_XTC_15_3.bin", "BLXTND_VELO_v_1_9_XTC_15_3" },
        { "/home/u/PROTO/firmware.bin", "firmware" }, // the folder is not the name
        { "/home/u/v1.2/firmware", "firmware" },      // a full stop in a folder is no extension
        { "/home/u/archive.tar.bin", "archive.tar" },
        { "/home/u/.bin", ".bin" }, // a leading full stop starts the name
        { "firmware.bin", "firmware" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FirmwareFile::nameWithoutExtension (c.path), juce::String (c.expected)) << c.path;
}

TEST (FirmwareNameCheck, FollowsModelVersionToolChainAndHardwareRules)
{
    // A row gives the bare file name, the device it is meant for and the verdict. File size plays
    // no part at this level; refusalFor looks at it.
    struct Case
    {
        const char* name;
        FirmwareDeviceFacts device;
        FirmwareNameCheck expected;
    };
    using R = FirmwareNameCheck;
    // The hardware number has to fit the file: 2560 to 4095 for BLXTND with XTC_15_3, 215 to 2559
    // for PLINDAR with XTC_15_3, and 214 but not 215 for PLINDAR with XTC_14_3. An equal version
    // is reported before the tool chain is looked at. A version needs to differ, not to be higher:
    // 2.1 is accepted on a device running 3.0. "Proto" in any case passes ahead of the other
    // rules, even with no model and no MAC.
    const Case cases[] = {
        { "BLXTND_VELO_v_1_9_XTC_15_3", tandi2576, R::accepted },
        { "BLXTND_VELO_v_1_9_XTC_15_3", device (tandi, 1, 9, "00:1d:c1:00:0a:10"), R::alreadyUpToDate },
        { "BLXTND_VELO_v_1_9_XTC_15_3", tandi214, R::notValidForDevice },
        { "BLXTND_VELO_v_1_9_XTC_15_3", device (tandi, 1, 8, "00:1d:c1:00:10:00"), R::notValidForDevice }, // 4096
        { "BLXTND_VELO_v_1_9_XTC_15_3", device (tandi, 1, 8, "00:1d:c1:00:0f:ff"), R::accepted },          // 4095
        { "BLXTND_VELO_v_1_9_XTC_15_3", device (tandi, 1, 8, "00:1d:c1:00:0a:00"), R::accepted },          // 2560
        { "BLXTND_VELO_v_1_9_XTC_15_3", device (tandi, 1, 8, "00:1d:c1:00:09:ff"), R::notValidForDevice }, // 2559
        { "PLINDAR_VELO_v_2_1_XTC_14_3", plindar214, R::accepted },
        { "PLINDAR_VELO_v_2_1_XTC_14_3", plindar215, R::notValidForDevice },
        { "PLINDAR_VELO_v_2_1_XTC_15_3", plindar215, R::accepted },
        { "PLINDAR_VELO_v_2_1_XTC_15_3", device (plindar, 3, 0, "00:1d:c1:00:09:ff"), R::accepted },          // 2559
        { "PLINDAR_VELO_v_2_1_XTC_15_3", device (plindar, 3, 0, "00:1d:c1:00:0a:00"), R::notValidForDevice }, // 2560
        { "PLINDAR_VELO_v_2_1_XTC_15_3", plindar214, R::notValidForDevice },
        { "PLINDAR_VELO_v_2_1_XTC_14_3", tandi2576, R::otherModel },
        { "BLXTND_VELO_v_1_9_XTC_15_3", plindar215, R::otherModel },
        { "SOMETHING_v_1_9_XTC_15_3", tandi2576, R::missingInformation },
        { "BLXTND_VELO_v_1_9_XTC_16_3", tandi2576, R::missingInformation },
        { "BLXTND_VELO_v_1_9", tandi2576, R::missingInformation },
        { "BLXTND_VELO_v_1_9_XTC_14_3", tandi2576, R::notValidForDevice },  // a Tandi file needs XTC_15_3
        { "BLXTND_VELO_v_1_8_XTC_14_3", tandi2576, R::alreadyUpToDate },    // unless it is the running version
        { "blxtnd_velo_v_1_9_xtc_15_3", tandi2576, R::missingInformation }, // the model pattern counts case
        { "BLXTND_VELO_V_1_9_xtc_15_3", tandi2576, R::accepted },           // "v" and XTC ignore case
        { "BLXTND_VELO_1_9_XTC_15_3",
          device (tandi, 0, 0, "00:1d:c1:00:0a:10"),
          R::alreadyUpToDate }, // no "v": first two tokens read 0
        { "BLXTND_VELO_XTC_15_3_v_1",
          device (tandi, 1, 0, "00:1d:c1:00:0a:10"),
          R::alreadyUpToDate }, // missing minor reads 0
        { "X_BLXTND_VELO_v_1_9_XTC_15_3_extra", tandi2576, R::accepted },
        { "BLXTND_VELO_v_\"1_9\"_2_XTC_15_3",
          device (tandi, 0, 3, "00:1d:c1:00:0a:10"),
          R::accepted }, // quoted token: major 0, minor 2
        { "anything_proto_at_all", device (noModel, 0, 0, ""), R::accepted },
        { "PrOtO", tandi214, R::accepted },
        { "BLXTND_VELO_v_99999999999_9_XTC_15_3", tandi2576, R::accepted },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FirmwareFile::checkName (c.name, c.device), c.expected) << c.name;
}

TEST (FirmwareFileChoice, RefusesWithTheTextOfItsReason)
{
    const auto good = "/home/u/BLXTND_VELO_v_1_9_XTC_15_3.bin";
    struct Case
    {
        const char* path;
        FirmwareFileFacts file;
        const char* expected;
    };
    // The order of the checks shows in the texts: a file that does not exist is reported first,
    // then the name's reason, then the size. "PROTO" therefore gets past the name check but still
    // fails when empty. Sizes from 1 to 200000 pass.
    const Case cases[] = {
        { good, { true, 200000 }, "" },
        { good, { true, 1 }, "" },
        { good, { true, 200001 }, "The selected binary is not valid" },
        { good, { true, 0 }, "The selected binary is not valid" }, // empty: nothing to send
        { good, { false, 0 }, "Please select a file." },           // gone, or a folder
        { "", { false, 0 }, "Please select a file." },             // cancelled chooser
        { "/home/PROTO/firmware.bin",
          { true, 100 },
          "The file name does not contain the requried information (firmware and XTC versions)" },
        { "/home/u/PROTO.bin", { true, 100 }, "" },
        { "/home/u/PROTO.bin", { true, 0 }, "The selected binary is not valid" },
        { "/home/u/PLINDAR_VELO_v_2_1_XTC_14_3.bin",
          { true, 300000 },
          "The selected binary appears to be for a different kind of device." }, // the name's reason first
        { "/home/u/BLXTND_VELO_v_1_8_XTC_15_3.bin",
          { true, 100 },
          "The device is already up to date with this firmware version" },
        { "/home/u/BLXTND_VELO_v_1_9_XTC_15_3.bin", { true, 100 }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FirmwareFile::refusalFor (c.path, c.file, tandi2576), juce::String (c.expected))
            << c.path << " " << c.file.size;
}

TEST (FirmwareFileChoice, InspectsRegularFilesOnly)
{
    // Used for its unique path; the folder itself is created at that path below.
    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = [&] (const char* name, int size) {
        const auto f = folder.getChildFile (name);
        // The true fills the block with zeros, so the bytes written are defined.
        juce::MemoryBlock bytes ((size_t) size, true);
        // An empty file needs create(), because replaceWithData with no bytes deletes the file
        // instead of leaving an empty one.
        EXPECT_TRUE (size == 0 ? f.create().wasOk() : f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f.getFullPathName();
    };

    const auto atLimit = FirmwareFile::inspect (file ("a.bin", 200000));
    EXPECT_TRUE (atLimit.exists);
    EXPECT_EQ (atLimit.size, 200000);
    EXPECT_TRUE (FirmwareFile::isSendable (atLimit));

    const auto over = FirmwareFile::inspect (file ("b.bin", 200001));
    EXPECT_EQ (over.size, 200001);
    EXPECT_FALSE (FirmwareFile::isSendable (over));

    const auto empty = FirmwareFile::inspect (file ("c.bin", 0));
    EXPECT_TRUE (empty.exists);
    EXPECT_FALSE (FirmwareFile::isSendable (empty));

    // The name alone would be accepted, so being a folder is what must make it count as not
    // existing.
    const auto subfolder = folder.getChildFile ("PROTO.bin");
    ASSERT_TRUE (subfolder.createDirectory());
    EXPECT_FALSE (FirmwareFile::inspect (subfolder.getFullPathName()).exists);
    EXPECT_FALSE (FirmwareFile::inspect (folder.getChildFile ("missing.bin").getFullPathName()).exists);
    EXPECT_FALSE (FirmwareFile::inspect ("").exists);
    // A relative path counts as absent instead of being looked up from the working directory.
    EXPECT_FALSE (FirmwareFile::inspect ("relative.bin").exists);

    // Removes the folder with its contents; the TemporaryFile's own plain delete does not remove a
    // folder that still holds files.
    folder.deleteRecursively();
}
