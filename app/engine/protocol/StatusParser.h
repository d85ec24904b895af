// Thread: event-loop thread in the engine (pure functions of their arguments;
// the caller holds the short lock around the record it passes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/error.h"

struct DeviceRecord;

/** What one status-channel message means beyond the record changes the parser
    made itself: the lines to add to the activity log (in order), and what the
    caller must match or apply.
*/
struct StatusOutcome
{
    /** False when the message was dropped: too short for what its code or type
        reads. The record is then unchanged and logLines says why.
    */
    bool valid = false;
    /** The vendor code and kind (host order); for a Velocore body 0x0739 and the message type. */
    uint16_t code = 0;
    uint16_t kind = 0;
    /** The byte at offset 7 where the message has one (codes 11, 12, 14, 19), else 0. */
    uint8_t value = 0;
    /** The byte at offset 5 where the message has one (a set-parameter reply's id), else 0. */
    uint8_t argument = 0;
    /** For a Velocore reply: the query type it answers (the pending kind it
        matches), 0 for a type that answers none.
    */
    uint16_t answersVelocoreType = 0;
    /** A temperature reply whose status byte changed: logLines holds the alert line. */
    bool temperatureAlert = false;
    std::vector<std::string> logLines;
};

/** Decodes a maker's ("TarrowAu") status body into `record` (whose name is the
    sender's). Handles descriptions (7), full state (8, 9), single parameters
    (11), save/reset answers (12) and temperatures (19), with their log lines
    and the ": Message acknowledged" line of kind 2. The firmware and revert
    codes (13 to 16) touch engine state, not the record: the parser leaves them
    to the caller with code, kind and value filled in and logs nothing for them.
    Never reads past `length`; `heard` is the caller's.
*/
StatusOutcome parseVendorStatus (DeviceRecord& record, const uint8_t* body, size_t length);

/** Decodes a Velocore status reply (interface status, clocking, identify,
    sample rate, encoding, pull-up, lock status) into `record`, with its log
    line and the query type it answers. Other types change nothing (valid, no
    line). Never reads past `length`.
*/
StatusOutcome parseVelocoreStatus (DeviceRecord& record, const uint8_t* body, size_t length);

//==============================================================================
struct MeteringLevels
{
    static constexpr size_t maxChannels = 8;
    /** Levels filled: the body's first level count, at most eight. */
    size_t count = 0;
    std::array<float, maxChannels> db {};
};

/** The first level array of a metering body in dB (channels past the eighth
    ignored). INVALIDDATA for a bad format byte or arrays that do not fit; the
    levels are then untouched.
*/
kit_error parseMeteringBody (const uint8_t* body, size_t length, MeteringLevels& levels);

/** The level of a channel without signal: what a device reports as no signal,
    and what a channel holds that nothing meters. The window's meters read
    anything at or below their -100 dB bottom as silence.
*/
constexpr float meteringSilenceDb = -200.0f;

/** One channel's metering byte in dB: 0 gives 0; 1 to 253 give -(m - 1) / 2;
    254 and 255 give meteringSilenceDb (no signal).
*/
float meteringLevelDb (uint8_t m) noexcept;

//==============================================================================
/** "00:1d:c1:0a:0b:0c": six bytes, lower-case hex. */
std::string formatMacAddress (const uint8_t* sixBytes);
/** "192.168.1.20" from a u32 whose memory holds the four address bytes in wire order. */
std::string formatIpAddress (uint32_t wireOrderAddress);
/** 0 "None", 1 "4.1667%", 2 "0.1%", 3 "-0.1%", 4 "-4.0%", else "UNKNOWN". */
std::string pullUpName (uint32_t code);
/** 0 and 1 "Unlocked", 2 "Leader", 3 "Locked"; empty for any other state. */
std::string clockStateName (uint32_t state);
