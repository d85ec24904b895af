// The simulated devices' answers, byte for byte, written out from the protocol
// tables by hand; their state across set, save, reset and restart; the firmware
// upload and factory revert; and every fault the device itself plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/devices/VeloDevice.h"

using namespace sim::devices;
using sim::ctlmon::Message;

namespace
{

Bytes fromHex (const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back ((uint8_t) std::stoi (digits.substr (i, 2), nullptr, 16));
    return out;
}

// A body of `size` bytes: the given bytes, then zeros.
Bytes padded (const std::string& hex, size_t size)
{
    Bytes out = fromHex (hex);
    out.resize (size, 0);
    return out;
}

// Builds a vendor request of full size. The kind of 2 is also what accepted replies carry; a block
// request puts its number there instead. A set request has the parameter id at byte 5 and the new
// value at byte 7.
Message vendorRequest (uint16_t code, uint16_t kind = 2, uint8_t argument = 0, uint8_t value = 0)
{
    Message m;
    m.type = 0xFFFF;
    m.vendor = makerVendorId();
    m.body.assign (1028, 0);
    m.body[0] = (uint8_t) (code >> 8);
    m.body[1] = (uint8_t) code;
    m.body[2] = (uint8_t) (kind >> 8);
    m.body[3] = (uint8_t) kind;
    m.body[5] = argument;
    m.body[7] = value;
    return m;
}

// The device reads just the first eight bytes: marker 0x0739, type at 2 and value at 4, high byte
// first. The value comes back in the reply.
Message velocoreRequest (uint16_t type, uint32_t value = 0)
{
    Message m;
    m.type = 0xFFFF;
    m.vendor = velocoreVendorId();
    m.body.assign (1028, 0);
    m.body[0] = 0x07;
    m.body[1] = 0x39;
    m.body[2] = (uint8_t) (type >> 8);
    m.body[3] = (uint8_t) type;
    m.body[4] = (uint8_t) (value >> 24);
    m.body[5] = (uint8_t) (value >> 16);
    m.body[6] = (uint8_t) (value >> 8);
    m.body[7] = (uint8_t) value;
    return m;
}

// Copies the 1024 bytes that start at number * 1024. What the image does not fill stays zero:
// block 2 of a 2500-byte image carries 452 bytes, and a number past the end gives a block of
// zeros, which the case of too many blocks relies on.
Message firmwareBlock (uint16_t number, const Bytes& image)
{
    Message m = vendorRequest (14, number);
    const size_t from = (size_t) number * 1024;
    for (size_t i = 0; i < 1024 && from + i < image.size(); ++i)
        m.body[4 + i] = image[from + i];
    return m;
}

// GoogleTest builds a new fixture for each test, so device starts from the same factory state and
// no test sees another's changes. Requests sent through ask() leave their whole outcome in last; a
// test reads restart or note there straight after the request, before the next one overwrites it.
class Device : public ::testing::Test
{
protected:
    // The only reply to a request; an empty body when there was none or more.
    Bytes ask (const Message& request)
    {
        last = device.receive (request);
        return last.messages.size() == 1 ? last.messages[0].body : Bytes();
    }

    // Byte 7 is where set, save and reset echo a value and where a block's verdict stands: 2
    // taken, 3 rejected. 0xEE marks a missing or short reply; no test here expects it, so the
    // comparison fails.
    uint8_t replyValue (const Message& request)
    {
        const Bytes reply = ask (request);
        return reply.size() > 7 ? reply[7] : 0xEE;
    }

    Bytes state() { return ask (vendorRequest (8)); }

    // Start, blocks, end; whether the device then restarts.
    bool upload (const Bytes& image)
    {
        if (ask (vendorRequest (13)) != padded ("000d0002", 1028))
            return false;
        // One block for each 1024 bytes begun: 2500 bytes take blocks 0, 1 and 2, and 1024 bytes
        // take just block 0.
        for (uint16_t n = 0; (size_t) n * 1024 < image.size(); ++n)
            if (replyValue (firmwareBlock (n, image)) != 2)
                return false;
        // A refused image asks for a restart as well, so true does not mean installed; callers
        // look at firmwareChangePending() for that.
        ask (vendorRequest (15));
        return last.restart;
    }

    VeloDevice device { "Mic", defaultSettings (Model::plindar, 0) };
    Outgoing last;
};

// The factory block of the ambisonic microphone, from byte 4 on.
const char* const plindarBlock =
    "08 0808080808080808 00000000 00 00 01 1e1e1e1e1e1e1e1e 00 00 32 5a 00 00 000000"
    "0000000000000000 0000000000000000 0000000000000000 1e1e1e1e1e1e1e1e 03 80 00 00 5a 4c 42";

} // namespace

// Compares all 1028 bytes of each reply, so a stray byte after the listed ones fails too. Main
// gain 50 comes back as 0x2a, 42; id 73 is refused with the 0x5a it holds, 90 for 45 degrees; id
// 99 has no byte in the block and gives 0.
TEST_F (Device, EveryVendorCodeIsAnsweredWithItsLayout)
{
    struct Case
    {
        const char* what;
        Message request;
        std::string reply; // the reply's leading bytes; the rest of 1028 is zero
    } cases[] = {
        { "description: model 1, firmware 3.9", vendorRequest (7), "0007 0002 01 03 09" },
        { "full state", vendorRequest (8), std::string ("0008 0002 ") + plindarBlock },
        { "set main gain, clamped to 34 dB", vendorRequest (11, 2, 4, 50), "000b 0002 00 04 00 2a" },
        { "set a high-pass the device lacks: refused, the held value",
          vendorRequest (11, 2, 37, 100),
          "000b 0001 00 25 00 00" },
        { "set a read-only temperature", vendorRequest (11, 2, 73, 1), "000b 0001 00 49 00 5a" },
        { "set an id outside the block", vendorRequest (11, 2, 99, 1), "000b 0001 00 63 00 00" },
        { "save", vendorRequest (12, 2, 0, 1), "000c 0002 00 00 00 01" },
        { "reset", vendorRequest (12, 2, 0, 2), "000c 0002 00 00 00 02" },
        { "neither save nor reset", vendorRequest (12, 2, 0, 3), "000c 0001 00 00 00 03" },
        { "update start", vendorRequest (13, 2, 0, 2), "000d 0002" },
        { "a block before any start", vendorRequest (14, 0), "000e 0002 00 00 00 03" },
        { "end of update", vendorRequest (15), "000f 0002" },
        { "factory revert", vendorRequest (16), "0010 0002" },
        { "temperatures: status, 45, 38, 33 degrees", vendorRequest (19), "0013 0002 00 5a 4c 42" },
    };
    for (auto& c : cases)
    {
        // A device of its own for each row: the gain set or the update started in one row would
        // otherwise carry over into the next.
        VeloDevice fresh ("Mic", defaultSettings (Model::plindar, 0));
        const auto out = fresh.receive (c.request);
        ASSERT_EQ (out.messages.size(), 1u) << c.what;
        const Message& reply = out.messages[0];
        EXPECT_EQ (reply.body, padded (c.reply, 1028)) << c.what;
        EXPECT_EQ (reply.vendor, makerVendorId()) << c.what;
        EXPECT_EQ (reply.type, 0xFFFF) << c.what;
        EXPECT_EQ (reply.source, fresh.id()) << c.what;
        EXPECT_EQ (out.delay.count(), 0) << c.what;
    }
}

// The request value 0x01020304 has four different bytes, so a reply that dropped it or swapped its
// byte order would differ. The size is checked with the content, since these replies vary from 8
// to 64 bytes.
TEST_F (Device, EveryVelocoreQueryIsAnsweredWithItsLayout)
{
    struct Case
    {
        const char* what;
        uint16_t type;
        std::string reply;
        size_t size;
    } cases[] = {
        { "interface status: one entry, MAC at 18, IPv4 at 24",
          0x13,
          "0739 0011 01020304 0001 0000 000000000000 001dc1510100 a9fe650a",
          40 },
        { "clocking: locked to the leader", 0x21, "0739 0020 01020304 0003", 64 },
        { "identify", 0x63, "0739 0062 01020304", 8 },
        { "sample rate 48000 at 12", 0x81, "0739 0080 01020304 00000000 0000bb80", 16 },
        { "encoding 24 at 12", 0x83, "0739 0082 01020304 00000000 00000018", 16 },
        { "pull-up none at 12", 0x85, "0739 0084 01020304 00000000 00000000", 32 },
        { "lock status: unlocked", 0x1008, "0739 1009 01020304 0000", 12 },
    };
    for (const auto& c : cases)
    {
        const auto out = device.receive (velocoreRequest (c.type, 0x01020304));
        ASSERT_EQ (out.messages.size(), 1u) << c.what;
        EXPECT_EQ (out.messages[0].body, padded (c.reply, c.size)) << c.what;
        EXPECT_EQ (out.messages[0].vendor, velocoreVendorId()) << c.what;
    }
    EXPECT_EQ (device.identifyCount(), 1);
    EXPECT_TRUE (device.receive (velocoreRequest (0x77)).messages.empty()) << "an unknown type goes unanswered";
    EXPECT_TRUE (device.receive (vendorRequest (10)).messages.empty()) << "an unknown code goes unanswered";
    // A code the device does answer, under another vendor id, so that the vendor id alone is the
    // reason for silence.
    Message stranger = vendorRequest (7);
    stranger.vendor = sim::ctlmon::idFromText ("Other");
    EXPECT_TRUE (device.receive (stranger).messages.empty()) << "another maker's message is not for this device";
}

// 96000 is 0x17700 and needs more than 16 bits, so this also checks the wide write of the sample
// rate. The settings are passed by value, so they are changed before the device is built.
TEST_F (Device, StatusValuesFollowTheSettings)
{
    auto settings = defaultSettings (Model::tandi, 2);
    settings.sampleRate = 96000;
    settings.locked = true;
    settings.pullUp = 3;
    VeloDevice tandi ("Pre", settings);
    EXPECT_EQ (tandi.receive (vendorRequest (7)).messages[0].body, padded ("0007 0002 03 03 0c", 1028));
    EXPECT_EQ (tandi.receive (velocoreRequest (0x81)).messages[0].body,
               padded ("0739 0080 00000000 00000000 00017700", 16));
    EXPECT_EQ (tandi.receive (velocoreRequest (0x1008)).messages[0].body, padded ("0739 1009 00000000 0001", 12));
    EXPECT_EQ (tandi.receive (velocoreRequest (0x85)).messages[0].body,
               padded ("0739 0084 00000000 00000000 00000003", 32));
    EXPECT_EQ (tandi.receive (velocoreRequest (0x21)).messages[0].body, padded ("0739 0020 00000000 0002", 64))
        << "the preamplifier leads the clock";
    const Bytes status = tandi.receive (velocoreRequest (0x13)).messages[0].body;
    // The last two MAC bytes hold the hardware number: 0x0a12 is 2578.
    EXPECT_EQ (Bytes (status.begin() + 18, status.begin() + 24), fromHex ("001dc1530a12")) << "hardware number 2578";
}

// A distinct valid byte for every writable parameter, set one by one and then
// read back whole through the full-state reply.
TEST_F (Device, EveryParameterSetIsHeldAndReadBackInTheBlock)
{
    // Gives each id a byte the device takes unclamped, so the same byte must come back. Id 5 gives
    // 0xC0 | 15 = 0xCF, id 16 gives 0x33, id 36 gives 144 and id 61 gives 51. From 37 to 60
    // neighbouring ids alternate between two values, so a write that lands one id off shows in the
    // block.
    auto wanted = [] (uint8_t id) -> uint8_t {
        if (id == 4)
            return 17;
        if (id >= 5 && id <= 12)
            return (uint8_t) (0xC0 | (id + 10)); // linked, gain
        if (id >= 13 && id <= 16)
            return (uint8_t) (0x30 | (id - 13));
        if (id == 17)
            return 240; // -16 dB
        if (id == 18)
            return 12;
        if (id == 19)
            return 4; // surround
        if (id >= 20 && id <= 27)
            return (uint8_t) (id + 20);
        if (id == 29)
            return 3;
        if (id == 30)
            return 70;
        if (id == 31)
            return 120;
        if (id == 32)
            return 6;
        if (id == 33)
            return 2;
        if (id >= 34 && id <= 36)
            return (uint8_t) (id * 4);
        if (id >= 37 && id <= 44)
            return (uint8_t) (id % 2 ? 160 : 80);
        if (id >= 45 && id <= 52)
            return (uint8_t) (id % 2 ? 180 : 0);
        if (id >= 53 && id <= 60)
            return (uint8_t) (id % 2);
        if (id >= 61 && id <= 68)
            return (uint8_t) (id - 10);
        if (id == 69)
            return 2;
        if (id == 70)
            return 255;
        return 1; // 71, FuMa
    };
    Bytes expected = state();
    for (uint8_t id = 4; id <= 71; ++id)
    {
        // Id 28 is the command that stores the calibration. It leaves no byte in the block, which
        // reports it as 0.
        if (id == 28)
            continue;
        const Bytes reply = ask (vendorRequest (11, 2, id, wanted (id)));
        ASSERT_EQ (reply.size(), 1028u) << (int) id;
        EXPECT_EQ (reply[3], 2) << "accepted: id " << (int) id;
        EXPECT_EQ (reply[5], id);
        EXPECT_EQ (reply[7], wanted (id)) << "held: id " << (int) id;
        expected[id] = wanted (id);
    }
    // Read after the last set, so that a set which disturbed another parameter's byte is caught,
    // though its own reply looked right.
    EXPECT_EQ (state(), expected);
}

// Each row is an id, the byte sent and the byte held. Levels above their range are clamped, as
// trim 61 to 60, while bytes that name no valid choice are refused, as mode 5. The main gain does
// both: 43 is clamped to 42, but 100 and 129 are refused. Ids 3 and 72 are refused whatever the
// byte.
TEST_F (Device, OutOfRangeBytesAreClampedOrRefused)
{
    struct Case
    {
        uint8_t id, sent;
        int held; // -1: refused
    } cases[] = {
        { 4, 43, 42 },      { 4, 100, -1 },     { 4, 129, -1 },  { 7, 0x7F, 62 },  { 7, 0x80, 0 },   { 7, 0xFF, 0xFE },
        { 15, 0xFF, 0x3F }, { 15, 0x11, 0x31 }, { 17, 1, -1 },   { 17, 231, -1 },  { 17, 232, 232 }, { 18, 25, 24 },
        { 19, 5, -1 },      { 20, 61, 60 },     { 29, 4, -1 },   { 30, 101, 100 }, { 31, 181, 180 }, { 32, 200, 24 },
        { 33, 4, -1 },      { 34, 200, 180 },   { 37, 100, -1 }, { 45, 90, -1 },   { 53, 2, -1 },    { 61, 255, 60 },
        { 69, 4, -1 },      { 70, 0, 1 },       { 71, 2, -1 },   { 28, 2, -1 },    { 72, 1, -1 },    { 3, 1, -1 },
    };
    for (const auto& c : cases)
    {
        VeloDevice fresh ("Mic", defaultSettings (Model::plindar, 0));
        // Read before the request, because a refusal answers with the byte still held. The block
        // ends at id 75.
        const uint8_t before = c.id < 76 ? fresh.reportedParameters()[c.id] : 0;
        const Bytes reply = fresh.receive (vendorRequest (11, 2, c.id, c.sent)).messages.at (0).body;
        if (c.held < 0)
        {
            EXPECT_EQ (reply[3], 1) << "refused: id " << (int) c.id << " byte " << (int) c.sent;
            EXPECT_EQ (reply[7], before) << "the value held: id " << (int) c.id;
        }
        else
        {
            EXPECT_EQ (reply[3], 2) << "id " << (int) c.id << " byte " << (int) c.sent;
            EXPECT_EQ (reply[7], c.held) << "id " << (int) c.id << " byte " << (int) c.sent;
        }
    }
}

TEST_F (Device, ModesAreThoseOfTheModel)
{
    VeloDevice qvr ("Q", defaultSettings (Model::qvr, 0));
    VeloDevice tandi ("T", defaultSettings (Model::tandi, 0));
    EXPECT_EQ (qvr.receive (vendorRequest (11, 2, 19, 2)).messages[0].body[3], 2) << "pattern";
    EXPECT_EQ (qvr.receive (vendorRequest (11, 2, 19, 1)).messages[0].body[3], 1) << "no ambisonics";
    EXPECT_EQ (qvr.reportedParameters()[19], 2);
    EXPECT_EQ (tandi.receive (vendorRequest (11, 2, 19, 4)).messages[0].body[3], 1) << "no surround";
    EXPECT_EQ (tandi.receive (vendorRequest (11, 2, 19, 3)).messages[0].body[3], 2) << "calibration";
}

// On id 4 the bytes 128 and 64 switch mute on and off, and 20 is a gain. The device keeps the two
// apart, so the block shows 128 while muted and the earlier 20 afterwards, without a new set.
TEST_F (Device, MuteSharesTheMainGainIdAndTheBlockShowsIt)
{
    EXPECT_EQ (replyValue (vendorRequest (11, 2, 4, 20)), 20);
    EXPECT_EQ (replyValue (vendorRequest (11, 2, 4, 128)), 128);
    EXPECT_TRUE (device.muted());
    EXPECT_EQ (state()[4], 128) << "muted";
    EXPECT_EQ (replyValue (vendorRequest (11, 2, 4, 64)), 64);
    EXPECT_EQ (state()[4], 20) << "the gain again, unchanged by the mute";
}

// Three stages on one device. First a saved state must win over later unsaved changes, mute
// included. Then a reset must bring back the factory block except for the trim stored with id 28.
// Last, a trim that was saved but not stored must be lost, since a restart takes the trims from
// their own store.
TEST_F (Device, SaveKeepsSettingsAcrossARestartAndResetBringsTheFactoryOnes)
{
    const Bytes factory = state();
    ask (vendorRequest (11, 2, 30, 80));
    ask (vendorRequest (11, 2, 4, 128));
    EXPECT_EQ (replyValue (vendorRequest (12, 2, 0, 1)), 1);
    ask (vendorRequest (11, 2, 30, 10));
    ask (vendorRequest (11, 2, 4, 64));
    device.restart();
    EXPECT_EQ (state()[30], 80) << "the saved pattern, not the later one";
    EXPECT_TRUE (device.muted()) << "saved muted";

    ask (vendorRequest (11, 2, 20, 50)); // calibration trim of channel 1
    ask (vendorRequest (11, 2, 28, 1));  // stored
    EXPECT_EQ (replyValue (vendorRequest (12, 2, 0, 2)), 2);
    Bytes expected = factory;
    expected[20] = 50;
    EXPECT_EQ (state(), expected) << "factory settings, the stored calibration kept";
    EXPECT_FALSE (device.muted());
    device.restart();
    EXPECT_EQ (state(), expected) << "and after a restart too";

    ask (vendorRequest (11, 2, 21, 5)); // not stored: gone after a restart
    ask (vendorRequest (12, 2, 0, 1));  // a save is no calibration store
    device.restart();
    // 30 is the factory trim, 0x1e: the save put 5 into the stored block, but the restart laid the
    // stored trims over it.
    EXPECT_EQ (state()[21], 30);
}

// Mode 3 is calibration. The save is answered with its usual 1 but skipped as a whole, so the
// restart brings back the factory pattern 50 and mode 1, and the 80 set before the mode change is
// lost as well.
TEST_F (Device, SaveInCalibrationModeStoresNothing)
{
    ask (vendorRequest (11, 2, 30, 80));
    ask (vendorRequest (11, 2, 19, 3));
    EXPECT_EQ (replyValue (vendorRequest (12, 2, 0, 1)), 1) << "acknowledged all the same";
    device.restart();
    EXPECT_EQ (state()[30], 50);
    EXPECT_EQ (state()[19], 1);
}

TEST_F (Device, UploadOfSeveralBlocksRestartsWithTheImagesVersion)
{
    const Bytes image = makeImage ({ 4, 2 }, 2500); // three blocks, the last one short
    ASSERT_TRUE (upload (image));
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 3, 9 })) << "still the old one until the restart";
    EXPECT_TRUE (device.firmwareChangePending());
    device.restart();
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 4, 2 }));
    EXPECT_EQ (ask (vendorRequest (7)), padded ("0007 0002 01 04 02", 1028));
    EXPECT_FALSE (device.firmwareChangePending());
}

// Every block of these arrives and is taken, but nothing says the image is
// whole: the device restarts on its old version instead of installing it.
TEST_F (Device, AnImageThatStatesNoLengthIsRefused)
{
    // Lays the header text over filler bytes. The size must not be smaller than the text, which is
    // copied without a check.
    const auto imageOf = [] (const std::string& header, size_t size) {
        Bytes image (size, 0xA5);
        std::copy (header.begin(), header.end(), image.begin());
        return image;
    };
    const struct
    {
        const char* what;
        Bytes image;
    } cases[] = {
        { "no header", Bytes (3000, 0xA5) },
        { "a version alone", imageOf ("SIMFW 4.2\n", 2100) },
        { "a header cut before its line feed", imageOf ("SIMFW 4.2 2100", 2100) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (upload (c.image)) << "out of update mode by a restart";
        EXPECT_EQ (last.note,
                   "refused the firmware image (it states no length: not an image for this device); "
                   "restarting on 3.9");
        EXPECT_FALSE (device.firmwareChangePending());
        device.restart();
        EXPECT_EQ (device.firmware(), (FirmwareVersion { 3, 9 }));
    }
}

// A refused image leaves update mode by a restart on the old version, and the
// device says why.
TEST_F (Device, ImagesThatAreNotSoundAreNotInstalled)
{
    // Outside update mode an end is answered but has nothing to refuse, so there is neither a
    // restart nor a note.
    EXPECT_EQ (ask (vendorRequest (15)), padded ("000f 0002", 1028)) << "an end without a start";
    EXPECT_FALSE (last.restart);
    EXPECT_EQ (last.note, "");

    // Ends the upload and checks a refusal: the reply itself is the ordinary accepted one, so the
    // reason shows in the note and in a restart with no version pending.
    const auto endRefuses = [&] (const std::string& why) {
        EXPECT_EQ (ask (vendorRequest (15)), padded ("000f 0002", 1028));
        EXPECT_TRUE (last.restart) << why;
        EXPECT_EQ (last.note, "refused the firmware image (" + why + "); restarting on " + device.firmware().text());
        EXPECT_FALSE (device.firmwareChangePending()) << why;
    };
    ask (vendorRequest (13));
    endRefuses ("no block arrived");
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 3, 9 }));

    // Block 2 is rejected because block 1 was due. The sender then goes on correctly with 1, but
    // one rejected block spoils the upload until the next start.
    const Bytes image = makeImage ({ 5, 0 }, 3000);
    ask (vendorRequest (13));
    EXPECT_EQ (replyValue (firmwareBlock (0, image)), 2);
    EXPECT_EQ (replyValue (firmwareBlock (2, image)), 3) << "a block out of order";
    EXPECT_EQ (replyValue (firmwareBlock (1, image)), 2);
    endRefuses ("a block was refused or missing");

    // Stopped after the first blocks: every block taken, but the image is short.
    ask (vendorRequest (13));
    EXPECT_EQ (replyValue (firmwareBlock (0, image)), 2);
    EXPECT_EQ (replyValue (firmwareBlock (1, image)), 2);
    endRefuses ("it came with 2 of its 3 blocks");
    ask (vendorRequest (13));
    for (uint16_t n = 0; n < 4; ++n)
        EXPECT_EQ (replyValue (firmwareBlock (n, makeImage ({ 5, 0 }, 4096))), 2);
    // Byte 7 of the end's reply is unused and stays 0; the outcome is read from the restart flag
    // and the pending version.
    EXPECT_EQ (replyValue (vendorRequest (15)), 0);
    EXPECT_TRUE (last.restart);
    EXPECT_TRUE (device.firmwareChangePending()) << "the whole stated length arrived";
    device.restart();
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 5, 0 }));
    // Block 4 lies past the image and is filled with zeros. It is taken when it arrives; the
    // number of blocks is held against the stated length at the end.
    ask (vendorRequest (13));
    for (uint16_t n = 0; n < 5; ++n)
        EXPECT_EQ (replyValue (firmwareBlock (n, makeImage ({ 6, 0 }, 4096))), 2);
    endRefuses ("it came with 5 of its 4 blocks");
    device.restart();
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 5, 0 }));

    ask (vendorRequest (13));
    // One block more than fits: 256 blocks, 0 to 255, make 262144 bytes and are taken, and block
    // 256 is rejected on arrival. No end is sent, so the version stays 5.0.
    const Bytes large = makeImage ({ 7, 0 }, 257 * 1024);
    for (uint16_t n = 0; n < 256; ++n)
        ASSERT_EQ (replyValue (firmwareBlock (n, large)), 2) << n;
    EXPECT_EQ (replyValue (firmwareBlock (256, large)), 3) << "larger than the flash";
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 5, 0 }));
}

TEST_F (Device, FactoryRevertRestartsWithTheFactoryVersionUnlessAnUploadRuns)
{
    ask (vendorRequest (13));
    EXPECT_EQ (ask (vendorRequest (16)), padded ("0010 0001", 1028)) << "refused while an upload runs";
    EXPECT_FALSE (last.restart);
    ask (vendorRequest (15));

    EXPECT_EQ (ask (vendorRequest (16)), padded ("0010 0002", 1028));
    EXPECT_TRUE (last.restart);
    device.restart();
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 3, 1 }));
}

// The version is two numbers of at most 255 each, followed by a line feed. Text without the line
// feed, the second number or the exact capitals gives no version at all.
TEST (ImageVersion, OnlyTheHeaderLineNamesAVersion)
{
    auto image = [] (const std::string& text) { return Bytes (text.begin(), text.end()); };
    EXPECT_EQ (imageVersion (image ("SIMFW 4.2\nrest")), (FirmwareVersion { 4, 2 }));
    EXPECT_EQ (imageVersion (image ("SIMFW 12.255\n")), (FirmwareVersion { 12, 255 }));
    EXPECT_FALSE (imageVersion (image ("SIMFW 4.2")));
    EXPECT_FALSE (imageVersion (image ("SIMFW 4.256\n")));
    EXPECT_FALSE (imageVersion (image ("SIMFW 4\n")));
    EXPECT_FALSE (imageVersion (image ("simfw 4.2\n")));
    EXPECT_FALSE (imageVersion (image ("SIMFW 4.2      x\n")));
    EXPECT_EQ (imageVersion (makeImage ({ 0, 7 }, 10)), (FirmwareVersion { 0, 7 }));

    struct Case
    {
        const char* text;
        // Empty when the header is readable but states no length, as opposed to a header that is
        // not readable at all.
        std::optional<size_t> length;
    };
    const Case lengths[] = {
        { "SIMFW 4.2 204800\n", 204800 },
        { "SIMFW 12.255 262144\n", 262144 },
        { "SIMFW 4.2\n", std::nullopt },
    };
    for (const auto& c : lengths)
    {
        const auto header = imageHeader (image (c.text));
        ASSERT_TRUE (header) << c.text;
        EXPECT_EQ (header->length, c.length) << c.text;
    }
    // Something after the version that is not one plain number makes the whole header unreadable,
    // instead of counting as a missing length.
    for (const char* bad : { "SIMFW 4.2 \n", "SIMFW 4.2 -5\n", "SIMFW 4.2 12x\n", "SIMFW 4.2 1 2\n" })
        EXPECT_FALSE (imageHeader (image (bad))) << bad;
    EXPECT_EQ (imageHeader (makeImage ({ 1, 0 }, 5000))->length, 5000u);
}

// Each fault the device plays itself; the program's faults (never coming back,
// an unanswered ping, no announcement) are tested with the program.
TEST_F (Device, FaultsChangeWhatTheDeviceAnswers)
{
    std::string error;
    // The arguments are the faults to change, the fault as text, on or off, and a place for an
    // error. A fault stays until it is switched off, so each part below clears its own before the
    // next begins.
    ASSERT_TRUE (applyFault (device.faults(), "no-answer=7", true, error)) << error;
    EXPECT_TRUE (device.receive (vendorRequest (7)).messages.empty());
    EXPECT_EQ (device.receive (vendorRequest (8)).messages.size(), 1u);
    ASSERT_TRUE (applyFault (device.faults(), "no-answer=v0x81", true, error));
    EXPECT_TRUE (device.receive (velocoreRequest (0x81)).messages.empty());
    EXPECT_EQ (device.receive (velocoreRequest (0x83)).messages.size(), 1u);
    EXPECT_EQ (device.receive (vendorRequest (19)).messages.size(), 1u) << "code 19 is not type 0x13";
    ASSERT_TRUE (applyFault (device.faults(), "no-answer=all", true, error));
    EXPECT_TRUE (device.receive (vendorRequest (19)).messages.empty());
    ASSERT_TRUE (applyFault (device.faults(), "no-answer", false, error));
    EXPECT_EQ (device.receive (vendorRequest (7)).messages.size(), 1u);

    ASSERT_TRUE (applyFault (device.faults(), "slow=250", true, error));
    EXPECT_EQ (device.receive (vendorRequest (7)).delay.count(), 250);
    ASSERT_TRUE (applyFault (device.faults(), "slow", false, error));

    ASSERT_TRUE (applyFault (device.faults(), "duplicate", true, error));
    const auto twice = device.receive (vendorRequest (7));
    ASSERT_EQ (twice.messages.size(), 2u);
    EXPECT_EQ (twice.messages[0].body, twice.messages[1].body);
    EXPECT_EQ (twice.messages[0].seqnum, twice.messages[1].seqnum) << "the same message twice";
    ASSERT_TRUE (applyFault (device.faults(), "duplicate", false, error));

    ASSERT_TRUE (applyFault (device.faults(), "malformed=short", true, error));
    EXPECT_EQ (ask (vendorRequest (7)), fromHex ("0007 0002 0103"));
    EXPECT_EQ (ask (velocoreRequest (0x81)), fromHex ("0739 0080 0000"));
    ASSERT_TRUE (applyFault (device.faults(), "malformed=code", true, error));
    // The code alone changes to 0x7f, in bytes 0 and 1 of a vendor reply and 2 and 3 of a Velocore
    // one; the rest of the answer stays as it was.
    EXPECT_EQ (ask (vendorRequest (7)), padded ("007f 0002 01 03 09", 1028));
    EXPECT_EQ (ask (velocoreRequest (0x1008)), padded ("0739 007f 00000000 0000", 12));
    ASSERT_TRUE (applyFault (device.faults(), "malformed=kind", true, error));
    // The vendor answer now claims a refusal, 1, over a normal description; the Velocore answer
    // names the query 0x1008 instead of the status 0x1009.
    EXPECT_EQ (ask (vendorRequest (7)), padded ("0007 0001 01 03 09", 1028));
    EXPECT_EQ (ask (velocoreRequest (0x1008)), padded ("0739 1008 00000000 0000", 12));
    ASSERT_TRUE (applyFault (device.faults(), "malformed", false, error));

    ASSERT_TRUE (applyFault (device.faults(), "temp-alarm", true, error));
    EXPECT_EQ (ask (vendorRequest (19)), padded ("0013 0002 1e a0 90 80", 1028));
    const Bytes block = state();
    EXPECT_EQ (Bytes (block.begin() + 72, block.begin() + 76), fromHex ("1ea09080"));
    ASSERT_TRUE (applyFault (device.faults(), "temp-alarm", false, error));
    EXPECT_EQ (ask (vendorRequest (19)), padded ("0013 0002 00 5a 4c 42", 1028));

    // A refused parameter keeps its byte, which the refusal carries; others are set.
    ASSERT_TRUE (applyFault (device.faults(), "refuse=4", true, error));
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 20)), padded ("000b 0001 00 04 00 08", 1028));
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 128)), padded ("000b 0001 00 04 00 08", 1028)) << "mute shares id 4";
    EXPECT_EQ (ask (vendorRequest (11, 2, 30, 60)), padded ("000b 0002 00 1e 00 3c", 1028));
    EXPECT_EQ (device.setParameter (4, 20), std::optional<uint8_t> (20)) << "the simulator's own input still sets it";
    EXPECT_FALSE (applyFault (device.faults(), "refuse=72", true, error)) << "a read-only id";
    ASSERT_TRUE (applyFault (device.faults(), "refuse", false, error));
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 10)), padded ("000b 0002 00 04 00 0a", 1028));

    // A bounded parameter is answered as taken with the bound, which the device keeps; mute is not bounded.
    ASSERT_TRUE (applyFault (device.faults(), "clamp=4:14", true, error)) << error;
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 16)), padded ("000b 0002 00 04 00 0e", 1028));
    EXPECT_EQ (state()[4], 14);
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 12)), padded ("000b 0002 00 04 00 0c", 1028)) << "below the bound";
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 128)), padded ("000b 0002 00 04 00 80", 1028)) << "mute";
    EXPECT_EQ (describeFaults (device.faults()), "clamp=4:14");
    EXPECT_FALSE (applyFault (device.faults(), "clamp=4", true, error)) << "a bound is needed";
    EXPECT_FALSE (applyFault (device.faults(), "clamp=72:3", true, error)) << "a read-only id";
    ASSERT_TRUE (applyFault (device.faults(), "clamp=4", false, error));
    // Without the bound 20 is held as sent. The device is still muted from above, but the reply
    // carries the byte taken by the set, not the 128 that the block shows.
    EXPECT_EQ (ask (vendorRequest (11, 2, 4, 20)), padded ("000b 0002 00 04 00 14", 1028));
}

// The fault names block 1, so block 0 is taken first. The rejection is in byte 7 while the kind
// stays 2, and the end then refuses the image.
TEST_F (Device, RejectedBlockEndsTheUploadWithoutAChange)
{
    std::string error;
    ASSERT_TRUE (applyFault (device.faults(), "reject-block=1", true, error));
    const Bytes image = makeImage ({ 4, 0 }, 4096);
    ask (vendorRequest (13));
    EXPECT_EQ (replyValue (firmwareBlock (0, image)), 2);
    EXPECT_EQ (ask (firmwareBlock (1, image)), padded ("000e 0002 00 00 00 03", 1028));
    ask (vendorRequest (15));
    EXPECT_TRUE (last.restart) << "out of update mode on the old version";
    EXPECT_FALSE (device.firmwareChangePending());
}

TEST_F (Device, SameVersionFaultKeepsTheOldFirmwareAfterTheChange)
{
    std::string error;
    ASSERT_TRUE (applyFault (device.faults(), "same-version", true, error));
    ASSERT_TRUE (upload (makeImage ({ 4, 0 }, 1024)));
    device.restart();
    EXPECT_EQ (device.firmware(), (FirmwareVersion { 3, 9 }));
}

TEST_F (Device, TemperaturesSetByHandAreReported)
{
    // The last three bytes are twice the degrees: 100, 90 and 80 are 50, 45 and 40 °C, or 64, 5a
    // and 50 in hex.
    device.setTemperatures (0x05, 100, 90, 80);
    EXPECT_EQ (ask (vendorRequest (19)), padded ("0013 0002 05 64 5a 50", 1028));
    device.restart();
    EXPECT_EQ (ask (vendorRequest (19)), padded ("0013 0002 05 64 5a 50", 1028)) << "the sensors read on";
}

// The channel count follows from model and mode until the meters setting or fixed levels replace
// it. The levels depend on the time passed in, not on a clock, so the moments 1.0 and 1.3 give the
// same result in each run.
TEST_F (Device, MetersCarryTheChannelsOfTheModelAndModeAndMove)
{
    struct Case
    {
        Model model;
        uint8_t mode;
        size_t channels;
    } cases[] = {
        { Model::plindar, 0, 8 }, { Model::plindar, 1, 4 }, { Model::plindar, 2, 2 }, { Model::plindar, 4, 8 },
        { Model::qvr, 0, 4 },     { Model::qvr, 2, 3 },     { Model::tandi, 0, 8 },
    };
    for (const auto& c : cases)
    {
        VeloDevice d ("M", defaultSettings (c.model, 0));
        d.setParameter (19, c.mode);
        EXPECT_EQ (d.meterLevels (1.0).size(), c.channels) << (int) c.model << " mode " << (int) c.mode;
    }
    const auto now = device.meterLevels (1.0);
    const auto later = device.meterLevels (1.3);
    EXPECT_NE (now, later) << "levels move";
    // 254 means no signal; the simulated swell stays between -36 and -4 dB, bytes 73 to 9.
    for (auto level : now)
        EXPECT_LT (level, 254) << "a signal, at 0 dB or below";

    device.settings().meters = 6;
    EXPECT_EQ (device.meterLevels (1.0).size(), 6u);
    device.setParameter (4, 128);
    EXPECT_EQ (device.meterLevels (1.0), std::vector<uint8_t> (6, 254)) << "muted: no signal";
    // The device is still muted here, and the fixed levels are returned all the same.
    device.setFixedLevels ({ 0, 1, 2, 253 });
    EXPECT_EQ (device.meterLevels (5.0), (std::vector<uint8_t> { 0, 1, 2, 253 }));
    device.clearFixedLevels();
    EXPECT_EQ (device.meterLevels (1.0).size(), 6u);
}

// The report has the layout of the full-state reply under code 9. Each call builds a new message,
// unlike the duplicate fault, which repeats one number.
TEST_F (Device, UnaskedStateReportIsCodeNine)
{
    const Message report = device.stateReport();
    EXPECT_EQ (report.body, padded (std::string ("0009 0002 ") + plindarBlock, 1028));
    EXPECT_EQ (report.vendor, makerVendorId());
    EXPECT_NE (device.stateReport().seqnum, report.seqnum) << "each message its own sequence number";
}

// Whatever arrives, the device answers with whole replies or not at all.
TEST (DeviceInput, ArbitraryBodiesNeverBreakTheDevice)
{
    VeloDevice device ("Mic", defaultSettings (Model::tandi, 0));
    // A fixed seed gives the same 3000 messages in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 3000; ++i)
    {
        Message m;
        m.vendor = (next() & 1) != 0 ? makerVendorId() : velocoreVendorId();
        m.body.resize (next() % 1100);
        for (auto& b : m.body)
            b = (uint8_t) (next() >> 24);
        if (m.body.size() >= 4 && (next() & 1) != 0)
        {
            // Often a known code or type, so the answers are reached.
            const uint16_t codes[] = { 7, 8, 11, 12, 13, 14, 15, 16, 19, 0x13, 0x21, 0x63, 0x81, 0x83, 0x85, 0x1008 };
            const uint16_t code = codes[next() % 16];
            if (m.vendor == velocoreVendorId())
                m.body[0] = 0x07, m.body[1] = 0x39, m.body[2] = (uint8_t) (code >> 8), m.body[3] = (uint8_t) code;
            else
                m.body[0] = 0, m.body[1] = (uint8_t) code;
        }
        const auto out = device.receive (m);
        // Vendor replies have 1028 bytes; Velocore replies run from 8 for identify to 64 for
        // clocking.
        for (const auto& reply : out.messages)
            EXPECT_TRUE (reply.body.size() == 1028 || (reply.body.size() >= 8 && reply.body.size() <= 64));
        // Carried out as asked, so that later messages meet a device with a fresh upload state and
        // its saved settings loaded back.
        if (out.restart)
            device.restart();
    }
}
