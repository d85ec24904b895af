// Event-loop thread: start-up, the manager connection, one processing cycle and
// teardown. The constructor and the accessors at the end run on any thread.
#include "engine/EngineText.h"
#include "engine/VeloControl.h"

#include <cstdio>
#include <tuple>

#include "engine/InterfacePair.h"
#include "engine/KitCallbacks.h"

namespace
{
    // Each thread has its own copy and starts with false, so a thread counts as the loop's only
    // while a LoopThreadScope lives on it.
    thread_local bool onLoopThread = false;

    // The maker's vendor identifier as kit id text and as the 8 bytes on the wire.
    const char* const vendorIdText = "_546172726F774175";
    const char* const initialTargetDevice = "plindar-013897";

} // namespace

// The earlier value is kept so that scopes can nest: when an inner one ends it puts back true, and
// the thread stays marked until the outermost one ends.
VeloControl::LoopThreadScope::LoopThreadScope() noexcept : previous (onLoopThread) { onLoopThread = true; }

VeloControl::LoopThreadScope::~LoopThreadScope() { onLoopThread = previous; }

bool VeloControl::isLoopThread() noexcept { return onLoopThread; }

VeloControl::VeloControl() = default;

// May follow an explicit shutdown: each kit object is deleted only while its pointer is set, and
// the pointer is cleared with it, so a second run finds nothing left to delete.
VeloControl::~VeloControl() { shutdown(); }

void VeloControl::requestStop() noexcept
{
    // Stored before the wake-up: a loop woken first could still read 0 in keepWaiting and go back
    // to waiting.
    deviceState.abortRequested.store (1);
    loopWait.wake();
}

//==============================================================================
void VeloControl::initialiseVelo()
{
    // Start-up runs the kit's loop inside its own waits, so a call made from within one of them
    // ends here instead of building a second environment over the first.
    if (state.load() == initialising)
        return;
    if (! isLoopThread())
        addLogLine (": Initialising VeloControl on a thread that isn't the Velo event loop thread!");
    // After a stop request nothing is created and the state stays as it was.
    if (! keepWaiting())
        return;

    state.store (initialising);
    db_browse_config_init (&browseConfig);

    if (vapi_env_new (&env) != KIT_SUCCESS)
    {
        env = nullptr;
        addLogLine (": Error initialising environment");
        // shutdown leaves the state alone, so each failing step resets it first. shutdown then
        // releases whatever was built so far, and a later call starts from the beginning.
        state.store (notInitialised);
        shutdown();
        return;
    }
    // These three belong to the environment: shutdown only clears the pointers and deletes env
    // itself.
    audEnv = vapi_env_get_kit_env (env);
    loopDriver = vapi_env_get_loop_driver (env);
    domainHandler = vapi_env_get_domain_handler (env);
    if (const kit_error attached = loopWait.attach (audEnv, loopDriver); attached != KIT_SUCCESS)
    {
        addLogLine (": Error initialising environment: " + errorText (attached));
        state.store (notInitialised);
        shutdown();
        return;
    }

    // Also false when a stop request ended one of its waits, not only when a call to the manager
    // failed.
    if (! connectCtlMonManager())
    {
        state.store (notInitialised);
        shutdown();
        return;
    }

    // connectCtlMonManager returns true only once the manager's state is there to read. This call
    // fills the configured pair, so it has to come before getConfiguredInterfaces.
    readInterfaceNames (cmm_state_get_current_interfaces (cmm_client_get_state (cmmClient)));
    auto [primary, secondary] = getConfiguredInterfaces();
    // The corrected pair is also what start-up applies at its end: re-applying
    // the pair as read would undo the correction, and two equal names would
    // keep the loop from ever refreshing the device list.
    if (const auto corrected = correctedInterfacePair ({ primary, secondary }, getInterfaceNames()))
    {
        std::tie (primary, secondary) = *corrected;
        setNetworkInterfaces (primary, secondary);
    }

    if (const kit_error created = dr_devices_new (env, &deviceFactory); created != KIT_SUCCESS)
    {
        // Not fatal, unlike a missing browse object or CtlMon client: start-up goes on without a
        // factory, and the null pointer makes shutdown skip it.
        addLogLine (": Error creating device factory: " + errorText (created));
        deviceFactory = nullptr;
    }
    else
    {
        dr_devices_set_context (deviceFactory, this);
    }

    if (! startBrowsing() || ! createCtlMonClient())
    {
        // Nothing after this point can work without the browse object or
        // the CtlMon client: start again from scratch on a later pass.
        state.store (notInitialised);
        shutdown();
        return;
    }

    // The local service may not be there yet: the client keeps trying by itself.
    waitUntil ([this] { return ctlmon_client_get_connection_state (client) == CTLMON_CLIENT_CONNECTED; },
               Clock::time_point::max());

    if (keepWaiting())
    {
        // The client's availability event usually came first and registered
        // already; asking twice would only fill the client's request slots.
        if (ctlmon_client_is_control_available (client) && ! controlRegistrationSent)
            registerControlMessages();
        if (ctlmon_client_is_monitoring_available (client) && ! monitoringRegistrationSent)
        {
            registerMonitoring();
            subscribeToAllDevices();
        }
    }
    // A stop request ends the wait and start-up goes on; only registrations
    // that never came start the engine again from scratch.
    if (keepWaiting() && ! waitForRegistrations() && keepWaiting())
    {
        // Reached only when the registrations ran out of time or the loop failed them: the second
        // keepWaiting keeps out a false that a stop request caused.
        state.store (notInitialised);
        shutdown();
        return;
    }

    // Set before the loop's regular passes begin, since processVeloEvents does nothing in any
    // other state. The pass below does not wait; it handles what has already arrived before the
    // device list is first refreshed.
    state.store (ready);
    runOnce (Milliseconds (0));

    deviceState.rediscoverRequested.store (1);
    updateNetworks();
    refreshDeviceList();
    deviceState.deviceListChanged.store (1);
    deviceState.networksChanged.store (1);

    setNetworkInterfaces (primary, secondary);
}

bool VeloControl::startBrowsing()
{
    // Only a failed creation makes this return false. A refused socket limit or start is logged
    // and start-up carries on.
    if (db_browse_new (audEnv, DB_BROWSE_TYPE_CTLMON_DEVICE, &browse) != KIT_SUCCESS)
    {
        browse = nullptr;
        addLogLine (": Browse object creation failed");
        return false;
    }
    if (db_browse_set_max_sockets (browse, 22) != KIT_SUCCESS)
        addLogLine (": Error setting max browse sockets");
    // Callbacks and context are in place before the browse starts, so its first event already
    // finds the engine.
    db_browse_set_network_changed_callback (browse, KitCallbacks::browseNetworkChanged);
    db_browse_set_node_changed_callback (browse, KitCallbacks::browseNodeChanged);
    db_browse_set_context (browse, this);
    kit_id64 vendor;
    // The filter is set only when the text parses as an id; otherwise the browse runs without one.
    if (kit_id64_from_string (&vendor, vendorIdText))
        db_browse_set_manufacturer_filter (browse, &vendor);
    if (db_browse_start (browse, &browseConfig) != KIT_SUCCESS)
        addLogLine (": Error starting Velo browse");
    browseStarted = true;
    return true;
}

bool VeloControl::createCtlMonClient()
{
    setTargetDevice (initialTargetDevice);
    clientConfig = ctlmon_client_config_new ("tarrow_audio_contoller");
    if (clientConfig == nullptr)
    {
        addLogLine (": Error creating client config: NO_MEMORY");
        return false;
    }
    ctlmon_client_config_enable_metering (clientConfig, 1);

    // On failure the configuration stays in its member, and the caller's shutdown frees it.
    if (const kit_error created = ctlmon_client_new (audEnv, clientConfig, &client); created != KIT_SUCCESS)
    {
        client = nullptr;
        addLogLine (": Error creating client: " + std::to_string (created));
        return false;
    }
    if (! ctlmon_client_metering_channel_is_ready (client))
        addLogLine (": Metering channel configuration failed\n");

    // The context goes in before the callbacks, and both before the connection is started: the
    // callbacks reach the engine through this pointer.
    ctlmon_client_set_context (client, this);
    KitCallbacks::install (client);
    // A refused connect is only logged. The caller then waits, without a deadline, for the client
    // to report itself connected, until a stop request ends that wait.
    if (const kit_error connected = ctlmon_client_auto_connect (client); connected != KIT_SUCCESS)
        addLogLine (": Error connecting client: " + std::to_string (connected));
    return true;
}

//==============================================================================
bool VeloControl::connectCtlMonManager()
{
    // None of the failing returns below frees the client: it stays in cmmClient for the caller's
    // shutdown.
    cmmClient = cmm_client_new (audEnv);
    if (cmmClient == nullptr)
    {
        addLogLine (": Error creating client : NO_MEMORY");
        return false;
    }
    if (const kit_error port = cmm_client_set_server_port (cmmClient, 0); port != KIT_SUCCESS)
    {
        addLogLine (": Error setting client's server port: " + errorText (port));
        return false;
    }
    if (const kit_error initialised = cmm_client_init (cmmClient, "TarrowAudio"); initialised != KIT_SUCCESS)
    {
        addLogLine (": Error initialising client: " + errorText (initialised));
        return false;
    }
    cmm_client_set_context (cmmClient, this);
    cmm_client_set_event_callback (cmmClient, KitCallbacks::managerEvent);

    addLogLine (": Connecting...");
    if (const kit_error connecting = cmm_client_connect (cmmClient); connecting != KIT_SUCCESS)
    {
        addLogLine (": Error connecting client: " + errorText (connecting));
        return false;
    }
    // Counts this connect as the latest attempt, so a refusal after 200 ms is not followed by a
    // new request until 1000 ms have passed.
    managerLostAt = currentTime();

    addLogLine (": Waiting for ctlmon manager connection...");
    if (! waitUntil (
            [this] {
                // The condition also does the reconnecting: waitUntil evaluates it before each
                // pass, at least about once a second while the loop is idle.
                keepManagerConnected();
                return cmm_client_get_connection_state (cmmClient) == CMM_STATE_CONNECTED;
            },
            Clock::time_point::max()))
        return false;

    addLogLine (": Connected to ctlmon manager, waiting for options and state...\n");
    if (! waitUntil (
            [this] {
                // A connection lost during this second wait is asked for again here too, as
                // options and state may not have come yet.
                keepManagerConnected();
                return cmm_client_get_options (cmmClient) != nullptr && cmm_client_get_state (cmmClient) != nullptr;
            },
            Clock::time_point::max()))
        return false;

    addLogLine (": Acquired options and state for ctlmon manager\n");
    return true;
}

void VeloControl::keepManagerConnected()
{
    // Only the disconnected state counts as lost; a connection still being set up is left to
    // finish.
    if (cmmClient == nullptr || cmm_client_get_connection_state (cmmClient) != CMM_STATE_DISCONNECTED)
        return;
    // Lost, or refused: ask again, spaced so that a missing manager costs
    // one datagram a second.
    const auto now = currentTime();
    if (now - managerLostAt < managerRetryInterval)
        return;
    // Noted before the check for a pending request, so finding one uses up the interval as well
    // and the next look comes a full interval later.
    managerLostAt = now;
    if (cmm_client_is_request_pending (cmmClient))
        return;
    // The result is not needed: as long as the client stays disconnected, a later call asks again.
    cmm_client_connect (cmmClient);
}

//==============================================================================
kit_error VeloControl::runOnce (Milliseconds maxWait)
{
    // This code tells callers that no loop is attached, which waitUntil takes as the end of its
    // wait.
    if (! loopWait.isAttached())
        return KIT_INVALIDSTATE;
    return loopWait.runOnce (maxWait);
}

bool VeloControl::waitUntil (const std::function<bool()>& done, Clock::time_point deadline)
{
    for (;;)
    {
        // Checked before the stop flag and the deadline, so a condition already met gives true
        // even when either has come.
        if (done())
            return true;
        if (! keepWaiting())
            return false;
        const auto now = currentTime();
        if (now >= deadline)
            return false;
        // Waking at least once a second keeps the manager's retries going
        // while nothing else happens.
        auto wait = std::chrono::duration_cast<Milliseconds> (deadline - now) + Milliseconds (1);
        // Both an unlimited wait and one above 1000 ms become 1000 ms. Near a deadline the added
        // millisecond matters: 0.4 ms left is cut to 0 by the cast and becomes 1, so the last
        // stretch does not spin through passes that wait for nothing.
        if (deadline == Clock::time_point::max() || wait > managerRetryInterval)
            wait = managerRetryInterval;
        // Without an attached loop no further event can change the outcome, so the condition gets
        // one last look.
        if (runOnce (wait) == KIT_INVALIDSTATE)
            return done();
    }
}

bool VeloControl::waitForRegistrations()
{
    const auto deadline = currentTime() + registrationLimit;
    auto nextRetry = currentTime() + managerRetryInterval;
    // Starts at the present, so the first failing pass is logged at once, while the first retry
    // waits a full interval.
    auto nextErrorLine = currentTime();
    for (;;)
    {
        // Each flag must be exactly 1: 0 is still waiting and -1 was refused, and only refused
        // ones are sent again below.
        if (controlRegistered == 1 && statusRegistered == 1 && deviceSubscribed == 1)
            return true;
        if (! keepWaiting())
            return false;
        const auto now = currentTime();
        if (now >= deadline)
        {
            addLogLine (": Registrations not confirmed in time; starting again.");
            return false;
        }
        // A refused registration (at the client's connect event or above) is
        // sent again, spaced like the manager's retries.
        if (now >= nextRetry)
        {
            nextRetry = now + managerRetryInterval;
            if (controlRegistered < 0 && ctlmon_client_is_control_available (client))
                registerControlMessages();
            // One refusal of the two sends both again, since status messages and the device
            // subscription are asked for together.
            if ((statusRegistered < 0 || deviceSubscribed < 0) && ctlmon_client_is_monitoring_available (client))
            {
                registerMonitoring();
                subscribeToAllDevices();
            }
        }
        // Waits at most one retry interval, and less near the deadline. Rounding up turns a
        // remaining 0.4 ms into 1 ms rather than a wait of 0.
        const kit_error processed =
            runOnce (std::min (managerRetryInterval, std::chrono::ceil<Milliseconds> (deadline - now)));
        if (processed != KIT_SUCCESS)
        {
            // A failing loop returns at once: pause rather than spin until the
            // limit, and say so once per retry spacing, not after every pause.
            if (now >= nextErrorLine)
            {
                addLogLine (": Error setting up registrations: " + std::to_string (processed));
                nextErrorLine = now + managerRetryInterval;
            }
            loopWait.sleep (Milliseconds (10));
        }
    }
}

void VeloControl::processVeloEvents (Milliseconds maxWait)
{
    // Returns without waiting, so a loop that calls this while the engine is down needs its own
    // pause (sleepUntilWoken).
    if (state.load() != ready)
        return;
    if (! isLoopThread())
        addLogLine (": Device refresh called from a thread that isn't the Velo event loop!");
    // The upkeep and the window's requests come before the wait: a request that woke the previous
    // pass is served at the start of this one, not after another wait.
    keepManagerConnected();
    serveWindowRequests();
    // A lost manager is asked again once a second.
    if (cmmClient != nullptr && cmm_client_get_connection_state (cmmClient) == CMM_STATE_DISCONNECTED
        && (maxWait.count() < 0 || maxWait > managerRetryInterval))
        maxWait = managerRetryInterval;
    // With the manager lost, a maxWait of -1 or 5000 ms has become 1000 ms here, while 200 ms
    // stays 200.
    runOnce (maxWait);
}

//==============================================================================
void VeloControl::closeRoutingDevices()
{
    // Handles are collected and cleared in the map under the lock, then closed after it is
    // released. The map no longer holds a handle by the time it is closed, and the kit is not
    // called with the lock held.
    std::vector<dr_device*> handles;
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        for (auto& [name, record] : devices)
        {
            if (record.routingDevice != nullptr)
                handles.push_back (record.routingDevice);
            record.routingDevice = nullptr;
        }
    }
    for (dr_device* handle : handles)
        dr_device_close (handle);
}

void VeloControl::shutdown()
{
    // The routing devices and their factory go first; the client, its configuration, the browse
    // and the manager client follow in the reverse of their creation. Each part is tested, so a
    // start-up that failed halfway can be torn down too.
    closeRoutingDevices();
    if (deviceFactory != nullptr)
    {
        // A factory with devices still open retires and frees itself.
        dr_devices_delete (deviceFactory);
        deviceFactory = nullptr;
    }
    // Closed routing devices and retired factories are freed by calls the
    // kit defers to its next pass: that pass runs before the environment goes,
    // which refuses to go while any of them is still registered.
    if (loopWait.isAttached() && ! loopWait.isDispatching())
        runOnce (Milliseconds (0));
    if (client != nullptr)
    {
        ctlmon_client_disconnect (client);
        ctlmon_client_delete (client);
        client = nullptr;
        // A new client's requests may reuse the addresses of the old one's.
        requestTargets.clear();
    }
    if (clientConfig != nullptr)
    {
        ctlmon_client_config_delete (clientConfig);
        clientConfig = nullptr;
    }
    if (browse != nullptr)
    {
        db_browse_stop (browse);
        db_browse_delete (browse);
        browse = nullptr;
        browseStarted = false;
    }
    if (cmmClient != nullptr)
    {
        cmm_client_disconnect (cmmClient);
        cmm_client_close (cmmClient);
        cmm_client_delete (cmmClient);
        cmmClient = nullptr;
    }
    // Detached once the objects that used the loop are gone, and before the environment that owns
    // the loop driver is deleted.
    loopWait.detach();
    if (env != nullptr)
    {
        if (const kit_error deleted = vapi_env_delete (env); deleted != KIT_SUCCESS)
            addLogLine (": Error deleting environment: " + errorText (deleted));
        env = nullptr;
    }
    audEnv = nullptr;
    loopDriver = nullptr;
    domainHandler = nullptr;
    // Without this reset the next start-up would take the old confirmations as its own in
    // waitForRegistrations, and would not send its registrations because they seem to have gone
    // out.
    controlRegistered = statusRegistered = deviceSubscribed = 0;
    controlRegistrationSent = monitoringRegistrationSent = false;
    // A new client starts without subscriptions: the selected device's
    // metering is asked for again once the engine is up.
    meteringSubscribed.clear();
    meteringToDrop.clear();
    // serveWindowRequests sees this flag on a pass after the engine is ready and follows the
    // selection then. With no device selected nothing is pending.
    meteringSubscribePending = ! activeMeteringDevice.empty();
}

//==============================================================================
void VeloControl::addLogLine (const std::string& text) { activityLog.add (text); }

DeviceRecord VeloControl::getDeviceRecord (const std::string& name) const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    const DeviceRecord* found = devices.find (name);
    // The caller gets a copy it can read without the lock. An unknown name gives a default record,
    // so hasDevice is needed to tell the two apart.
    return found != nullptr ? *found : DeviceRecord {};
}

std::vector<DeviceRecord> VeloControl::takeTemperatureStatusChanges()
{
    std::vector<DeviceRecord> changed;
    const std::lock_guard<std::mutex> hold (shortLock);
    for (auto& entry : devices)
    {
        auto& record = entry.second;
        // Compares with what was last taken, not with each change: bits going from 0 to 4 are
        // returned once, and a change that went back to 0 before this call is not seen.
        if (record.temperatureStatusBits == record.lastAlertedStatus)
            continue;
        // Marked before the copy is made, so the returned record already carries its new
        // lastAlertedStatus.
        record.lastAlertedStatus = record.temperatureStatusBits;
        changed.push_back (record);
    }
    return changed;
}

bool VeloControl::hasDevice (const std::string& name) const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    return devices.contains (name);
}

std::vector<std::string> VeloControl::getDeviceNames() const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    std::vector<std::string> names;
    for (const auto& entry : devices)
        names.push_back (entry.first);
    return names;
}

std::vector<std::string> VeloControl::getInterfaceNames() const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    return interfaceOptions;
}

std::pair<std::string, std::string> VeloControl::getConfiguredInterfaces() const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    return { primaryInterface, secondaryInterface };
}

std::string VeloControl::getMeteringDevice() const
{
    const std::lock_guard<std::mutex> hold (shortLock);
    return meteringDevice;
}

double VeloControl::getDfuProgress() const noexcept
{
    return upload.dfuStarted.load() != 0 ? upload.dfuProgress.load() : -1.0;
}

void VeloControl::requestMeteringDevice (const std::string& name)
{
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        requestedMeteringDevice = name;
        // A flag of its own marks the wish, so an empty name is a valid choice too. Of several
        // wishes before the next pass only the last name remains.
        meteringDeviceRequested = true;
    }
    wake();
}

void VeloControl::requestParameterWrite (const std::string& device, uint8_t parameterId, uint8_t value)
{
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        // Writes are queued, not merged: each one is sent, in the order the window made them.
        parameterWrites.push_back ({ device, parameterId, value });
    }
    // Called after the lock is released, so the woken loop does not run straight into it.
    wake();
}

void VeloControl::serveWindowRequests()
{
    std::vector<ParameterWrite> writes;
    std::string metering;
    bool meteringRequested = false;
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        // The swap empties the queue in one short step. Sending happens without the lock, and a
        // write added meanwhile waits for the next pass.
        writes.swap (parameterWrites);
        meteringRequested = std::exchange (meteringDeviceRequested, false);
        metering = requestedMeteringDevice;
    }
    // A new selection takes precedence; only without one is an unsubscription or subscription left
    // over from before tried again.
    if (meteringRequested)
        setMeteringDevice (metering);
    else if (! meteringToDrop.empty() || meteringSubscribePending)
        followMeteringSelection();
    for (const auto& write : writes)
        setParameter (write.device, write.parameterId, write.value);
}

void VeloControl::setTargetDevice (const std::string& device)
{
    // The buffer holds 32 bytes with the terminator, so a name of 40 characters is cut to its
    // first 31.
    std::snprintf (targetDevice, sizeof targetDevice, "%s", device.c_str());
}

void VeloControl::readInterfaceNames (const cmm_interface_list* list)
{
    std::string names[2] = { "None", "None" };
    // A null list counts as empty, which leaves both names at "None"; with a single interface the
    // secondary stays "None".
    const uint16_t count = list != nullptr ? cmm_interface_list_get_count (list) : 0;
    for (uint16_t i = 0; i < count; ++i)
    {
        const std::string name = interfaceNameText (cmm_interface_list_get (list, i)->name);
        names[i == 0 ? 0 : 1] = name.empty() ? "None" : name;
    }
    // The names are worked out before the lock is taken, and both are stored under it at once, so
    // getConfiguredInterfaces cannot return one old and one new name.
    const std::lock_guard<std::mutex> hold (shortLock);
    primaryInterface = names[0];
    secondaryInterface = names[1];
}
