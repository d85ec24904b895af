// Event-loop thread: the device-list refresh, routing opens and pings,
// transmit-channel names and renaming, the metering-device subscription and
// the domain check. The map is built aside and swapped in under the short
// lock, so the window never waits for a refresh.
#include <cstdio>
#include <iostream>

#include "engine/EngineText.h"
#include "engine/KitCallbacks.h"
#include "engine/RefreshedMap.h"
#include "engine/VeloControl.h"

namespace
{
    bool isOpenState (int routingState)
    {
        return routingState == DR_DEVICE_STATE_RESOLVED || routingState == DR_DEVICE_STATE_QUERYING
               || routingState == DR_DEVICE_STATE_ACTIVE;
    }

    std::vector<std::string> browsedNames (db_browse* browse)
    {
        std::vector<std::string> names;
        const db_browse_network* network = browse != nullptr ? db_browse_get_network (browse) : nullptr;
        const uint32_t count = network != nullptr ? db_browse_network_get_num_nodes (network) : 0;
        for (uint32_t i = 0; i < count; ++i)
            if (const db_browse_node* node = db_browse_network_node_at_index (network, i); node != nullptr)
                names.push_back (db_browse_node_get_name (node));
        return names;
    }
} // namespace

void VeloControl::refreshDeviceList()
{
    if (state.load() != ready)
        return;
    runOnce (Milliseconds (0));
    deviceState.networksChanged.store (1);
    addLogLine (": Refreshing connected device list");

    // Cleared before the names are read, not at the end: a device that comes
    // or goes while this refresh queries the others asks for the next one.
    deviceState.rediscoverRequested.store (0);
    const std::vector<std::string> names = browsedNames (browse);
    if (const db_browse_network* network = browse != nullptr ? db_browse_get_network (browse) : nullptr)
        for (uint32_t i = 0; i < db_browse_network_get_num_nodes (network); ++i)
            if (const db_browse_node* node = db_browse_network_node_at_index (network, i))
                learnDeviceId (node->device_id, node->name);

    swapInDeviceMap (names);

    for (const auto& name : names)
    {
        sendChangesBetweenRequests();
        if (! keepWaiting())
            break;
        dr_device* handle = takeRoutingDevice (name);
        openDevice (handle, name, Milliseconds (300));
        const bool answered = pingDevice (handle, name, Milliseconds (300));
        putRoutingDevice (name, handle);

        if (answered)
            askAboutDevice (name);
        updateRecord (name, [answered] (DeviceRecord& record) { record.heard = answered ? 1 : 0; });
    }
    sendChangesBetweenRequests();

    deviceState.deviceListChanged.store (1);
}

void VeloControl::askAboutDevice (const std::string& name)
{
    const std::function<void()> questions[] = {
        [&] { requestDeviceDescription (name); },
        [&] { requestSampleRate (name); },
        [&] { requestEncoding (name); },
        [&] { requestPullUp (name); },
        [&] { requestClockStatus (name); },
        [&] {
            const bool allowed = checkDomainAccess (name);
            updateRecord (name, [allowed] (DeviceRecord& record) { record.controlAllowed = allowed ? 1 : 0; });
            requestLockStatus (name);
        },
        [&] { requestMacAndIp (name); },
        [&] { updateTxChannelNames (name); },
        [&] { requestDeviceState (name); },
    };
    // A device that answers pings but lets its requests time out would cost
    // every one of its questions the full wait, and hold the refresh of the
    // others behind it: once it has shown itself silent (its first question,
    // or two in a row, unanswered) its record keeps what it had until the next
    // refresh. A device that answers but leaves one query unanswered (one it
    // does not know) still has its others asked, its parameter state among them.
    bool answeredOne = false;
    int unansweredInARow = 0;
    for (const auto& ask : questions)
    {
        if (! keepWaiting())
            return;
        lastRequestTimedOut = false;
        ask();
        if (! lastRequestTimedOut)
        {
            answeredOne = true;
            unansweredInARow = 0;
        }
        else if (! answeredOne || ++unansweredInARow >= 2)
        {
            addLogLine (": " + name + " did not answer; its other questions wait for the next refresh.");
            return;
        }
        sendChangesBetweenRequests();
    }
}

void VeloControl::sendChangesBetweenRequests()
{
    // Raised while the window's changes go out (which may wait themselves): no nesting.
    if (! betweenRequests || sendingBetweenRequests || ! keepWaiting())
        return;
    sendingBetweenRequests = true;
    betweenRequests();
    sendingBetweenRequests = false;
}

void VeloControl::rediscoverDevices()
{
    addLogLine (": Rediscover connected devices.");
    if (browse != nullptr)
        db_browse_rediscover (browse, 0);
    refreshDeviceList();
}

RefreshedMap buildRefreshedMap (const DeviceMap& current, const std::vector<std::string>& names)
{
    RefreshedMap refreshed;
    for (const auto& name : names)
    {
        if (const DeviceRecord* known = current.find (name))
            refreshed.devices.insert (name, *known);
        else
            refreshed.devices.findOrInsert (name);
    }
    for (const auto& [name, record] : current)
        if (! refreshed.devices.contains (name) && record.routingDevice != nullptr)
            refreshed.dropped.push_back (record.routingDevice);
    return refreshed;
}

void VeloControl::swapInDeviceMap (const std::vector<std::string>& names)
{
    RefreshedMap refreshed;
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        refreshed = buildRefreshedMap (devices, names);
        std::swap (devices, refreshed.devices);
    }
    // The old map goes outside the lock; only the routing devices of names no
    // longer browsed are closed (the kept records took their handles along).
    for (dr_device* handle : refreshed.dropped)
        dr_device_close (handle);
}

dr_device* VeloControl::takeRoutingDevice (const std::string& name)
{
    const std::lock_guard<std::mutex> hold (shortLock);
    DeviceRecord* record = devices.find (name);
    return record != nullptr ? std::exchange (record->routingDevice, nullptr) : nullptr;
}

void VeloControl::putRoutingDevice (const std::string& name, dr_device* handle)
{
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        if (DeviceRecord* record = devices.find (name); record != nullptr)
        {
            // The record took this handle out earlier; nothing else opens one meanwhile.
            record->routingDevice = handle;
            return;
        }
    }
    if (handle != nullptr)
        dr_device_close (handle);
}

dr_device* VeloControl::routingDeviceOf (const std::string& name) const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    const DeviceRecord* record = devices.find (name);
    return record != nullptr ? record->routingDevice : nullptr;
}

void VeloControl::updateRecord (const std::string& name, const std::function<void (DeviceRecord&)>& change)
{
    const std::lock_guard<std::mutex> hold (shortLock);
    if (DeviceRecord* record = devices.find (name); record != nullptr)
        change (*record);
}

//==============================================================================
bool VeloControl::openDevice (dr_device*& handle, const std::string& name, Milliseconds limit)
{
    if (handle != nullptr)
    {
        dr_device_close (handle);
        handle = nullptr;
    }
    if (env == nullptr)
        return false;

    // Each open takes a fresh factory; the one it replaces retires and frees
    // itself once its last device has closed.
    if (deviceFactory != nullptr)
        dr_devices_delete (deviceFactory);
    deviceFactory = nullptr;
    if (const kit_error created = dr_devices_new (env, &deviceFactory); created != KIT_SUCCESS)
    {
        deviceFactory = nullptr;
        addLogLine (": Error creating device factory: " + errorText (created));
        return false;
    }
    dr_devices_set_context (deviceFactory, this);

    if (dr_device_open (deviceFactory, name.c_str(), &handle) != KIT_SUCCESS)
    {
        handle = nullptr;
        addLogLine (": Failed to open device for Routing API");
        return false;
    }
    dr_device_set_context (handle, this);
    const auto start = currentTime();
    dr_device_set_changed_callback (handle, KitCallbacks::resolveResponse);
    routing.resolvePending = 1;
    const bool resolved = waitUntil ([this] { return routing.resolvePending == 0; }, start + limit);
    if (! resolved)
    {
        routing.resolvePending = 0;
        if (keepWaiting())
            addLogLine (": Timeout while trying to resolve " + name);
    }
    dr_device_query_capabilities (handle, KitCallbacks::deviceResolveResponse, nullptr);

    if (isOpenState (dr_device_get_state (handle)))
    {
        addLogLine (": Opened device " + name);
        return true;
    }
    addLogLine (": Failed to open device " + name);
    return false;
}

bool VeloControl::pingDevice (dr_device*& handle, const std::string& name, Milliseconds limit)
{
    openDevice (handle, name, limit);
    routing.pingAnswered = 0;
    if (handle == nullptr || ! isOpenState (dr_device_get_state (handle)))
    {
        addLogLine (": Device was not opened. Cannot ping.");
        return false;
    }
    routing.pingPending = 1;
    if (dr_device_ping (handle, KitCallbacks::pingResponse, nullptr) != KIT_SUCCESS)
        routing.pingPending = 0;
    const auto start = currentTime();
    if (! waitUntil ([this] { return routing.pingPending == 0; }, start + limit))
    {
        routing.pingPending = 0;
        if (keepWaiting())
            addLogLine (": Timeout of " + name + " while waiting for ping.");
    }
    return routing.pingAnswered != 0;
}

bool VeloControl::pingDeviceByName (const std::string& name, Milliseconds limit)
{
    if (! hasDevice (name))
        return false;
    dr_device* handle = takeRoutingDevice (name);
    const bool answered = pingDevice (handle, name, limit);
    putRoutingDevice (name, handle);
    return answered;
}

bool VeloControl::reopenRoutingLink (const std::string& name)
{
    const bool answered = pingDeviceByName (name, Milliseconds (300));
    updateRecord (name, [answered] (DeviceRecord& record) { record.heard = answered ? 1 : 0; });
    return answered;
}

//==============================================================================
void VeloControl::updateTxChannelNames (const std::string& name)
{
    const DeviceRecord record = getDeviceRecord (name);
    dr_device* handle = routingDeviceOf (name);
    if (! hasDevice (name) || record.heard == 0 || handle == nullptr || ! isOpenState (dr_device_get_state (handle)))
        return;

    dr_device_mark_component_stale (handle, DR_COMPONENT_TXCHANNELS);
    if (dr_device_update_component (handle, KitCallbacks::txChannelResponse, nullptr, DR_COMPONENT_TXCHANNELS)
        != KIT_SUCCESS)
    {
        // The kit takes the request only from an active device (and has a
        // slot free only while the device answers: an unanswered query holds
        // its slot until the link closes): open it again.
        if (reopenRoutingLink (name))
        {
            dr_device* reopened = takeRoutingDevice (name);
            openDevice (reopened, name, Milliseconds (300));
            putRoutingDevice (name, reopened);
        }
        addLogLine (": Error updating tx channels");
        return;
    }

    uint16_t count = 0;
    if (dr_device_get_txchannels (handle, &count, nullptr) != KIT_SUCCESS)
        return;
    std::array<std::string, DeviceRecord::numChannels> names = record.txChannelNames;
    for (uint32_t i = 0; i < count && i < (uint32_t) DeviceRecord::numChannels; ++i)
        if (const char* channelName = dr_txchannel_get_name (dr_device_txchannel_at_index (handle, i)))
            names[i] = channelName;
    updateRecord (name, [&names] (DeviceRecord& changed) { changed.txChannelNames = names; });
}

kit_error VeloControl::setTxChannelName (const std::string& name, int channel, const std::string& newName,
                                         dr_request** request)
{
    if (request != nullptr)
        *request = nullptr;
    dr_device* handle = routingDeviceOf (name);
    if (handle == nullptr || dr_device_get_state (handle) != DR_DEVICE_STATE_ACTIVE)
        return KIT_INVALIDSTATE;
    uint16_t count = 0;
    if (dr_device_get_txchannels (handle, &count, nullptr) != KIT_SUCCESS)
        return KIT_INVALIDSTATE;
    if (channel < 0 || channel >= (int) count)
        return KIT_NOTFOUND;

    dr_device_mark_component_stale (handle, DR_COMPONENT_TXCHANNELS);
    if (dr_device_update_component (handle, KitCallbacks::txChannelResponse, nullptr, DR_COMPONENT_TXCHANNELS)
        != KIT_SUCCESS)
        addLogLine (": Error updating tx channels");
    dr_txchannel* txChannel = dr_device_txchannel_at_index (handle, (uint32_t) channel);
    if (txChannel == nullptr)
        return KIT_NOTFOUND;
    dr_request* sent = nullptr;
    const kit_error result =
        dr_txchannel_set_name (txChannel, KitCallbacks::txChannelRenameResponse, &sent, newName.c_str());
    if (result == KIT_SUCCESS && sent != nullptr)
    {
        // A slot freed without its callback (the device was closed) may come
        // back for this rename: whatever was noted under it is not this answer.
        renameAnswers[sent] = std::nullopt;
        if (request != nullptr)
            *request = sent;
    }
    return result;
}

std::optional<kit_error> VeloControl::takeRenameAnswer (dr_request* request)
{
    const auto waiting = renameAnswers.find (request);
    if (waiting == renameAnswers.end() || ! waiting->second)
        return std::nullopt;
    const kit_error answer = *waiting->second;
    renameAnswers.erase (waiting);
    return answer;
}

void VeloControl::forgetRename (dr_request* request) { renameAnswers.erase (request); }

void VeloControl::noteRenameFailed (const std::string& name)
{
    updateRecord (name, [] (DeviceRecord& changed) { ++changed.renameFailures; });
}

void VeloControl::noteValueNotTaken (const std::string& device)
{
    updateRecord (device, [] (DeviceRecord& changed) { ++changed.valuesNotTaken; });
    deviceState.valuesNotTaken.fetch_add (1);
}

//==============================================================================
kit_error VeloControl::setMeteringDevice (const std::string& name)
{
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        meteringDevice = name;
    }
    if (name != activeMeteringDevice)
    {
        // The previous device's levels must not show as the new one's.
        deviceState.silenceMeterLevels (0);
        deviceState.newMeterData.store (1);
    }
    // Only the device metered until now is unsubscribed: one request per
    // browsed device would take more than the client's request slots.
    if (meteringToDrop.empty() && ! meteringSubscribed.empty() && meteringSubscribed != name)
        meteringToDrop = meteringSubscribed;
    activeMeteringDevice = name;
    meteringSubscribePending = ! name.empty();
    if (state.load() != ready || client == nullptr)
        return KIT_SUCCESS;
    return followMeteringSelection();
}

kit_error VeloControl::followMeteringSelection()
{
    // A request refused for want of a free slot stays pending and is tried
    // again on a later pass, once an answer has freed one.
    if (! meteringToDrop.empty())
    {
        setTargetDevice (meteringToDrop);
        if (ctlmon_client_unsubscribe (
                client, KitCallbacks::subscribeResponse, nullptr, CTLMON_CHANNEL_METERING, targetDevice)
            == KIT_NOBUFS)
            return KIT_NOBUFS;
        meteringToDrop.clear();
        meteringSubscribed.clear();
    }
    if (! meteringSubscribePending)
        return KIT_SUCCESS;
    setTargetDevice (activeMeteringDevice);
    const kit_error result = ctlmon_client_subscribe (
        client, KitCallbacks::subscribeResponse, nullptr, CTLMON_CHANNEL_METERING, targetDevice);
    if (result == KIT_NOBUFS)
        return result;
    meteringSubscribePending = false;
    if (result != KIT_SUCCESS)
    {
        std::cout << "Did not subscribe to " << activeMeteringDevice << " for metering" << std::endl;
        return result;
    }
    meteringSubscribed = activeMeteringDevice;
    return result;
}

bool VeloControl::checkDomainAccess (const std::string&)
{
    return domainHandler != nullptr && velo_domain_handler_current_domain_has_capability (domainHandler, 0) != 0;
}
