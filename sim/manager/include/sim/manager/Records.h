// What the stand-in manager keeps and sends: the interfaces the host offers,
// the configuration, its state with the processes that use it, and the bodies
// of its messages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/manager/Wire.h"

namespace sim::manager
{

using Mac = std::array<uint8_t, 6>;

struct Interface
{
    std::u16string name;
    Mac mac {};

    bool isNone() const;
    bool operator== (const Interface& other) const { return name == other.name && mac == other.mac; }
};

struct Process
{
    std::string name;
    uint32_t id = 0;
    bool flag = false;
};

namespace status
{
constexpr uint16_t unknown = 0;
constexpr uint16_t ready = 1;
constexpr uint16_t changing = 2;
}

struct State
{
    uint16_t status = status::ready;
    std::string deviceName;
    std::vector<Interface> current;
    std::optional<std::vector<Interface>> pending;
    std::vector<Process> processes;
};

struct SystemInfo
{
    uint8_t major = 1;
    uint8_t minor = 0;
    uint16_t build = 7;
    uint16_t maxNetworks = 2;
};

// A SET_CONFIG request's contents.
struct ConfigRequest
{
    uint16_t flags = 0;
    std::vector<Interface> interfaces; // when flags bit 0
    std::optional<bool> lock;          // when flags bit 1
};

std::vector<uint8_t> encodeSystemInfo (const SystemInfo& info);
std::vector<uint8_t> encodeOptions (const std::vector<Interface>& options);
std::vector<uint8_t> encodeState (const State& state);

// Nothing when the body does not hold what the table asks for.
std::optional<Process> decodeConnect (const uint8_t* body, size_t size);
std::optional<ConfigRequest> decodeSetConfig (const uint8_t* body, size_t size);

std::string macToText (const Mac& mac);
std::optional<Mac> macFromText (const std::string& text);
std::string narrow (const std::u16string& text);
std::u16string widen (const std::string& utf8);

} // namespace sim::manager
