// Thread: built and written on the event-loop thread (refresh, parsers); the
// message thread reads copies taken under the engine's short lock.
#pragma once

#include "engine/DeviceKinds.h"
#include "engine/FirmwareVersion.h"

#include <array>
#include <cstdint>
#include <string>

// The routing device opened for a record (kit/routing); the record only holds
// the handle, so its users need not see the routing client.
struct dr_device;

/** Everything the engine knows about one device. A plain value: every copy is
    independent and a default record holds exactly the defaults a device that
    was never heard from shows. Texts are UTF-8; the name and the transmit
    channel names are byte strings compared exactly.

    Field names are the parameter names used from the window's control through
    the request flag and the parameter id to here.
*/
struct DeviceRecord
{
    static constexpr int numChannels = 8;
    static constexpr int numTemperatures = 3; // digital, analog, auxiliary

    std::string name; // the map key
    DeviceModel model = DeviceModel::unknown;
    uint8_t firmwareMajor = 0;
    uint8_t firmwareMinor = 0;

    FirmwareVersion firmwareVersion() const noexcept { return { firmwareMajor, firmwareMinor }; }
    uint32_t sampleRate = 0; // Hz
    int16_t encoding = 0;    // bit depth
    std::string pullUp = "UNKNOWN";
    std::string ipAddress = "0.0.0.0";
    std::string macAddress = "00:00:00:00:00:00";
    std::string clockState = "UNKNOWN"; // "Unlocked", "Leader", "Locked"
    uint8_t locked = 0;
    uint8_t controlAllowed = 0;
    float mainGain = 0.0f;                             // dB
    std::array<float, numChannels> calibrationTrim {}; // dB
    DeviceMode mode = DeviceMode::none;                // none until the device says
    uint8_t muted = 0;
    uint32_t orientation = 0;      // 0 to 3
    uint32_t pad = 0;              // 0, 1 or 2; no reply fills it
    float levelUnprocessed = 0.0f; // dB
    float levelPattern = 0.0f;     // dB
    float pattern = 0.5f;
    float width = 0.0f;
    float makeUpGain = 0.0f;    // dB
    uint32_t outputLayout = 0;  // 0 "5.1", 1 "7.1", 2 "5.1.2", 3 "4.0.4"
    uint32_t ambisonicFuMa = 0; // 1 FuMa, 0 AmbiX
    float rotation = 0.0f;      // degrees, -180 to 180
    float tilt = 0.0f;
    float roll = 0.0f;
    uint8_t networkLeds = 0;
    uint8_t uiLeds = 0;
    uint32_t brightness = 1; // 1 to 255
    std::array<std::string, numChannels> txChannelNames;
    uint32_t renameFailures = 0; // counts up with each failed rename, so the window shows the names again
    uint32_t valuesNotTaken = 0; // counts up with each value it did not take, so the window shows its values again
    std::array<int32_t, numChannels> highPass {}; // Hz: 0, 80, 120, 160
    std::array<float, numChannels> trim {};       // dB
    std::array<uint8_t, numChannels> polarityInverted {};
    std::array<int32_t, numChannels> limiter {}; // 0 or 1
    std::array<uint8_t, numChannels> phantomPower {};
    std::array<uint8_t, numChannels> channelMute {};
    std::array<float, numChannels> channelGain {}; // dB
    std::array<uint8_t, numChannels> channelLinked {};
    // Its last routing ping (a refresh's, the name poll's or a rename's) was
    // answered, or a status message came from it since.
    uint8_t heard = 0;
    std::array<float, numTemperatures> temperature {};         // degrees Celsius
    std::array<int32_t, numTemperatures> temperatureStatus {}; // 1 to 4
    uint8_t temperatureStatusBits = 0;
    int64_t temperatureStatusHeardAt = 0; // when the status last changed: milliseconds since 1970, wall clock
    dr_device* routingDevice = nullptr;   // owned by the engine, not by the record
    uint8_t lastAlertedStatus = 0;        // set by VeloControl::takeTemperatureStatusChanges
};
