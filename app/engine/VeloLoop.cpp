// Event-loop thread (requestImmediateRefresh: any thread).
#include "engine/VeloLoop.h"

#include <algorithm>
#include <optional>
#include <set>

#include "engine/FlagRequests.h"
#include "engine/protocol/ControlMessageBody.h"

namespace
{
    // The single-value flags, in the order a pass consumes them.
    constexpr int singleValueFlags[] = {
        RequestFlags::mainGain,      RequestFlags::rotation,      RequestFlags::tilt,
        RequestFlags::roll,          RequestFlags::leds,          RequestFlags::brightness,
        RequestFlags::muted,         RequestFlags::level,         RequestFlags::mode,
        RequestFlags::pad,           RequestFlags::orientation,   RequestFlags::pattern,
        RequestFlags::width,         RequestFlags::makeUpGain,    RequestFlags::calibrationSave,
        RequestFlags::saveSettings,  RequestFlags::resetSettings, RequestFlags::outputLayout,
        RequestFlags::ambisonicFuMa,
    };

    std::set<std::string> namesOf (const std::vector<std::string>& names) { return { names.begin(), names.end() }; }
} // namespace

VeloLoop::VeloLoop (VeloControl& engineToRun, RequestFlags& requestFlags, ControlValues& controlValues,
                    TemperatureLogger* logger, Milliseconds limit)
    : engine (engineToRun),
      flags (requestFlags),
      values (controlValues),
      temperatureLogger (logger),
      followUpLimit (limit)
{
    engine.setBetweenRequests ([this] { sendChangesBetweenRequests(); });
}

VeloLoop::~VeloLoop() { engine.setBetweenRequests (nullptr); }

void VeloLoop::run (const std::function<bool()>& shouldExit)
{
    const VeloControl::LoopThreadScope loopThread;
    while (! shouldExit() && engine.keepWaiting())
        runPass();
}

void VeloLoop::requestImmediateRefresh() noexcept
{
    immediateRefreshRequested.store (1);
    engine.wake();
}

void VeloLoop::runPass()
{
    auto now = engine.currentTime();
    if (engine.getState() == VeloControl::ready)
    {
        refreshIfRequested (now);
    }
    else if (now >= nextStartUp)
    {
        engine.initialiseVelo();
        nextStartUp = engine.currentTime() + startUpRetryDelay;
    }

    // Taken after start-up and refresh, which may last seconds: a record taken
    // before them would send the changes made meanwhile to a device that was
    // not in the map yet (an empty name), and lose them.
    const std::string deviceName = values.deviceName.get();
    DeviceRecord passRecord = engine.getDeviceRecord (deviceName);

    if (flags.isRaised (RequestFlags::firmwareUpdate))
    {
        // The flag stays raised while the upload runs: the window shows it as running.
        const auto change = values.firmwareChange.get();
        engine.uploadFirmware (change.firmwareTargetDevice, change.firmwareFilePath);
        flags.consume (RequestFlags::firmwareUpdate);
    }

    if (values.interfaceChangeRequested.exchange (0) != 0)
    {
        const auto choice = values.interfaceChoice.get();
        engine.setNetworkInterfaces (choice.first, choice.second);
    }

    if (values.identifyRequested.exchange (0) != 0 && engine.identifyDevice (passRecord.name))
        values.blinkElapsedMs.store (0);

    consumeSingleValueFlags (passRecord);
    for (int c = 0; c < RequestFlags::numChannels; ++c)
        if (flags.consume (RequestFlags::txChannelName (c)))
            for (auto& rename : values.txChannelRenames.take (c))
                renamer.add (std::move (rename), engine.currentTime());
    renamer.service (engine.currentTime());
    follower.service (engine.currentTime());

    now = engine.currentTime();
    pollTxChannelNames (now);

    if (flags.consume (RequestFlags::factoryRevert))
        engine.revertToFactory (values.firmwareChange.get().firmwareTargetDevice);
    followFirmwareChange (engine.currentTime());
    resetAfterFirmwareChange (engine.currentTime());

    consumeChannelFlags (passRecord);

    if (flags.consume (RequestFlags::temperatureLog) && temperatureLogger != nullptr)
        logTemperatures();

    if (! engine.keepWaiting())
        return;
    const Milliseconds wait = timeToNextDuty (engine.currentTime());
    if (engine.getState() == VeloControl::ready)
        engine.processVeloEvents (wait);
    else
        engine.sleepUntilWoken (wait);
}

void VeloLoop::logTemperatures()
{
    // The map changes only on this thread, so a device held here is still held
    // when its record is copied.
    const auto skipped =
        temperatureLogger->logTemperatures ([this] (const std::string& name) { engine.requestTemperatures (name); },
                                            [this] (const std::string& name) -> std::optional<DeviceRecord> {
                                                if (! engine.hasDevice (name))
                                                    return std::nullopt;
                                                return engine.getDeviceRecord (name);
                                            });
    if (! skipped.empty())
        engine.addLogLine (TemperatureLogFile::skippedLine (skipped));
}

void VeloLoop::consumeSingleValueFlags (DeviceRecord& passRecord)
{
    for (const int flag : singleValueFlags)
        consumeFlag (flag, passRecord);
    for (int c = 0; c < RequestFlags::numChannels; ++c)
        consumeFlag (RequestFlags::calibrationTrim (c), passRecord);
}

void VeloLoop::consumeChannelFlags (DeviceRecord& passRecord)
{
    for (int c = 0; c < RequestFlags::numChannels; ++c)
    {
        consumeFlag (RequestFlags::highPass (c), passRecord);
        consumeFlag (RequestFlags::trim (c), passRecord);
        consumeFlag (RequestFlags::polarityInverted (c), passRecord);
        consumeFlag (RequestFlags::limiter (c), passRecord);
        consumeFlag (RequestFlags::channelGain (c), passRecord);
    }
    for (int p = 0; p < RequestFlags::numChannelPairs; ++p)
        consumeFlag (RequestFlags::channelPair (p), passRecord);
}

void VeloLoop::sendChangesBetweenRequests()
{
    // Called between every two requests of a refresh: consumeFlag fetches the
    // selected device's record only once a raised flag needs it.
    DeviceRecord record;
    consumeSingleValueFlags (record);
    consumeChannelFlags (record);
}

void VeloLoop::consumeFlag (int flag, DeviceRecord& passRecord)
{
    if (! flags.consume (flag))
        return;
    // A request goes to the device the window made it for, whatever is
    // selected now; one that names none, to the device selected now (the
    // window may have selected another since the pass began).
    const std::string ownDevice = values.requestDevices.take (flag);
    const std::string device = ownDevice.empty() ? values.deviceName.get() : ownDevice;
    if (device != passRecord.name)
        passRecord = engine.getDeviceRecord (device);
    const auto request = requestForFlag (flag, values, passRecord);
    if (! request)
        return;
    const kit_error sent = engine.sendVendorCommand (device, request->code, request->argument, request->value);
    if (request->code == VendorCode::setParameter)
        follower.sent (device, request->argument, request->value, sent, engine.currentTime());
    // The client had no free request slot: the newest value goes out on a
    // later pass, when an answer has freed one, to its own device still
    // (unless the window has raised the flag anew, naming its device).
    if (sent == KIT_NOBUFS && ! flags.isRaised (flag))
    {
        values.requestDevices.set (flag, ownDevice);
        flags.raise (flag);
    }
    // A device answers a reset with its acknowledgement only: read back the
    // defaults it now holds, so the window does not keep showing the old values
    // (the acknowledgement itself clears the mute, which the block leaves unsaid).
    if (flag == RequestFlags::resetSettings && sent == KIT_SUCCESS)
        engine.requestDeviceState (device);
}

void VeloLoop::pollTxChannelNames (Clock::time_point now)
{
    if (now - lastTxNamePoll < txNameRefreshInterval)
        return;
    lastTxNamePoll = now;
    selectedDevice = values.deviceName.get();
    engine.updateTxChannelNames (selectedDevice);
}

//==============================================================================
void VeloLoop::followFirmwareChange (Clock::time_point now)
{
    auto& state = engine.getDeviceState();
    if (state.firmwareChangeInProgress.load() == 0)
    {
        followingChange = false;
        return;
    }
    if (! followingChange)
    {
        followingChange = true;
        followUpStarted = now;
        nextFollowUp = now;
    }

    const std::string device = engine.getFirmwareDevice();
    bool complete = false;
    if (state.revertAcknowledged.load() != 0)
    {
        const auto nowMs = std::chrono::duration_cast<Milliseconds> (now.time_since_epoch()).count();
        complete = nowMs - state.revertAckTimeMs.load() >= revertSettleTime.count();
    }
    else if (now >= nextFollowUp)
    {
        nextFollowUp = now + followUpInterval;
        if (engine.pingDeviceByName (device, Milliseconds (300)))
        {
            const auto description = engine.requestDeviceDescription (device);
            complete = description.firmwareMajor != state.previousFirmwareMajor.load()
                       || description.firmwareMinor != state.previousFirmwareMinor.load();
        }
    }

    if (complete)
    {
        state.resetPending.store (1);
        firmwareChangeTime = engine.currentTime();
    }
    else if (engine.currentTime() - followUpStarted < followUpLimit)
    {
        return;
    }
    else
    {
        engine.addLogLine (": Firmware change of " + device
                           + " not confirmed: the device did not come back with a "
                             "new version in time.");
    }
    state.firmwareChangeInProgress.store (0);
    state.revertAcknowledged.store (0);
    followingChange = false;
}

void VeloLoop::resetAfterFirmwareChange (Clock::time_point now)
{
    auto& state = engine.getDeviceState();
    if (state.resetPending.load() == 0 || now - firmwareChangeTime <= resetDelayAfterFirmwareChange)
        return;
    const std::string device = engine.getFirmwareDevice();
    engine.addLogLine (": Resetting " + device + " after firmware change.");
    engine.sendStateCommand (device, 1);
    engine.requestDeviceState (device);
    engine.requestDeviceDescription (device);
    state.resetPending.store (0);
}

//==============================================================================
void VeloLoop::refreshIfRequested (Clock::time_point now)
{
    auto& state = engine.getDeviceState();
    const auto [primary, secondary] = engine.getConfiguredInterfaces();
    if (primary == secondary)
        return;
    // A device that came or went is worth a refresh soon, whatever the spacing
    // unchanged lists had grown to.
    if (state.browseChanged.exchange (0) != 0)
        automaticRefreshSpacing = automaticRefreshMinSpacing;
    const bool immediate = immediateRefreshRequested.load() != 0;
    const bool automatic =
        state.rediscoverRequested.load() != 0 && now - lastAutomaticRefresh >= automaticRefreshSpacing;
    if (! immediate && ! automatic)
        return;

    immediateRefreshRequested.store (0);
    const auto before = namesOf (engine.getDeviceNames());
    engine.rediscoverDevices();
    lastAutomaticRefresh = engine.currentTime();
    const bool changed = namesOf (engine.getDeviceNames()) != before;
    automaticRefreshSpacing = immediate || changed ? automaticRefreshMinSpacing
                                                   : std::min (automaticRefreshSpacing * 2, automaticRefreshMaxSpacing);
}

VeloLoop::Milliseconds VeloLoop::timeToNextDuty (Clock::time_point now) const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next] (Clock::time_point due) {
        if (! next || due < *next)
            next = due;
    };
    auto& state = engine.getDeviceState();

    if (engine.getState() != VeloControl::ready)
        consider (nextStartUp);
    // A rename under way is looked at again at its own pace, whether or not
    // its device is in the map now.
    if (renamer.waiting())
        consider (now + ChannelRenamer::retryInterval);
    if (const auto due = follower.nextDue())
        consider (*due);
    if (! selectedDevice.empty() && engine.hasDevice (selectedDevice))
        consider (lastTxNamePoll + txNameRefreshInterval);
    if (followingChange)
    {
        if (state.revertAcknowledged.load() != 0)
            consider (Clock::time_point (Milliseconds (state.revertAckTimeMs.load())) + revertSettleTime);
        else
            consider (nextFollowUp);
        consider (followUpStarted + followUpLimit);
    }
    else if (state.firmwareChangeInProgress.load() != 0)
    {
        consider (now);
    }
    if (state.resetPending.load() != 0)
        consider (firmwareChangeTime + resetDelayAfterFirmwareChange + Milliseconds (1));
    // Rediscovery waits while both interfaces carry one name; no wake-up for it then.
    const auto [primary, secondary] = engine.getConfiguredInterfaces();
    if (engine.getState() == VeloControl::ready && primary != secondary)
    {
        if (immediateRefreshRequested.load() != 0)
            consider (now);
        else if (state.rediscoverRequested.load() != 0)
            consider (lastAutomaticRefresh
                      + (state.browseChanged.load() != 0 ? automaticRefreshMinSpacing : automaticRefreshSpacing));
    }

    if (! next)
        return Milliseconds (-1);
    return std::max (Milliseconds (0), std::chrono::ceil<Milliseconds> (*next - now));
}
