// Thread: both. The message thread raises flags, the event-loop thread
// consumes them; every access is one atomic operation on one byte.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

/** The window's 82 request flags. A flag carries no value: it says that a
    control changed. The window first stores the control's value in
    ControlValues, then raises the flag (and wakes the event-loop thread); the
    loop consumes the flag and only then reads the value, so a change made
    while a request is on its way raises the flag again and the newest value
    always goes out. Raising a raised flag changes nothing, so many changes
    between two passes become one request.

    Index names follow the parameter they request (ControlValues,
    DeviceParameterBlock and DeviceRecord use the same names).
*/
class RequestFlags
{
public:
    static constexpr int count = 82;
    static constexpr int numChannels = 8;
    static constexpr int numChannelPairs = 4;

    static constexpr int calibrationSave = 8;
    static constexpr int mainGain = 9;
    static constexpr int muted = 10; // toggles the main mute
    static constexpr int mode = 11;
    static constexpr int orientation = 12;
    static constexpr int pad = 13; // consumed without a message
    static constexpr int saveSettings = 14;
    static constexpr int resetSettings = 15;
    static constexpr int level = 16; // levelUnprocessed or levelPattern by the device's mode
    static constexpr int pattern = 17;
    static constexpr int width = 18;
    static constexpr int outputLayout = 19;
    static constexpr int makeUpGain = 20;
    static constexpr int firmwareUpdate = 21; // stays raised while the upload runs
    static constexpr int factoryRevert = 22;
    static constexpr int rotation = 23;
    static constexpr int tilt = 24;
    static constexpr int roll = 25;
    static constexpr int leds = 26; // networkLeds and uiLeds
    static constexpr int brightness = 27;
    static constexpr int ambisonicFuMa = 80;
    static constexpr int temperatureLog = 81;

    /** Per channel c (0 to 7) or channel pair p (0 to 3, channels 2p and 2p + 1). */
    static constexpr int calibrationTrim (int c) noexcept { return 0 + c; }
    static constexpr int highPass (int c) noexcept { return 28 + c; }
    static constexpr int trim (int c) noexcept { return 36 + c; }
    static constexpr int polarityInverted (int c) noexcept { return 44 + c; }
    static constexpr int limiter (int c) noexcept { return 52 + c; }
    static constexpr int channelPair (int p) noexcept { return 60 + p; } // phantomPower and channelMute
    static constexpr int channelGain (int c) noexcept { return 64 + c; } // channelGain and channelLinked
    static constexpr int txChannelName (int c) noexcept { return 72 + c; }

    static constexpr bool isValid (int index) noexcept { return index >= 0 && index < count; }

    /** Sets the flag (exchange with 1). Store the value the loop will read first.
        An index out of range is ignored.
    */
    void raise (int index) noexcept
    {
        if (isValid (index))
            flags[(size_t) index].exchange (1);
    }

    /** Clears the flag (exchange with 0) and says whether it was raised; read
        the control's value only after this.
    */
    bool consume (int index) noexcept { return isValid (index) && flags[(size_t) index].exchange (0) != 0; }

    bool isRaised (int index) const noexcept { return isValid (index) && flags[(size_t) index].load() != 0; }

private:
    std::array<std::atomic<uint8_t>, count> flags {};
};
