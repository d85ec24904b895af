// Thread: any (pure functions).
#pragma once

#include <cstdint>

#include "engine/DeviceKinds.h"

/** From a control's value to the one byte a set-parameter request carries.
    Every result is the low 8 bits of the integer computed; "round" rounds
    halves away from zero; clamping comes before any offset. Slider values
    arrive as floats. A NaN counts as the lower end of a clamped range and as
    0 elsewhere.
*/
namespace ParameterEncoding
{
    /** round(clamp(x, -8, 34) + 8): 0 to 42. */
    uint8_t encodeMainGain (float x) noexcept;
    /** 128 (mute on) when muted, else 64 (mute off). */
    uint8_t encodeMuted (bool muted) noexcept;
    /** (round(clamp(x, -8, 54) + 8) & 0x3F) | 0xC0 when linked. */
    uint8_t encodeChannelGain (float x, bool linked) noexcept;
    /** 0x30 first 48 V, 0x0C second 48 V, 0x02 first muted, 0x01 second muted. */
    uint8_t encodeChannelPair (bool phantomFirst, bool phantomSecond, bool muteFirst, bool muteSecond) noexcept;
    /** -round(x): 256 - round(x) for 0.5 <= x, 0 below. */
    uint8_t encodeLevelUnprocessed (float x) noexcept;
    /** round(x). */
    uint8_t encodeLevelPattern (float x) noexcept;
    /** 0 unprocessed, 1 ambisonics, 2 pattern, 3 calibration, 4 surround; 0 for none. */
    uint8_t encodeMode (DeviceMode m) noexcept;
    /** round((clamp(x, -3, 3) + 3) * 10): 0 to 60; calibration trims and channel trims. */
    uint8_t encodeTrim (float x) noexcept;
    /** o for 0 to 3, else 0. */
    uint8_t encodeOrientation (uint32_t o) noexcept;
    /** round(x): pattern, width and make-up gain. */
    uint8_t encodeRounded (float x) noexcept;
    /** l for 0 to 3, else 0. */
    uint8_t encodeOutputLayout (uint32_t l) noexcept;
    /** round((x < 0 ? x + 360 : x) * 0.5) in double precision: 0 to 180 for -180 to 180 degrees. */
    uint8_t encodeAngle (float x) noexcept;
    /** Choice 1, 2, 3 gives 80, 120, 160 Hz; anything else 0 (off). */
    uint8_t encodeHighPass (uint32_t h) noexcept;
    /** 180 inverted, 0 normal. */
    uint8_t encodePolarity (bool inverted) noexcept;
    uint8_t encodeLimiter (bool on) noexcept;
    /** 1 for network LEDs, plus 2 for UI LEDs when the settings window offers them. */
    uint8_t encodeLeds (bool networkLeds, bool uiLeds, bool uiLedsAvailable) noexcept;
    /** x truncated toward zero. */
    uint8_t encodeBrightness (float x) noexcept;
    /** 1 for the choice 1 (FuMa), else 0 (AmbiX). */
    uint8_t encodeAmbisonicFuMa (uint32_t f) noexcept;
}
