// Event-loop thread: the kit's callbacks into the engine and the registrations
// that install them. Everything here runs inside a pass of the kit's loop
// (the registrations run between passes).
#include "engine/KitCallbacks.h"

#include <cstring>

#include "engine/EngineText.h"
#include "engine/VeloControl.h"
#include "engine/protocol/ControlMessageBody.h"

namespace
{
    // The engineOf overloads turn a kit object's context pointer back into the engine. The cast is
    // unchecked, so the context must hold a VeloControl pointer, and the engine must outlive any
    // callback that can still arrive.
    VeloControl& engineOf (ctlmon_client* client)
    {
        return *static_cast<VeloControl*> (ctlmon_client_get_context (client));
    }

    VeloControl& engineOf (dr_device* device) { return *static_cast<VeloControl*> (dr_device_get_context (device)); }

    VeloControl& engineOf (db_browse* browse) { return *static_cast<VeloControl*> (db_browse_get_context (browse)); }

    // The number follows the text without a space: an error with the text "busy" and the code 7
    // reads "busy(7)".
    std::string withCode (kit_error error) { return errorText (error) + "(" + std::to_string (error) + ")"; }

    // Counts afresh from the browse object's current network at each call, so the number is the
    // one at the moment of the callback.
    uint32_t nodeCount (db_browse* browse) { return db_browse_network_get_num_nodes (db_browse_get_network (browse)); }
} // namespace

//==============================================================================
void VeloControl::registerControlMessages()
{
    // The state reads 0 while the answer is outstanding, 1 once confirmed and -1 when refused. It
    // is reset before the request goes out, so the reset cannot wipe out an outcome.
    controlRegistrationSent = true;
    controlRegistered = 0;
    // Success here means only that the request was sent. The service's verdict arrives later in
    // controlRegistrationResponse, which writes the same state.
    const kit_error result = ctlmon_client_register_control_messages (
        client, KitCallbacks::controlRegistrationResponse, nullptr, KitCallbacks::controlMessage);
    if (result != KIT_SUCCESS)
    {
        controlRegistered = -1;
        addLogLine (": Error registering in local setup (request): " + errorText (result));
    }
}

// Sends four requests, and a refused one does not stop those after it. Only the status
// registration and the status subscription record a refusal in a state here; a refused metering
// request is just logged, so status messages can work without metering.
void VeloControl::registerMonitoring()
{
    monitoringRegistrationSent = true;
    // Both states go back to "outstanding" before the first request, so a repeated registration
    // does not keep the outcome of the previous round.
    statusRegistered = deviceSubscribed = 0;
    kit_error result = ctlmon_client_register_monitoring_messages (client,
                                                                   KitCallbacks::monitoringRegistrationResponse,
                                                                   nullptr,
                                                                   CTLMON_CHANNEL_STATUS,
                                                                   CTLMON_SCOPE_OTHERS,
                                                                   KitCallbacks::statusMessage);
    if (result != KIT_SUCCESS)
    {
        statusRegistered = -1;
        addLogLine (": failed to register to ctlmon monitoring messages " + withCode (result));
    }

    // A refusal here leaves statusRegistered alone, because that state speaks for the status
    // channel.
    result = ctlmon_client_register_monitoring_messages (client,
                                                         KitCallbacks::meteringResponse,
                                                         nullptr,
                                                         CTLMON_CHANNEL_METERING,
                                                         CTLMON_SCOPE_OTHERS,
                                                         KitCallbacks::meteringMessage);
    if (result != KIT_SUCCESS)
        addLogLine (": failed to register to ctlmon monitoring metering messages " + withCode (result));
    else
        addLogLine (": Registering for rx metering messages");

    // Registering installs the message callback for a channel; subscribing asks for that channel's
    // messages from one device, here targetDevice.
    result =
        ctlmon_client_subscribe (client, KitCallbacks::subscribeResponse, nullptr, CTLMON_CHANNEL_STATUS, targetDevice);
    if (result != KIT_SUCCESS)
    {
        deviceSubscribed = -1;
        addLogLine (": failed to subscribe to ctlmon status channel messages " + withCode (result));
    }

    result = ctlmon_client_subscribe (
        client, KitCallbacks::subscribeResponse, nullptr, CTLMON_CHANNEL_METERING, targetDevice);
    if (result != KIT_SUCCESS)
        addLogLine (": failed to subscribe to ctlmon metering channel messages " + withCode (result));
}

void VeloControl::subscribeToAllDevices()
{
    // The domain serves only the log line. If it cannot be read, the text stays empty and the line
    // shows "(domain=)", while the subscription is still requested.
    velo_domain_uuid domain {};
    char domainText[VELO_DOMAIN_UUID_TEXT_SIZE] = {};
    if (ctlmon_client_get_domain_id (client, &domain) == KIT_SUCCESS)
        velo_domain_uuid_to_string (&domain, domainText);
    addLogLine (std::string (": Subscribing for status messages from ALL devices (domain=") + domainText + ")");
    // The request's handle is kept in globalSubscriptionRequest, because subscribeGlobalResponse
    // accepts an answer only when its handle matches.
    ctlmon_client_subscribe_global (
        client, KitCallbacks::subscribeGlobalResponse, &globalSubscriptionRequest, CTLMON_CHANNEL_STATUS);
}

//==============================================================================
void VeloControl::learnDeviceId (const kit_id64& id, const std::string& name)
{
    // An id of zero bytes counts as no id. Storing a name under it would give that name to every
    // sender that comes without an id.
    static const kit_id64 none {};
    if (name.empty() || std::memcmp (id.bytes, none.bytes, sizeof id.bytes) == 0)
        return;
    // The key is built with an explicit length, so zero bytes inside the id do not cut it short. A
    // later name for the same id replaces the earlier one, which covers a renamed device.
    deviceIds[std::string ((const char*) id.bytes, sizeof id.bytes)] = name;
}

// Asks the client for the name first and falls back to the names gathered by learnDeviceId. An
// empty result means the sender is unknown, and the message callbacks then drop the message.
std::string VeloControl::senderName (const ctlmon_message_header* header)
{
    ctlmon_source source {};
    ctlmon_message_header_get_source (header, &source);
    // A null and an empty name both count as unnamed. A usable one is also stored under the device
    // id, ready for a later message that carries the id alone.
    if (const char* named = ctlmon_client_get_device_name_by_id (client, &source); named != nullptr && *named != 0)
    {
        learnDeviceId (source.device_id, named);
        return named;
    }
    // The service may relay a message with its source id only: the id was
    // learnt from the device's announcement or an earlier named message.
    const auto known =
        deviceIds.find (std::string ((const char*) source.device_id.bytes, sizeof source.device_id.bytes));
    return known != deviceIds.end() ? known->second : std::string();
}

//==============================================================================
void KitCallbacks::install (ctlmon_client* client)
{
    // The callbacks for control, status and metering messages are not installed here. They are
    // handed over with the registration requests, which clientEvent sends once the service is
    // available.
    ctlmon_client_set_connection_state_callback (client, connectionStateChanged);
    ctlmon_client_set_networks_changed_callback (client, networksChanged);
    ctlmon_client_set_velo_device_name_changed_callback (client, deviceNameChanged);
    ctlmon_client_set_subscriptions_changed_callback (client, subscriptionsChanged);
    ctlmon_client_set_event_callback (client, clientEvent);
}

// Starts the registrations whenever a part of the service becomes available, so they are sent
// again after it was lost and came back. One event can carry both flags, hence two independent
// tests.
void KitCallbacks::clientEvent (const ctlmon_client_event* event)
{
    VeloControl& engine = engineOf (event->client);
    engine.addLogLine (": Got a ctlmon client event.");
    const uint32_t flags = ctlmon_client_event_get_flags (event);
    // The flag says only that readiness changed, in either direction. The availability query tells
    // whether it was gained; without it, a loss would trigger a registration too.
    if ((flags & CTLMON_CLIENT_EVENT_LOCAL_READY_CHANGED) != 0 && ctlmon_client_is_control_available (event->client))
        engine.registerControlMessages();
    if ((flags & CTLMON_CLIENT_EVENT_REMOTE_READY_CHANGED) != 0
        && ctlmon_client_is_monitoring_available (event->client))
    {
        engine.registerMonitoring();
        engine.subscribeToAllDevices();
    }
}

// The new state's value is not used: any change leads to updateNetworks, as a change of the
// networks themselves does.
void KitCallbacks::connectionStateChanged (ctlmon_client* client, uint32_t)
{
    VeloControl& engine = engineOf (client);
    engine.addLogLine (": Ctlmon connection state changed.");
    engine.updateNetworks();
}

void KitCallbacks::networksChanged (ctlmon_client* client)
{
    VeloControl& engine = engineOf (client);
    engine.addLogLine (": Ctlmon handle networks changed.");
    engine.updateNetworks();
}

void KitCallbacks::deviceNameChanged (ctlmon_client* client)
{
    // A null name is logged as an empty one, since building a string from a null pointer is
    // undefined.
    const char* name = ctlmon_client_get_velo_device_name (client);
    engineOf (client).addLogLine (std::string (":  Velo device name changed, now ") + (name != nullptr ? name : ""));
}

void KitCallbacks::subscriptionsChanged (ctlmon_client* client, uint16_t, ctlmon_subscription* const*)
{
    VeloControl& engine = engineOf (client);
    engine.addLogLine (": Subscription changed");
    // The service tells this when a device joins or leaves it: one back gets
    // the values that missed it now.
    if (engine.sentValueWatcher != nullptr)
        engine.sentValueWatcher->serviceChanged();
}

// The header and body are not read; an incoming control message leaves only a log line.
void KitCallbacks::controlMessage (ctlmon_client* client, const ctlmon_message_header*, const uint8_t*)
{
    engineOf (client).addLogLine (": vendorClientHandControlMessageCallback reached.");
}

void KitCallbacks::statusMessage (ctlmon_client* client, uint16_t, uint16_t scope, const ctlmon_message_header* header,
                                  const uint8_t* body)
{
    // Other scopes are dropped before the sender is looked up, so such a message does not teach an
    // id either.
    if (scope != CTLMON_SCOPE_OTHERS)
        return;
    VeloControl& engine = engineOf (client);
    const std::string name = engine.senderName (header);
    if (name.empty())
        return;
    // The body is a bare pointer, so its length has to come from the header and travel with it.
    engine.handleStatusMessage (name, header, body, ctlmon_message_header_get_body_length (header));
}

void KitCallbacks::meteringMessage (ctlmon_client* client, uint16_t, uint16_t, const ctlmon_message_header* header,
                                    const uint8_t* body)
{
    // The vendor is tested before the body is handed on, because another vendor's bytes could have
    // a different layout. The status path passes the header along instead.
    if (! isVelocoreVendor (ctlmon_message_header_get_vendor_id (header)))
        return;
    VeloControl& engine = engineOf (client);
    const std::string name = engine.senderName (header);
    if (name.empty())
        return;
    engine.handleMeteringBody (name, body, ctlmon_message_header_get_body_length (header));
}

//==============================================================================
void KitCallbacks::controlRegistrationResponse (ctlmon_client* client, ctlmon_client_request*, kit_error result)
{
    // The last argument is bound by reference, so confirm writes the outcome straight into the
    // engine's state for this request.
    confirm (engineOf (client),
             result,
             ": Ctlmon control registration successful",
             ": failed to subscribe to ctlmon status channel: ",
             engineOf (client).controlRegistered);
}

void KitCallbacks::monitoringRegistrationResponse (ctlmon_client* client, ctlmon_client_request*, kit_error result)
{
    confirm (engineOf (client),
             result,
             ": Ctlmon status registration successful",
             ": Failed to subscribe to ctlmon status channel: ",
             engineOf (client).statusRegistered);
}

void KitCallbacks::subscribeResponse (ctlmon_client* client, ctlmon_client_request*, kit_error result)
{
    confirm (engineOf (client),
             result,
             ": Ctlmon device subscribe registration successful",
             ": failed to subscribe to ctlmon status channel: ",
             engineOf (client).deviceSubscribed);
}

// Moves a state on an answer: success sets 1 from any value, a failure turns 0 into -1 but leaves
// 1 as it is. A late success therefore also overrides an earlier -1.
void KitCallbacks::confirm (VeloControl& engine, kit_error result, const char* success, const char* failure,
                            int& confirmed)
{
    if (result != KIT_SUCCESS)
    {
        engine.addLogLine (failure + withCode (result));
        // A confirmation already seen stands; start-up sends a refused one again.
        if (confirmed != 1)
            confirmed = -1;
        return;
    }
    engine.addLogLine (success);
    confirmed = 1;
}

// The outcome is neither logged nor recorded, so a metering registration refused by the service
// leaves no trace here.
void KitCallbacks::meteringResponse (ctlmon_client*, ctlmon_client_request*, kit_error) {}

void KitCallbacks::subscribeGlobalResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result)
{
    VeloControl& engine = engineOf (client);
    // The null test matters: globalSubscriptionRequest is null when nothing is outstanding, so a
    // null handle would otherwise match it.
    if (request == nullptr || request != engine.globalSubscriptionRequest)
    {
        engine.addLogLine (": Unexpected subscription response\n");
        return;
    }
    if (result != KIT_SUCCESS)
        engine.addLogLine (": Failed to subscribe to all devices: " + withCode (result));
    // Cleared after a failure as well as a success, so a second answer with the same handle is
    // reported as unexpected.
    engine.globalSubscriptionRequest = nullptr;
}

void KitCallbacks::controlMessageResponse (ctlmon_client* client, ctlmon_client_request* request, kit_error result)
{
    VeloControl& engine = engineOf (client);
    // Stays empty when no target was noted for this handle; the response is still logged and
    // passed on.
    std::string device;
    // The name is copied before the erase, which destroys the entry. Removing it also keeps a
    // later request that gets the same handle value from being taken for this one.
    if (const auto target = engine.requestTargets.find (request); target != engine.requestTargets.end())
    {
        device = target->second;
        engine.requestTargets.erase (target);
    }
    engine.addLogLine (": Got response for vendor request to " + device + ": " + errorText (result));
    // The watcher hears of every response, so it must be told before the return below, which
    // leaves for requests the engine is not waiting for.
    if (engine.sentValueWatcher != nullptr)
        engine.sentValueWatcher->messageDelivered (request, result);
    // A null handle would equal an empty pendingRequest, so it is ruled out first.
    if (request == nullptr || request != engine.pending.pendingRequest)
        return;
    // The handle is freed after this call; forget it so a later request is not mistaken for it.
    engine.pending.pendingRequest = nullptr;
    // Only this error marks the device as gone. Any other failure just ends the wait, with
    // pendingRequest null and the mark unchanged.
    if (result == KIT_NOTFOUND)
        engine.pending.pendingDeviceGone = 1;
}

//==============================================================================
void KitCallbacks::managerEvent (cmm_client* client, const cmm_client_event* event)
{
    // The manager client's context must be the engine too, as for the other kit objects.
    static_cast<VeloControl*> (cmm_client_get_context (client))->onManagerEvent (event);
}

//==============================================================================
void KitCallbacks::pingResponse (dr_device* device, dr_request*, kit_error result)
{
    VeloControl& engine = engineOf (device);
    // Any answer ends the wait by clearing pingPending; pingAnswered then tells a success (1) from
    // an error (0).
    engine.routing.pingAnswered = result == KIT_SUCCESS ? 1 : 0;
    engine.routing.pingPending = 0;
    const char* name = dr_device_get_name (device);
    engine.addLogLine (std::string (": Received ping for ") + (name != nullptr ? name : "") + ".");
}

void KitCallbacks::resolveResponse (dr_device* device, uint32_t changes)
{
    // Changes of other kinds are ignored and leave resolvePending set, so they do not end the wait
    // for the resolution.
    if ((changes & DR_CHANGE_STATE) == 0)
        return;
    VeloControl& engine = engineOf (device);
    engine.routing.resolvePending = 0;
    const char* name = dr_device_get_name (device);
    engine.addLogLine (std::string (": Successfully resolved ") + (name != nullptr ? name : "") + " for Routing API.");
}

void KitCallbacks::txChannelResponse (dr_device*, dr_request*, kit_error) {}

void KitCallbacks::txChannelRenameResponse (dr_device* device, dr_request* request, kit_error result)
{
    // Only a rename the loop still waits for is noted: the slot of one it gave
    // up may already serve another request.
    VeloControl& engine = engineOf (device);
    // The result is written into the existing entry, which stays in the map. This callback neither
    // adds nor removes entries, so the waiting side keeps control of them.
    if (const auto waiting = engine.renameAnswers.find (request); waiting != engine.renameAnswers.end())
        waiting->second = result;
}

void KitCallbacks::deviceResolveResponse (dr_device*, dr_request*, kit_error) {}

//==============================================================================
void KitCallbacks::browseNetworkChanged (db_browse* browse)
{
    VeloControl& engine = engineOf (browse);
    const uint32_t count = nodeCount (browse);
    auto& deviceState = engine.getDeviceState();
    // The count is stored before the flags are raised, so a thread that sees a flag also finds the
    // count that belongs to it.
    deviceState.browseDeviceCount.store (count);
    deviceState.networksChanged.store (1);
    deviceState.browseChanged.store (1);
    deviceState.rediscoverRequested.store (1);
    engine.addLogLine (": The network has changed. " + std::to_string (count) + " devices in network.");
}

void KitCallbacks::browseNodeChanged (db_browse* browse, const db_browse_change* change, uint32_t)
{
    // Records of other kinds say nothing about a device's id, so they are neither learnt nor
    // logged.
    if (change == nullptr || change->record_kind != DB_BROWSE_RECORD_NODE)
        return;
    VeloControl& engine = engineOf (browse);
    // A change may come without its node; it is then only logged. Ids learnt here are what
    // senderName falls back on.
    if (change->node != nullptr)
        engine.learnDeviceId (change->node->device_id, change->node->name);
    engine.addLogLine (": Device node changed. " + std::to_string (nodeCount (browse)) + " devices in network.");
}
