// Thread: event-loop thread (pure; see StatusParser.h).
#include "engine/protocol/StatusParser.h"

#include <cstdio>
#include <cstring>

#include "ctlmon/ctlmon_velocore.h"
#include "engine/DeviceRecord.h"
#include "engine/protocol/ByteReader.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/DeviceParameterBlock.h"
#include "engine/protocol/ParameterDecoding.h"
#include "engine/protocol/VelocoreRequests.h"

using namespace ParameterDecoding;

namespace
{
    // A model byte the application does not know reads as an unknown model.
    DeviceModel decodeModel (uint8_t b) noexcept
    {
        // The range test has to precede the cast, so that an unexpected byte does not become an
        // enum value without a name.
        return (b >= 1 && b <= 3) ? static_cast<DeviceModel> (b) : DeviceModel::unknown;
    }

    // Gives lower-case digits without prefix or padding; the alert text adds the 0x itself.
    std::string hex (unsigned value)
    {
        char text[16];
        std::snprintf (text, sizeof text, "%x", value);
        return text;
    }

    // The one line every dropped message leaves, so a device that sends short
    // bodies shows up in the log instead of silently changing nothing.
    StatusOutcome dropped (StatusOutcome outcome, const DeviceRecord& record, const char* what, size_t length)
    {
        // The outcome is a copy that keeps whatever code and kind were read before the failure, so
        // the caller can still tell which message was dropped.
        outcome.valid = false;
        outcome.logLines.push_back (": Dropped a malformed " + std::string (what) + " message from " + record.name
                                    + " (" + std::to_string (length) + " bytes)");
        return outcome;
    }

    // Bytes a maker's body must hold for what its code reads (4: code and kind only).
    size_t vendorBytesNeeded (uint16_t code, uint16_t kind)
    {
        // These lengths guard the direct body[...] reads in parseVendorStatus, so the two must
        // change together. A description is read up to offset 6 and needs 7 bytes; temperatures
        // are read up to offset 7 and need 8.
        switch (code)
        {
            case VendorCode::description:
                return 7;
            case VendorCode::fullState:
            case VendorCode::fullStateUnsolicited:
                return DeviceParameterBlock::size;
            case VendorCode::setParameter:
            case VendorCode::temperatures:
                return 8;
            case VendorCode::saveOrReset:
            case VendorCode::firmwareBlock:
                // The value byte of a save or reset matters just for an accepted one, so any other
                // kind may stop after the code and kind.
                return kind == ControlMessageBody::requestKind ? 8 : 4;
            default:
                return 4;
        }
    }

    void decodeTemperatures (DeviceRecord& record, const uint8_t* body, StatusOutcome& outcome)
    {
        // Must be read before applyTemperatureStatus, which overwrites it with the new byte.
        const uint8_t oldBits = record.temperatureStatusBits;
        applyTemperatureStatus (record, body[4]);
        for (size_t i = 0; i < DeviceRecord::numTemperatures; ++i)
            record.temperature[i] = decodeTemperature (body[5 + i]);
        // The readings are stored every time, but an alert is raised just when the status byte
        // differs from the stored one. As a full-state reply stores that byte too, a change that
        // arrives there first raises no alert here.
        if (body[4] == oldBits)
            return;
        outcome.temperatureAlert = true;
        outcome.logLines.push_back (": Temperature Alert!\nDevice: " + record.name + "\nStatus: 0x" + hex (body[4])
                                    + "\nDigital temp code: 0x" + hex (body[5]) + "\nAnalog temp code: 0x"
                                    + hex (body[6]) + "\nAux temp code: 0x" + hex (body[7]));
    }
} // namespace

// Checks the length first, then decodes into the record according to the code. Both checks come
// before the first write, so a dropped message leaves the record untouched. The caller gets the
// log lines and the code, kind, value and argument through the outcome.
StatusOutcome parseVendorStatus (DeviceRecord& record, const uint8_t* body, size_t length)
{
    StatusOutcome outcome;
    const ByteReader reader (body, length);
    if (! readControlMessageCode (body, length, outcome.code, outcome.kind))
        return dropped (outcome, record, "status", length);
    // From here on the body is indexed directly, which holds only because this check has matched
    // its length to the code and kind.
    if (! reader.fits (0, vendorBytesNeeded (outcome.code, outcome.kind)))
        return dropped (outcome, record, "status", length);

    outcome.valid = true;
    reader.u8 (ControlMessageBody::valueOffset, outcome.value); // stays 0 when absent
    reader.u8 (ControlMessageBody::argumentOffset, outcome.argument);
    // The reply's kind tells acceptance: requestKind means the device took the request.
    const bool accepted = outcome.kind == ControlMessageBody::requestKind;
    if (accepted)
        outcome.logLines.push_back (": Message acknowledged");

    switch (outcome.code)
    {
        case VendorCode::description:
            record.model = decodeModel (body[4]);
            record.firmwareMajor = body[5];
            record.firmwareMinor = body[6];
            outcome.logLines.push_back (": Updated " + record.name + " device description");
            break;
        case VendorCode::fullState:
        case VendorCode::fullStateUnsolicited:
            applyParameterBlock (record, body);
            break;
        case VendorCode::setParameter:
            // Applied whatever the kind is, unlike a save or reset, and to the one parameter named
            // by the argument byte.
            applyParameter (record, body[ControlMessageBody::argumentOffset], body[ControlMessageBody::valueOffset]);
            break;
        case VendorCode::saveOrReset:
            // A reply of another kind may be just 4 bytes long, in which case outcome.value is
            // merely its default.
            if (! accepted)
                break;
            if (outcome.value == ControlMessageBody::saveSettings)
                outcome.logLines.push_back (record.mode == DeviceMode::calibration
                                                ? ": Mic in calibration mode. State not saved!"
                                                : ": Successfully saved device state");
            else if (outcome.value == ControlMessageBody::resetSettings)
            {
                // A reset device is not muted, and its state block, which says
                // a mute but leaves an unmute unsaid, would not clear it.
                record.muted = 0;
                outcome.logLines.push_back (": Successfully reset device state");
            }
            break;
        case VendorCode::temperatures:
            decodeTemperatures (record, body, outcome);
            break;
        default:
            break; // 13 to 16 are the caller's; unknown codes change nothing
    }
    return outcome;
}

// Reads the type, lets the matching library getter check and extract the content, and writes to
// the record after the getter has succeeded. A handled type also names the query it answers, so
// that the caller can end the pending one.
StatusOutcome parseVelocoreStatus (DeviceRecord& record, const uint8_t* body, size_t length)
{
    StatusOutcome outcome;
    const ByteReader reader (body, length);
    if (! reader.u16 (0, outcome.code) || ctlmon_velocore_message_get_type (body, length, &outcome.kind) != KIT_SUCCESS)
        return dropped (outcome, record, "Velocore", length);

    uint16_t result = 0;
    uint32_t value = 0;
    switch (outcome.kind)
    {
        case VelocoreType::interfaceStatus: {
            if (ctlmon_velocore_message_get_result (body, length, &result) != KIT_SUCCESS)
                return dropped (outcome, record, "Velocore", length);
            // A zero result leaves the stored addresses alone, but the message still counts as the
            // answer to the interface query.
            if (result != 0)
            {
                // Entry 0 is the one used; further interfaces in the message are not looked at.
                const uint8_t* entry = ctlmon_velocore_interface_status_get_entry (body, length, 0);
                if (entry == nullptr)
                    return dropped (outcome, record, "Velocore", length);
                // The address is handed over in wire order, which is what formatIpAddress expects.
                record.ipAddress = formatIpAddress (ctlmon_velocore_interface_entry_get_ip (entry));
                record.macAddress = formatMacAddress (ctlmon_velocore_interface_entry_get_mac (entry));
            }
            outcome.logLines.push_back (": Updated " + record.name + " mac and IP addresses");
            break;
        }
        case VelocoreType::clockingStatus: {
            if (ctlmon_velocore_message_get_result (body, length, &result) != KIT_SUCCESS)
                return dropped (outcome, record, "Velocore", length);
            const std::string state = clockStateName (result);
            // clockStateName returns an empty string for a state it does not know, and the last
            // known name is then kept.
            if (! state.empty())
                record.clockState = state;
            outcome.logLines.push_back (": Updated " + record.name + " clock status");
            break;
        }
        case VelocoreType::identify:
            outcome.logLines.push_back (": " + record.name + " received an Identify message");
            break;
        case VelocoreType::sampleRate:
            if (ctlmon_velocore_message_get_value (body, length, &value) != KIT_SUCCESS)
                return dropped (outcome, record, "Velocore", length);
            record.sampleRate = value;
            outcome.logLines.push_back (": Updated " + record.name + " sample rate");
            break;
        case VelocoreType::encoding:
            if (ctlmon_velocore_message_get_encoding (body, length, &value) != KIT_SUCCESS)
                return dropped (outcome, record, "Velocore", length);
            // Keeps the low 16 bits and reads them as signed, so 65535 is stored as -1.
            record.encoding = (int16_t) (uint16_t) value;
            outcome.logLines.push_back (": Updated " + record.name + " encoding");
            break;
        case VelocoreType::pullUp:
            if (ctlmon_velocore_message_get_value (body, length, &value) != KIT_SUCCESS)
                return dropped (outcome, record, "Velocore", length);
            record.pullUp = pullUpName (value);
            outcome.logLines.push_back (": Updated " + record.name + " pullup");
            break;
        case VelocoreType::lockStatus: {
            int locked = 0;
            if (ctlmon_velocore_lock_status_is_locked (body, length, &locked) != KIT_SUCCESS)
                return dropped (outcome, record, "Velocore", length);
            // Any nonzero answer is stored as 1. This is the one handled type that adds no log
            // line.
            record.locked = locked != 0 ? 1 : 0;
            break;
        }
        default:
            // An unhandled type is valid but returns before the switch below, so it ends no
            // pending query.
            outcome.valid = true;
            return outcome; // other types answer nothing and change nothing
    }
    // Reached just when the content was read without error; each failure above has already
    // returned through dropped().
    outcome.valid = true;
    // A query type of its own for each reply above: the pending kind it ends.
    switch (outcome.kind)
    {
        case VelocoreType::interfaceStatus:
            outcome.answersVelocoreType = VelocoreType::interfaceQuery;
            break;
        case VelocoreType::clockingStatus:
            outcome.answersVelocoreType = VelocoreType::clockingQuery;
            break;
        case VelocoreType::identify:
            outcome.answersVelocoreType = VelocoreType::identifyQuery;
            break;
        case VelocoreType::sampleRate:
            outcome.answersVelocoreType = VelocoreType::sampleRateQuery;
            break;
        case VelocoreType::encoding:
            outcome.answersVelocoreType = VelocoreType::encodingQuery;
            break;
        case VelocoreType::pullUp:
            outcome.answersVelocoreType = VelocoreType::pullUpQuery;
            break;
        case VelocoreType::lockStatus:
            outcome.answersVelocoreType = VelocoreType::lockStatusQuery;
            break;
        default:
            break;
    }
    return outcome;
}

//==============================================================================
kit_error parseMeteringBody (const uint8_t* body, size_t length, MeteringLevels& levels)
{
    // Both checks come before the first write, so on an error `levels` keeps its old content and
    // the caller gets the error code.
    uint16_t firstCount = 0;
    // The null arguments stand for details that are not needed here; the count of the first group
    // of levels is the one used.
    const kit_error info = ctlmon_metering_body_get_info (body, length, nullptr, &firstCount, nullptr);
    if (info != KIT_SUCCESS)
        return info;
    const uint8_t* first = ctlmon_metering_body_get_levels (body, length, 0);
    // A missing pointer is an error only if levels were announced. With a count of 0 the loop
    // below does not touch it, and the result is an empty success.
    if (first == nullptr && firstCount > 0)
        return KIT_INVALIDDATA;
    // Channels beyond the size of the array are dropped instead of being written past its end.
    const size_t count = firstCount < MeteringLevels::maxChannels ? firstCount : MeteringLevels::maxChannels;
    for (size_t i = 0; i < count; ++i)
        levels.db[i] = meteringLevelDb (first[i]);
    // Entries from `count` on are not cleared, so a reader must stop at this number.
    levels.count = count;
    return KIT_SUCCESS;
}

float meteringLevelDb (uint8_t m) noexcept
{
    // Without this case 0 would fall through to the formula and give +0.5 dB.
    if (m == 0)
        return 0.0f;
    if (m >= 254)
        return meteringSilenceDb;
    // Half a dB per step below full level: 1 gives 0 dB, 3 gives -1 and 253 gives -126, the lowest
    // value before silence.
    return -(float) (m - 1) / 2.0f;
}

//==============================================================================
std::string formatMacAddress (const uint8_t* sixBytes)
{
    // A missing address yields a well-formed text of zeros, so callers need no null check.
    if (sixBytes == nullptr)
        return "00:00:00:00:00:00";
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf (text,
                   sizeof text,
                   "%02x:%02x:%02x:%02x:%02x:%02x",
                   sixBytes[0],
                   sixBytes[1],
                   sixBytes[2],
                   sixBytes[3],
                   sixBytes[4],
                   sixBytes[5]);
    return text;
}

std::string formatIpAddress (uint32_t wireOrderAddress)
{
    uint8_t b[4];
    // Copying the bytes in memory order keeps the wire order on any host; shifting the integer
    // instead would reverse the address on a little-endian machine.
    std::memcpy (b, &wireOrderAddress, sizeof b);
    // Fits the longest address, 15 characters, and the terminator.
    char text[16];
    std::snprintf (text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string pullUpName (uint32_t code)
{
    static const char* const names[] = { "None", "4.1667%", "0.1%", "-0.1%", "-4.0%" };
    // The code is unsigned, so this one comparison covers both ends of the table. The 5 must
    // follow the number of names.
    return code < 5 ? names[code] : "UNKNOWN";
}

std::string clockStateName (uint32_t state)
{
    switch (state)
    {
        case 0:
        case 1:
            return "Unlocked";
        case 2:
            return "Leader";
        case 3:
            return "Locked";
        default:
            // Empty means "no name", which parseVelocoreStatus takes as a sign to leave the stored
            // state alone.
            return {};
    }
}
