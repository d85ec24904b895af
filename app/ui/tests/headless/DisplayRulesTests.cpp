/*
 * Checks the functions that turn device values into what the window shows, such as texts, alert
 * levels, polar curves and button steps, and those that judge typed entries. They are called with
 * plain values and their results compared, so the tests need no window and no device and can run
 * in any order. Values outside a rule's table are covered too: depending on the function they give
 * a fallback, an empty optional or an error text.
 */
#include "ui/main/DisplayRules.h"

#include "engine/tests/DeviceKindsPrinting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace DisplayRules;

TEST (DisplayRules, ModelNamesAndVersions)
{
    EXPECT_EQ (modelName (DeviceModel::unknown), "None");
    EXPECT_EQ (modelName (DeviceModel::plindarVelo), "Plindar Velo");
    EXPECT_EQ (modelName (DeviceModel::qvrVelo), "QVR Velo");
    EXPECT_EQ (modelName (DeviceModel::brolixTandi), "Brolix Tandi");
    // A number forced into the enum gets the same text as the unknown model, so a caller need not
    // check the range first.
    EXPECT_EQ (modelName (static_cast<DeviceModel> (9)), "None");
    EXPECT_EQ (firmwareVersionText (3, 12), "3.12");
}

TEST (DisplayRules, TemperatureAlertsNeedFirmwareThreeNineOrAnyNewerVersion)
{
    struct Case
    {
        FirmwareVersion firmware;
        bool alerts;
    };
    // The major number decides first and the minor counts as a whole number: 3.12 is newer than
    // 3.9, 4.0 passes although its minor is below 9, and 2.9 fails although its minor is 9.
    const Case cases[] = {
        { { 3, 9 }, true },  { { 3, 12 }, true }, { { 4, 0 }, true },  { { 4, 8 }, true },
        { { 10, 9 }, true }, { { 3, 8 }, false }, { { 2, 9 }, false }, { { 0, 0 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (supportsTemperatureAlerts (c.firmware), c.alerts)
            << (int) c.firmware.major << "." << (int) c.firmware.minor;
}

TEST (DisplayRules, HeaderTexts)
{
    EXPECT_EQ (sampleRateText (false, 48000), "Sample Rate: n/a kHz");
    // The rate is shown in whole kHz, so 44100 reads 44.
    EXPECT_EQ (sampleRateText (true, 44100), "Sample Rate: 44 kHz");
    EXPECT_EQ (bitDepthText (false, 24), "Bit Depth: n/a bits");
    EXPECT_EQ (bitDepthText (true, 24), "Bit Depth: 24 bits");
}

TEST (DisplayRules, TemperatureTexts)
{
    EXPECT_EQ (temperatureStatusText (0), "Status: 0x0");
    EXPECT_EQ (temperatureStatusText (0x1f), "Status: 0x1f");
    EXPECT_EQ (temperatureText (0, 45.5), "Digital Temp: 45.5");
    EXPECT_EQ (temperatureText (1, 45.0), "Analog Temp: 45");
    // Six significant digits are kept and trailing zeros dropped: 123.456789 becomes 123.457, and
    // 45.0 above becomes 45.
    EXPECT_EQ (temperatureText (2, 123.456789), "Aux Temp: 123.457");
}

TEST (DisplayRules, TemperatureAlerts)
{
    // The worst of the three readings decides: 2 raises nothing, 3 is high and 4 is critical, so
    // the 4 outweighs the 3 in the last case.
    EXPECT_EQ (temperatureAlertLevel ({ 1, 2, 2 }), TemperatureAlertLevel::none);
    EXPECT_EQ (temperatureAlertLevel ({ 1, 3, 2 }), TemperatureAlertLevel::high);
    EXPECT_EQ (temperatureAlertLevel ({ 3, 1, 4 }), TemperatureAlertLevel::critical);

    // The hour is not padded but minutes and seconds are, so 9, 5, 7 reads 9:05:07. The status
    // code is written in hexadecimal.
    const auto critical =
        temperatureAlertText (TemperatureAlertLevel::critical, "Mic-1", timeOfDayText (9, 5, 7), 0x2c);
    EXPECT_EQ (critical.title, "Critical Device Temperature!");
    EXPECT_EQ (critical.message,
               "Critical: Mic-1 overheating! Phantom power has been disabled."
               "\n\nCurrent time: 9:05:07\n\nStatus code: 0x2c");
    const auto high = temperatureAlertText (TemperatureAlertLevel::high, "Mic-1", "23:59:00", 3);
    EXPECT_EQ (high.title, "High Device Temperature!");
    EXPECT_TRUE (high.message.startsWith ("Warning: Mic-1 temperature too high."));
    EXPECT_TRUE (high.message.endsWith ("Status code: 0x3"));
}

TEST (DisplayRules, PolarPatterns)
{
    const auto omni = polarPatterns (0.0f, 90.0f);
    // One value per degree from 0 to 360, both ends included, so the curve closes and the index is
    // the angle.
    EXPECT_EQ (omni.left.size(), 361u);
    for (size_t i = 0; i < 361; ++i)
    {
        EXPECT_FLOAT_EQ (omni.left[i], 1.0f);
        EXPECT_FLOAT_EQ (omni.right[i], 1.0f);
    }
    const auto figure = polarPatterns (100.0f, 0.0f);
    const auto cardioid = polarPatterns (50.0f, 0.0f);
    for (size_t i = 0; i < 361; i += 30)
    {
        // The factor turns degrees into radians. At 100 the curve is the plain cosine, at 50 it is
        // half constant and half cosine: for 60 degrees the cosine is 0.5, giving 0.5 and 0.75.
        const float c = std::cos ((float) i * 0.017453292f);
        EXPECT_NEAR (figure.left[i], c, 1e-6);
        EXPECT_EQ (figure.left[i], figure.right[i]);
        EXPECT_NEAR (cardioid.left[i], 0.5f + 0.5f * c, 1e-6);
    }
    // The angle is split between the two sides: 60 turns the left curve's peak to 30 degrees and
    // the right one's to 360 - 30 = 330.
    const auto wide = polarPatterns (100.0f, 60.0f);
    EXPECT_NEAR (wide.left[30], 1.0f, 1e-6);
    EXPECT_NEAR (wide.right[330], 1.0f, 1e-6);
}

TEST (DisplayRules, ButtonSteps)
{
    EXPECT_EQ (modeButtonIndex (DeviceMode::unprocessed), 0);
    EXPECT_EQ (modeButtonIndex (DeviceMode::ambisonics), 1);
    EXPECT_EQ (modeButtonIndex (DeviceMode::pattern), 3);
    EXPECT_EQ (modeButtonIndex (DeviceMode::surround), 2);
    // Modes without a button give -1, which must not be used as an array index.
    EXPECT_EQ (modeButtonIndex (DeviceMode::calibration), -1);
    EXPECT_EQ (modeButtonIndex (DeviceMode::none), -1);

    EXPECT_EQ (nextPad (0), 1u);
    EXPECT_EQ (nextPad (2), 0u);
    EXPECT_FALSE (nextPad (7).has_value());

    // The flag says whether the fourth orientation takes part: with it 2 goes on to 3, without it
    // 2 wraps to 0.
    EXPECT_EQ (nextOrientation (2, true), 3u);
    EXPECT_EQ (nextOrientation (2, false), 0u);
    EXPECT_EQ (nextOrientation (3, true), 0u);
    EXPECT_FALSE (nextOrientation (9, true).has_value());
    // An unknown orientation is displayed as the first one, yet has no next step, as the empty
    // optional above shows.
    EXPECT_EQ (orientationIndex (9), 0);
    EXPECT_EQ (padIndex (2), 2);
}

TEST (DisplayRules, HighPassStates)
{
    EXPECT_EQ (highPassStateFor (120), 2);
    // A frequency between two states gives no state, instead of the nearest one.
    EXPECT_FALSE (highPassStateFor (100).has_value());
    EXPECT_EQ (highPassHzFor (3), 160);
    EXPECT_EQ (highPassHzFor (0), 0);
}

TEST (DisplayRules, RegisterEntries)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // The value counts, not the length: "00ff" is 255 and passes, while "100" is 256 and is
    // refused below. Spaces around the digits are allowed, spaces between them are not.
    const Case good[] = { { "1f", 0x1f }, { "80", 0x80 }, { "0", 0 },     { "FF", 255 },
                          { "0x0a", 10 }, { " 7 ", 7 },   { "00ff", 255 } };
    for (const auto& c : good)
    {
        const auto entry = parseHexByte (c.text, "Register");
        // Stops the test here, since reading an empty optional on the next line would be
        // undefined.
        ASSERT_TRUE (entry.value.has_value()) << c.text;
        EXPECT_EQ (*entry.value, c.expected) << c.text;
        EXPECT_TRUE (entry.error.isEmpty());
    }
    for (const char* bad : { "", "0x", "g1", "1 2", "100", "-1", "fff" })
    {
        const auto entry = parseHexByte (bad, "Register");
        EXPECT_FALSE (entry.value.has_value()) << bad;
        // The error begins with the field name the caller passed in, so one parser serves several
        // entry fields.
        EXPECT_TRUE (entry.error.startsWith ("Register")) << bad;
    }
}

TEST (DisplayRules, ChannelNames)
{
    EXPECT_TRUE (channelNameError ("Vocal 1").isEmpty());
    EXPECT_TRUE (channelNameError (juce::String::repeatedString ("a", 31)).isEmpty());
    EXPECT_FALSE (channelNameError (juce::String::repeatedString ("a", 32)).isEmpty());
    EXPECT_FALSE (channelNameError ("").isEmpty());
    for (const char* refused : { "Vox.1", "a=b", "me@stage" })
        EXPECT_FALSE (channelNameError (refused).isEmpty()) << refused;
    // Bytes count, not characters: 16 two-byte letters are 32 bytes.
    EXPECT_FALSE (channelNameError (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 16)).isEmpty());
}
