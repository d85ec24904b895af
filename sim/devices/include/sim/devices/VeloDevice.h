// One simulated device of the maker: its model, firmware and settings, the
// answers it gives to the maker's vendor-specific requests and to Velocore's
// status queries, its firmware upload and restart, and the levels its meters
// show. Pure logic over messages: the host (the simulator program) delivers
// the requests, sends the answers after the delay they ask for, and takes the
// device away and back when it restarts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/ctlmon/LocalProtocol.h"
#include "sim/devices/Firmware.h"
#include "sim/devices/Parameters.h"
#include "sim/devices/Settings.h"
#include "sim/devices/VendorWire.h"

namespace sim::devices
{

// What the device does about one request.
struct Outgoing
{
    std::vector<sim::ctlmon::Message> messages; // on the status channel, in order
    std::chrono::milliseconds delay { 0 };      // how long after the request they go out
    bool restart = false;                       // once they are out, the device restarts
    std::string note;                           // what the device says about it (for the host's record)
};

class VeloDevice
{
public:
    VeloDevice (std::string name, DeviceSettings settings);

    const std::string& name() const { return deviceName; }
    sim::ctlmon::Id id() const { return deviceId; }
    uint16_t process() const { return 1; }
    Model model() const { return setup.model; }
    FirmwareVersion firmware() const { return setup.firmware; }
    DeviceSettings& settings() { return setup; }
    const DeviceSettings& settings() const { return setup; }
    Faults& faults() { return setup.faults; }

    Outgoing receive (const sim::ctlmon::Message& request);

    // A restart, as a power cycle or the end of a firmware change: the
    // firmware a change brought is now running (unless a fault keeps the old
    // one), and the stored settings are the working ones again.
    void restart();
    bool firmwareChangePending() const { return pendingFirmware.has_value(); }

    // The parameter block as the device reports it (byte 4 shows 128 while the
    // main output is muted; temperatures as the sensors read).
    ParameterBlock reportedParameters() const;
    // Sets a parameter as a set-parameter request does; the byte now held,
    // or none when the device refuses it.
    std::optional<uint8_t> setParameter (uint8_t id, uint8_t value);
    bool muted() const { return isMuted; }
    void setTemperatures (uint8_t statusBits, uint8_t digital, uint8_t analog, uint8_t aux);
    int identifyCount() const { return identifies; }

    // The level bytes of one metering message at `seconds` since some start:
    // fixed ones when set, otherwise levels that move so a person can see it.
    std::vector<uint8_t> meterLevels (double seconds) const;
    void setFixedLevels (std::vector<uint8_t> levels) { fixedLevels = std::move (levels); }
    void clearFixedLevels() { fixedLevels.clear(); }

    // The full state sent unasked (code 9).
    sim::ctlmon::Message stateReport();

private:
    std::vector<Bytes> vendorReplies (const Bytes& body, Outgoing& out);
    std::vector<Bytes> velocoreReplies (const Bytes& body);
    Bytes setParameterReply (uint8_t id, uint8_t value);
    Bytes saveOrResetReply (uint8_t value);
    void malform (Bytes& body, bool velocore, uint16_t requestType) const;
    sim::ctlmon::Message message (Bytes body, const sim::ctlmon::Id& vendor, uint16_t type);
    uint8_t temperatureByte (size_t which) const;

    std::string deviceName;
    sim::ctlmon::Id deviceId;
    DeviceSettings setup;
    uint16_t nextSeqnum = 1;

    ParameterBlock working; // byte 4 is the main gain; mute is kept beside it
    bool isMuted = false;
    ParameterBlock stored; // what a save keeps across a restart
    bool storedMuted = false;
    std::array<uint8_t, 8> storedCalibration;
    FirmwareUpload upload;
    std::optional<FirmwareVersion> pendingFirmware;
    int identifies = 0;
    std::vector<uint8_t> fixedLevels;
};

} // namespace sim::devices
