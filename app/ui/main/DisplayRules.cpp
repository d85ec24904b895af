// Message thread (plain values only).
#include "ui/main/DisplayRules.h"

#include "engine/ChannelNameRule.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/DeviceKinds.h"

#include <cmath>
#include <sstream>

// Turns device values into the texts, button indexes and curves the panel shows, and typed text
// back into a value or a reason for refusal. The functions keep no changing state, so they can be
// called in any order. Three of them chain: temperatureAlertLevel reduces the sensors' statuses to
// a level, and temperatureAlertText words that level with the time from timeOfDayText. Unknown
// input gets a neutral answer, such as "None", 0, -1 or an empty optional, according to what the
// result is used for.
juce::String DisplayRules::modelName (DeviceModel model)
{
    switch (model)
    {
        case DeviceModel::plindarVelo:
            return "Plindar Velo";
        case DeviceModel::qvrVelo:
            return "QVR Velo";
        case DeviceModel::brolixTandi:
            return "Brolix Tandi";
        default:
            return "None";
    }
}

// The minor byte is a whole number, not a decimal fraction: 3 and 10 give "3.10", which follows
// "3.9". Don't compare versions by this text.
juce::String DisplayRules::firmwareVersionText (std::uint8_t major, std::uint8_t minor)
{
    return juce::String ((int) major) + "." + juce::String ((int) minor);
}

bool DisplayRules::supportsTemperatureAlerts (FirmwareVersion firmware) noexcept
{
    return firmware >= temperatureAlertFirmware;
}

juce::String DisplayRules::sampleRateText (bool anyDevice, std::uint32_t sampleRateHz)
{
    // Integer division keeps whole kHz: 48000 gives 48 and 44100 gives 44. The unit stays even
    // when the number is "n/a".
    return "Sample Rate: " + (anyDevice ? juce::String (sampleRateHz / 1000u) : juce::String ("n/a")) + " kHz";
}

juce::String DisplayRules::bitDepthText (bool anyDevice, std::int16_t encoding)
{
    return "Bit Depth: " + (anyDevice ? juce::String ((int) encoding) : juce::String ("n/a")) + " bits";
}

juce::String DisplayRules::temperatureStatusText (std::uint8_t statusBits)
{
    return "Status: 0x" + juce::String::toHexString ((int) statusBits);
}

juce::String DisplayRules::temperatureText (int sensor, double celsius)
{
    static const char* const names[] = { "Digital Temp: ", "Analog Temp: ", "Aux Temp: " };
    std::ostringstream stream;
    // The classic locale keeps the decimal point a point, whatever locale the program runs under.
    stream.imbue (std::locale::classic());
    stream << celsius;
    // A sensor number outside 0 to 2 is clamped to the nearest name, so the array is never read
    // past its ends: -1 reads as digital, 7 as aux.
    return juce::String (names[juce::jlimit (0, 2, sensor)]) + juce::String (stream.str());
}

DisplayRules::TemperatureAlertLevel
    DisplayRules::temperatureAlertLevel (const std::array<std::int32_t, 3>& statuses) noexcept
{
    bool high = false;
    for (auto status : statuses)
    {
        // A 4 settles the result at once, while a 3 is only remembered because a later sensor may
        // still report 4: {3, 0, 4} is critical, {3, 0, 0} is high.
        if (status == 4)
            return TemperatureAlertLevel::critical;
        high = high || status == 3;
    }
    return high ? TemperatureAlertLevel::high : TemperatureAlertLevel::none;
}

DisplayRules::AlertText DisplayRules::temperatureAlertText (TemperatureAlertLevel level, const juce::String& deviceName,
                                                            const juce::String& timeOfDay, std::uint8_t statusBits)
{
    AlertText text;
    // Any level other than critical takes the high wording, none included, so the caller decides
    // whether there is an alert at all.
    if (level == TemperatureAlertLevel::critical)
    {
        text.title = "Critical Device Temperature!";
        text.message = "Critical: " + deviceName + " overheating! Phantom power has been disabled.";
    }
    else
    {
        text.title = "High Device Temperature!";
        text.message =
            "Warning: " + deviceName + " temperature too high. Consider moving to cooler location or reducing load.";
    }
    text.message << "\n\nCurrent time: " << timeOfDay << "\n\nStatus code: 0x"
                 << juce::String::toHexString ((int) statusBits);
    return text;
}

juce::String DisplayRules::timeOfDayText (int hours, int minutes, int seconds)
{
    return juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) + ":"
           + juce::String (seconds).paddedLeft ('0', 2);
}

// Each point is (1 - p) + p * cos (angle -/+ h), with p the pattern as a fraction and h half the
// width in degrees. Pattern 50 and width 90 give p = 0.5 and h = 45: left peaks at 1 at 45 degrees
// and falls to 0 at 225, while right peaks at 315. Above pattern 50 the rear values go negative,
// down to -1 at 100.
DisplayRules::PolarPatterns DisplayRules::polarPatterns (float pattern, float width)
{
    const float p = pattern / 100.0f;
    const float h = width / 2.0f;
    PolarPatterns patterns;
    // One point per degree, both ends included: point 360 repeats point 0, so the curve closes.
    patterns.left.resize (361);
    patterns.right.resize (361);
    for (int i = 0; i <= 360; ++i)
    {
        const float angle = (float) i;
        // The factor is pi / 180, since std::cos takes radians.
        patterns.left[(size_t) i] = (1.0f - p) + p * std::cos ((angle - h) * 0.017453292f);
        patterns.right[(size_t) i] = (1.0f - p) + p * std::cos ((angle + h) * 0.017453292f);
    }
    return patterns;
}

int DisplayRules::modeButtonIndex (DeviceMode mode) noexcept
{
    switch (mode)
    {
        case DeviceMode::unprocessed:
            return 0;
        case DeviceMode::ambisonics:
            return 1;
        case DeviceMode::pattern:
            return 3;
        case DeviceMode::surround:
            return 2;
        default:
            return -1;
    }
}

int DisplayRules::orientationIndex (std::uint32_t orientation) noexcept
{
    return orientation <= 3 ? (int) orientation : 0;
}

int DisplayRules::padIndex (std::uint32_t pad) noexcept { return pad <= 2 ? (int) pad : 0; }

std::optional<std::uint32_t> DisplayRules::nextPad (std::uint32_t pad) noexcept
{
    // Checked before the step, because the modulo would turn an unknown value into a valid pad: 5
    // would become 0.
    if (pad > 2)
        return std::nullopt;
    return (pad + 1) % 3;
}

std::optional<std::uint32_t> DisplayRules::nextOrientation (std::uint32_t orientation, bool hasFourth) noexcept
{
    switch (orientation)
    {
        case 0:
            return 1u;
        case 1:
            return 2u;
        case 2:
            return hasFourth ? 3u : 0u;
        // Returns to 0 whatever hasFourth says, so a device reporting 3 can always step on.
        case 3:
            return 0u;
        default:
            return std::nullopt;
    }
}

std::optional<int> DisplayRules::highPassStateFor (std::int32_t hz) noexcept
{
    switch (hz)
    {
        case 0:
            return 0;
        case 80:
            return 1;
        case 120:
            return 2;
        case 160:
            return 3;
        // Only exact matches count: 100 Hz gives no state rather than the nearest one, which keeps
        // it distinct from state 0.
        default:
            return std::nullopt;
    }
}

std::int32_t DisplayRules::highPassHzFor (int state) noexcept
{
    // The button's steps are the values the device takes.
    return state < 0 ? 0 : ParameterEncoding::encodeHighPass ((uint32_t) state);
}

DisplayRules::ByteEntry DisplayRules::parseHexByte (const juce::String& text, const juce::String& what)
{
    auto digits = text.trim();
    if (digits.startsWithIgnoreCase ("0x"))
        digits = digits.substring (2);

    if (digits.isEmpty())
        return { std::nullopt, what + " is empty: type one or two hexadecimal digits." };
    if (! digits.containsOnly ("0123456789abcdefABCDEF"))
        return { std::nullopt, what + " \"" + text + "\" is not hexadecimal." };

    // Leading zeros don't count towards the two digits: "0x007F" leaves "7F" and gives 127, while
    // "100" keeps three digits and is refused. "00" leaves nothing, which reads as 0.
    const auto significant = digits.trimCharactersAtStart ("0");
    if (significant.length() > 2)
        return { std::nullopt, what + " 0x" + digits + " is out of range (00 to FF)." };

    return { (std::uint8_t) significant.getHexValue32(), {} };
}

juce::String DisplayRules::channelNameError (const juce::String& name)
{
    // The name crosses to the engine's rule and the reason comes back as UTF-8, so accented
    // characters survive both ways.
    return juce::String::fromUTF8 (channelNameRefusal (name.toStdString()).c_str());
}
