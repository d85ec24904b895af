// What a simulated device is set up with: its model, firmware, clock and
// network values, meters, restart time and faults. The same "key=value" texts
// serve the command line (--sample-rate 96000 is sample-rate=96000) and the
// control input.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "sim/devices/Faults.h"
#include "sim/devices/Model.h"

namespace sim::devices
{

struct DeviceSettings
{
    Model model = Model::plindar;
    FirmwareVersion firmware;
    FirmwareVersion factoryFirmware;
    uint32_t sampleRate = 48000;
    uint16_t encoding = 24;  // bits per sample
    uint32_t pullUp = 0;     // 0 none, 1 +4.1667 %, 2 +0.1 %, 3 -0.1 %, 4 -4.0 %
    uint16_t clockState = 3; // 1 unlocked, 2 leader, 3 locked to the leader
    bool locked = false;     // the lock status the device reports
    int meters = 0;          // metered channels; 0: as the model and mode have them
    std::array<uint8_t, 6> mac {};
    std::array<uint8_t, 4> ip {};
    std::chrono::milliseconds restartTime { 3000 };
    Faults faults;
};

// A device of the model as it leaves the factory; `index` (0, 1, ...) counts
// the devices of that model and gives each its own MAC and IPv4 address.
DeviceSettings defaultSettings (Model model, int index);

// One setting by key: firmware, factory-firmware, sample-rate, encoding,
// pull-up, clock, lock, meters, mac, ip, restart-ms, fault (a fault text),
// no-fault (a fault to switch off). The model is chosen when the device is made
// and is not a setting. False with the reason for an unknown key or bad value.
bool applySetting (DeviceSettings& settings, const std::string& key, const std::string& value, std::string& error);
bool isSettingKey (const std::string& key);
const char* settingUsage();

std::string macText (const std::array<uint8_t, 6>& mac);
std::string ipText (const std::array<uint8_t, 4>& ip);

} // namespace sim::devices
