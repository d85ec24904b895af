// Thread: test main thread only.
#include <cmath>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "engine/protocol/ParameterDecoding.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/DeviceKindsPrinting.h"
#include "engine/tests/SameOnTheDevice.h"

using namespace ParameterEncoding;

namespace
{
    // Checks how settings become the bytes sent to the device, mainly at clamping limits and
    // rounding halves. Tables of inputs and expected bytes run through expectTable, or through a
    // loop of their own where an encoder takes other arguments. The last test goes back through
    // decodeTrim to show when two floats count as the same device value.
    struct FloatCase
    {
        float x;
        // An int, so that a mismatch prints the expected byte as a number and not as a character.
        int expected;
    };

    // Takes the encoder as a plain function pointer, so it fits those with one float argument. A
    // failed row does not stop the rows after it.
    void expectTable (uint8_t (*encode) (float), std::initializer_list<FloatCase> cases)
    {
        for (const auto& c : cases)
            EXPECT_EQ (encode (c.x), c.expected) << "x = " << c.x;
    }
} // namespace

TEST (ParameterEncoding, MainGainClampsOffsetsAndRoundsHalvesAway)
{
    // The value is clamped to -8 to 34, raised by 8 and rounded: 3.5 gives 11.5 and so 12, 3.49
    // gives 11. NaN must end at 0, since converting it to an integer is undefined in C++.
    expectTable (encodeMainGain,
                 { { -12.0f, 0 },
                   { -8.0f, 0 },
                   { 3.5f, 12 },
                   { 3.49f, 11 },
                   { 0.0f, 8 },
                   { 34.0f, 42 },
                   { 34.5f, 42 },
                   { 1000.0f, 42 },
                   { std::numeric_limits<float>::quiet_NaN(), 0 } });
}

TEST (ParameterEncoding, MuteToggleAsksForTheOtherState)
{
    // These are the bytes applyParameter reads on id 4 as mute and unmute. They lie above the 42
    // at which encodeMainGain stops, so the two uses of the id cannot collide.
    EXPECT_EQ (encodeMuted (true), 128);
    EXPECT_EQ (encodeMuted (false), 64);
}

TEST (ParameterEncoding, ChannelGainWithLink)
{
    struct Case
    {
        float x;
        bool linked;
        int expected;
    };
    // A link sets both top bits over the six gain bits: 54 dB gives 62, and with 0xC0 that is
    // 0xFE. The offset of 8 goes in before rounding, so -0.5 becomes 7.5 and then 8.
    for (const auto& c : { Case { 54.0f, true, 0xFE },
                           Case { -8.0f, false, 0 },
                           Case { 60.0f, false, 62 },
                           Case { -20.0f, true, 0xC0 },
                           Case { 0.5f, false, 9 },
                           Case { -0.5f, false, 8 } })
        EXPECT_EQ (encodeChannelGain (c.x, c.linked), c.expected) << c.x << " linked " << c.linked;
}

TEST (ParameterEncoding, ChannelPairBits)
{
    EXPECT_EQ (encodeChannelPair (false, false, false, false), 0);
    // The first two flags each fill a pair of bits while the last two take one bit each, so the
    // four can be combined without overlap.
    EXPECT_EQ (encodeChannelPair (true, false, false, false), 0x30);
    EXPECT_EQ (encodeChannelPair (false, true, false, false), 0x0C);
    EXPECT_EQ (encodeChannelPair (false, false, true, false), 0x02);
    EXPECT_EQ (encodeChannelPair (false, false, false, true), 0x01);
    EXPECT_EQ (encodeChannelPair (true, true, true, true), 0x3F);
}

TEST (ParameterEncoding, LevelUnprocessedIsTheNegatedByte)
{
    // The level is rounded and then negated modulo 256: 24 gives 256 - 24 = 232, and 0.5 rounds to
    // 1 and gives 255.
    expectTable (encodeLevelUnprocessed,
                 { { 24.0f, 232 }, { 0.0f, 0 }, { 0.4f, 0 }, { 0.5f, 255 }, { 1.0f, 255 }, { 12.0f, 244 } });
}

TEST (ParameterEncoding, RoundedValues)
{
    expectTable (encodeLevelPattern, { { 0.0f, 0 }, { 12.5f, 13 }, { 24.0f, 24 } });
    expectTable (encodeRounded, { { 0.0f, 0 }, { 49.5f, 50 }, { 100.0f, 100 }, { 179.6f, 180 }, { 2.4f, 2 } });
}

TEST (ParameterEncoding, TrimClampsToThreeDecibels)
{
    // The byte counts tenths of a decibel above -3. The results fit rounding before the offset of
    // 30 is added: -0.05 is -0.5 tenths, rounded away from zero to -1, hence 29.
    expectTable (encodeTrim,
                 { { -3.04f, 0 },
                   { -3.0f, 0 },
                   { 0.0f, 30 },
                   { 2.96f, 60 },
                   { 3.0f, 60 },
                   { 9.0f, 60 },
                   { -0.05f, 29 },
                   { -0.04f, 30 },
                   { 0.06f, 31 },
                   { 1.25f, 43 } });
}

TEST (ParameterEncoding, AnglesAreHalvedAfterWrapping)
{
    // Negative angles gain 360 before halving: -90 becomes 270 and then 135. Rounding follows the
    // halving, so 1 degree gives 0.5 and then 1, and -0.5 gives 179.75 and then 180, not 0.
    expectTable (encodeAngle,
                 { { -90.0f, 135 },
                   { 180.0f, 90 },
                   { -0.5f, 180 },
                   { 0.0f, 0 },
                   { -180.0f, 90 },
                   { 1.0f, 1 },
                   { 0.9f, 0 },
                   { 179.0f, 90 } });
}

TEST (ParameterEncoding, StoredChoices)
{
    struct Case
    {
        uint8_t (*encode) (uint32_t);
        uint32_t choice;
        int expected;
    };
    // A choice outside an encoder's range falls back to 0. The high-pass encoder sends a value
    // such as 80 or 120, not the index of the choice.
    const Case cases[] = {
        { encodeOrientation, 3, 3 },   { encodeOrientation, 4, 0 },   { encodeOutputLayout, 2, 2 },
        { encodeOutputLayout, 9, 0 },  { encodeHighPass, 0, 0 },      { encodeHighPass, 1, 80 },
        { encodeHighPass, 2, 120 },    { encodeHighPass, 3, 160 },    { encodeHighPass, 4, 0 },
        { encodeAmbisonicFuMa, 1, 1 }, { encodeAmbisonicFuMa, 0, 0 }, { encodeAmbisonicFuMa, 2, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.encode (c.choice), c.expected) << "choice " << c.choice;
}

TEST (ParameterEncoding, Modes)
{
    const std::pair<DeviceMode, int> cases[] = {
        { DeviceMode::unprocessed, 0 },     { DeviceMode::ambisonics, 1 }, { DeviceMode::pattern, 2 },
        { DeviceMode::calibration, 3 },     { DeviceMode::surround, 4 },   { DeviceMode::none, 0 },
        { static_cast<DeviceMode> (7), 0 },
    };
    for (const auto& [mode, expected] : cases)
        EXPECT_EQ (encodeMode (mode), expected) << mode;
}

TEST (ParameterEncoding, TogglesAndBrightness)
{
    EXPECT_EQ (encodePolarity (true), 180);
    EXPECT_EQ (encodePolarity (false), 0);
    EXPECT_EQ (encodeLimiter (true), 1);
    EXPECT_EQ (encodeLimiter (false), 0);
    // Bit 0 follows the first argument. The third sets bit 1 only together with the second, which
    // is why the last row gives 0.
    EXPECT_EQ (encodeLeds (true, true, false), 1);
    EXPECT_EQ (encodeLeds (true, true, true), 3);
    EXPECT_EQ (encodeLeds (false, true, true), 2);
    EXPECT_EQ (encodeLeds (false, false, true), 0);
    // Brightness drops its fraction where encodeRounded would round: 128.9 gives 128.
    expectTable (encodeBrightness, { { 128.9f, 128 }, { 1.0f, 1 }, { 255.0f, 255 }, { 0.99f, 0 } });
}

// A trim the device holds as one byte reaches a test by two roads: decoded
// from the byte into the record, and as a slider's value on its 0.1 dB grid.
// The two floats may differ in their last bits (byte 58: 2.8000002 decoded,
// 2.7999999 from the slider); by the encoding they are one value, and a
// step apart two.
TEST (ParameterEncoding, ATrimMadeTwoWaysIsOneValueOnTheDevice)
{
    for (int byte = 0; byte <= 60; ++byte)
    {
        SCOPED_TRACE (byte);
        const double decoded = ParameterDecoding::decodeTrim ((uint8_t) byte);
        const double onTheGrid = -3.0 + 0.1 * byte;
        EXPECT_TRUE (DeviceValue::heldAs (encodeTrim, decoded, byte));
        EXPECT_TRUE (DeviceValue::sameOnTheDevice (encodeTrim, decoded, onTheGrid));
        // Byte 60 is the top of the range: one step further is clamped back to 60 and would count
        // as the same value.
        if (byte < 60)
        {
            EXPECT_FALSE (DeviceValue::sameOnTheDevice (encodeTrim, decoded, onTheGrid + 0.1));
        }
    }
}
