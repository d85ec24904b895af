/*
 * Holds the table of simulated models and answers questions about them: which firmware version a
 * text names, which modes a model has and how many channels it meters in each. defaultSettings
 * starts from modelInfo, and acceptParameter asks modelHasMode before it keeps a mode byte.
 */
#include "sim/devices/Model.h"

#include <cstdlib>

namespace sim::devices
{

namespace
{
// Hardware numbers: the ambisonic microphone's current hardware is 215 to
// 2559, the preamplifier's 2560 to 4095; the single-capsule microphone
// shares the microphone range.
const ModelInfo models[] = {
    { Model::plindar, "plindar", "Plindar Velo", "Plindar", { 3, 9 }, { 3, 1 }, 8, 0x51, 0x0100, 1 },
    { Model::qvr, "qvr", "QVR Velo", "QVR", { 3, 9 }, { 2, 6 }, 4, 0x52, 0x0400, 0 },
    { Model::tandi, "tandi", "Brolix Tandi", "Tandi", { 3, 12 }, { 1, 8 }, 8, 0x53, 0x0A10, 0 },
};
}

std::string FirmwareVersion::text() const { return std::to_string (major) + "." + std::to_string (minor); }

// Takes exactly two decimal parts of up to three digits, each at most 255: 3.12 gives 3 and 12,
// while 3.1.2 fails because its second part holds a dot.
std::optional<FirmwareVersion> parseFirmwareVersion (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
        return std::nullopt;
    auto part = [] (const std::string& digits) -> std::optional<uint8_t> {
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;
        const long value = std::strtol (digits.c_str(), nullptr, 10);
        if (value > 255)
            return std::nullopt;
        return (uint8_t) value;
    };
    const auto major = part (text.substr (0, dot));
    const auto minor = part (text.substr (dot + 1));
    if (! major || ! minor)
        return std::nullopt;
    return FirmwareVersion { *major, *minor };
}

const ModelInfo& modelInfo (Model model)
{
    for (const auto& info : models)
        if (info.model == model)
            return info;
    // A model without a row gets the first one, so the reference is valid for any input and the
    // row order matters.
    return models[0];
}

std::optional<Model> parseModel (const std::string& text)
{
    // Text is compared, not parsed, so a model's number has to be spelled as to_string writes it:
    // 01 matches nothing.
    for (const auto& info : models)
        if (text == info.key || text == std::to_string ((int) info.model))
            return info.model;
    return std::nullopt;
}

bool modelHasMode (Model model, uint8_t mode)
{
    switch (model)
    {
        case Model::plindar:
            return mode <= 4;
        case Model::qvr:
            return mode == 0 || mode == 2 || mode == 3;
        case Model::tandi:
            return mode == 0 || mode == 3;
    }
    return false;
}

// Does not check the mode: one the model lacks gets that model's general count, so mode 9 on
// plindar gives 8.
int meteredChannels (Model model, uint8_t mode)
{
    switch (model)
    {
        case Model::plindar:
            // A-format capsules unprocessed, B-format in ambisonics, a stereo
            // pair in pattern mode, the eight surround feeds.
            switch (mode)
            {
                case 1:
                    return 4;
                case 2:
                    return 2;
                default:
                    return 8;
            }
        case Model::qvr:
            return mode == 2 ? 3 : 4;
        case Model::tandi:
            return 8;
    }
    return 8;
}

} // namespace sim::devices
