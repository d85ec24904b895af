/*
 * Runs the simulated services and devices on one reactor, keeping the CtlMon service, routing and
 * mDNS in step for each device. A control message enters through ServiceLink, reaches the device
 * in deliver(), and its answer goes back at once or later through send(). goOnline() and
 * goOffline() move a device in and out of the three services, with the flags in Hosted recording
 * where it stands. Routing must be started before a device is announced, because the announcement
 * carries its port. Delayed work finds its device again by name, as its state may have changed
 * meanwhile.
 */
#include "Simulation.h"

#include <net/if.h>

#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace sim::program
{

namespace
{
// Works on a copy of the service's configuration, so the one kept in Simulation has no log hook
// added. The lambda stores the service pointer itself, which therefore has to stay valid as long
// as the service logs; the callers pass string literals.
template <typename Config>
Config withLog (Config config, const Simulation::LogFunction& log, const char* service)
{
    config.log = [log, service] (const std::string& line) { log (service, line); };
    return config;
}

// Gives the restart's reply time to reach the client before the device goes.
constexpr std::chrono::milliseconds restartAfterReply { 50 };
constexpr std::chrono::milliseconds reportInterval { 2000 };

// The vendor id as the kit writes an id: plain when it is letters, digits,
// '-' and '_' (not first), else '_' and hexadecimal.
std::string idText (const sim::ctlmon::Id& id)
{
    size_t length = id.size();
    // Trailing zero bytes count as padding: 'A' 'b' 0 0 becomes "Ab", and 01 ff 00 becomes
    // "_01ff".
    while (length > 0 && id[length - 1] == 0)
        --length;
    // A leading '_' marks the hexadecimal form, so an id that starts with that character is
    // written in hexadecimal too, to keep the two forms apart.
    bool plain = length > 0 && id[0] != '_';
    for (size_t i = 0; i < length && plain; ++i)
        plain = std::isalnum (id[i]) != 0 || id[i] == '-' || id[i] == '_';
    if (plain)
        return std::string (id.begin(), id.begin() + (long) length);
    std::string text = "_";
    char pair[3];
    for (size_t i = 0; i < length; ++i)
    {
        std::snprintf (pair, sizeof pair, "%02x", id[i]);
        text += pair;
    }
    return text;
}
}

// The local service's view of a hosted device; the simulation keeps the device
// itself, so it outlives its absences from the service.
class Simulation::ServiceLink : public sim::ctlmon::Device
{
public:
    // Holds references only. Each Hosted is allocated on its own, so its address stays the same
    // while the vector of devices grows.
    ServiceLink (Simulation& s, Hosted& h) : simulation (s), hosted (h) {}

    const std::string& name() const override { return hosted.device->name(); }
    sim::ctlmon::Id id() const override { return hosted.device->id(); }
    uint16_t process() const override { return hosted.device->process(); }
    std::vector<sim::ctlmon::Message> onControlMessage (const sim::ctlmon::Message& message) override
    {
        return simulation.deliver (hosted, message);
    }

private:
    Simulation& simulation;
    Hosted& hosted;
};

// Members are initialised in the order the class declares them: config and log have to come before
// the services, whose initialisers read both.
Simulation::Simulation (Reactor& r, SimulationConfig c, LogFunction logFunction)
    : reactor (r),
      config (std::move (c)),
      log (std::move (logFunction)),
      manager (withLog (config.manager, log, "manager")),
      ctlmon (reactor, withLog (config.ctlmon, log, "ctlmon")),
      routing (config.routing.host)
{
    routing.setLog ([this] (const std::string& line) { log ("routing", line); });
    for (const auto& device : config.routing.devices)
        routing.addDevice (device);
    for (const auto& setup : config.devices)
    {
        auto hosted = std::make_unique<Hosted>();
        hosted->device = std::make_unique<sim::devices::VeloDevice> (setup.name, setup.settings);
        // Keeps the command line's choice apart, because syncRouting() overwrites faults.silent
        // each time the device comes or goes.
        if (const auto* routed = routing.findDevice (setup.name))
            hosted->routingSilent = routed->faults.silent;
        devices.push_back (std::move (hosted));
    }
}

Simulation::~Simulation() { stop(); }

// The manager is the first to start, so its failure needs no stop(); every later failure undoes
// what is already running.
bool Simulation::start (std::string& error)
{
    if (! manager.start (reactor, error))
    {
        error = "manager: " + error;
        return false;
    }
    if (! ctlmon.start())
    {
        error = "ctlmon: cannot listen on " + config.ctlmon.address + ":" + std::to_string (config.ctlmon.port);
        stop();
        return false;
    }
    log ("ctlmon", "listening " + config.ctlmon.address + ":" + std::to_string (ctlmon.port()));
    if (! routing.start (reactor, error))
    {
        error = "routing: " + error;
        stop();
        return false;
    }
    // Only the loopback interface unless told otherwise, so the announcements
    // never leave the host, whether or not it runs in the private namespace.
    sim::mdns::ResponderConfig responderConfig = config.mdns.responder;
    // Changes the local copy; config keeps the 0 that stands for loopback.
    if (responderConfig.interfaceIndex == 0)
        responderConfig.interfaceIndex = if_nametoindex ("lo");
    if (responderConfig.interfaceIndex == 0)
        error = std::strerror (ENODEV);
    else
        responder = sim::mdns::Responder::open (responderConfig, error);
    if (responder == nullptr)
    {
        error = "mdns: cannot open the responder: " + error;
        stop();
        return false;
    }
    // The callback uses responder without a check, so stop() has to unwatch the descriptor before
    // it destroys the object.
    reactor.watch (responder->fd(), [this] { responder->process(); });
    running = true;
    started = Reactor::Clock::now();
    for (auto& hosted : devices)
    {
        goOnline (*hosted);
        // Equal flags mean the announcement failed: a device that should be announced has
        // unannounced false, and announced is still false. One that is meant to stay unannounced
        // has true against false and passes.
        if (hosted->device->faults().unannounced == hosted->announced)
        {
            error = "mdns: cannot announce " + hosted->device->name();
            stop();
            return false;
        }
        const auto& s = hosted->device->settings();
        log ("device",
             hosted->device->name() + " " + sim::devices::modelInfo (s.model).key + " firmware " + s.firmware.text()
                 + " mac " + sim::devices::macText (s.mac));
    }
    scheduleMetering();
    scheduleReports();
    return true;
}

void Simulation::stop()
{
    // Pending returns go first, so that no restarting device comes back online during or after the
    // shutdown.
    for (auto& hosted : devices)
        cancelReturn (*hosted);
    if (meterTimer != 0)
        reactor.cancel (meterTimer);
    if (reportTimer != 0)
        reactor.cancel (reportTimer);
    meterTimer = reportTimer = 0;
    // The metering and report callbacks read this before they arm their next timer.
    running = false;
    if (responder != nullptr)
    {
        // Goodbyes for every device still announced, while the devices still answer.
        reactor.unwatch (responder->fd());
        responder.reset();
    }
    // Cleared by hand, since withdraw() needs the responder, which is gone by now.
    for (auto& hosted : devices)
        hosted->announced = false;
    routing.stop();
    ctlmon.stop();
    manager.stop();
}

Simulation::Hosted* Simulation::find (const std::string& name)
{
    for (auto& hosted : devices)
        if (hosted->device->name() == name)
            return hosted.get();
    return nullptr;
}

// Gives the service the messages to answer with at once, or an empty list when the answer follows
// through send(). With a delay of 200 ms and a restart, the messages leave after 200 ms and the
// device goes offline about 50 ms later. A restart without a delay still passes through the
// reactor.
std::vector<sim::ctlmon::Message> Simulation::deliver (Hosted& hosted, const sim::ctlmon::Message& message)
{
    record (hosted, message);
    auto outgoing = hosted.device->receive (message);
    const std::string name = hosted.device->name();
    if (! outgoing.note.empty())
        log ("device", name + " " + outgoing.note);
    if (outgoing.delay.count() == 0 && ! outgoing.restart)
        return outgoing.messages;
    // Later, or followed by a restart: never from inside the service's own
    // handling of the request, which still holds the device.
    reactor.after (outgoing.delay, [this, name, outgoing] {
        // The device may have gone offline during the delay; its answer is then dropped, and so is
        // the restart that came with it.
        Hosted* h = find (name);
        if (h == nullptr || ! h->online)
            return;
        send (name, outgoing.messages);
        if (outgoing.restart)
            reactor.after (restartAfterReply, [this, name] {
                if (Hosted* again = find (name); again != nullptr && again->online)
                    beginRestart (*again);
            });
    });
    return {};
}

void Simulation::record (const Hosted& hosted, const sim::ctlmon::Message& message)
{
    if (! config.record)
        return;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve (message.body.size() * 2);
    for (const uint8_t b : message.body)
    {
        // High half first, then low: 0x3f becomes "3f".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    char type[8];
    std::snprintf (type, sizeof type, "%04x", message.type);
    log ("rx", hosted.device->name() + " " + idText (message.vendor) + " " + type + " " + hex);
}

void Simulation::send (const std::string& name, const std::vector<sim::ctlmon::Message>& messages)
{
    for (const auto& message : messages)
        ctlmon.relayStatus (name, message);
}

// Any one of the three reasons silences routing. It has to run after online changes, because it
// reads the new value.
void Simulation::syncRouting (Hosted& hosted)
{
    if (auto* routed = routing.findDevice (hosted.device->name()))
        routed->faults.silent = hosted.routingSilent || ! hosted.online || hosted.device->faults().pingUnanswered;
}

bool Simulation::announce (Hosted& hosted, std::string& error)
{
    const std::string& name = hosted.device->name();
    // The model, its channels and the id its CtlMon messages carry, as the
    // device's TXT record tells them; TXT entries given on the command line
    // come later and win.
    const auto& info = sim::devices::modelInfo (hosted.device->model());
    // A copy for this device, so its model, id and channels do not end up in the next device's
    // record.
    MdnsOptions options = config.mdns;
    options.cmcTxt.insert (options.cmcTxt.begin(),
                           { std::string ("model=") + info.txtModel,
                             "id=" + sim::ctlmon::idHex (hosted.device->id()),
                             "channels=" + std::to_string (info.txChannels) });
    sim::mdns::Device device;
    return makeMdnsDevice (options, name, config.routing.host, routing.portOf (name), device, error)
           && responder->addDevice (device, error);
}

// Brings the services in line with the device's state and may be called on a device already
// online: it joins the CtlMon service only if it was offline, and is announced or withdrawn only
// if announced differs from what its faults ask for. A failed announcement is logged and leaves
// announced false, which start() checks.
void Simulation::goOnline (Hosted& hosted)
{
    const std::string& name = hosted.device->name();
    if (! hosted.online)
        ctlmon.addDevice (std::make_unique<ServiceLink> (*this, hosted));
    hosted.online = true;
    syncRouting (hosted);
    const bool wanted = ! hosted.device->faults().unannounced;
    if (wanted && ! hosted.announced && responder != nullptr)
    {
        std::string error;
        hosted.announced = announce (hosted, error);
        if (hosted.announced)
            log ("mdns", "announcing " + name + " with routing port " + std::to_string (routing.portOf (name)));
        else
            log ("mdns", "cannot announce " + name + ": " + error);
    }
    else if (! wanted && hosted.announced && responder != nullptr)
    {
        withdraw (hosted);
    }
}

// Callers check that responder exists. The flag is cleared even if the removal fails, so a later
// goOnline() tries to announce the device again.
void Simulation::withdraw (Hosted& hosted)
{
    const std::string& name = hosted.device->name();
    std::string error;
    if (! responder->removeDevice (name, error))
        log ("mdns", "cannot withdraw " + name + ": " + error);
    hosted.announced = false;
}

void Simulation::goOffline (Hosted& hosted)
{
    if (hosted.announced && responder != nullptr)
        withdraw (hosted);
    if (hosted.online)
        ctlmon.removeDevice (hosted.device->name());
    hosted.online = false;
    syncRouting (hosted);
}

// Takes the device offline and arms the timer that brings it back after its restart time. An
// earlier timer is cancelled first, so that one return at most is pending for a device.
void Simulation::beginRestart (Hosted& hosted)
{
    const std::string name = hosted.device->name();
    goOffline (hosted);
    log ("device", name + " restarting");
    cancelReturn (hosted);
    hosted.returnTimer = reactor.after (hosted.device->settings().restartTime, [this, name] {
        Hosted* h = find (name);
        if (h == nullptr)
            return;
        // This timer has fired, so its id must not be left for cancelReturn() to cancel.
        h->returnTimer = 0;
        // Comes before goOnline(), so the services and the announcement see the device as it is
        // after the restart.
        h->device->restart();
        if (h->device->faults().neverReturn)
        {
            log ("device", name + " stays away");
            return;
        }
        goOnline (*h);
        log ("device", name + " back with firmware " + h->device->firmware().text());
    });
}

void Simulation::cancelReturn (Hosted& hosted)
{
    if (hosted.returnTimer != 0)
        reactor.cancel (hosted.returnTimer);
    hosted.returnTimer = 0;
}

// Arms a one-shot timer that arms itself again after each round. The levels are computed from the
// time since start, not from a count of rounds, so a late round does not shift them.
void Simulation::scheduleMetering()
{
    meterTimer = reactor.after (config.meterInterval, [this] {
        meterTimer = 0;
        const double seconds = std::chrono::duration<double> (Reactor::Clock::now() - started).count();
        for (auto& hosted : devices)
        {
            const std::string& name = hosted->device->name();
            if (! hosted->online || ! ctlmon.hasMeteringSubscription (name))
                continue;
            // The 16-bit number wraps from 65535 to 0, and 0 is skipped: 1 follows 65535.
            if (++hosted->meterSeqnum == 0)
                hosted->meterSeqnum = 1;
            ctlmon.sendMetering (name, hosted->meterSeqnum, hosted->device->meterLevels (seconds), 1, true);
        }
        if (running)
            scheduleMetering();
    });
}

// Devices that are not announced make themselves heard with their state.
void Simulation::scheduleReports()
{
    reportTimer = reactor.after (reportInterval, [this] {
        reportTimer = 0;
        for (auto& hosted : devices)
            if (hosted->online && hosted->device->faults().unannounced)
                send (hosted->device->name(), { hosted->device->stateReport() });
        if (running)
            scheduleReports();
    });
}

} // namespace sim::program
