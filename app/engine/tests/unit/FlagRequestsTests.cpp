// Thread: test main thread only.
#include <gtest/gtest.h>

#include "engine/FlagRequests.h"
#include "engine/RequestFlags.h"
#include "engine/tests/DeviceKindsPrinting.h"

namespace
{
    // Checks how a raised flag becomes the one message sent to a device. requestForFlag takes the
    // flag's index, reads the wanted setting from ControlValues and, for the level, the mode from
    // DeviceRecord, and returns a code, an argument and a value byte, or nothing when the flag has
    // no single message. Most settings go out under code 11 with the parameter id as the argument,
    // which is what this helper builds.
    FlagRequest set (uint8_t id, uint8_t value) { return { 11, id, value }; }

    // GoogleTest builds a fresh fixture for each test, so values and record start from their
    // defaults and one test's settings never reach the next.
    struct FlagRequestsTest : ::testing::Test
    {
        ControlValues values;
        DeviceRecord record;

        std::optional<FlagRequest> request (int flag) { return requestForFlag (flag, values, record); }
    };
} // namespace

// Every flag of the block against the one message it sends.
TEST_F (FlagRequestsTest, EachFlagSendsItsParameter)
{
    values.mainGain = 3.5f;
    values.mode = DeviceMode::surround;
    values.orientation = 2;
    // Pattern and width are rounded to whole numbers, 49.5 to 50 and 120.2 to 120, but brightness
    // is cut off, 128.9 to 128.
    values.pattern = 49.5f;
    values.width = 120.2f;
    values.outputLayout = 3;
    values.makeUpGain = 6.0f;
    // Angles are wrapped into a full turn and sent in steps of two degrees: -90 is 270, sent as
    // 135, and -0.5 is 359.5, whose half, 179.75, rounds to 180.
    values.rotation = -90.0f;
    values.tilt = 180.0f;
    values.roll = -0.5f;
    values.networkLeds = true;
    values.uiLeds = true;
    values.uiLedsAvailable = false;
    values.brightness = 128.9f;
    values.ambisonicFuMa = 1;
    // Trims are sent in tenths, counted from -3: (2.96 + 3) * 10 = 59.6, sent as 60. An untouched
    // trim of 0 is therefore 30, and -3.04 gives -0.4, sent as 0.
    values.calibrationTrim[3] = 2.96f;
    // The value is a position in a list of choices and not the number sent: position 2 goes out as
    // 120, position 0 as 0.
    values.highPass[2] = 2;
    values.trim[7] = -3.04f;
    values.polarityInverted[1] = true;
    values.limiter[6] = true;
    values.phantomPower[4] = true;
    values.channelMute[5] = true;
    values.muted = true;
    values.channelGain[0] = 54.0f;
    values.channelLinked[0] = true;

    struct Case
    {
        int flag;
        FlagRequest sent;
    };
    // Per-channel ids are a base plus the channel, so calibrationTrim (3) is 20 + 3 = 23. Gains
    // are shifted by 8 and rounded: 3.5 becomes 11.5, sent as 12. Main gain and mute share
    // parameter 4, yet the gain message stays 12 although muted is set. Saving and resetting
    // settings use code 12, where the value alone tells them apart.
    const Case cases[] = {
        { RequestFlags::calibrationTrim (3), set (23, 60) },
        { RequestFlags::calibrationTrim (0), set (20, 30) },
        { RequestFlags::calibrationSave, set (28, 1) },
        { RequestFlags::mainGain, set (4, 12) },
        { RequestFlags::muted, set (4, 128) },
        { RequestFlags::mode, set (19, 4) },
        { RequestFlags::orientation, set (29, 2) },
        { RequestFlags::saveSettings, { 12, 0, 1 } },
        { RequestFlags::resetSettings, { 12, 0, 2 } },
        { RequestFlags::pattern, set (30, 50) },
        { RequestFlags::width, set (31, 120) },
        { RequestFlags::outputLayout, set (33, 3) },
        { RequestFlags::makeUpGain, set (32, 6) },
        { RequestFlags::rotation, set (34, 135) },
        { RequestFlags::tilt, set (35, 90) },
        { RequestFlags::roll, set (36, 180) },
        { RequestFlags::leds, set (69, 1) },
        { RequestFlags::brightness, set (70, 128) },
        { RequestFlags::highPass (2), set (39, 120) },
        { RequestFlags::highPass (0), set (37, 0) },
        { RequestFlags::trim (7), set (68, 0) },
        { RequestFlags::polarityInverted (1), set (46, 180) },
        { RequestFlags::limiter (6), set (59, 1) },
        { RequestFlags::channelPair (2), set (15, 0x31) },
        { RequestFlags::channelPair (0), set (13, 0) },
        { RequestFlags::channelGain (0), set (5, 0xFE) },
        { RequestFlags::channelGain (7), set (12, 8) },
        { RequestFlags::ambisonicFuMa, set (71, 1) },
    };
    for (const auto& c : cases)
    {
        const auto sent = request (c.flag);
        // Must stop the test here, because reading an empty optional below is undefined.
        ASSERT_TRUE (sent.has_value()) << "flag " << c.flag;
        EXPECT_EQ (*sent, c.sent) << "flag " << c.flag << " sent " << sent->code << "/" << int (sent->argument) << "/"
                                  << int (sent->value);
    }
}

TEST_F (FlagRequestsTest, MuteSendsTheStateAskedWhateverTheRecordSays)
{
    // The record lags behind a second click on a late device: it must not turn the click around.
    for (const uint8_t recordMuted : { 0, 1 })
    {
        record.muted = recordMuted;
        values.muted = true;
        // Mute and unmute have values of their own, 128 and 64, instead of one toggle, so sending
        // the same one twice leaves the device in the state asked for.
        EXPECT_EQ (*request (RequestFlags::muted), set (4, 128)) << "record muted " << int (recordMuted);
        values.muted = false;
        EXPECT_EQ (*request (RequestFlags::muted), set (4, 64)) << "record muted " << int (recordMuted);
    }
}

TEST_F (FlagRequestsTest, LevelByTheDevicesMode)
{
    values.level = 24.0f;
    // The mode comes from the record, which stands for the device, and not from the wanted values.
    // It picks both the parameter and the encoding: 24 goes out as 232 on parameter 17 or as 24 on
    // parameter 18. In the other modes there is nothing to send.
    record.mode = DeviceMode::unprocessed;
    EXPECT_EQ (*request (RequestFlags::level), set (17, 232));
    record.mode = DeviceMode::pattern;
    EXPECT_EQ (*request (RequestFlags::level), set (18, 24));
    for (DeviceMode mode : { DeviceMode::none, DeviceMode::ambisonics, DeviceMode::calibration, DeviceMode::surround })
    {
        record.mode = mode;
        EXPECT_FALSE (request (RequestFlags::level).has_value()) << mode;
    }
}

TEST_F (FlagRequestsTest, FlagsThatAreNoSingleMessage)
{
    // Callers must be ready for an empty result, both for valid flags like these and for an index
    // just outside the block.
    for (int flag : { RequestFlags::pad,
                      RequestFlags::firmwareUpdate,
                      RequestFlags::factoryRevert,
                      RequestFlags::txChannelName (0),
                      RequestFlags::txChannelName (7),
                      RequestFlags::temperatureLog,
                      -1,
                      RequestFlags::count })
        EXPECT_FALSE (request (flag).has_value()) << flag;
}

// Ten moves between two passes: one consume, one request, the last value.
TEST_F (FlagRequestsTest, ManyChangesBecomeOneRequestWithTheNewestValue)
{
    RequestFlags flags;
    for (int i = 0; i < 10; ++i)
    {
        // The flag carries no value; request reads the current one when it is called. The value is
        // set before the raise, so whoever consumes the flag finds it in place. The last move
        // leaves 9, sent as 9 + 8 = 17.
        values.mainGain = (float) i;
        flags.raise (RequestFlags::mainGain);
    }
    int sent = 0;
    std::optional<FlagRequest> last;
    // Ends after one round only because consume clears the flag; the nine repeated raises left
    // nothing more to collect.
    while (flags.consume (RequestFlags::mainGain))
    {
        last = request (RequestFlags::mainGain);
        ++sent;
    }
    EXPECT_EQ (sent, 1);
    EXPECT_EQ (*last, set (4, 17));
}
