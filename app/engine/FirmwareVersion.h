// Any thread (a plain value).
#pragma once

#include <cstdint>
#include <tuple>

/** A device's firmware version as it reports it: major, then minor. Versions
    are ordered as a pair, so 4.0 comes after 3.9 and 10.9 after 4.8; every
    feature gate compares whole versions this one way.
*/
struct FirmwareVersion
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;

    friend constexpr bool operator<(FirmwareVersion a, FirmwareVersion b) noexcept
    {
        return std::tie (a.major, a.minor) < std::tie (b.major, b.minor);
    }
    friend constexpr bool operator>= (FirmwareVersion a, FirmwareVersion b) noexcept { return ! (a < b); }
    friend constexpr bool operator== (FirmwareVersion a, FirmwareVersion b) noexcept
    {
        return a.major == b.major && a.minor == b.minor;
    }
    friend constexpr bool operator!= (FirmwareVersion a, FirmwareVersion b) noexcept { return ! (a == b); }
};
