// Thread: both. The message thread stores, the event-loop thread reads after
// consuming the matching request flag; every member is an atomic, a
// SharedValue or holds its own lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/ChannelRenameRequests.h"
#include "engine/DeviceKinds.h"
#include "engine/InterfacePair.h"
#include "engine/RequestDevices.h"
#include "engine/SharedText.h"

/** What the window hands over to the event-loop thread beside the request
    flags: the stored choices, the current value of each control the loop
    encodes, and the texts it sends. A control's callback stores here, raises
    its flag in RequestFlags, then wakes the thread.

    Members carry the parameter's name (the same as the flag, the parameter id
    and the record field); sliders and knobs store their value as a float.
*/
struct ControlValues
{
    static constexpr int numChannels = 8;

    // Stored choices.
    std::atomic<DeviceMode> mode { DeviceMode::none };
    std::atomic<uint32_t> orientation { 0 };                    // 0 to 3
    std::atomic<uint32_t> pad { 0 };                            // 0, 1 or 2
    std::atomic<uint32_t> outputLayout { 0 };                   // 0 to 3
    std::atomic<uint32_t> ambisonicFuMa { 0 };                  // 1 FuMa, 0 AmbiX
    std::array<std::atomic<uint32_t>, numChannels> highPass {}; // choice 0 off, 1 80 Hz, 2 120 Hz, 3 160 Hz

    // Sliders and knobs.
    std::atomic<float> mainGain { 0.0f }; // dB
    std::atomic<float> level { 0.0f };    // dB, 0 to 24: levelUnprocessed or levelPattern
    std::atomic<float> pattern { 0.0f };
    std::atomic<float> width { 0.0f };
    std::atomic<float> makeUpGain { 0.0f }; // dB
    std::atomic<float> rotation { 0.0f };   // degrees
    std::atomic<float> tilt { 0.0f };
    std::atomic<float> roll { 0.0f };
    std::atomic<float> brightness { 1.0f };                         // 1 to 255
    std::array<std::atomic<float>, numChannels> calibrationTrim {}; // dB
    std::array<std::atomic<float>, numChannels> trim {};            // dB
    std::array<std::atomic<float>, numChannels> channelGain {};     // dB

    // Toggles: the state each button shows after the person's click.
    std::atomic<bool> muted { false };
    std::atomic<bool> networkLeds { false };
    std::atomic<bool> uiLeds { false };
    std::atomic<bool> uiLedsAvailable { false }; // the settings window shows its LED controls (a Brolix Tandi)
    std::array<std::atomic<bool>, numChannels> channelLinked {};
    std::array<std::atomic<bool>, numChannels> polarityInverted {};
    std::array<std::atomic<bool>, numChannels> limiter {};
    std::array<std::atomic<bool>, numChannels> phantomPower {};
    std::array<std::atomic<bool>, numChannels> channelMute {};

    // Requests outside the flag block.
    std::atomic<uint8_t> identifyRequested { 0 };
    std::atomic<int64_t> blinkElapsedMs { 0 }; // the loop sets 0 when an identify went out
    std::atomic<uint8_t> interfaceChangeRequested { 0 };

    // Texts.
    SharedText deviceName { "N/A" }; // the selected device, "N/A" until one is chosen
    /** An upload (flag 21) or a factory revert (flag 22, the file unused):
        the device and the file travel together, stored before the flag. */
    struct FirmwareChange
    {
        std::string firmwareTargetDevice;
        std::string firmwareFilePath;
    };
    SharedValue<FirmwareChange> firmwareChange;
    SharedValue<InterfacePair> interfaceChoice; // chosen in the interface window: primary, secondary
    ChannelRenameRequests txChannelRenames;     // the channel name editors' renames (flags 72 to 79)
    RequestDevices requestDevices;              // the device each request was made for
};
