// Thread: any (pure functions).
#include "engine/protocol/ParameterText.h"

#include <cmath>
#include <cstdio>

#include "engine/protocol/DeviceParameterBlock.h"
#include "engine/protocol/ParameterDecoding.h"

using namespace ParameterDecoding;
namespace Id = DeviceParameterBlock;

namespace
{
    // On a miss `index` is left alone, which lets the callers try one block after another with the
    // same variable.
    bool inBlock (uint8_t id, uint8_t first, int count, int& index)
    {
        if (id < first || id >= first + count)
            return false;
        index = id - first;
        return true;
    }

    // Tenths at most: every decoded value is a whole or a tenth.
    std::string number (float value)
    {
        char text[32];
        // Rounding to tenths removes float noise, and %g then drops trailing zeros, so 12.0 prints
        // as "12". Adding 0.0f turns a negative zero into a plain one, which would otherwise print
        // as "-0".
        std::snprintf (text, sizeof text, "%g", std::round (value * 10.0f) / 10.0f + 0.0f);
        return text;
    }

    std::string onOff (bool on) { return on ? "on" : "off"; }

    // Indices count from 0 and the text from 1, so index 2 reads "channel 3".
    std::string channel (int index) { return "channel " + std::to_string (index + 1); }

    // The id has to match as well, since 64 and 128 are ordinary values for other parameters.
    bool isMute (uint8_t id, uint8_t b) { return id == Id::muted && (b == Id::muteOn || b == Id::muteOff); }
} // namespace

// The byte matters for the main gain's id alone, where it decides between "mute" and "main gain".
std::string ParameterText::controlName (uint8_t id, uint8_t b)
{
    int c = 0;
    if (inBlock (id, Id::channelGain (0), 8, c))
        return channel (c) + " gain";
    // Id 14 is pair 1 and reads "channels 3 and 4".
    if (inBlock (id, Id::channelPair (0), 4, c))
        return "channels " + std::to_string (2 * c + 1) + " and " + std::to_string (2 * c + 2);
    if (inBlock (id, Id::calibrationTrim (0), 8, c))
        return "calibration trim of " + channel (c);
    if (inBlock (id, Id::highPass (0), 8, c))
        return "high-pass of " + channel (c);
    if (inBlock (id, Id::polarityInverted (0), 8, c))
        return "polarity of " + channel (c);
    if (inBlock (id, Id::limiter (0), 8, c))
        return "limiter of " + channel (c);
    if (inBlock (id, Id::trim (0), 8, c))
        return "trim of " + channel (c);
    switch (id)
    {
        case Id::mainGain:
            return isMute (id, b) ? "mute" : "main gain";
        case Id::levelUnprocessed:
        case Id::levelPattern:
            return "level";
        case Id::mode:
            return "mode";
        case Id::calibrationSave:
            return "calibration store";
        case Id::orientation:
            return "orientation";
        case Id::pattern:
            return "pattern";
        case Id::width:
            return "width";
        case Id::makeUpGain:
            return "make-up gain";
        case Id::outputLayout:
            return "output layout";
        case Id::rotation:
            return "rotation";
        case Id::tilt:
            return "tilt";
        case Id::roll:
            return "roll";
        case Id::leds:
            return "LEDs";
        case Id::brightness:
            return "LED brightness";
        case Id::ambisonicFuMa:
            return "ambisonic format";
        default:
            // An id without a name still gets a readable entry: 72 gives "parameter 72".
            return "parameter " + std::to_string (id);
    }
}

// Uses the decoders that fill the record wherever a byte needs converting, so the log and the
// record agree on what it means.
std::string ParameterText::valueText (uint8_t id, uint8_t b)
{
    int c = 0;
    if (inBlock (id, Id::channelGain (0), 8, c))
    {
        const auto gain = decodeChannelGain (b);
        // Byte 0xD4 reads "12 dB, linked".
        return number (gain.gain) + " dB" + (gain.linked != 0 ? ", linked" : "");
    }
    if (inBlock (id, Id::channelPair (0), 4, c))
    {
        const auto flags = decodePairFlags (b);
        // Byte 0x32 reads "48 V on and off, mute on and off", first channel before second.
        return "48 V " + onOff (flags.phantomFirst != 0) + " and " + onOff (flags.phantomSecond != 0) + ", mute "
               + onOff (flags.muteFirst != 0) + " and " + onOff (flags.muteSecond != 0);
    }
    // Both kinds of trim share one encoding, so the index found is not used.
    if (inBlock (id, Id::calibrationTrim (0), 8, c) || inBlock (id, Id::trim (0), 8, c))
        return number (decodeTrim (b)) + " dB";
    // Apart from 0, the byte is itself the frequency in Hz.
    if (inBlock (id, Id::highPass (0), 8, c))
        return b == 0 ? "off" : std::to_string (b) + " Hz";
    if (inBlock (id, Id::polarityInverted (0), 8, c))
        return decodePolarity (b) != 0 ? "inverted" : "normal";
    // A byte other than 0 or 1 is shown as its number instead of being passed off as "on".
    if (inBlock (id, Id::limiter (0), 8, c))
        return b == 0 ? "off" : b == 1 ? "on" : std::to_string (b);
    switch (id)
    {
        case Id::mainGain:
            // The mute test must come first, as decodeMainGain would turn either mute byte into 34
            // dB.
            return isMute (id, b) ? onOff (b == Id::muteOn) : number (decodeMainGain (b)) + " dB";
        case Id::levelUnprocessed:
            return number (decodeLevelUnprocessed (b)) + " dB";
        case Id::levelPattern:
        case Id::makeUpGain:
            return std::to_string (b) + " dB";
        case Id::mode: {
            // Indexed by the enum's number, which starts at 1 for unprocessed, so the empty first
            // entry keeps the rest in step. A change to the enum's order must be made here too.
            // Byte 3 decodes to 4, calibration.
            static const char* const names[] = {
                "", "unprocessed", "ambisonics", "pattern", "calibration", "surround"
            };
            return names[(int) decodeMode (b)];
        }
        case Id::outputLayout: {
            static const char* const names[] = { "5.1", "7.1", "5.1.2", "4.0.4" };
            return names[decodeOutputLayout (b)];
        }
        case Id::rotation:
        case Id::tilt:
        case Id::roll:
            return number (decodeAngle (b)) + " degrees";
        case Id::leds: {
            uint8_t network = 0, ui = 0;
            // A byte above 3 is no valid pair of flags and is shown as a number, not as two LEDs
            // that are off.
            if (! decodeLeds (b, network, ui))
                return std::to_string (b);
            return "network " + onOff (network != 0) + ", UI " + onOff (ui != 0);
        }
        case Id::ambisonicFuMa:
            return decodeAmbisonicFormat (b) != 0 ? "FuMa" : "AmbiX";
        default:
            return std::to_string (b);
    }
}

// The byte sent picks the wording. Sent 128 and held 20 reads "mute off"; sent 20 and held 30
// reads "22 dB".
std::string ParameterText::heldText (uint8_t id, uint8_t sent, uint8_t held)
{
    // Main gain and mute share their id: a gain byte held means the mute is off.
    if (isMute (id, sent))
        return "mute " + onOff (held == Id::muteOn);
    // A gain was sent but the device holds a mute byte, so the word "mute" is added; valueText
    // alone would give a bare "on" or "off".
    if (isMute (id, held))
        return "mute " + valueText (id, held);
    return valueText (id, held);
}
