// Event-loop thread: what a status or metering message does to the engine. The
// bytes are decoded by the pure parsers under protocol/; here the result is
// written into the sender's record (under the short lock), into the upload and
// revert state, and matched against the request that waits.
#include <chrono>
#include <cstring>

#include "engine/EngineText.h"
#include "engine/VeloControl.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/ParameterDecoding.h"
#include "engine/protocol/StatusParser.h"

// Handles one message in order: vendor check, decoding into the record under the lock, effects on
// upload and revert, news to the watcher, and last the match with the waiting request. By the time
// the waiter continues, the record is up to date.
void VeloControl::handleStatusMessage (const std::string& name, const ctlmon_message_header* header,
                                       const uint8_t* body, size_t length)
{
    const kit_id64* vendor = ctlmon_message_header_get_vendor_id (header);
    const bool fromMaker = isTarrowVendor (vendor);
    const bool fromVelocore = isVelocoreVendor (vendor);
    // Messages of other vendors are dropped before the lock is taken and do not mark the device as
    // heard.
    if (! fromMaker && ! fromVelocore)
        return;

    // A newer value of a control may be under way: an answer to an older one
    // leaves that control's field as it is.
    std::vector<SentValueWatcher::RecordField> kept;
    if (fromMaker && sentValueWatcher != nullptr)
        kept = sentValueWatcher->fieldsKept (name, body, length);

    StatusOutcome outcome;
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        DeviceRecord* record = devices.find (name);
        // A message cannot create a record. An unknown maker's device asks for a new discovery
        // instead, while a Velocore message from an unknown sender is dropped silently.
        if (record == nullptr)
        {
            if (fromMaker)
            {
                activityLog.add (": Received a message from a Tarrow Audio device that isn't in the list. Try "
                                 "refreshing the list.");
                deviceState.rediscoverRequested.store (1);
            }
            return;
        }
        // Set before decoding, so a message that proves invalid still shows that the device is
        // there.
        record->heard = 1;
        const uint8_t statusBefore = record->temperatureStatusBits;
        // The copy is needed only to put kept fields back, so it is skipped when there are none.
        const DeviceRecord before = kept.empty() ? DeviceRecord {} : *record;
        outcome = fromMaker ? parseVendorStatus (*record, body, length) : parseVelocoreStatus (*record, body, length);
        // The parser has just overwritten these fields with the older answer. The earlier values
        // are copied back before the lock is released, so other threads do not see them jump.
        for (const auto& field : kept)
            ParameterDecoding::copyParameter (*record, before, field.id, field.mute);
        // An alarm's alert tells when it was heard, however late the window shows it.
        if (record->temperatureStatusBits != statusBefore)
            record->temperatureStatusHeardAt = std::chrono::duration_cast<std::chrono::milliseconds> (
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count();
        // Logged before validity is checked, so what the parser noted about a bad message is kept.
        for (const auto& line : outcome.logLines)
            activityLog.add (line);
    }
    if (! outcome.valid)
        return;

    // Comes before the pending match: uploadFirmware looks at dfuStarted as soon as its start
    // request counts as answered.
    if (fromMaker)
        applyVendorOutcome (name, outcome);
    if (fromMaker && outcome.code == VendorCode::setParameter && sentValueWatcher != nullptr)
        sentValueWatcher->valueAnswered (name, outcome.argument, outcome.kind, outcome.value);
    const bool state = outcome.code == VendorCode::fullState || outcome.code == VendorCode::fullStateUnsolicited;
    if (fromMaker && state && outcome.kind == 2 && sentValueWatcher != nullptr)
        sentValueWatcher->stateAnswered (name, body, length, outcome.code == VendorCode::fullState);

    const bool forPending = pending.pendingDevice == name;
    // A maker's answer must carry the code that was sent and kind 2. Any other kind leaves the
    // request waiting until its time runs out. For Velocore the type decides, and 0 means the
    // message answers no query.
    const bool answered = fromMaker ? (forPending && outcome.code == pending.pendingCode && outcome.kind == 2)
                                    : (forPending && outcome.answersVelocoreType != 0
                                       && outcome.answersVelocoreType == pending.pendingKind);
    if (answered)
        pending.responseReceived = 1;
}

// Lets through replies that are not about firmware, and firmware replies that fit the operation
// and the device in progress. A late or foreign reply thus cannot start, advance or fail an
// upload.
bool VeloControl::isFirmwareReplyExpected (const std::string& name, const StatusOutcome& outcome)
{
    FirmwareOperation expected = FirmwareOperation::none;
    switch (outcome.code)
    {
        case VendorCode::firmwareStart:
        case VendorCode::firmwareBlock:
            expected = FirmwareOperation::upload;
            break;
        case VendorCode::factoryRevert:
            expected = FirmwareOperation::revert;
            break;
        default:
            return true;
    }
    // A revert goes out without a wait: it is under way until its answer or
    // until the follow-up gives up on it.
    const bool inFlight =
        upload.firmwareOperation == expected
        && (expected != FirmwareOperation::revert || deviceState.firmwareChangeInProgress.load() != 0);
    if (inFlight && name == upload.firmwareTarget)
        return true;
    // One bit per code keeps a repeating reply from filling the log. Code 3 uses bit 3, value 8;
    // codes 32 apart share a bit, so 35 would count as logged too.
    const uint32_t bit = 1u << (outcome.code & 31);
    if ((upload.ignoredFirmwareCodes & bit) == 0)
    {
        upload.ignoredFirmwareCodes |= bit;
        addLogLine (": Ignored a firmware reply (code " + std::to_string (outcome.code) + ") from " + name
                    + ": no update or revert of it is under way here");
    }
    return false;
}

void VeloControl::applyVendorOutcome (const std::string& name, const StatusOutcome& outcome)
{
    if (! isFirmwareReplyExpected (name, outcome))
        return;
    const bool accepted = outcome.kind == 2;
    switch (outcome.code)
    {
        // A refusal changes nothing: dfuStarted stays 0, which uploadFirmware takes as a failed
        // start.
        case VendorCode::firmwareStart:
            if (accepted)
                upload.dfuStarted.store (1);
            break;
        case VendorCode::firmwareBlock:
            // A reply that is not of kind 2 sets neither flag, so sendFirmwareBlocks keeps waiting
            // for a proper one until its time-out.
            if (! accepted)
                break;
            // Value 2 acknowledges the block. Any other value ends the upload, because
            // sendFirmwareBlocks stops on dfuError.
            if (outcome.value == 2)
            {
                upload.dfuBlockAcknowledged = 1;
                upload.dfuError = 0;
            }
            else
            {
                upload.dfuBlockAcknowledged = 0;
                upload.dfuError = 1;
                addLogLine (": dfu_error: 1 (" + name + ")");
            }
            break;
        case VendorCode::factoryRevert:
            // Closed on acceptance and refusal alike, so a repeated revert answer is ignored and
            // cannot restart the follow-up.
            upload.firmwareOperation = FirmwareOperation::none;
            if (accepted)
            {
                addLogLine (": Factory revert request acknowledged");
                const DeviceRecord record = getDeviceRecord (name);
                deviceState.previousFirmwareMajor.store (record.firmwareMajor);
                deviceState.previousFirmwareMinor.store (record.firmwareMinor);
                // Stored before revertAcknowledged, so a thread that sees the flag set also finds
                // the time that belongs to it.
                deviceState.revertAckTimeMs.store (
                    std::chrono::duration_cast<Milliseconds> (currentTime().time_since_epoch()).count());
                deviceState.revertAcknowledged.store (1);
                deviceState.firmwareChangeInProgress.store (1);
            }
            else
            {
                addLogLine (": Failed to revert to factory (" + name + ")");
                deviceState.firmwareChangeInProgress.store (0);
                deviceState.revertAcknowledged.store (0);
            }
            break;
        default:
            break;
    }
}

void VeloControl::handleMeteringBody (const std::string& name, const uint8_t* body, size_t length)
{
    // Levels are held for one device at a time; without this check those of several devices would
    // overwrite each other.
    if (name != activeMeteringDevice)
        return;
    MeteringLevels levels;
    const kit_error parsed = parseMeteringBody (body, length, levels);
    // Returns before anything is stored, so the previous levels stay and no new data is announced.
    if (parsed != KIT_SUCCESS)
    {
        addLogLine (": Error parsing metering message header: " + errorText (parsed));
        return;
    }
    // Bounded by the message's count and by the 8 slots: a count of 2 writes slots 0 and 1, a
    // count of 12 writes 0 to 7.
    for (size_t i = 0; i < levels.count && i < 8; ++i)
        deviceState.meterLevels[i].store (levels.db[i]);
    deviceState.silenceMeterLevels (levels.count);
    // Raised last, after the levels are in place, so a reader that waits for it does not pick up a
    // half-written set.
    deviceState.newMeterData.store (1);
}
