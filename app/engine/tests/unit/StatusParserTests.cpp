// Thread: test main thread only.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/DeviceRecord.h"
#include "engine/protocol/StatusParser.h"
#include "engine/tests/DeviceKindsPrinting.h"

namespace
{
    using Bytes = std::vector<uint8_t>;

    // A maker's body: code, kind, then payload bytes from offset 4.
    Bytes vendorBody (uint16_t code, uint16_t kind, Bytes payload = {}, size_t size = 1028)
    {
        // Starts from zeros, so bytes a test does not name read as 0. The size may be smaller than
        // the header or the payload; the bounds in both loops then cut off what does not fit.
        Bytes body (size, 0);
        // Both numbers go high byte first: code 0x0102 would be stored as 1, 2.
        const Bytes head = { (uint8_t) (code >> 8), (uint8_t) code, (uint8_t) (kind >> 8), (uint8_t) kind };
        for (size_t i = 0; i < head.size() && i < size; ++i)
            body[i] = head[i];
        for (size_t i = 0; i < payload.size() && 4 + i < size; ++i)
            body[4 + i] = payload[i];
        return body;
    }

    // A Velocore body: 0x0739, type, value 0, then bytes from offset 8.
    Bytes velocoreBody (uint16_t type, Bytes fromEight = {})
    {
        // Sized once and filled: vector::insert here trips a false array-bounds
        // warning of g++ 12 at -O3.
        Bytes body (8 + fromEight.size(), 0);
        const Bytes head = { 0x07, 0x39, (uint8_t) (type >> 8), (uint8_t) type };
        std::copy (head.begin(), head.end(), body.begin());
        std::copy (fromEight.begin(), fromEight.end(), body.begin() + 8);
        return body;
    }

    // The name is fixed because the parsers put it into their log lines, which the tests compare
    // word for word.
    DeviceRecord named (const char* name)
    {
        DeviceRecord r;
        r.name = name;
        return r;
    }

    StatusOutcome vendor (DeviceRecord& r, const Bytes& body)
    {
        // Passes the vector's exact size as the received length, so a body cut short in a test is
        // also short for the parser.
        return parseVendorStatus (r, body.data(), body.size());
    }

    StatusOutcome velocore (DeviceRecord& r, const Bytes& body)
    {
        return parseVelocoreStatus (r, body.data(), body.size());
    }

    bool hasLine (const StatusOutcome& o, const std::string& line)
    {
        // Looks for the whole line among however many there are, for a test that does not want to
        // fix the rest of the list.
        for (const auto& l : o.logLines)
            if (l == line)
                return true;
        return false;
    }
} // namespace

TEST (VendorStatus, DescriptionFillsIdentity)
{
    auto r = named ("mic");
    // The payload is the model byte followed by the major and minor firmware numbers. Kind 2 puts
    // the acknowledgement line ahead of the line for the code itself.
    const auto o = vendor (r, vendorBody (7, 2, { 2, 1, 5 }));
    EXPECT_TRUE (o.valid);
    EXPECT_EQ (r.model, DeviceModel::qvrVelo);
    EXPECT_EQ (r.firmwareMajor, 1);
    EXPECT_EQ (r.firmwareMinor, 5);
    EXPECT_EQ (o.logLines, (std::vector<std::string> { ": Message acknowledged", ": Updated mic device description" }));

    // The same record is reused on purpose: an unknown model byte must overwrite the model found
    // before, not leave it standing.
    vendor (r, vendorBody (7, 1, { 9, 2, 0 }));
    EXPECT_EQ (r.model, DeviceModel::unknown) << "an unknown model byte reads as unknown";
    EXPECT_EQ (r.firmwareMajor, 2);
}

TEST (VendorStatus, FullStateBlockDecodesEveryParameter)
{
    Bytes block (72, 0); // payload offsets 4..75
    // In this block a parameter's id is also its offset in the body. The payload starts at offset
    // 4, so id 72 is written to block[68] and ends up at body[72].
    auto at = [&block] (int id) -> uint8_t& { return block[(size_t) id - 4]; };
    at (4) = 50;   // main gain 42 dB clamps to 34
    at (7) = 0xFF; // channel 3: 54 dB linked
    at (15) = 0x31;
    // Levels are sent negated: 232 is 256 - 24, hence 24.
    at (17) = 232; // unprocessed level 24
    at (18) = 12;
    at (19) = 2; // pattern mode
    // Trims count tenths of a decibel from -3, so 60 reads as 3.0 and the 0 at id 61 as -3.0.
    at (20) = 60;
    at (28) = 99; // sent-only id: ignored
    at (29) = 7;  // orientation out of range
    at (30) = 75;
    at (31) = 90;
    at (32) = 6;
    at (33) = 3;
    // Two-degree steps again: 100 is 200 degrees, which wraps to -160.
    at (34) = 100;
    at (37) = 120;
    at (45) = 180;
    at (53) = 1;
    at (61) = 0;
    at (69) = 2;
    at (70) = 200;
    at (71) = 1;
    // Ids 72 to 75 are the temperature status and its three values in half degrees: 0x50 is 80,
    // hence 40. A single-parameter reply does not apply them.
    at (72) = 0x1E;
    at (73) = 0x50;
    at (74) = 0x48;
    at (75) = 0x40;
    for (uint16_t code : { 8, 9 })
    {
        auto r = named ("mic");
        // Set to a valid choice first, so that the fall-back to 0 for the byte 7 shows as a change
        // and cannot pass as an untouched default.
        r.orientation = 2;
        const auto o = vendor (r, vendorBody (code, 2, block));
        ASSERT_TRUE (o.valid);
        EXPECT_EQ (r.mainGain, 34.0f);
        EXPECT_EQ (r.channelGain[2], 54.0f);
        EXPECT_EQ (r.channelLinked[2], 1);
        EXPECT_EQ (r.phantomPower[4], 1);
        EXPECT_EQ (r.channelMute[5], 1);
        EXPECT_EQ (r.levelUnprocessed, 24.0f);
        EXPECT_EQ (r.levelPattern, 12.0f);
        EXPECT_EQ (r.mode, DeviceMode::pattern);
        EXPECT_EQ (r.calibrationTrim[0], 3.0f);
        EXPECT_EQ (r.orientation, 0u);
        EXPECT_EQ (r.pattern, 75.0f);
        EXPECT_EQ (r.width, 90.0f);
        EXPECT_EQ (r.makeUpGain, 6.0f);
        EXPECT_EQ (r.outputLayout, 3u);
        EXPECT_EQ (r.rotation, -160.0f);
        EXPECT_EQ (r.highPass[0], 120);
        EXPECT_EQ (r.polarityInverted[0], 1);
        EXPECT_EQ (r.limiter[0], 1);
        EXPECT_EQ (r.trim[0], -3.0f);
        EXPECT_EQ (r.networkLeds, 0);
        EXPECT_EQ (r.uiLeds, 1);
        EXPECT_EQ (r.brightness, 200u);
        EXPECT_EQ (r.ambisonicFuMa, 1u);
        EXPECT_EQ (r.temperatureStatusBits, 0x1E);
        EXPECT_EQ (r.temperatureStatus, (std::array<int32_t, 3> { 3, 4, 2 }));
        EXPECT_EQ (r.temperature, (std::array<float, 3> { 40.0f, 36.0f, 32.0f }));
        EXPECT_EQ (o.logLines, (std::vector<std::string> { ": Message acknowledged" })) << "no line of its own";
        EXPECT_EQ (o.code, code);
    }
}

TEST (VendorStatus, SingleParameterReply)
{
    auto r = named ("mic");
    // The payload is two 16-bit numbers, high byte first: the id and then the value. Here id 4
    // gets 64, the unmute byte.
    auto o = vendor (r, vendorBody (11, 2, { 0, 4, 0, 64 }));
    EXPECT_TRUE (o.valid);
    EXPECT_EQ (r.muted, 0);
    o = vendor (r, vendorBody (11, 2, { 0, 36, 0, 90 }));
    EXPECT_EQ (r.roll, 180.0f);
    // The outcome keeps the raw byte, while the record holds the decoded 180 degrees.
    EXPECT_EQ (o.value, 90);
}

TEST (VendorStatus, SaveAndResetLines)
{
    struct Case
    {
        DeviceMode mode;
        uint16_t kind;
        uint8_t value;
        std::vector<std::string> lines;
        // A device muted before: only an accepted reset unmutes it, since its
        // state block never says an unmute.
        int mutedAfter;
    };
    // Value 1 reports a save and value 2 a reset. Both take effect only with kind 2; with kind 1
    // the message leaves no line and the mute stays as it was. An unknown value such as 7 is still
    // acknowledged.
    const Case cases[] = {
        { DeviceMode::pattern, 2, 1, { ": Message acknowledged", ": Successfully saved device state" }, 1 },
        { DeviceMode::calibration,
          2,
          1,
          { ": Message acknowledged", ": Mic in calibration mode. State not saved!" },
          1 },
        { DeviceMode::pattern, 2, 2, { ": Message acknowledged", ": Successfully reset device state" }, 0 },
        { DeviceMode::pattern, 2, 7, { ": Message acknowledged" }, 1 },
        { DeviceMode::pattern, 1, 1, {}, 1 },
        { DeviceMode::pattern, 1, 2, {}, 1 },
    };
    for (const auto& c : cases)
    {
        auto r = named ("mic");
        r.mode = c.mode;
        // Muted up front, so that the reset row has something to clear and the other rows can show
        // that they leave it alone.
        r.muted = 1;
        const auto o = vendor (r, vendorBody (12, c.kind, { 0, 0, 0, c.value }));
        EXPECT_EQ (o.logLines, c.lines) << "mode " << c.mode << " kind " << c.kind << " value " << int (c.value);
        EXPECT_EQ (int (r.muted), c.mutedAfter)
            << "mode " << c.mode << " kind " << c.kind << " value " << int (c.value);
    }
}

TEST (VendorStatus, TemperatureAlertOnlyWhenTheStatusChanges)
{
    auto r = named ("mic");
    // The payload is the status byte and then the digital, analog and aux temperatures. The status
    // differs from the one a new record holds as last alerted, so this first message raises the
    // alert.
    auto o = vendor (r, vendorBody (19, 1, { 0x1E, 0x50, 0x48, 0x40 }));
    EXPECT_TRUE (o.temperatureAlert);
    // The alert is one log entry with line breaks inside it, not six entries.
    EXPECT_TRUE (hasLine (o,
                          ": Temperature Alert!\nDevice: mic\nStatus: 0x1e\nDigital temp code: 0x50\n"
                          "Analog temp code: 0x48\nAux temp code: 0x40"));
    EXPECT_EQ (r.temperatureStatus, (std::array<int32_t, 3> { 3, 4, 2 }));
    EXPECT_EQ (r.temperature, (std::array<float, 3> { 40.0f, 36.0f, 32.0f }));

    // The status is the same and only the digital value moved: 0x51 is 81, hence 40.5. The record
    // must take the new reading even though no alert or line comes with it.
    o = vendor (r, vendorBody (19, 1, { 0x1E, 0x51, 0x48, 0x40 }));
    EXPECT_FALSE (o.temperatureAlert);
    EXPECT_TRUE (o.logLines.empty());
    EXPECT_EQ (r.temperature[0], 40.5f);
}

TEST (VendorStatus, FirmwareAndRevertCodesAreLeftToTheCaller)
{
    auto r = named ("mic");
    const DeviceRecord before = r;
    for (uint16_t code : { 13, 14, 15, 16 })
    {
        // The parser hands on code, kind and value without acting on them; the value 3 comes from
        // the last byte, at offset 7.
        const auto o = vendor (r, vendorBody (code, 2, { 0, 0, 0, 3 }));
        EXPECT_TRUE (o.valid);
        EXPECT_EQ (o.code, code);
        EXPECT_EQ (o.kind, 2);
        EXPECT_EQ (o.value, 3);
        EXPECT_EQ (o.logLines, (std::vector<std::string> { ": Message acknowledged" }));
    }
    EXPECT_EQ (r.firmwareMajor, before.firmwareMajor);
}

TEST (VendorStatus, UnknownCodesChangeNothing)
{
    auto r = named ("mic");
    const auto o = vendor (r, vendorBody (99, 1, { 1, 2, 3, 4 }));
    // Valid means the body was long enough to read, not that its code was known.
    EXPECT_TRUE (o.valid);
    EXPECT_TRUE (o.logLines.empty());
    EXPECT_EQ (r.model, DeviceModel::unknown);
}

// A body too short for what its code reads is dropped whole, with one line;
// nothing past the received length is read (ASan checks the exact-size copies).
TEST (VendorStatus, ShortBodiesAreDropped)
{
    struct Case
    {
        uint16_t code;
        uint16_t kind;
        size_t length;
    };
    // Several lengths sit one byte under what the code needs: a description takes 7 bytes, a state
    // block 76, and a single-parameter reply 8. Length 0 and length 3 do not even hold the header.
    const Case cases[] = {
        { 7, 2, 0 },  { 7, 2, 3 },  { 7, 2, 6 },  { 8, 2, 75 }, { 9, 2, 40 },
        { 11, 2, 7 }, { 12, 2, 7 }, { 14, 2, 7 }, { 19, 2, 7 }, { 19, 1, 5 },
    };
    for (const auto& c : cases)
    {
        auto r = named ("mic");
        // The filler is not zero, so a value applied before the length check would show: 0x11 as
        // main gain would read 9 dB, not 0.
        const Bytes full = vendorBody (c.code, c.kind, Bytes (72, 0x11));
        const Bytes body (full.begin(), full.begin() + (long) c.length);
        const auto o = vendor (r, body);
        EXPECT_FALSE (o.valid) << c.code << " " << c.length;
        // Kind 2 would normally add the acknowledgement; a dropped body gives the one line about
        // the drop. The assertion also guards the access to the first line below.
        ASSERT_EQ (o.logLines.size(), 1u);
        EXPECT_EQ (o.logLines[0],
                   ": Dropped a malformed status message from mic (" + std::to_string (c.length) + " bytes)");
        EXPECT_EQ (r.model, DeviceModel::unknown);
        EXPECT_EQ (r.temperatureStatusBits, 0);
        EXPECT_EQ (r.mainGain, 0.0f);
    }
}

TEST (VendorStatus, ExactAndOversizedBodiesAreRead)
{
    auto r = named ("mic");
    // Bodies of exactly the needed length must pass, which pins the limits from the other side
    // than the dropped ones do.
    EXPECT_TRUE (vendor (r, vendorBody (7, 2, { 3, 4, 5 }, 7)).valid);
    EXPECT_EQ (r.model, DeviceModel::brolixTandi);
    EXPECT_TRUE (vendor (r, vendorBody (11, 2, { 0, 70, 0, 77 }, 8)).valid);
    EXPECT_EQ (r.brightness, 77u);
    EXPECT_TRUE (vendor (r, vendorBody (8, 2, Bytes (72, 1), 76)).valid);
    EXPECT_TRUE (vendor (r, vendorBody (11, 2, { 0, 30, 0, 40 }, 4000)).valid);
    EXPECT_EQ (r.pattern, 40.0f);
    // Code 13 is accepted with the four header bytes alone, while code 14 is dropped at 7 bytes.
    EXPECT_TRUE (vendor (r, vendorBody (13, 2, {}, 4)).valid);
}

TEST (VendorStatus, NullBodyIsDropped)
{
    auto r = named ("mic");
    // The length claims 100 bytes, so checking the length alone would lead to a read through the
    // null pointer.
    EXPECT_FALSE (parseVendorStatus (r, nullptr, 100).valid);
    EXPECT_FALSE (parseVelocoreStatus (r, nullptr, 100).valid);
}

//==============================================================================
TEST (VelocoreStatus, InterfaceStatusFillsAddresses)
{
    Bytes fromEight = { 0, 1, 0, 0 }; // count 1, then entries at 12
    Bytes entry (28, 0);
    const Bytes mac = { 0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0x0c };
    const Bytes ip = { 192, 168, 1, 20 };
    // Within an entry the MAC address starts at 6 and the IP address at 12, which makes them
    // offsets 18 and 24 of the body.
    std::copy (mac.begin(), mac.end(), entry.begin() + 6);
    std::copy (ip.begin(), ip.end(), entry.begin() + 12);
    fromEight.insert (fromEight.end(), entry.begin(), entry.end());

    auto r = named ("mic");
    const auto o = velocore (r, velocoreBody (17, fromEight));
    EXPECT_TRUE (o.valid);
    EXPECT_EQ (r.macAddress, "00:1d:c1:0a:0b:0c");
    EXPECT_EQ (r.ipAddress, "192.168.1.20");
    // Type 17 settles type 19, not its neighbour 18, so the answered type cannot be worked out by
    // adding one.
    EXPECT_EQ (o.answersVelocoreType, 19);
    EXPECT_EQ (o.logLines, (std::vector<std::string> { ": Updated mic mac and IP addresses" }));
}

TEST (VelocoreStatus, InterfaceStatusWithNoEntriesKeepsAddresses)
{
    auto r = named ("mic");
    // A count of 0 is a proper message: it still writes its line, but the addresses keep what the
    // record had.
    const auto o = velocore (r, velocoreBody (17, { 0, 0, 0, 0 }));
    EXPECT_TRUE (o.valid);
    EXPECT_EQ (r.ipAddress, "0.0.0.0");
    EXPECT_EQ (o.logLines, (std::vector<std::string> { ": Updated mic mac and IP addresses" }));
}

TEST (VelocoreStatus, InterfaceEntryBeyondTheBodyIsDropped)
{
    auto r = named ("mic");
    Bytes fromEight = { 0, 1, 0, 0 };
    // The count promises one entry of 28 bytes, but the body ends at 39 where 40 are needed.
    // Filler of 0xAB would show in the address if part of the entry were copied.
    fromEight.resize (4 + 27, 0xAB); // one byte short of the entry
    const auto o = velocore (r, velocoreBody (17, fromEight));
    EXPECT_FALSE (o.valid);
    EXPECT_EQ (o.answersVelocoreType, 0);
    EXPECT_EQ (r.macAddress, "00:00:00:00:00:00");
}

TEST (VelocoreStatus, ValuesByType)
{
    struct Case
    {
        uint16_t type;
        Bytes fromEight;
        uint16_t answers;
        const char* line;
    };
    // Types 32 and 4105 carry a 16-bit value at offset 8, while the sample rate, encoding and
    // pull-up values lie in the last bytes before offset 16. Type 4105 answers the number below it
    // and writes no line.
    const Case cases[] = {
        { 32, { 0, 2 }, 33, ": Updated mic clock status" },
        { 98, {}, 99, ": mic received an Identify message" },
        { 128, { 0, 0, 0, 0, 0, 0, 0xBB, 0x80 }, 129, ": Updated mic sample rate" },
        { 130, { 0, 0, 0, 0, 0, 0, 0, 24 }, 131, ": Updated mic encoding" },
        { 132, { 0, 0, 0, 0, 0, 0, 0, 1 }, 133, ": Updated mic pullup" },
        { 4105, { 0, 1 }, 4104, nullptr },
    };
    // One record serves all the rows, so the checks after the loop also show that no later message
    // disturbed a field set earlier.
    auto r = named ("mic");
    for (const auto& c : cases)
    {
        const auto o = velocore (r, velocoreBody (c.type, c.fromEight));
        EXPECT_TRUE (o.valid) << c.type;
        EXPECT_EQ (o.answersVelocoreType, c.answers) << c.type;
        EXPECT_EQ (o.kind, c.type);
        EXPECT_EQ (o.code, 0x0739);
        if (c.line != nullptr)
            EXPECT_EQ (o.logLines, (std::vector<std::string> { c.line }));
        else
            EXPECT_TRUE (o.logLines.empty());
    }
    // These come from the row bytes: clock value 2 reads as Leader, 0xBB80 is 48000, and pull-up
    // code 1 is 4.1667%.
    EXPECT_EQ (r.clockState, "Leader");
    EXPECT_EQ (r.sampleRate, 48000u);
    EXPECT_EQ (r.encoding, 24);
    EXPECT_EQ (r.pullUp, "4.1667%");
    EXPECT_EQ (r.locked, 1);
}

TEST (VelocoreStatus, UnknownClockStateKeepsTheFieldAndUnknownPullUpReadsUnknown)
{
    auto r = named ("mic");
    // Given a value first, because the two fields treat an unknown code differently: the clock
    // state is kept, the pull-up is overwritten.
    r.clockState = "Locked";
    velocore (r, velocoreBody (32, { 0, 7 }));
    EXPECT_EQ (r.clockState, "Locked");
    r.pullUp = "None";
    velocore (r, velocoreBody (132, { 0, 0, 0, 0, 0, 0, 0, 9 }));
    EXPECT_EQ (r.pullUp, "UNKNOWN");
}

TEST (VelocoreStatus, OtherTypesAnswerNothing)
{
    auto r = named ("mic");
    const auto o = velocore (r, velocoreBody (0x500, { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_TRUE (o.valid);
    EXPECT_EQ (o.answersVelocoreType, 0);
    EXPECT_TRUE (o.logLines.empty());
}

TEST (VelocoreStatus, ShortRepliesAreDroppedAndAnswerNothing)
{
    struct Case
    {
        uint16_t type;
        size_t length;
    };
    for (const auto& c : { Case { 128, 15 },
                           Case { 130, 12 },
                           Case { 132, 8 },
                           Case { 32, 9 },
                           Case { 4105, 9 },
                           Case { 17, 9 },
                           Case { 98, 3 },
                           Case { 98, 0 } })
    {
        auto r = named ("mic");
        Bytes body = velocoreBody (c.type, Bytes (8, 0x22));
        // Cuts the 16-byte body to the length under test. The sample rate, encoding and pull-up
        // messages need all 16 bytes, clock and lock messages 10, and type 98 fails here because
        // its header is incomplete.
        body.resize (c.length);
        const auto o = velocore (r, body);
        EXPECT_FALSE (o.valid) << c.type << " " << c.length;
        EXPECT_EQ (o.answersVelocoreType, 0);
        ASSERT_EQ (o.logLines.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this compares the
        // prefix and leaves the rest of the line open.
        EXPECT_EQ (o.logLines[0].rfind (": Dropped a malformed Velocore message from mic", 0), 0u);
        EXPECT_EQ (r.sampleRate, 0u);
        EXPECT_EQ (r.locked, 0);
    }
}

//==============================================================================
TEST (Metering, LevelsInDecibels)
{
    // Format 1 has the channel count in its second byte and the levels from the fourth. A level is
    // (1 - byte) / 2 dB, so 253 gives -126; 0 reads as 0 dB, and 254 and 255 as -200.
    const Bytes body = { 1, 5, 0, 0, 1, 2, 253, 254 };
    MeteringLevels levels;
    ASSERT_EQ (parseMeteringBody (body.data(), body.size(), levels), KIT_SUCCESS);
    ASSERT_EQ (levels.count, 5u);
    EXPECT_EQ (levels.db[0], 0.0f);
    EXPECT_EQ (levels.db[1], 0.0f);
    EXPECT_EQ (levels.db[2], -0.5f);
    EXPECT_EQ (levels.db[3], -126.0f);
    EXPECT_EQ (levels.db[4], -200.0f);
    EXPECT_EQ (meteringLevelDb (255), -200.0f);
}

TEST (Metering, TwelveChannelsSetEight)
{
    // Format 3 has its count in the fourth byte and the levels from the seventh. Twelve are sent,
    // but the result holds eight.
    Bytes body = { 3, 0, 0, 12, 0, 0 };
    // Odd bytes give whole decibels: channel i gets 2i + 1, which reads as -i, so the last one
    // kept is -7.
    for (int i = 0; i < 12; ++i)
        body.push_back ((uint8_t) (2 * i + 1));
    MeteringLevels levels;
    ASSERT_EQ (parseMeteringBody (body.data(), body.size(), levels), KIT_SUCCESS);
    EXPECT_EQ (levels.count, 8u);
    EXPECT_EQ (levels.db[7], -7.0f);
}

TEST (Metering, BadFormatOrShortArraysAreInvalidData)
{
    // The rows are an empty body, the unknown formats 0 and 4, counts larger than the levels that
    // follow, and a header cut off before its count.
    const Bytes cases[] = { {}, { 0, 1, 0, 5 }, { 4, 1, 0, 5 }, { 1, 4, 0, 1, 2 }, { 3, 0, 0, 9, 0, 0, 1 }, { 3, 0 } };
    for (const auto& body : cases)
    {
        MeteringLevels levels;
        // A marker that must survive: a rejected body may not overwrite levels already there.
        levels.db[0] = 1.0f;
        EXPECT_EQ (parseMeteringBody (body.data(), body.size(), levels), KIT_INVALIDDATA);
        EXPECT_EQ (levels.count, 0u);
        EXPECT_EQ (levels.db[0], 1.0f);
    }
}

TEST (Texts, AddressesAndPullUps)
{
    const uint8_t mac[] = { 0, 0x1d, 0xc1, 0x0a, 0x0b, 0x0c };
    EXPECT_EQ (formatMacAddress (mac), "00:1d:c1:0a:0b:0c");
    const uint8_t ip[] = { 10, 0, 0, 255 };
    uint32_t wire;
    // Copies the bytes as they lie in memory, so the test gives the same text on little-endian and
    // big-endian machines.
    std::memcpy (&wire, ip, 4);
    EXPECT_EQ (formatIpAddress (wire), "10.0.0.255");
    // The position in the array is the code; 5 and 6 lie past the last known one.
    const char* names[] = { "None", "4.1667%", "0.1%", "-0.1%", "-4.0%", "UNKNOWN", "UNKNOWN" };
    for (uint32_t code = 0; code < 7; ++code)
        EXPECT_EQ (pullUpName (code), names[code]);
}
