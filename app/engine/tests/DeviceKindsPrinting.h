// Test support, any thread: assertions and trace messages print a mode or a
// model by its name and number instead of its raw bytes.
#pragma once

#include "engine/DeviceKinds.h"

#include <cstdint>
#include <ostream>

inline const char* deviceKindName (DeviceMode mode)
{
    switch (mode)
    {
        case DeviceMode::none:
            return "none";
        case DeviceMode::unprocessed:
            return "unprocessed";
        case DeviceMode::ambisonics:
            return "ambisonics";
        case DeviceMode::pattern:
            return "pattern";
        case DeviceMode::calibration:
            return "calibration";
        case DeviceMode::surround:
            return "surround";
    }
    return "DeviceMode";
}

inline const char* deviceKindName (DeviceModel model)
{
    switch (model)
    {
        case DeviceModel::unknown:
            return "unknown";
        case DeviceModel::plindarVelo:
            return "plindarVelo";
        case DeviceModel::qvrVelo:
            return "qvrVelo";
        case DeviceModel::brolixTandi:
            return "brolixTandi";
    }
    return "DeviceModel";
}

// Found by argument-dependent lookup, so GoogleTest's printer uses them too.
inline std::ostream& operator<< (std::ostream& out, DeviceMode mode)
{
    return out << deviceKindName (mode) << " (" << static_cast<std::uint32_t> (mode) << ")";
}

inline std::ostream& operator<< (std::ostream& out, DeviceModel model)
{
    return out << deviceKindName (model) << " (" << static_cast<std::uint32_t> (model) << ")";
}
