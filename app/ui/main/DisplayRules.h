// Message thread (plain values only): the texts and small decisions the main
// panel shows, kept apart from the components so they can be tested alone.
#pragma once

#include "engine/DeviceKinds.h"
#include "engine/FirmwareVersion.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace DisplayRules
{
    /** "None", "Plindar Velo", "QVR Velo", "Brolix Tandi"; "None" for an unknown model. */
    juce::String modelName (DeviceModel model);

    /** "3.9": the two bytes in decimal, major first. */
    juce::String firmwareVersionText (std::uint8_t major, std::uint8_t minor);

    /** Temperature alerts need firmware 3.9 or later. */
    constexpr FirmwareVersion temperatureAlertFirmware { 3, 9 };
    bool supportsTemperatureAlerts (FirmwareVersion) noexcept;

    /** "Sample Rate: 48 kHz", or "n/a" in place of the number while no device is known. */
    juce::String sampleRateText (bool anyDevice, std::uint32_t sampleRateHz);
    juce::String bitDepthText (bool anyDevice, std::int16_t encoding);

    /** "Status: 0x1f" (lower-case hex, no leading zeros). */
    juce::String temperatureStatusText (std::uint8_t statusBits);

    /** "Digital Temp: 45.5" for sensor 0, "Analog Temp: " 1, "Aux Temp: " 2;
        the value with at most six significant digits, as a stream writes a double.
    */
    juce::String temperatureText (int sensor, double celsius);

    enum class TemperatureAlertLevel
    {
        none,
        high,
        critical
    };

    /** Critical when any sensor reports 4, else high when any reports 3. */
    TemperatureAlertLevel temperatureAlertLevel (const std::array<std::int32_t, 3>& statuses) noexcept;

    struct AlertText
    {
        juce::String title, message;
    };

    /** The alert's title and text; timeOfDay as timeOfDayText gives it. */
    AlertText temperatureAlertText (TemperatureAlertLevel level, const juce::String& deviceName,
                                    const juce::String& timeOfDay, std::uint8_t statusBits);

    /** "9:05:07": hours without a leading zero, 24-hour clock. */
    juce::String timeOfDayText (int hours, int minutes, int seconds);

    /** The two lobes of the directivity pattern, 361 points each. */
    struct PolarPatterns
    {
        std::vector<float> left, right;
    };
    PolarPatterns polarPatterns (float pattern, float width);

    /** Unprocessed -> button 0, ambisonics -> 1, surround -> 2, pattern -> 3; -1 for the rest (calibration too). */
    int modeButtonIndex (DeviceMode mode) noexcept;

    /** The picture/dot index shown for an orientation (0 to 3, else 0) and a pad (0 to 2, else 0). */
    int orientationIndex (std::uint32_t orientation) noexcept;
    int padIndex (std::uint32_t pad) noexcept;

    /** The pad button steps 0, 1, 2, 0; other values do not step. */
    std::optional<std::uint32_t> nextPad (std::uint32_t pad) noexcept;

    /** The orientation button steps 0, 1, 2, then 3 only where the device has
        it, back to 0; other values do not step.
    */
    std::optional<std::uint32_t> nextOrientation (std::uint32_t orientation, bool hasFourth) noexcept;

    /** High-pass filter: Hz to the button state (0 to 3), none for other values; and back. */
    std::optional<int> highPassStateFor (std::int32_t hz) noexcept;
    std::int32_t highPassHzFor (int state) noexcept;

    /** One byte typed in hexadecimal (one or two digits, an optional 0x), or
        the reason it is refused.
    */
    struct ByteEntry
    {
        std::optional<std::uint8_t> value;
        juce::String error;
    };
    ByteEntry parseHexByte (const juce::String& text, const juce::String& what);

    /** Empty when the name may be sent, else the reason it is refused (the
        engine's own rule, so the window refuses what the device would). */
    juce::String channelNameError (const juce::String& name);
}
