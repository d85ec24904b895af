// Thread: any.
#include "engine/protocol/ParameterEncoding.h"

#include "engine/protocol/DeviceParameterBlock.h"

#include <cmath>

namespace
{
    // Wide enough for every control, narrow enough that the conversion to an
    // integer below is always defined.
    constexpr double saturation = 1.0e9;

    // NaN has to be tested by name: every comparison with it is false, so it would otherwise be
    // returned unchanged.
    double clampValue (double x, double low, double high) noexcept
    {
        if (std::isnan (x) || x < low)
            return low;
        return x > high ? high : x;
    }

    long long roundAway (double x) noexcept
    {
        // The clamp comes before the cast because converting a double outside the integer's range
        // is undefined. 2.5 gives 3 and -2.5 gives -3.
        return (long long) std::round (clampValue (std::isnan (x) ? 0.0 : x, -saturation, saturation));
    }

    long long truncateTowardZero (double x) noexcept
    {
        // Same guard as roundAway, but the fraction is dropped: 7.9 gives 7.
        return (long long) std::trunc (clampValue (std::isnan (x) ? 0.0 : x, -saturation, saturation));
    }

    // Going through unsigned makes a negative number wrap in a defined way: -6 becomes 250.
    uint8_t lowByte (long long value) noexcept { return (uint8_t) ((unsigned long long) value & 0xFFu); }
} // namespace

namespace ParameterEncoding
{
    uint8_t encodeMainGain (float x) noexcept { return lowByte (roundAway (clampValue (x, -8.0, 34.0) + 8.0)); }

    uint8_t encodeMuted (bool muted) noexcept
    {
        return muted ? DeviceParameterBlock::muteOn : DeviceParameterBlock::muteOff;
    }

    uint8_t encodeChannelGain (float x, bool linked) noexcept
    {
        // The upper limit of 54 dB gives 62, which fits in six bits, so the gain cannot spill into
        // the link bits. 12 dB linked is 20 | 0xC0, or 212.
        const auto gain = (uint8_t) (roundAway (clampValue (x, -8.0, 54.0) + 8.0) & 0x3F);
        return (uint8_t) (gain | (linked ? 0xC0 : 0x00));
    }

    uint8_t encodeChannelPair (bool phantomFirst, bool phantomSecond, bool muteFirst, bool muteSecond) noexcept
    {
        // Phantom power sets both bits of its field, although decodePairFlags accepts either.
        return (uint8_t) ((phantomFirst ? 0x30 : 0) | (phantomSecond ? 0x0C : 0) | (muteFirst ? 0x02 : 0)
                          | (muteSecond ? 0x01 : 0));
    }

    // 6 dB becomes -6 and is sent as 250, which decodeLevelUnprocessed turns back into 6.
    uint8_t encodeLevelUnprocessed (float x) noexcept { return lowByte (-roundAway (x)); }

    uint8_t encodeLevelPattern (float x) noexcept { return lowByte (roundAway (x)); }

    uint8_t encodeMode (DeviceMode m) noexcept
    {
        // Subtracting 1 undoes the offset between enum and byte; a number outside 1 to 5 is sent
        // as unprocessed.
        const auto number = static_cast<uint32_t> (m);
        return (number >= 1 && number <= 5) ? (uint8_t) (number - 1) : 0;
    }

    uint8_t encodeTrim (float x) noexcept { return lowByte (roundAway ((clampValue (x, -3.0, 3.0) + 3.0) * 10.0)); }

    uint8_t encodeOrientation (uint32_t o) noexcept { return o <= 3 ? (uint8_t) o : 0; }

    uint8_t encodeRounded (float x) noexcept { return lowByte (roundAway (x)); }

    uint8_t encodeOutputLayout (uint32_t l) noexcept { return l <= 3 ? (uint8_t) l : 0; }

    uint8_t encodeAngle (float x) noexcept
    {
        // -10 becomes 350 and is sent as 175. The byte has steps of two degrees, so 45 is sent as
        // 23 and reads back as 46.
        const double degrees = x < 0.0f ? (double) x + 360.0 : (double) x;
        return lowByte (roundAway (degrees * 0.5));
    }

    uint8_t encodeHighPass (uint32_t h) noexcept
    {
        switch (h)
        {
            case 1:
                return 80;
            case 2:
                return 120;
            case 3:
                return 160;
            default:
                return 0;
        }
    }

    uint8_t encodePolarity (bool inverted) noexcept { return inverted ? 180 : 0; }

    uint8_t encodeLimiter (bool on) noexcept { return on ? 1 : 0; }

    uint8_t encodeLeds (bool networkLeds, bool uiLeds, bool uiLedsAvailable) noexcept
    {
        // The UI bit needs both flags, so a stored uiLeds is not sent while the choice is
        // unavailable.
        return (uint8_t) ((networkLeds ? 1 : 0) + (uiLeds && uiLedsAvailable ? 2 : 0));
    }

    uint8_t encodeBrightness (float x) noexcept { return lowByte (truncateTowardZero (x)); }

    uint8_t encodeAmbisonicFuMa (uint32_t f) noexcept { return f == 1 ? 1 : 0; }
}
