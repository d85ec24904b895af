// Thread: any (pure functions).
#pragma once

#include <cstdint>

#include "engine/DeviceKinds.h"

struct DeviceRecord;

/** From a parameter byte a device reports back to the record's value. */
namespace ParameterDecoding
{
    /** 128 and 64 are the mute states (see applyParameter); any other b: min(b, 42) - 8 dB. */
    float decodeMainGain (uint8_t b) noexcept;

    struct ChannelGain
    {
        float gain;
        uint8_t linked;
    };
    /** min(b & 0x3F, 62) - 8 dB; linked when both top bits are set. */
    ChannelGain decodeChannelGain (uint8_t b) noexcept;

    struct PairFlags
    {
        uint8_t phantomFirst, phantomSecond, muteFirst, muteSecond;
    };
    PairFlags decodePairFlags (uint8_t b) noexcept;

    /** -b as a level, so the byte sent for a level of n dB (256 - n) reads back as n; 0 stays 0. */
    float decodeLevelUnprocessed (uint8_t b) noexcept;
    /** 1, 2, 3, 4 give ambisonics, pattern, calibration, surround; anything else unprocessed. */
    DeviceMode decodeMode (uint8_t b) noexcept;
    /** b / 10 - 3 dB: calibration trims and channel trims. */
    float decodeTrim (uint8_t b) noexcept;
    /** 1 to 3 kept, anything else 0. */
    uint32_t decodeOrientation (uint8_t b) noexcept;
    uint32_t decodeOutputLayout (uint8_t b) noexcept;
    /** 2b degrees, less 360 above 180. */
    float decodeAngle (uint8_t b) noexcept;
    uint8_t decodePolarity (uint8_t b) noexcept;
    /** Bits 0 and 1 for b up to 3; false (leave both LED flags) for any other b. */
    bool decodeLeds (uint8_t b, uint8_t& networkLeds, uint8_t& uiLeds) noexcept;
    uint32_t decodeAmbisonicFormat (uint8_t b) noexcept;
    /** b * 0.5 degrees Celsius. */
    float decodeTemperature (uint8_t b) noexcept;
    /** Status 1 to 4 of each sensor: its two bits plus 1. */
    int32_t decodeDigitalTemperatureStatus (uint8_t bits) noexcept;
    int32_t decodeAnalogTemperatureStatus (uint8_t bits) noexcept;
    int32_t decodeAuxTemperatureStatus (uint8_t bits) noexcept;

    /** Writes the temperature status byte and the three sensor statuses it holds. */
    void applyTemperatureStatus (DeviceRecord& record, uint8_t bits) noexcept;

    /** Decodes parameter `id` (4 to 71, not 28) into the record, as a single
        set-parameter reply does; any other id changes nothing.
    */
    void applyParameter (DeviceRecord& record, uint8_t id, uint8_t b) noexcept;

    /** Copies into `record` the fields parameter `id` decodes into, from
        `from`; for the main gain's id, the mute alone when `mute`, else the
        gain alone. Any other id copies nothing.
    */
    void copyParameter (DeviceRecord& record, const DeviceRecord& from, uint8_t id, bool mute) noexcept;

    /** Decodes a whole parameter block (ids 4 to 75 but 28; the body's first 76
        bytes). `block` must hold 76 bytes.
    */
    void applyParameterBlock (DeviceRecord& record, const uint8_t* block) noexcept;
}
