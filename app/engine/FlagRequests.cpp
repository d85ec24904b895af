// Thread: event-loop thread.
#include "engine/FlagRequests.h"

#include "engine/RequestFlags.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/DeviceParameterBlock.h"
#include "engine/protocol/ParameterEncoding.h"

using namespace ParameterEncoding;
namespace Id = DeviceParameterBlock;

namespace
{
    FlagRequest parameter (uint8_t id, uint8_t value) { return { VendorCode::setParameter, id, value }; }

    // Saving and resetting share one vendor code and differ only in the value; no parameter is
    // addressed, so the id is 0.
    FlagRequest stateCommand (uint8_t value) { return { VendorCode::saveOrReset, 0, value }; }

    // Per-channel flags lie in blocks of eight: first + c.
    bool inBlock (int flag, int first, int count, int& index)
    {
        // The range is half open: with first 40 and count 8, flag 47 gives index 7 and flag 48 is
        // turned down. On a miss index keeps its old value, so it may be read only after a true
        // result.
        if (flag < first || flag >= first + count)
            return false;
        index = flag - first;
        return true;
    }
} // namespace

// Builds the request for one flag, or nothing when the flag has no single-byte request here or the
// level has no meaning in the record's mode. Channel blocks are tried first because their flag
// numbers carry an index; the switch then handles the single flags. Values are read from v at the
// time of the call, so several moves of a control before its flag is handled go out as the latest
// value.
std::optional<FlagRequest> requestForFlag (int flag, const ControlValues& v, const DeviceRecord& passRecord)
{
    constexpr int channels = RequestFlags::numChannels;
    int c = 0;
    if (inBlock (flag, RequestFlags::calibrationTrim (0), channels, c))
        return parameter (Id::calibrationTrim (c), encodeTrim (v.calibrationTrim[(size_t) c].load()));
    if (inBlock (flag, RequestFlags::highPass (0), channels, c))
        return parameter (Id::highPass (c), encodeHighPass (v.highPass[(size_t) c].load()));
    if (inBlock (flag, RequestFlags::trim (0), channels, c))
        return parameter (Id::trim (c), encodeTrim (v.trim[(size_t) c].load()));
    if (inBlock (flag, RequestFlags::polarityInverted (0), channels, c))
        return parameter (Id::polarityInverted (c), encodePolarity (v.polarityInverted[(size_t) c].load()));
    if (inBlock (flag, RequestFlags::limiter (0), channels, c))
        return parameter (Id::limiter (c), encodeLimiter (v.limiter[(size_t) c].load()));
    if (inBlock (flag, RequestFlags::channelPair (0), RequestFlags::numChannelPairs, c))
    {
        // One flag serves two neighbouring channels: c = 3 reads channels 6 and 7, counted from 0.
        // The phantom power and mute of both go out together, so changing one toggle also sends
        // the stored state of the other three, which must be current by then.
        const auto first = (size_t) (2 * c), second = first + 1;
        return parameter (Id::channelPair (c),
                          encodeChannelPair (v.phantomPower[first].load(),
                                             v.phantomPower[second].load(),
                                             v.channelMute[first].load(),
                                             v.channelMute[second].load()));
    }
    // Gain and link state share one value, so a change to either sends both as stored.
    if (inBlock (flag, RequestFlags::channelGain (0), channels, c))
        return parameter (Id::channelGain (c),
                          encodeChannelGain (v.channelGain[(size_t) c].load(), v.channelLinked[(size_t) c].load()));

    switch (flag)
    {
        case RequestFlags::calibrationSave:
            return parameter (Id::calibrationSave, 1);
        case RequestFlags::mainGain:
            return parameter (Id::mainGain, encodeMainGain (v.mainGain.load()));
        case RequestFlags::muted:
            return parameter (Id::muted, encodeMuted (v.muted.load()));
        case RequestFlags::mode:
            return parameter (Id::mode, encodeMode (v.mode.load()));
        case RequestFlags::orientation:
            return parameter (Id::orientation, encodeOrientation (v.orientation.load()));
        case RequestFlags::saveSettings:
            return stateCommand (ControlMessageBody::saveSettings);
        case RequestFlags::resetSettings:
            return stateCommand (ControlMessageBody::resetSettings);
        case RequestFlags::level:
            // One stored level serves two parameters, and the record's mode, not the requested
            // v.mode, picks which. In any other mode nothing is sent, as neither parameter
            // applies.
            if (passRecord.mode == DeviceMode::unprocessed)
                return parameter (Id::levelUnprocessed, encodeLevelUnprocessed (v.level.load()));
            if (passRecord.mode == DeviceMode::pattern)
                return parameter (Id::levelPattern, encodeLevelPattern (v.level.load()));
            return std::nullopt;
        case RequestFlags::pattern:
            return parameter (Id::pattern, encodeRounded (v.pattern.load()));
        case RequestFlags::width:
            return parameter (Id::width, encodeRounded (v.width.load()));
        case RequestFlags::outputLayout:
            return parameter (Id::outputLayout, encodeOutputLayout (v.outputLayout.load()));
        case RequestFlags::makeUpGain:
            return parameter (Id::makeUpGain, encodeRounded (v.makeUpGain.load()));
        case RequestFlags::rotation:
            return parameter (Id::rotation, encodeAngle (v.rotation.load()));
        case RequestFlags::tilt:
            return parameter (Id::tilt, encodeAngle (v.tilt.load()));
        case RequestFlags::roll:
            return parameter (Id::roll, encodeAngle (v.roll.load()));
        case RequestFlags::leds:
            // Both LED toggles travel in one value, so each change sends the stored state of the
            // other too.
            return parameter (Id::leds, encodeLeds (v.networkLeds.load(), v.uiLeds.load(), v.uiLedsAvailable.load()));
        case RequestFlags::brightness:
            return parameter (Id::brightness, encodeBrightness (v.brightness.load()));
        case RequestFlags::ambisonicFuMa:
            return parameter (Id::ambisonicFuMa, encodeAmbisonicFuMa (v.ambisonicFuMa.load()));
        default:
            return std::nullopt; // pad, firmware, revert, names, temperature log
    }
}
