// Both threads: the event-loop thread runs the kit, every wait and every
// parser; the window's thread only reads copies (under the short lock),
// atomics, and hands its wishes over as requests (the *Requested calls).
// The device-control engine: it owns every kit object, the device map and the
// activity log. Its methods are split over files named after what they hold:
// VeloControl.cpp (construction, start-up, the loop's pass, teardown, the
// accessors), VeloControlRequests.cpp (send and wait), VeloControlFirmware.cpp
// (upload and revert), VeloControlStatus.cpp (who sent a status message),
// VeloControlDevices.cpp (device list, routing, metering selection),
// VeloControlInterfaces.cpp (the manager's interfaces), KitCallbacks.cpp (the
// kit's callbacks and the registrations that install them).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ActivityLog.h"
#include "engine/DeviceMap.h"
#include "engine/LoopWait.h"
#include "engine/protocol/StatusParser.h"
#include "ctlmon/cmm_client.h"
#include "ctlmon/ctlmon_client.h"
#include "discovery/browse.h"
#include "kit/vapi_env.h"
#include "routing/dr_device.h"
#include "routing/dr_devices.h"

struct StatusOutcome;

class VeloControl
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    enum State
    {
        notInitialised = 0,
        initialising = 1,
        ready = 2
    };

    static constexpr int logCapacity = 500;
    static constexpr Milliseconds requestTimeout { 5000 };
    // The protocol has no limit of its own; a device that stops answering in
    // the middle of an upload must not hold the engine forever.
    static constexpr Milliseconds firmwareBlockTimeout { 5000 };
    // How often a lost or refusing manager is asked again (and a refused registration).
    static constexpr Milliseconds managerRetryInterval { 1000 };
    // Registrations not confirmed by then (the client gives up on an
    // unanswered request after 10 s) start the engine again from scratch.
    static constexpr Milliseconds registrationLimit { 30000 };
    static constexpr size_t controlBodySize = 1028;
    static constexpr size_t sendBufferSize = 1448;

    /** What the window reads; every flag is an atomic byte. */
    struct DeviceState
    {
        std::atomic<uint8_t> deviceListChanged { 0 };
        std::atomic<uint8_t> networksChanged { 0 };
        std::atomic<uint8_t> abortRequested { 0 };
        std::atomic<uint8_t> rediscoverRequested { 1 };
        /** The browse saw devices come or go since the last refresh: the next
            automatic refresh comes after the shortest spacing, however far
            apart unchanged lists had pushed them.
        */
        std::atomic<uint8_t> browseChanged { 0 };
        std::atomic<uint8_t> networkLinkUp { 0 };
        std::atomic<uint32_t> browseDeviceCount { 0 };
        DeviceState() noexcept { silenceMeterLevels (0); }

        /** Channels from `first` on show no signal: nothing meters them. */
        void silenceMeterLevels (size_t first) noexcept
        {
            for (size_t i = first; i < std::size (meterLevels); ++i)
                meterLevels[i].store (meteringSilenceDb);
        }

        std::atomic<float> meterLevels[8];
        std::atomic<uint8_t> newMeterData { 0 };
        std::atomic<uint8_t> resetPending { 0 };
        std::atomic<uint8_t> firmwareChangeInProgress { 0 };
        std::atomic<uint8_t> revertAcknowledged { 0 };
        std::atomic<uint8_t> previousFirmwareMajor { 0 };
        std::atomic<uint8_t> previousFirmwareMinor { 0 };
        std::atomic<int64_t> revertAckTimeMs { 0 }; // steady clock, milliseconds
        /** Counts up each time a value the window sent was not taken by its
            device: the window then shows the device's values again, whichever
            device is selected by then (the controls are shared by all devices).
        */
        std::atomic<uint32_t> valuesNotTaken { 0 };
    };

    /** Told of what becomes of the set-parameter messages sent (event-loop
        thread, from inside the kit's dispatch). */
    class SentValueWatcher
    {
    public:
        virtual ~SentValueWatcher() = default;
        /** A device's set-parameter reply: the id, the reply's kind (2: accepted) and the byte it holds now. */
        virtual void valueAnswered (const std::string& device, uint8_t id, uint16_t kind, uint8_t value) = 0;
        /** The service's answer to the CtlMon request that carried a message (NOTFOUND: no such device there). */
        virtual void messageDelivered (ctlmon_client_request* request, kit_error result) = 0;
        /** The service's devices changed: one that was away may be known again. */
        virtual void serviceChanged() = 0;
        /** A device's parameter block (a full-state message), indexed by parameter id;
            `asked` is false for one the device sent unasked. */
        virtual void stateAnswered (const std::string& device, const uint8_t* body, size_t length, bool asked) = 0;
        /** A full-state request just went out to the device. */
        virtual void stateRequested (const std::string& device) = 0;
        /** A control of a device's record: a parameter id, and for the id the
            main gain and mute share, which of the two. */
        struct RecordField
        {
            uint8_t id = 0;
            bool mute = false;
        };
        /** Before a maker's status message (a set-parameter or full-state
            answer) reaches the record: the fields it must leave as they are. */
        virtual std::vector<RecordField> fieldsKept (const std::string& device, const uint8_t* body, size_t length) = 0;
    };

    VeloControl();
    ~VeloControl();

    VeloControl (const VeloControl&) = delete;
    VeloControl& operator= (const VeloControl&) = delete;

    /** Marks the calling thread as the event-loop thread for the object's life. */
    class LoopThreadScope
    {
    public:
        LoopThreadScope() noexcept;
        ~LoopThreadScope();

    private:
        bool previous;
    };
    static bool isLoopThread() noexcept;

    //==============================================================================
    // Any thread.

    /** Ends every wait at once and keeps later ones from starting. */
    void requestStop() noexcept;
    bool keepWaiting() const noexcept { return deviceState.abortRequested.load() == 0; }
    /** Ends the loop's current wait so it looks at its requests now. */
    void wake() noexcept { loopWait.wake(); }

    int getState() const noexcept { return state.load(); }
    DeviceState& getDeviceState() noexcept { return deviceState; }

    DeviceRecord getDeviceRecord (const std::string& name) const;
    bool hasDevice (const std::string& name) const;
    std::vector<std::string> getDeviceNames() const;
    /** Runs fn on the live map, read-only, under the short lock (keep it
        short); records change only through the engine's named calls. */
    template <typename Fn>
    void readDevices (Fn&& fn) const
    {
        const std::lock_guard<std::mutex> hold (shortLock);
        fn (static_cast<const DeviceMap&> (devices));
    }
    /** The records whose temperature status changed since it was last taken;
        each is marked alerted (its lastAlertedStatus) as it is taken. */
    std::vector<DeviceRecord> takeTemperatureStatusChanges();
    /** Asks the loop for an automatic refresh of the list (the engine spaces them). */
    void requestRediscovery() noexcept { deviceState.rediscoverRequested.store (1); }

    std::vector<std::string> getInterfaceNames() const;
    std::pair<std::string, std::string> getConfiguredInterfaces() const;
    std::string getMeteringDevice() const;

    ActivityLog& getLog() noexcept { return activityLog; }
    void addLogLine (const std::string& text);

    bool isFirmwareChangeInProgress() const noexcept { return deviceState.firmwareChangeInProgress.load() != 0; }
    /** 0 to 1 while an upload runs, else -1. */
    double getDfuProgress() const noexcept;
    bool isDfuStarted() const noexcept { return upload.dfuStarted.load() != 0; }

    /** The time every wait and spacing of the engine and its loop reads: the
        steady clock, or the source a test sets (before the loop's thread
        starts) to move time on without waiting for it. */
    void setTimeSource (std::function<Clock::time_point()> source) { timeSource = std::move (source); }
    Clock::time_point currentTime() const { return timeSource ? timeSource() : Clock::now(); }

    /** What the loop sends between the requests of a refresh (the person's
        changes); set before the loop's thread starts, cleared after it ended. */
    void setBetweenRequests (std::function<void()> send) { betweenRequests = std::move (send); }
    /** Set before the loop's thread starts, cleared after it ended. */
    void setSentValueWatcher (SentValueWatcher* watcher) noexcept { sentValueWatcher = watcher; }

    /** The window's wishes that need the kit, done by the loop on its next pass. */
    void requestMeteringDevice (const std::string& name);
    void requestParameterWrite (const std::string& device, uint8_t parameterId, uint8_t value);

    //==============================================================================
    // Event-loop thread.

    void initialiseVelo();
    /** One cycle of the kit's sockets and timers (plus the engine's own upkeep:
        the manager's reconnection, handed-over window requests), waiting at
        most maxWait (negative: until a socket, a kit timer or a wake-up). */
    void processVeloEvents (Milliseconds maxWait);
    /** While the kit is down: sleeps until woken or maxWait passes (negative: no limit). */
    void sleepUntilWoken (Milliseconds maxWait) { loopWait.sleep (maxWait); }
    void shutdown();

    // Request layer (VeloControlRequests.cpp).
    kit_error sendVendorControlMessage (const uint8_t* body, const kit_id64& vendor);
    kit_error sendControlMessage (const std::string& device, const uint8_t* body, const kit_id64& vendor);
    kit_error sendRequestAndWait (const std::string& device, const uint8_t* body, const kit_id64& vendor);
    kit_error sendVendorRequest (const std::string& device, uint16_t code, uint8_t value);
    kit_error sendVendorCommand (const std::string& device, uint16_t code, uint8_t argument, uint8_t value);

    kit_error setParameter (const std::string& device, uint8_t parameterId, uint8_t value);
    kit_error sendStateCommand (const std::string& device, int which);
    struct Description
    {
        DeviceModel model = DeviceModel::unknown;
        uint8_t firmwareMajor = 0;
        uint8_t firmwareMinor = 0;
    };
    Description requestDeviceDescription (const std::string& device);
    kit_error requestDeviceState (const std::string& device);
    kit_error requestTemperatures (const std::string& device);

    std::pair<std::string, std::string> requestMacAndIp (const std::string& device);
    bool identifyDevice (const std::string& device);
    uint8_t requestLockStatus (const std::string& device);
    std::string requestClockStatus (const std::string& device);
    std::string requestPullUp (const std::string& device);
    int16_t requestEncoding (const std::string& device);
    uint32_t requestSampleRate (const std::string& device);

    // Firmware (VeloControlFirmware.cpp).
    /** Uploads the file to the device; true when every block was accepted. */
    bool uploadFirmware (const std::string& device, const std::string& filePath);
    void revertToFactory (const std::string& device);

    // Device list and routing (VeloControlDevices.cpp).
    void refreshDeviceList();
    void rediscoverDevices();
    bool openDevice (dr_device*& handle, const std::string& name, Milliseconds limit);
    bool pingDevice (dr_device*& handle, const std::string& name, Milliseconds limit);
    bool pingDeviceByName (const std::string& name, Milliseconds limit);
    /** Opens the device's routing link again and pings it, and notes the
        answer in its record as a refresh does: the window lists a device and
        shows its controls only while it answers, so a link found dead
        between two refreshes (which may be minutes apart) shows at once. */
    bool reopenRoutingLink (const std::string& name);
    void updateTxChannelNames (const std::string& name);
    /** Sends the rename; KIT_SUCCESS means it went out and its answer is
        awaited (takeRenameAnswer with `request`). KIT_INVALIDSTATE: the
        device's routing link is not active; KIT_NOTFOUND: the device has no
        such channel; anything else is the routing side's refusal. */
    kit_error setTxChannelName (const std::string& name, int channel, const std::string& newName,
                                dr_request** request = nullptr);
    /** The routing side's answer to a rename sent with setTxChannelName, once
        it has come; taking it forgets the request. */
    std::optional<kit_error> takeRenameAnswer (dr_request* request);
    /** Stops waiting for a rename's answer (a later rename replaced it, or it was given up). */
    void forgetRename (dr_request* request);
    /** A rename of one of the device's channels failed: the window shows the
        device's own names again. */
    void noteRenameFailed (const std::string& name);
    /** The CtlMon request that carries the message sent last, until the
        service has answered it (then nullptr). */
    ctlmon_client_request* lastSentRequest() const noexcept { return pending.pendingRequest; }
    /** A value the window sent was not taken by `device`: the window shows that device's own values again. */
    void noteValueNotTaken (const std::string& device);
    kit_error setMeteringDevice (const std::string& name);
    void updateNetworks();
    bool checkDomainAccess (const std::string& name);

    // Interfaces (VeloControlInterfaces.cpp).
    kit_error setNetworkInterfaces (const std::string& primary, const std::string& secondary);

    /** The device of the last upload or revert, which the follow-up watches. */
    std::string getFirmwareDevice() const;

private:
    // The kit's callbacks (KitCallbacks) reach the engine through their
    // context pointers and call these.
    friend struct KitCallbacks;

    /** What the engine's own firmware state follows (see the firmware fields below). */
    enum class FirmwareOperation
    {
        none,
        upload,
        revert
    };

    /** Learns which device a CtlMon source id belongs to. */
    void learnDeviceId (const kit_id64& id, const std::string& name);
    void handleStatusMessage (const std::string& name, const ctlmon_message_header* header, const uint8_t* body,
                              size_t length);
    void handleMeteringBody (const std::string& name, const uint8_t* body, size_t length);
    std::string senderName (const ctlmon_message_header* header);
    void readInterfaceNames (const cmm_interface_list* list);
    void onManagerEvent (const cmm_client_event* event);

    // Registrations (KitCallbacks.cpp).
    void registerControlMessages();
    void registerMonitoring();
    void subscribeToAllDevices();

    bool connectCtlMonManager();
    bool startBrowsing();
    bool createCtlMonClient();
    /** Asks a manager that was lost or refused again, at most once a second. */
    void keepManagerConnected();
    bool waitUntil (const std::function<bool()>& done, Clock::time_point deadline);
    bool waitForRegistrations();
    kit_error followMeteringSelection();
    kit_error runOnce (Milliseconds maxWait);
    void serveWindowRequests();
    void closeRoutingDevices();
    void setTargetDevice (const std::string& device);
    template <typename Field>
    Field velocoreRequest (const std::string& device, uint16_t queryType, const char* errorLine,
                           Field DeviceRecord::*field);
    bool sendFirmwareBlocks (const std::string& device, const std::vector<uint8_t>& image);
    void beginFirmwareOperation (FirmwareOperation operation, const std::string& device);
    bool isFirmwareReplyExpected (const std::string& name, const StatusOutcome& outcome);
    void applyVendorOutcome (const std::string& name, const StatusOutcome& outcome);
    void swapInDeviceMap (const std::vector<std::string>& names);
    void askAboutDevice (const std::string& name);
    /** Runs betweenRequests; only where no request waits for its answer. */
    void sendChangesBetweenRequests();
    dr_device* takeRoutingDevice (const std::string& name);
    void putRoutingDevice (const std::string& name, dr_device* handle);
    dr_device* routingDeviceOf (const std::string& name) const;
    void updateRecord (const std::string& name, const std::function<void (DeviceRecord&)>& change);

    //==============================================================================
    std::atomic<int> state { notInitialised };
    DeviceState deviceState;
    LoopWait loopWait;

    // Kit objects: created and used on the event-loop thread only.
    vapi_env* env = nullptr;
    kit_env* audEnv = nullptr;
    kit_loop_driver* loopDriver = nullptr;
    velo_domain_handler* domainHandler = nullptr;
    db_browse* browse = nullptr;
    bool browseStarted = false;
    dr_devices* deviceFactory = nullptr;
    db_browse_config browseConfig {};
    cmm_client* cmmClient = nullptr;
    Clock::time_point managerLostAt {};
    ctlmon_client_config* clientConfig = nullptr;
    ctlmon_client* client = nullptr;
    char targetDevice[32] = {};
    ctlmon_client_request* globalSubscriptionRequest = nullptr;

    // Written by the kit callbacks (event-loop thread): 0 while waiting, 1
    // confirmed, -1 refused or never sent (tried again during start-up).
    int controlRegistered = 0;
    int statusRegistered = 0;
    int deviceSubscribed = 0;
    bool controlRegistrationSent = false;
    bool monitoringRegistrationSent = false;
    /** The one request that waits for its answer: the status parser marks it
        answered, the service's acknowledgement of the CtlMon request that
        carries it says at once when the device is no longer there to answer.
    */
    struct PendingRequest
    {
        uint16_t pendingCode = 0;
        uint16_t pendingKind = 0;
        std::string pendingDevice;
        int responseReceived = 0;
        ctlmon_client_request* pendingRequest = nullptr;
        int pendingDeviceGone = 0;
    };
    PendingRequest pending;
    // The last request that waited got no answer in time (the refresh skips
    // the rest of that device's questions).
    bool lastRequestTimedOut = false;
    std::function<void()> betweenRequests;
    SentValueWatcher* sentValueWatcher = nullptr;
    /** The device each CtlMon request still unanswered by the service was sent to, for its log line. */
    std::unordered_map<ctlmon_client_request*, std::string> requestTargets;
    std::function<Clock::time_point()> timeSource;
    bool sendingBetweenRequests = false;

    /** The engine's own firmware upload or revert; dfuStarted and dfuProgress
        are read by the window. Every device's replies arrive on the status channel,
        other controllers' updates among them: only the device this engine
        updates or reverts, while that operation is under way, changes it.
    */
    struct FirmwareUploadState
    {
        FirmwareOperation firmwareOperation = FirmwareOperation::none;
        std::string firmwareTarget;        // the loop's own copy of firmwareDevice
        uint32_t ignoredFirmwareCodes = 0; // one bit per code already logged as ignored
        std::atomic<uint8_t> dfuStarted { 0 };
        int dfuBlockAcknowledged = 1;
        int dfuError = 0;
        std::atomic<double> dfuProgress { 0.0 };
    };
    FirmwareUploadState upload;

    /** The routing queries under way, answered by the kit's callbacks. */
    struct RoutingQueries
    {
        int resolvePending = 0;
        int pingPending = 0;
        int pingAnswered = 0;
    };
    RoutingQueries routing;
    // Renames sent and not yet taken back by the loop: the answer, once it came.
    std::map<dr_request*, std::optional<kit_error>> renameAnswers;

    uint8_t sendBuffer[sendBufferSize] = {};

    // CtlMon source ids of the devices, learnt from discovery and from named
    // messages, so that a status message relayed with its id only still finds
    // its device.
    std::map<std::string, std::string> deviceIds;
    // The device whose levels the metering parser accepts (loop's own copy).
    std::string activeMeteringDevice;
    // The device whose metering this client subscribed to, one still to be
    // unsubscribed, and whether the selected one still waits for its subscription.
    std::string meteringSubscribed;
    std::string meteringToDrop;
    bool meteringSubscribePending = false;

    ActivityLog activityLog { logCapacity };

    // Guards everything below: the map and its records, the texts
    // the window reads, the window's handed-over requests. Held only for
    // copies and swaps, never across a wait.
    mutable std::mutex shortLock;
    DeviceMap devices;
    std::vector<std::string> interfaceOptions { "None" };
    std::string primaryInterface { "None" };
    std::string secondaryInterface { "None" };
    std::string meteringDevice;
    std::string firmwareDevice;
    bool meteringDeviceRequested = false;
    std::string requestedMeteringDevice;
    struct ParameterWrite
    {
        std::string device;
        uint8_t parameterId;
        uint8_t value;
    };
    std::vector<ParameterWrite> parameterWrites;
};
