// Thread: any (constants).
#pragma once

#include <cstddef>
#include <cstdint>

/** Parameter ids of the maker's devices. In a full-state reply (code 8 or 9)
    the byte at offset id holds parameter id, so the block is the reply's first
    76 bytes; a set-parameter request (code 11) carries the id at 5 and the
    byte at 7. Names match the record fields they fill.
*/
namespace DeviceParameterBlock
{
    constexpr size_t size = 76;
    constexpr uint8_t first = 4; // ids below are the body's code and kind
    constexpr uint8_t lastSettable = 71;

    constexpr uint8_t mainGain = 4; // also the main mute: 64 off, 128 on
    constexpr uint8_t muted = 4;
    constexpr uint8_t muteOff = 64;
    constexpr uint8_t muteOn = 128;
    constexpr uint8_t levelUnprocessed = 17;
    constexpr uint8_t levelPattern = 18;
    constexpr uint8_t mode = 19;
    constexpr uint8_t calibrationSave = 28; // sent only
    constexpr uint8_t orientation = 29;
    constexpr uint8_t pattern = 30;
    constexpr uint8_t width = 31;
    constexpr uint8_t makeUpGain = 32;
    constexpr uint8_t outputLayout = 33;
    constexpr uint8_t rotation = 34;
    constexpr uint8_t tilt = 35;
    constexpr uint8_t roll = 36;
    constexpr uint8_t leds = 69; // bit 0 networkLeds, bit 1 uiLeds
    constexpr uint8_t brightness = 70;
    constexpr uint8_t ambisonicFuMa = 71;
    constexpr uint8_t temperatureStatusBits = 72; // full-state block only
    constexpr uint8_t temperature = 73;           // 73, 74, 75: digital, analog, auxiliary

    /** Per channel c (0 to 7) or channel pair p (0 to 3). */
    constexpr uint8_t channelGain (int c) noexcept { return (uint8_t) (5 + c); }  // channelGain and channelLinked
    constexpr uint8_t channelPair (int p) noexcept { return (uint8_t) (13 + p); } // phantomPower and channelMute
    constexpr uint8_t calibrationTrim (int c) noexcept { return (uint8_t) (20 + c); }
    constexpr uint8_t highPass (int c) noexcept { return (uint8_t) (37 + c); }
    constexpr uint8_t polarityInverted (int c) noexcept { return (uint8_t) (45 + c); }
    constexpr uint8_t limiter (int c) noexcept { return (uint8_t) (53 + c); }
    constexpr uint8_t trim (int c) noexcept { return (uint8_t) (61 + c); }
}
