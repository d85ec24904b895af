/*
 * Gives a model its starting parameter block and decides which byte a device keeps when asked to
 * set a parameter. A parameter's id doubles as its index in the block. acceptParameter returns the
 * byte to keep, which may differ from the one asked for, or none to refuse the request.
 */
#include "sim/devices/Parameters.h"

#include <algorithm>

namespace sim::devices
{

namespace
{
uint8_t clampTo (uint8_t value, uint8_t low, uint8_t high) { return std::min (std::max (value, low), high); }

bool within (uint8_t id, uint8_t first, int count) { return id >= first && id < first + count; }
}

ParameterBlock defaultParameters (Model model)
{
    using namespace param;
    // Zero-filled first, so parameters not set below start at 0.
    ParameterBlock block {};
    block[mainGain] = 8; // 0 dB
    for (int c = 0; c < 8; ++c)
    {
        block[channelGain + c] = 8;      // 0 dB, not linked
        block[calibrationTrim + c] = 30; // 0 dB
        block[trim + c] = 30;
    }
    block[mode] = modelInfo (model).defaultMode;
    block[pattern] = 50; // cardioid
    block[width] = 90;
    block[leds] = 3; // network and user-interface LEDs on
    block[brightness] = 128;
    block[temperatureStatus] = 0;   // every sensor normal
    block[temperatureDigital] = 90; // 45 °C
    block[temperatureAnalog] = 76;  // 38 °C
    block[temperatureAux] = 66;     // 33 °C
    return block;
}

std::optional<uint8_t> acceptParameter (Model model, uint8_t id, uint8_t b)
{
    using namespace param;
    if (id == mainGain)
    {
        if (b == muteOn || b == muteOff)
            return b;
        // Below muteOff the byte is a gain, capped at maxMainGain; above it, anything but muteOn
        // is refused.
        return b < muteOff ? std::optional<uint8_t> (std::min (b, maxMainGain)) : std::nullopt;
    }
    // The low six bits are capped at 62, and the top two count only when both are set: 0xFF is
    // kept as 0xFE, but 0x7F as 0x3E.
    if (within (id, channelGain, 8))
        return (uint8_t) (std::min<uint8_t> (b & 0x3F, 62) | ((b & 0xC0) == 0xC0 ? 0xC0 : 0));
    // Either bit of the pairs 0x30 and 0x0C sets both bits of its pair, the lowest two pass
    // unchanged and the top two are dropped: 0x15 becomes 0x3D.
    if (within (id, pairFlags, 4))
        return (uint8_t) (((b & 0x30) != 0 ? 0x30 : 0) | ((b & 0x0C) != 0 ? 0x0C : 0) | (b & 0x03));
    if (id == levelUnprocessed)
    {
        // Attenuation as a negated byte: 0 dB is 0, -n dB is 256 - n, down to -24 dB.
        if (b == 0 || b >= 232)
            return b;
        return std::nullopt;
    }
    if (id == levelPattern || id == makeUpGain)
        return std::min<uint8_t> (b, 24);
    if (id == mode)
        return modelHasMode (model, b) ? std::optional<uint8_t> (b) : std::nullopt;
    if (within (id, calibrationTrim, 8) || within (id, trim, 8))
        return std::min<uint8_t> (b, 60);
    if (id == storeCalibration)
        return b == 1 ? std::optional<uint8_t> (b) : std::nullopt;
    if (id == orientation || id == outputLayout || id == leds)
        return b <= 3 ? std::optional<uint8_t> (b) : std::nullopt;
    if (id == pattern)
        return std::min<uint8_t> (b, 100);
    if (id == width || id == rotation || id == tilt || id == roll)
        return std::min<uint8_t> (b, 180);
    if (within (id, highPass, 8))
        return (b == 0 || b == 80 || b == 120 || b == 160) ? std::optional<uint8_t> (b) : std::nullopt;
    if (within (id, polarity, 8))
        return (b == 0 || b == 180) ? std::optional<uint8_t> (b) : std::nullopt;
    if (within (id, limiter, 8) || id == ambisonicFormat)
        return b <= 1 ? std::optional<uint8_t> (b) : std::nullopt;
    // Brightness 0 is raised to 1 instead of being refused.
    if (id == brightness)
        return clampTo (b, 1, 255);
    return std::nullopt; // temperatures, the reply header and unknown ids
}

} // namespace sim::devices
