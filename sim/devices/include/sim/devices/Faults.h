// The ways a simulated device can be told to misbehave, each switched on and
// off by a short text ("no-answer=7", "slow=300", "malformed=kind", ...) on
// the command line or on the simulator's control input.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace sim::devices
{

enum class Malformation
{
    none,
    shortBody, // the reply cut to 6 bytes, short of what any reply carries
    wrongCode, // the reply carries a code nobody asked for
    wrongKind  // the reply's kind is 1 instead of 2
};

struct Faults
{
    // Vendor codes (7, 8, ...) and Velocore request types the device ignores.
    std::set<uint16_t> silentCodes;
    std::set<uint16_t> silentVelocoreTypes;
    bool silentToAll = false;
    std::chrono::milliseconds replyDelay { 0 };
    std::optional<uint16_t> rejectBlock; // this firmware block is refused
    bool neverReturn = false;            // gone for good after a firmware change
    bool sameVersion = false;            // back after a firmware change with the old version
    bool temperatureAlarm = false;       // the temperature status shows high and critical sensors
    bool pingUnanswered = false;         // the routing side stays silent
    bool duplicateReplies = false;
    Malformation malformed = Malformation::none;
    bool unannounced = false; // not announced over mDNS; sends its state unasked
    // Parameter ids whose set-parameter requests are refused (a firmware that
    // keeps a setting fixed): the reply says refused and carries the held byte.
    std::set<uint8_t> refusedParameters;
    // Parameter ids bounded to a highest byte (a firmware that limits a
    // setting): a request above it is answered as accepted with the bound,
    // which the device keeps. Main gain's mute bytes are not bounded.
    std::map<uint8_t, uint8_t> clampedParameters;

    bool ignores (bool velocore, uint16_t codeOrType) const;
};

// Switches one fault on ("slow=300") or, with on false, off ("slow"); for
// no-answer, "no-answer=7" (vendor code), "no-answer=v0x81" (Velocore
// request type) or "no-answer=all"; "refuse=4" refuses setting parameter 4
// and "refuse" alone switches every refusal off; "clamp=4:12" bounds parameter
// 4 to the byte 12, "clamp=4" (off) frees it and "clamp" alone frees every one.
// False with the reason otherwise.
bool applyFault (Faults& faults, const std::string& text, bool on, std::string& error);
// The faults that are on, as the texts that switch them on, blank-separated.
std::string describeFaults (const Faults& faults);
const char* faultUsage();

} // namespace sim::devices
