// Thread: any.
#include "engine/protocol/ParameterDecoding.h"

#include <algorithm>

#include "engine/DeviceRecord.h"
#include "engine/protocol/DeviceParameterBlock.h"

namespace Id = DeviceParameterBlock;

namespace ParameterDecoding
{
    // Capping at 42 keeps the result between -8 and 34 dB: 20 gives 12 dB, 200 gives 34. The mute
    // bytes 64 and 128 would also come out as 34 here, so a caller must sort them out first, as
    // applyParameter does.
    float decodeMainGain (uint8_t b) noexcept { return (float) std::min<int> (b, 42) - 8.0f; }

    ChannelGain decodeChannelGain (uint8_t b) noexcept
    {
        // The low six bits hold the gain and the top two the link. 0xD4 splits into 0x14, which is
        // 20 and so 12 dB, and 0xC0, which is linked. One top bit alone reads as unlinked. The
        // mask lets through up to 63, so the cap matters for 63 alone, which reads as 54 dB.
        return { (float) std::min<int> (b & 0x3F, 62) - 8.0f, (uint8_t) ((b & 0xC0) == 0xC0 ? 1 : 0) };
    }

    PairFlags decodePairFlags (uint8_t b) noexcept
    {
        // Each phantom flag spans two bits, and either of them is enough to read as on; each mute
        // flag is one bit. 0x32 gives phantom and mute on for the first channel and off for the
        // second. The values must stay in the order in which PairFlags declares its fields.
        return { (uint8_t) ((b & 0x30) != 0),
                 (uint8_t) ((b & 0x0C) != 0),
                 (uint8_t) ((b & 0x02) != 0),
                 (uint8_t) ((b & 0x01) != 0) };
    }

    // Zero needs its own case because 256 - 0 would read as 256 dB. A byte of 250 gives 6 dB.
    float decodeLevelUnprocessed (uint8_t b) noexcept { return b == 0 ? 0.0f : (float) (256 - b); }

    DeviceMode decodeMode (uint8_t b) noexcept
    {
        // The enum runs one ahead of the byte, hence the + 1, which encodeMode takes off again.
        // Byte 0 is outside the tested range and reaches unprocessed through the fallback.
        return (b >= 1 && b <= 4) ? static_cast<DeviceMode> (b + 1) : DeviceMode::unprocessed;
    }

    // The byte counts tenths of a dB up from -3: 0 gives -3, 30 gives 0 and 60 gives 3. Nothing is
    // clamped, so a byte above 60 reads as more than 3 dB.
    float decodeTrim (uint8_t b) noexcept { return (float) b / 10.0f - 3.0f; }

    uint32_t decodeOrientation (uint8_t b) noexcept { return b <= 3 ? b : 0; }

    // ParameterText::valueText indexes a table of four names with this result, so it must stay
    // within 0 to 3.
    uint32_t decodeOutputLayout (uint8_t b) noexcept { return b <= 3 ? b : 0; }

    float decodeAngle (uint8_t b) noexcept
    {
        // The doubling is done in int, as it can reach 510. Byte 175 gives 350 and so -10 degrees,
        // while byte 90 gives 180 and is kept as it is.
        const int a = 2 * b;
        return (float) (a > 180 ? a - 360 : a);
    }

    // The sent byte for inverted is 180, but the record holds a plain 1 for it.
    uint8_t decodePolarity (uint8_t b) noexcept { return b != 0 ? 1 : 0; }

    bool decodeLeds (uint8_t b, uint8_t& networkLeds, uint8_t& uiLeds) noexcept
    {
        // Returning before either assignment is what leaves the caller's flags as they were.
        if (b > 3)
            return false;
        networkLeds = (uint8_t) (b & 1);
        uiLeds = (uint8_t) ((b >> 1) & 1);
        return true;
    }

    uint32_t decodeAmbisonicFormat (uint8_t b) noexcept { return b == 1 ? 1 : 0; }

    float decodeTemperature (uint8_t b) noexcept { return (float) b * 0.5f; }

    // The three sensors sit side by side from bit 0 up, two bits each. 0x24 gives digital 1,
    // analog 2 and auxiliary 3; the top two bits are not decoded.
    int32_t decodeDigitalTemperatureStatus (uint8_t bits) noexcept { return (bits & 0x03) + 1; }
    int32_t decodeAnalogTemperatureStatus (uint8_t bits) noexcept { return ((bits >> 2) & 0x03) + 1; }
    int32_t decodeAuxTemperatureStatus (uint8_t bits) noexcept { return ((bits >> 4) & 0x03) + 1; }

    void applyTemperatureStatus (DeviceRecord& r, uint8_t bits) noexcept
    {
        // The raw byte is kept beside the decoded statuses because the next temperature message is
        // compared with it to detect a change.
        r.temperatureStatusBits = bits;
        r.temperatureStatus = { decodeDigitalTemperatureStatus (bits),
                                decodeAnalogTemperatureStatus (bits),
                                decodeAuxTemperatureStatus (bits) };
    }

    // The id ranges do not overlap, so the order of the tests does not matter. copyParameter
    // follows the same id table, so a field added here has to be added there too.
    void applyParameter (DeviceRecord& r, uint8_t id, uint8_t b) noexcept
    {
        if (id == Id::mainGain)
        {
            // One id serves two fields, and a byte updates just one of them: 20 sets 12 dB and
            // leaves the mute as it was, while 128 mutes and keeps the stored gain.
            if (b == Id::muteOn)
                r.muted = 1;
            else if (b == Id::muteOff)
                r.muted = 0;
            else
                r.mainGain = decodeMainGain (b);
        }
        else if (id >= Id::channelGain (0) && id <= Id::channelGain (7))
        {
            const auto c = (size_t) (id - Id::channelGain (0));
            const ChannelGain g = decodeChannelGain (b);
            r.channelGain[c] = g.gain;
            r.channelLinked[c] = g.linked;
        }
        else if (id >= Id::channelPair (0) && id <= Id::channelPair (3))
        {
            // Each pair id covers two neighbouring channels, counted from 0: id 14 is pair 1 and
            // fills entries 2 and 3.
            const auto first = (size_t) (2 * (id - Id::channelPair (0))), second = first + 1;
            const PairFlags f = decodePairFlags (b);
            r.phantomPower[first] = f.phantomFirst;
            r.phantomPower[second] = f.phantomSecond;
            r.channelMute[first] = f.muteFirst;
            r.channelMute[second] = f.muteSecond;
        }
        else if (id >= Id::calibrationTrim (0) && id <= Id::calibrationTrim (7))
            r.calibrationTrim[(size_t) (id - Id::calibrationTrim (0))] = decodeTrim (b);
        else if (id >= Id::highPass (0) && id <= Id::highPass (7))
            r.highPass[(size_t) (id - Id::highPass (0))] = b;
        else if (id >= Id::polarityInverted (0) && id <= Id::polarityInverted (7))
            r.polarityInverted[(size_t) (id - Id::polarityInverted (0))] = decodePolarity (b);
        else if (id >= Id::limiter (0) && id <= Id::limiter (7))
            r.limiter[(size_t) (id - Id::limiter (0))] = b;
        else if (id >= Id::trim (0) && id <= Id::trim (7))
            r.trim[(size_t) (id - Id::trim (0))] = decodeTrim (b);
        else
        {
            switch (id)
            {
                case Id::levelUnprocessed:
                    r.levelUnprocessed = decodeLevelUnprocessed (b);
                    break;
                case Id::levelPattern:
                    r.levelPattern = (float) b;
                    break;
                case Id::mode:
                    r.mode = decodeMode (b);
                    break;
                case Id::orientation:
                    r.orientation = decodeOrientation (b);
                    break;
                case Id::pattern:
                    r.pattern = (float) b;
                    break;
                case Id::width:
                    r.width = (float) b;
                    break;
                case Id::makeUpGain:
                    r.makeUpGain = (float) b;
                    break;
                case Id::outputLayout:
                    r.outputLayout = decodeOutputLayout (b);
                    break;
                case Id::rotation:
                    r.rotation = decodeAngle (b);
                    break;
                case Id::tilt:
                    r.tilt = decodeAngle (b);
                    break;
                case Id::roll:
                    r.roll = decodeAngle (b);
                    break;
                case Id::leds:
                    // The result can be ignored because a rejected byte leaves both record fields
                    // unchanged.
                    decodeLeds (b, r.networkLeds, r.uiLeds);
                    break;
                case Id::brightness:
                    r.brightness = b;
                    break;
                case Id::ambisonicFuMa:
                    r.ambisonicFuMa = decodeAmbisonicFormat (b);
                    break;
                default:
                    break; // 28 (sent only) and ids outside the block
            }
        }
    }

    // Works on decoded fields and never sees the byte, so for the main gain's id the caller has to
    // say through `mute` which of the two fields is meant.
    void copyParameter (DeviceRecord& r, const DeviceRecord& from, uint8_t id, bool mute) noexcept
    {
        // The sum is computed as int, so first + count cannot wrap around at 256.
        const auto inBlock = [id] (uint8_t first, int count) { return id >= first && id < first + count; };
        if (id == Id::mainGain)
        {
            if (mute)
                r.muted = from.muted;
            else
                r.mainGain = from.mainGain;
        }
        else if (inBlock (Id::channelGain (0), 8))
        {
            const auto c = (size_t) (id - Id::channelGain (0));
            r.channelGain[c] = from.channelGain[c];
            r.channelLinked[c] = from.channelLinked[c];
        }
        else if (inBlock (Id::channelPair (0), 4))
        {
            // One byte carries the phantom power and mute of both channels, so the four fields are
            // copied together, as applyParameter writes them.
            const auto first = (size_t) (2 * (id - Id::channelPair (0))), second = first + 1;
            r.phantomPower[first] = from.phantomPower[first];
            r.phantomPower[second] = from.phantomPower[second];
            r.channelMute[first] = from.channelMute[first];
            r.channelMute[second] = from.channelMute[second];
        }
        else if (inBlock (Id::calibrationTrim (0), 8))
            r.calibrationTrim[(size_t) (id - Id::calibrationTrim (0))] =
                from.calibrationTrim[(size_t) (id - Id::calibrationTrim (0))];
        else if (inBlock (Id::highPass (0), 8))
            r.highPass[(size_t) (id - Id::highPass (0))] = from.highPass[(size_t) (id - Id::highPass (0))];
        else if (inBlock (Id::polarityInverted (0), 8))
            r.polarityInverted[(size_t) (id - Id::polarityInverted (0))] =
                from.polarityInverted[(size_t) (id - Id::polarityInverted (0))];
        else if (inBlock (Id::limiter (0), 8))
            r.limiter[(size_t) (id - Id::limiter (0))] = from.limiter[(size_t) (id - Id::limiter (0))];
        else if (inBlock (Id::trim (0), 8))
            r.trim[(size_t) (id - Id::trim (0))] = from.trim[(size_t) (id - Id::trim (0))];
        else
        {
            switch (id)
            {
                case Id::levelUnprocessed:
                    r.levelUnprocessed = from.levelUnprocessed;
                    break;
                case Id::levelPattern:
                    r.levelPattern = from.levelPattern;
                    break;
                case Id::mode:
                    r.mode = from.mode;
                    break;
                case Id::orientation:
                    r.orientation = from.orientation;
                    break;
                case Id::pattern:
                    r.pattern = from.pattern;
                    break;
                case Id::width:
                    r.width = from.width;
                    break;
                case Id::makeUpGain:
                    r.makeUpGain = from.makeUpGain;
                    break;
                case Id::outputLayout:
                    r.outputLayout = from.outputLayout;
                    break;
                case Id::rotation:
                    r.rotation = from.rotation;
                    break;
                case Id::tilt:
                    r.tilt = from.tilt;
                    break;
                case Id::roll:
                    r.roll = from.roll;
                    break;
                case Id::leds:
                    // Both LED flags travel in one byte and are therefore copied as a unit.
                    r.networkLeds = from.networkLeds;
                    r.uiLeds = from.uiLeds;
                    break;
                case Id::brightness:
                    r.brightness = from.brightness;
                    break;
                case Id::ambisonicFuMa:
                    r.ambisonicFuMa = from.ambisonicFuMa;
                    break;
                default:
                    break;
            }
        }
    }

    void applyParameterBlock (DeviceRecord& r, const uint8_t* block) noexcept
    {
        // The id doubles as the offset into the block. Id 28 is passed along too and falls through
        // to the default case of applyParameter.
        for (int id = Id::first; id <= Id::lastSettable; ++id)
            applyParameter (r, (uint8_t) id, block[id]);
        // Ids from 72 up are not handled by applyParameter, so the status byte and the readings
        // after it are decoded here. Storing the status raises no alert; that is left to the
        // temperature message.
        applyTemperatureStatus (r, block[Id::temperatureStatusBits]);
        for (size_t i = 0; i < DeviceRecord::numTemperatures; ++i)
            r.temperature[i] = decodeTemperature (block[Id::temperature + i]);
    }
}
