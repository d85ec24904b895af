// Thread: test main thread only.
#include <gtest/gtest.h>

#include "engine/DeviceRecord.h"
#include "engine/protocol/ParameterDecoding.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/DeviceKindsPrinting.h"

using namespace ParameterDecoding;

// Checks how a parameter byte turns into a setting. A byte goes with its id through applyParameter
// into a DeviceRecord, or straight into a decode function, and the resulting fields or values are
// compared. Each test builds its own records, but bytes applied to one record build on each other,
// so their order matters. The last test feeds encoder results to the decoders, so a change made on
// one side alone shows there.
TEST (ParameterDecoding, MainGainByteOrMuteState)
{
    DeviceRecord r;
    r.mainGain = 5.0f;
    // Id 4 carries either a gain or a mute state: 128 mutes and 64 unmutes, and neither may
    // disturb the 5 dB set beforehand.
    applyParameter (r, 4, 128);
    EXPECT_EQ (r.muted, 1);
    EXPECT_EQ (r.mainGain, 5.0f);
    applyParameter (r, 4, 64);
    EXPECT_EQ (r.muted, 0);
    EXPECT_EQ (r.mainGain, 5.0f);
    // A gain byte is decibels plus 8, so 50 stands for 42 dB and is clamped to 34.
    applyParameter (r, 4, 50);
    EXPECT_EQ (r.mainGain, 34.0f);
    EXPECT_EQ (r.muted, 0);
    applyParameter (r, 4, 0);
    EXPECT_EQ (r.mainGain, -8.0f);
}

TEST (ParameterDecoding, ChannelGainAndLink)
{
    struct Case
    {
        uint8_t b;
        float gain;
        uint8_t linked;
    };
    // The low six bits are the gain plus 8: 0xC8 holds 8, hence 0 dB, and 0x3F holds 63, hence 55
    // clamped to 54. The link needs both top bits, so 0x80 and 0x40 alone read as not linked.
    for (const auto& c : { Case { 0xFF, 54.0f, 1 },
                           Case { 0x3F, 54.0f, 0 },
                           Case { 0x80, -8.0f, 0 },
                           Case { 0xC8, 0.0f, 1 },
                           Case { 0x40, -8.0f, 0 } })
    {
        DeviceRecord r;
        applyParameter (r, 7, c.b);
        EXPECT_EQ (r.channelGain[2], c.gain) << int (c.b);
        EXPECT_EQ (r.channelLinked[2], c.linked) << int (c.b);
    }
}

TEST (ParameterDecoding, PairFlagsOfChannelsFiveAndSix)
{
    DeviceRecord r;
    applyParameter (r, 15, 0x31);
    EXPECT_EQ (r.phantomPower[4], 1);
    EXPECT_EQ (r.phantomPower[5], 0);
    EXPECT_EQ (r.channelMute[4], 0);
    EXPECT_EQ (r.channelMute[5], 1);
}

TEST (ParameterDecoding, ChoicesOutOfRangeFallBack)
{
    EXPECT_EQ (decodeMode (1), DeviceMode::ambisonics);
    EXPECT_EQ (decodeMode (4), DeviceMode::surround);
    EXPECT_EQ (decodeMode (0), DeviceMode::unprocessed);
    EXPECT_EQ (decodeMode (9), DeviceMode::unprocessed);
    EXPECT_EQ (decodeOrientation (3), 3u);
    EXPECT_EQ (decodeOrientation (7), 0u);
    EXPECT_EQ (decodeOutputLayout (3), 3u);
    EXPECT_EQ (decodeOutputLayout (4), 0u);
    EXPECT_EQ (decodeAmbisonicFormat (1), 1u);
    EXPECT_EQ (decodeAmbisonicFormat (2), 0u);
    EXPECT_EQ (decodePolarity (180), 1);
    EXPECT_EQ (decodePolarity (0), 0);
}

TEST (ParameterDecoding, Angles)
{
    // The byte counts steps of two degrees, and results above 180 wrap to negative: 100 gives 200,
    // hence -160, while 90 stays at 180.
    EXPECT_EQ (decodeAngle (100), -160.0f);
    EXPECT_EQ (decodeAngle (90), 180.0f);
    EXPECT_EQ (decodeAngle (0), 0.0f);
    EXPECT_EQ (decodeAngle (135), -90.0f);
}

TEST (ParameterDecoding, LedByteAboveThreeLeavesBothFlags)
{
    DeviceRecord r;
    applyParameter (r, 69, 3);
    EXPECT_EQ (r.networkLeds, 1);
    EXPECT_EQ (r.uiLeds, 1);
    applyParameter (r, 69, 5);
    EXPECT_EQ (r.networkLeds, 1);
    EXPECT_EQ (r.uiLeds, 1);
    applyParameter (r, 69, 2);
    EXPECT_EQ (r.networkLeds, 0);
    EXPECT_EQ (r.uiLeds, 1);
}

TEST (ParameterDecoding, TemperatureStatusAndValues)
{
    EXPECT_EQ (decodeDigitalTemperatureStatus (0x1E), 3);
    EXPECT_EQ (decodeAnalogTemperatureStatus (0x1E), 4);
    EXPECT_EQ (decodeAuxTemperatureStatus (0x1E), 2);
    EXPECT_EQ (decodeTemperature (0x50), 40.0f);
    EXPECT_EQ (decodeTemperature (0x49), 36.5f);
}

TEST (ParameterDecoding, IdsTheSingleReplyDoesNotCarryChangeNothing)
{
    const DeviceRecord before;
    // Ids 72, 73 and 75 do carry temperature data in the full state block, yet as single
    // parameters they must be ignored.
    for (int id : { 0, 3, 28, 72, 73, 75, 76, 200, 255 })
    {
        DeviceRecord r;
        applyParameter (r, (uint8_t) id, 0x1E);
        EXPECT_EQ (r.temperatureStatusBits, before.temperatureStatusBits) << id;
        EXPECT_EQ (r.temperature, before.temperature) << id;
        EXPECT_EQ (r.mainGain, before.mainGain) << id;
        EXPECT_EQ (r.brightness, before.brightness) << id;
    }
}

// Whatever the window sends must come back as the value it showed.
TEST (ParameterDecoding, EncodedValuesReadBackAsSent)
{
    using namespace ParameterEncoding;
    for (float level = 0.0f; level <= 24.0f; level += 1.0f)
        EXPECT_EQ (decodeLevelUnprocessed (encodeLevelUnprocessed (level)), level);
    for (float gain = -8.0f; gain <= 34.0f; gain += 1.0f)
        EXPECT_EQ (decodeMainGain (encodeMainGain (gain)), gain);
    for (float gain = -8.0f; gain <= 54.0f; gain += 1.0f)
        EXPECT_EQ (decodeChannelGain (encodeChannelGain (gain, true)).gain, gain);
    // Steps of two degrees are what one byte can hold. Both ends of the circle share byte 90, so
    // -180 comes back as 180.
    for (float angle = -180.0f; angle <= 180.0f; angle += 2.0f)
    {
        const float back = decodeAngle (encodeAngle (angle));
        EXPECT_TRUE (back == angle || (angle == -180.0f && back == 180.0f)) << angle;
    }
    for (float trim = -3.0f; trim <= 3.0f; trim += 0.5f)
        EXPECT_NEAR (decodeTrim (encodeTrim (trim)), trim, 1.0e-5f);
}
