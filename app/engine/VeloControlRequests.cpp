// Event-loop thread: requests to the devices. A message goes through the CtlMon
// client to the device named in targetDevice; a request that waits runs the
// kit's loop on this thread until the status parser says it was answered, 5 s
// pass on the monotonic clock, or the engine is told to stop.
#include "engine/KitCallbacks.h"
#include "engine/EngineText.h"
#include "engine/VeloControl.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/VelocoreRequests.h"

// Sends to whatever targetDevice holds, so the caller sets it first. The body must be at least
// controlBodySize bytes, since that many are passed on whatever the message. Success means the
// client took the message, not that the device answered.
kit_error VeloControl::sendVendorControlMessage (const uint8_t* body, const kit_id64& vendor)
{
    const kit_time oneSecond { 1, 0 };
    const kit_error result = client == nullptr
                                 ? KIT_INVALIDSTATE
                                 : ctlmon_client_send_control_message (client,
                                                                       KitCallbacks::controlMessageResponse,
                                                                       &pending.pendingRequest,
                                                                       targetDevice,
                                                                       0xFFFF,
                                                                       &vendor,
                                                                       body,
                                                                       controlBodySize,
                                                                       &oneSecond);
    if (result != KIT_SUCCESS)
    {
        addLogLine (": Error sending vendor specific control message (request) to " + std::string (targetDevice) + ": "
                    + errorText (result));
    }
    else
    {
        addLogLine (": sent vendor specific control message");
        // Files the device under the handle that the client wrote to pendingRequest. Without a
        // handle there is nothing to file it under.
        if (pending.pendingRequest != nullptr)
            requestTargets[pending.pendingRequest] = targetDevice;
    }
    return result;
}

// Records what answer would match, then sends without waiting. Each call replaces the previous
// pending request, so one answer at a time can be waited for.
kit_error VeloControl::sendControlMessage (const std::string& device, const uint8_t* body, const kit_id64& vendor)
{
    // A longer name would be cut to another device's name in the 32-byte field.
    if (device.size() >= sizeof targetDevice)
    {
        addLogLine (": Error sending control message (request): device name too long: " + device);
        return KIT_INVALIDPARAMETER;
    }
    setTargetDevice (device);
    // Read back from the body being sent, so that what handleStatusMessage compares with cannot
    // differ from what went out.
    readControlMessageCode (body, ControlMessageBody::size, pending.pendingCode, pending.pendingKind);
    pending.pendingDevice = device;
    // Cleared before the send. A value left from the previous request would end the next wait at
    // once, as answered or as undeliverable.
    pending.responseReceived = 0;
    pending.pendingRequest = nullptr;
    pending.pendingDeviceGone = 0;
    const kit_error result = sendVendorControlMessage (body, vendor);
    // The watcher hears of a full state request only if it was really sent; otherwise it would
    // expect an answer that cannot come.
    if (result != KIT_SUCCESS)
        addLogLine (": Error sending control message (request) to " + device + ": " + std::to_string (result));
    else if (sentValueWatcher != nullptr && isTarrowVendor (&vendor) && pending.pendingCode == VendorCode::fullState)
        sentValueWatcher->stateRequested (device);
    return result;
}

// Returns KIT_SUCCESS only for a matching answer. The other results are KIT_INTERRUPTED for a
// stop, KIT_NOTFOUND for a device that has gone, and KIT_TIMEDOUT for the rest, a failed send
// included.
kit_error VeloControl::sendRequestAndWait (const std::string& device, const uint8_t* body, const kit_id64& vendor)
{
    // A failed send is logged there and ends as a time-out below.
    const kit_error sent = sendControlMessage (device, body, vendor);
    if (! isLoopThread())
        addLogLine (": Waiting for a response on a thread that isn't the Velo event loop!");

    // A device the service no longer knows (one that left mid-refresh) cannot
    // answer: waiting the full time for each request would hold the loop, and
    // the refresh that drops it, for many seconds.
    bool answered = false;
    // Cleared for each request, so it describes the latest one. A stop or a departed device leaves
    // it false.
    lastRequestTimedOut = false;
    // The wait also ends when the device has gone, so responseReceived is tested again to tell the
    // two apart. After a failed send the condition cannot come true, so the loop runs for the full
    // time unless the engine is stopping.
    if (sent == KIT_SUCCESS)
        answered = waitUntil ([this] { return pending.responseReceived != 0 || pending.pendingDeviceGone != 0; },
                              currentTime() + requestTimeout)
                   && pending.responseReceived != 0;
    else if (keepWaiting())
        waitUntil ([] { return false; }, currentTime() + requestTimeout);

    if (answered)
    {
        addLogLine (": Vendor specific ctlmon control message successful");
        return KIT_SUCCESS;
    }
    // Tested first, because during a stop neither a departed device nor a time-out is the real
    // reason the wait ended.
    if (! keepWaiting())
        return KIT_INTERRUPTED;
    if (pending.pendingDeviceGone != 0)
    {
        addLogLine (": Vendor specific ctlmon control message not delivered: " + device + " is not at the service");
        return KIT_NOTFOUND;
    }
    addLogLine (": Vendor specific ctlmon control message timed out");
    lastRequestTimedOut = true;
    return KIT_TIMEDOUT;
}

// Builds the body in the shared sendBuffer and waits for the answer. The argument is 0. Anything
// that sends during the wait reuses the buffer, so its contents must not be relied on afterwards.
kit_error VeloControl::sendVendorRequest (const std::string& device, uint16_t code, uint8_t value)
{
    buildControlMessageBody (sendBuffer, code, ControlMessageBody::requestKind, 0, value);
    return sendRequestAndWait (device, sendBuffer, tarrowVendorId);
}

// The counterpart without a wait: the result covers the sending alone, and a refusal by the device
// shows up later in handleStatusMessage.
kit_error VeloControl::sendVendorCommand (const std::string& device, uint16_t code, uint8_t argument, uint8_t value)
{
    buildControlMessageBody (sendBuffer, code, ControlMessageBody::requestKind, argument, value);
    return sendControlMessage (device, sendBuffer, tarrowVendorId);
}

//==============================================================================
kit_error VeloControl::setParameter (const std::string& device, uint8_t parameterId, uint8_t value)
{
    // The parameter id travels as the argument. The device's answer brings it back, and
    // handleStatusMessage passes it to the watcher with the value.
    return sendVendorCommand (device, VendorCode::setParameter, parameterId, value);
}

kit_error VeloControl::sendStateCommand (const std::string& device, int which)
{
    // The device counts from 1 and the caller from 0: which 0 is sent as 1, and 1 as 2.
    return sendVendorCommand (device, VendorCode::saveOrReset, 0, (uint8_t) (which + 1));
}

VeloControl::Description VeloControl::requestDeviceDescription (const std::string& device)
{
    // Returns an empty description without sending anything, so the caller is not held for a
    // request timeout.
    if (state.load() != ready)
        return {};
    const kit_error result = sendVendorRequest (device, VendorCode::description, 0);
    if (result != KIT_SUCCESS)
        addLogLine (": Error sending device description request message to device " + device + ": "
                    + std::to_string (result));
    // Read even after a failed request, so the result may be what an earlier answer left in the
    // record. The pointer is used only while the lock is held.
    const std::lock_guard<std::mutex> hold (shortLock);
    const DeviceRecord* record = devices.find (device);
    // The device can leave the list while the request waits, so the lookup may fail although it
    // was known before.
    if (record == nullptr)
        return {};
    return { record->model, record->firmwareMajor, record->firmwareMinor };
}

kit_error VeloControl::requestDeviceState (const std::string& device)
{
    return sendVendorRequest (device, VendorCode::fullState, 0);
}

kit_error VeloControl::requestTemperatures (const std::string& device)
{
    return sendVendorRequest (device, VendorCode::temperatures, 0);
}

//==============================================================================
template <typename Field>
Field VeloControl::velocoreRequest (const std::string& device, uint16_t queryType, const char* errorLine,
                                    Field DeviceRecord::*field)
{
    // Shared by the queries below that read a value back. The answer is not returned directly: the
    // parser writes it into the device's record, and the chosen field is read from there after the
    // wait.
    buildVelocoreRequest (sendBuffer, sizeof sendBuffer, queryType);
    const kit_error result = sendRequestAndWait (device, sendBuffer, velocoreVendorId);
    if (result != KIT_SUCCESS)
        addLogLine (errorLine + device + ": " + std::to_string (result));
    // Reads a copy of the record, also after an error. A failed query therefore gives the value
    // already held, and the log line is the sign that it was not refreshed.
    const DeviceRecord record = getDeviceRecord (device);
    return record.*field;
}

std::pair<std::string, std::string> VeloControl::requestMacAndIp (const std::string& device)
{
    // One query serves both values: the MAC address is taken from the record once the wait is
    // over, without a second message.
    const std::string ip = velocoreRequest (device,
                                            VelocoreType::interfaceQuery,
                                            ": Error sending device mac & ip address request message to device ",
                                            &DeviceRecord::ipAddress);
    return { ip, getDeviceRecord (device).macAddress };
}

bool VeloControl::identifyDevice (const std::string& device)
{
    // Goes out without a wait, so true means the message was sent and not that the device has
    // acted on it.
    buildVelocoreRequest (sendBuffer, sizeof sendBuffer, VelocoreType::identifyQuery);
    const kit_error result = sendControlMessage (device, sendBuffer, velocoreVendorId);
    if (result != KIT_SUCCESS)
        addLogLine (": Error sending device identify request message to device " + device + ": "
                    + std::to_string (result));
    return result == KIT_SUCCESS;
}

uint8_t VeloControl::requestLockStatus (const std::string& device)
{
    // The return type follows from the record field named here. To add a query of this kind, pass
    // its type, its log text and its field.
    return velocoreRequest (device,
                            VelocoreType::lockStatusQuery,
                            ": Error sending device lock status request message to device ",
                            &DeviceRecord::locked);
}

std::string VeloControl::requestClockStatus (const std::string& device)
{
    return velocoreRequest (device,
                            VelocoreType::clockingQuery,
                            ": Error sending device clocking status request message to device ",
                            &DeviceRecord::clockState);
}

std::string VeloControl::requestPullUp (const std::string& device)
{
    return velocoreRequest (device,
                            VelocoreType::pullUpQuery,
                            ": Error sending device sample pullup request message to device ",
                            &DeviceRecord::pullUp);
}

int16_t VeloControl::requestEncoding (const std::string& device)
{
    return velocoreRequest (device,
                            VelocoreType::encodingQuery,
                            ": Error sending device encoding request message to device ",
                            &DeviceRecord::encoding);
}

uint32_t VeloControl::requestSampleRate (const std::string& device)
{
    // Like the queries above, this holds the caller until an answer or the time limit, so calling
    // several in a row adds their waits together.
    return velocoreRequest (device,
                            VelocoreType::sampleRateQuery,
                            ": Error sending device sample rate request message to device ",
                            &DeviceRecord::sampleRate);
}
