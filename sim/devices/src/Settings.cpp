/*
 * Fills a device's settings, first from its model and index and then one key and value at a time,
 * and formats the two addresses as text. applySetting returns false and fills in the error string
 * for a value it does not take; fault texts go on to applyFault, with the key choosing on or off.
 * A new key needs both a branch there and an entry in the key list that isSettingKey searches.
 */
#include "sim/devices/Settings.h"

#include <cstdio>
#include <cstdlib>

namespace sim::devices
{

namespace
{
// long long holds the 32-bit unsigned values accepted below, up to 0xFFFFFFFF, even where long has
// only 32 bits, as on Windows. Base 0 also reads 0x and leading-0 octal, so 010 is 8.
bool number (const std::string& text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll (text.c_str(), &end, 0);
    return ! text.empty() && end != nullptr && *end == 0;
}

bool parseMac (const std::string& text, std::array<uint8_t, 6>& mac)
{
    unsigned b[6];
    char tail = 0;
    // The final %c catches trailing text: an exact address gives six conversions, one more
    // character makes seven and is refused. A single digit per byte is enough, so 0:1d:c1:51:1:0
    // is read too.
    if (std::sscanf (text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[(size_t) i] = (uint8_t) b[i];
    return true;
}

bool parseIp (const std::string& text, std::array<uint8_t, 4>& ip)
{
    unsigned b[4];
    char tail = 0;
    // As with the MAC, one conversion too many means text after the address. %u also takes numbers
    // above 255, hence the range check below.
    if (std::sscanf (text.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) != 4)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        if (b[i] > 255)
            return false;
        ip[(size_t) i] = (uint8_t) b[i];
    }
    return true;
}

const char* const keys[] = { "firmware", "factory-firmware", "sample-rate", "encoding", "pull-up",    "clock",
                             "lock",     "meters",           "mac",         "ip",       "restart-ms", "fault",
                             "no-fault" };
}

DeviceSettings defaultSettings (Model model, int index)
{
    const ModelInfo& info = modelInfo (model);
    DeviceSettings s;
    s.model = model;
    s.firmware = info.firmware;
    s.factoryFirmware = info.factory;
    // The preamplifier leads the clock; the microphones follow it.
    s.clockState = model == Model::tandi ? 2 : 3;
    // The number ends up in the last two MAC bytes, high byte first: 0x0A10 gives 0a and 10.
    const auto hardware = (uint16_t) (info.firstHardwareNumber + index);
    s.mac = { 0x00, 0x1d, 0xc1, info.macFourthByte, (uint8_t) (hardware >> 8), (uint8_t) hardware };
    // 169.254 is the IPv4 link-local range. The last byte runs from 10 to 249: index 239 gives
    // 249, and index 240 starts over at 10.
    s.ip = { 169, 254, (uint8_t) (100 + (int) model), (uint8_t) (10 + index % 240) };
    return s;
}

bool isSettingKey (const std::string& key)
{
    for (const auto* k : keys)
        if (key == k)
            return true;
    return false;
}

bool applySetting (DeviceSettings& s, const std::string& key, const std::string& value, std::string& error)
{
    long long n = 0;
    // Parsed once for every key; keys that take text ignore the result. A number too large for
    // long long comes back at its limit and fails the range checks.
    const bool numeric = number (value, n);
    // Returns false so that a branch can report and fail in one expression; the comma expressions
    // in the numeric branches store the value and yield true.
    auto bad = [&] (const char* what) {
        error = key + " takes " + what + ": " + value;
        return false;
    };
    if (key == "firmware" || key == "factory-firmware")
    {
        const auto version = parseFirmwareVersion (value);
        if (! version)
            return bad ("MAJOR.MINOR (0 to 255 each)");
        (key == "firmware" ? s.firmware : s.factoryFirmware) = *version;
        return true;
    }
    if (key == "sample-rate")
        return numeric && n > 0 && n <= 0xFFFFFFFFll ? (s.sampleRate = (uint32_t) n, true) : bad ("hertz");
    if (key == "encoding")
        return numeric && n >= 0 && n <= 0x7FFF ? (s.encoding = (uint16_t) n, true) : bad ("bits");
    if (key == "pull-up")
        return numeric && n >= 0 && n <= 0xFFFFFFFFll ? (s.pullUp = (uint32_t) n, true) : bad ("a code 0 to 4");
    if (key == "clock")
        return numeric && n >= 0 && n <= 0xFFFF ? (s.clockState = (uint16_t) n, true) : bad ("a state 0 to 3");
    if (key == "lock")
        return numeric && (n == 0 || n == 1) ? (s.locked = n == 1, true) : bad ("0 or 1");
    if (key == "meters")
        return numeric && n >= 0 && n <= 64 ? (s.meters = (int) n, true) : bad ("0 to 64 channels");
    if (key == "mac")
        return parseMac (value, s.mac) ? true : bad ("six hexadecimal bytes joined by ':'");
    if (key == "ip")
        return parseIp (value, s.ip) ? true : bad ("a dotted IPv4 address");
    if (key == "restart-ms")
        return numeric && n >= 0 && n <= 3600000 ? (s.restartTime = std::chrono::milliseconds (n), true)
                                                 : bad ("milliseconds");
    // The value is a whole fault text, possibly with its own '=', such as clamp=12:20, and
    // applyFault writes the error itself.
    if (key == "fault" || key == "no-fault")
        return applyFault (s.faults, value, key == "fault", error);
    error = "unknown setting " + key;
    return false;
}

// The defaults in brackets repeat the initial values of DeviceSettings and have to follow any
// change there.
const char* settingUsage()
{
    return "  --firmware X.Y          firmware version (the model's, below)\n"
           "  --factory-firmware X.Y  the version a factory revert brings (the model's, below)\n"
           "  --sample-rate HZ        sample rate (48000)\n"
           "  --encoding BITS         audio encoding (24)\n"
           "  --pull-up CODE          0 none, 1 4.1667%, 2 0.1%, 3 -0.1%, 4 -4.0% (0)\n"
           "  --clock STATE           1 unlocked, 2 leader, 3 locked (the preamplifier 2, microphones 3)\n"
           "  --lock 0|1              the lock status the device reports (0)\n"
           "  --meters N              metered channels in every mode (0: as the model and mode have them)\n"
           "  --mac AA:BB:CC:DD:EE:FF MAC address; its last two bytes are the hardware number\n"
           "  --ip A.B.C.D            IPv4 address the device reports\n"
           "  --restart-ms MS         how long a restart keeps the device away (3000)\n"
           "  --fault FAULT           switch a fault on (repeatable; FAULT below)\n";
}

std::string macText (const std::array<uint8_t, 6>& mac)
{
    // Six pairs of digits, five colons and the terminating zero make 18.
    char text[18];
    std::snprintf (text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string ipText (const std::array<uint8_t, 4>& ip)
{
    return std::to_string (ip[0]) + "." + std::to_string (ip[1]) + "." + std::to_string (ip[2]) + "."
           + std::to_string (ip[3]);
}

} // namespace sim::devices
