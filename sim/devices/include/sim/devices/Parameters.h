// A device's parameter block: 76 bytes whose offset is the parameter id (0 to 3
// are the reply's code and kind, 72 to 75 the temperatures, which only the
// device writes). Every id keeps the byte encoding the control protocol uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/devices/Model.h"

namespace sim::devices
{

namespace param
{
constexpr uint8_t first = 4, last = 75; // the block's parameter bytes
constexpr uint8_t lastWritable = 71;
constexpr uint8_t mainGain = 4, channelGain = 5, pairFlags = 13, levelUnprocessed = 17, levelPattern = 18;
constexpr uint8_t mode = 19, calibrationTrim = 20, storeCalibration = 28, orientation = 29, pattern = 30;
constexpr uint8_t width = 31, makeUpGain = 32, outputLayout = 33, rotation = 34, tilt = 35, roll = 36;
constexpr uint8_t highPass = 37, polarity = 45, limiter = 53, trim = 61, leds = 69, brightness = 70;
constexpr uint8_t ambisonicFormat = 71, temperatureStatus = 72, temperatureDigital = 73;
constexpr uint8_t temperatureAnalog = 74, temperatureAux = 75;

constexpr uint8_t muteOn = 128, muteOff = 64;
constexpr uint8_t maxMainGain = 42; // +34 dB
}

using ParameterBlock = std::array<uint8_t, 76>;

// The settings a device of the model leaves the factory with (temperatures
// included).
ParameterBlock defaultParameters (Model model);

// The byte the device keeps for a requested byte: the request clamped to the
// parameter's range, or none when the device refuses it (a read-only or
// unknown id, a value with no meaning such as a high-pass of 100 Hz, a mode
// the model lacks). Main gain and mute share id 4: see DeviceState.
std::optional<uint8_t> acceptParameter (Model model, uint8_t id, uint8_t requested);

} // namespace sim::devices
