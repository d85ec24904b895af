// The maker's three device models as the simulator plays them: what each one is
// called, the firmware it ships with, its transmit channels, the modes it has
// and how many channels its meters carry in each mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim::devices
{

enum class Model : uint8_t
{
    plindar = 1, // ambisonic microphone
    qvr = 2,     // single-capsule microphone
    tandi = 3    // eight-channel preamplifier
};

struct FirmwareVersion
{
    uint8_t major = 0;
    uint8_t minor = 0;

    bool operator== (const FirmwareVersion& o) const { return major == o.major && minor == o.minor; }
    bool operator!= (const FirmwareVersion& o) const { return ! (*this == o); }
    std::string text() const;
};

// "3.9" into a version; none for anything else.
std::optional<FirmwareVersion> parseFirmwareVersion (const std::string& text);

struct ModelInfo
{
    Model model;
    const char* key; // as the command line names it
    const char* displayName;
    const char* txtModel;     // the model id its announcement carries
    FirmwareVersion firmware; // shipped
    FirmwareVersion factory;  // what a factory revert brings back
    int txChannels;
    uint8_t macFourthByte; // the MAC's last two bytes are the hardware number
    uint16_t firstHardwareNumber;
    uint8_t defaultMode; // the mode parameter's byte
};

const ModelInfo& modelInfo (Model model);
// "plindar", "qvr", "tandi" or the model number 1 to 3.
std::optional<Model> parseModel (const std::string& text);

// Whether the model has the mode (the mode parameter's byte: 0 unprocessed,
// 1 ambisonics, 2 pattern, 3 calibration, 4 surround).
bool modelHasMode (Model model, uint8_t mode);
// The channels its metering messages carry in that mode.
int meteredChannels (Model model, uint8_t mode);

} // namespace sim::devices
