// Event-loop thread: run() is the body of the engine's thread (the window owns
// the thread: it starts it, wakes the engine and asks it to stop). The refresh
// requests may be made from any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "engine/ChannelRenamer.h"
#include "engine/ControlValues.h"
#include "engine/RequestFlags.h"
#include "engine/TemperatureLogger.h"
#include "engine/ValueFollower.h"
#include "engine/VeloControl.h"

/** The engine's event-loop thread: each pass brings the engine up or lets the
    kit dispatch, then consumes the window's request flags in a fixed order,
    polls the selected device's transmit-channel names and follows a firmware
    change. Between passes it sleeps in the kit loop's own wait until a socket
    or kit timer is ready, the window wakes it (a raised flag, a stop request),
    or its next timed duty is due — never a fixed sleep, never spinning.
*/
class VeloLoop
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    static constexpr Milliseconds txNameRefreshInterval { 100 };
    static constexpr Milliseconds resetDelayAfterFirmwareChange { 5000 };
    static constexpr Milliseconds revertSettleTime { 3000 };
    /** How often the follow-up of an upload pings the device it waits for. */
    static constexpr Milliseconds followUpInterval { 1000 };
    /** A device that does not come back with a new version within this time
        (longer than any restart) ends the follow-up with a failure line.
    */
    static constexpr Milliseconds firmwareFollowUpLimit { 60000 };
    /** Automatic refreshes come at least this far apart; each one that leaves
        the device list as it was doubles the spacing, up to the maximum, so a
        device that never answers or a browse count that never matches the map
        cannot start a refresh on every pass. A refresh that changes the list,
        an immediate one or devices coming or going on the browse bring it back
        to the minimum.
    */
    static constexpr Milliseconds automaticRefreshMinSpacing { 2000 };
    static constexpr Milliseconds automaticRefreshMaxSpacing { 60000 };
    /** How long a failed start-up waits before it is tried again. */
    static constexpr Milliseconds startUpRetryDelay { 1000 };

    VeloLoop (VeloControl& engine, RequestFlags& flags, ControlValues& values,
              TemperatureLogger* temperatureLogger = nullptr, Milliseconds followUpLimit = firmwareFollowUpLimit);
    ~VeloLoop();

    VeloLoop (const VeloLoop&) = delete;
    VeloLoop& operator= (const VeloLoop&) = delete;

    /** The thread body: marks the thread as the event-loop thread and runs
        passes until shouldExit() says so or the engine is told to stop.
    */
    void run (const std::function<bool()>& shouldExit);

    /** One pass and the wait after it. */
    void runPass();

    /** The "Refresh Devices" command: a refresh on the next pass, whatever the spacing. */
    void requestImmediateRefresh() noexcept;

private:
    void consumeFlag (int flag, DeviceRecord& passRecord);
    /** One temperature-log round; the devices that got no line are named in one activity-log line. */
    void logTemperatures();
    void consumeSingleValueFlags (DeviceRecord& passRecord);
    void consumeChannelFlags (DeviceRecord& passRecord);
    /** The raised flags whose requests go out without a wait: called by the
        engine between the requests of a refresh, so that a person's changes
        are not held behind it. */
    void sendChangesBetweenRequests();
    void pollTxChannelNames (Clock::time_point now);
    void followFirmwareChange (Clock::time_point now);
    void resetAfterFirmwareChange (Clock::time_point now);
    void refreshIfRequested (Clock::time_point now);
    Milliseconds timeToNextDuty (Clock::time_point now) const;

    VeloControl& engine;
    RequestFlags& flags;
    ControlValues& values;
    TemperatureLogger* temperatureLogger;
    const Milliseconds followUpLimit;

    std::atomic<uint8_t> immediateRefreshRequested { 0 };
    Clock::time_point lastAutomaticRefresh {};
    Milliseconds automaticRefreshSpacing { automaticRefreshMinSpacing };

    Clock::time_point lastTxNamePoll {};
    ChannelRenamer renamer { engine };
    ValueFollower follower { engine };
    std::string selectedDevice;

    bool followingChange = false;
    Clock::time_point followUpStarted {};
    Clock::time_point nextFollowUp {};
    Clock::time_point firmwareChangeTime {};

    Clock::time_point nextStartUp {};
};
