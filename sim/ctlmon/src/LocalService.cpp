/*
 * Runs the service on one non-blocking UDP socket driven by the reactor. Each datagram goes from
 * onReadable() to handle(), which finds the client by address and port and passes the request to
 * its handler; answers leave through respond(), where the drop and duplicate switches act, and
 * events through sendEvent(). Only a connect creates a client record, and registrations and
 * subscriptions in that record decide which events and metering it gets. A second socket sends
 * metering, and a repeating timer removes quiet clients and sends idle events. There is no
 * locking, so calls belong on the reactor's thread.
 */
#include "sim/ctlmon/LocalService.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/ctlmon/Wire.h"

namespace sim::ctlmon
{

namespace
{
// Client lifetime and idle interval are checked at this pace only, so either may take effect up to
// about half a second late.
constexpr auto housekeepingPeriod = std::chrono::milliseconds (500);

// Returns the descriptor or -1. The socket has to be non-blocking: onReadable() reads until
// recvfrom fails, and would otherwise hang on an empty queue.
int openUdp (const std::string& address, uint16_t port, uint16_t* bound)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons (port);
    // inet_pton takes dotted IPv4 addresses only, so a host name such as "localhost" fails here
    // and nothing is bound.
    if (::inet_pton (AF_INET, address.c_str(), &a.sin_addr) != 1 || ::bind (fd, (const sockaddr*) &a, sizeof a) != 0)
    {
        ::close (fd);
        return -1;
    }
    // With port 0 the system picks the port at bind, and only getsockname tells which one it was.
    socklen_t len = sizeof a;
    ::getsockname (fd, (sockaddr*) &a, &len);
    if (bound != nullptr)
        *bound = ntohs (a.sin_port);
    return fd;
}

// Ignores case. An empty name equals only another empty name, so callers that treat it as "every
// device" must test for that themselves.
bool sameName (const std::string& a, const std::string& b) { return ::strcasecmp (a.c_str(), b.c_str()) == 0; }

std::string describe (const sockaddr_in& a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &a.sin_addr, text, sizeof text);
    return std::string (text) + ":" + std::to_string (ntohs (a.sin_port));
}
}

LocalService::LocalService (Reactor& r, LocalServiceConfig c) : reactor (r), config (std::move (c))
{
    // No client can exist yet, so these additions fill the device lists without sending anything.
    for (const auto& name : config.echoDevices)
        addDevice (std::make_unique<EchoDevice> (name));
}

void LocalService::log (const std::string& line) const
{
    if (config.log)
        config.log (line);
    else
        std::fprintf (stderr, "sim_ctlmon: %s\n", line.c_str());
}

// The socket watch and the timer both hold this, so they have to be withdrawn before the members
// go.
LocalService::~LocalService() { stop(); }

LocalService::ClientKey LocalService::keyOf (const sockaddr_in& a)
{
    return ((ClientKey) ntohl (a.sin_addr.s_addr) << 16) | ntohs (a.sin_port);
}

bool LocalService::start()
{
    // A second start() changes nothing; going on would open further sockets and leave two
    // housekeeping timers running.
    if (isRunning())
        return true;
    if (! openSockets())
        return false;
    scheduleHousekeeping();
    return true;
}

// Forgets the clients together with their subscriptions and event counters. Devices, the names in
// seenDevices, the switches and pending drops stay, and so take effect again after the next
// start().
void LocalService::stop()
{
    if (housekeepingTimer != 0)
        reactor.cancel (housekeepingTimer);
    housekeepingTimer = 0;
    closeSockets();
    clients.clear();
}

bool LocalService::restart()
{
    // Storing the port in config makes later restarts keep it too. If the system chose 40001 at
    // first, every restart from then on asks for 40001.
    const uint16_t keepPort = boundPort;
    stop();
    if (config.port == 0)
        config.port = keepPort; // come back where the clients look for us
    return start();
}

bool LocalService::openSockets()
{
    serviceSocket = openUdp (config.address, config.port, &boundPort);
    if (serviceSocket < 0)
    {
        log ("cannot bind " + config.address + ":" + std::to_string (config.port) + ": " + std::strerror (errno));
        return false;
    }
    // Metering leaves from this socket, on a port the system picks, so a client sees it come from
    // another port than the service's. Nothing reads from it.
    deviceSocket = openUdp (config.address, 0, nullptr);
    if (deviceSocket < 0)
    {
        log (std::string ("cannot open the devices' socket: ") + std::strerror (errno));
        closeSockets();
        return false;
    }
    reactor.watch (serviceSocket, [this] { onReadable(); });
    return true;
}

void LocalService::closeSockets()
{
    if (serviceSocket >= 0)
    {
        // Unwatched before it is closed, because the system may hand the same descriptor number to
        // the next socket opened.
        reactor.unwatch (serviceSocket);
        ::close (serviceSocket);
    }
    if (deviceSocket >= 0)
        ::close (deviceSocket);
    // The -1 also makes isRunning() false, which ends the loop in onReadable() and keeps the timer
    // from being set again.
    serviceSocket = -1;
    deviceSocket = -1;
}

// Takes ownership; a device already here under the same name, in any case, is destroyed and
// replaced. The name is copied first because the pointer is moved away before the last use of it.
void LocalService::addDevice (std::unique_ptr<Device> device)
{
    const std::string name = device->name();
    // Calls eraseDevice() and not removeDevice(), so that a replacement sends subscribers one list
    // and not two.
    eraseDevice (name);
    devices.push_back (std::move (device));
    // Names stay here after their device has gone, each once and in its first spelling: adding
    // "Mixer" and later "mixer" leaves only "Mixer".
    if (std::none_of (
            seenDevices.begin(), seenDevices.end(), [&] (const std::string& n) { return sameName (n, name); }))
        seenDevices.push_back (name);
    announceSubscriptions (name);
}

bool LocalService::removeDevice (const std::string& name)
{
    if (! eraseDevice (name))
        return false;
    // The name remains in seenDevices, so clients subscribed to every device still see an entry
    // for it, now without an identity.
    announceSubscriptions (name);
    return true;
}

bool LocalService::eraseDevice (const std::string& name)
{
    const auto it =
        std::find_if (devices.begin(), devices.end(), [&] (const auto& d) { return sameName (d->name(), name); });
    if (it == devices.end())
        return false;
    // Destroys the device, so pointers obtained from findDevice() for it are invalid afterwards.
    // One match is all there can be, since addDevice() removes an earlier device of the same name.
    devices.erase (it);
    return true;
}

// A device that came or went changes the lists of the clients that subscribed
// to it by name or to every device: each gets its whole list again.
void LocalService::announceSubscriptions (const std::string& deviceName)
{
    for (auto& [key, client] : clients)
    {
        // One match is enough, so a client with several matching subscriptions, say on the
        // metering and status channels, still gets a single event.
        const bool named =
            std::any_of (client.subscriptions.begin(), client.subscriptions.end(), [&] (const Subscription& s) {
                return s.device.empty() || sameName (s.device, deviceName);
            });
        if (named)
            sendEvent (client,
                       subscriptionList (client.version,
                                         nextEventSeqnum (client),
                                         op::subscriptionsEvent,
                                         status::event,
                                         subscriptionEntries (client)));
    }
}

// The pointer stays owned by the service and is good until that device is removed or replaced;
// null means no such device.
Device* LocalService::findDevice (const std::string& name) const
{
    for (const auto& d : devices)
        if (sameName (d->name(), name))
            return d.get();
    return nullptr;
}

void LocalService::dropResponses (uint16_t opcode, int count)
{
    // A new count replaces what was left of the old one and is not added to it.
    if (count == 0)
        drops.erase (opcode);
    else
        drops[opcode] = count;
}

void LocalService::onReadable()
{
    // Drain what is queued, a bounded number per wake-up so that timers still run.
    for (int i = 0; i < 64 && serviceSocket >= 0; ++i)
    {
        // A longer datagram is cut to 8192 bytes by recvfrom; a length field giving its true size
        // then no longer matches, and readLocalHeader() rejects it.
        uint8_t buffer[8192];
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom (serviceSocket, buffer, sizeof buffer, 0, (sockaddr*) &from, &fromLength);
        // Usually this means the queue is empty. An empty datagram gives 0 instead and goes on to
        // handle(), where it fails the header check.
        if (n < 0)
            return;
        handle (from, Bytes (buffer, buffer + n));
    }
}

void LocalService::handle (const sockaddr_in& from, const Bytes& datagram)
{
    if (config.verbose)
        log (std::to_string (datagram.size()) + " bytes from " + describe (from));
    const auto h = readLocalHeader (datagram);
    // Keepalives and connects are recorded ahead of the silence check, so a test can see what
    // clients send while they get no answer.
    if (h && h->opcode == op::keepalive)
        ++keepalives;
    // Recorded before any validation, so refused and malformed requests show up too. Fields past
    // the end read as 0: a 14-byte short-form connect is kept with an automatic-mode value of 0.
    if (h && h->opcode == op::connect)
        connectSeen = { datagram.size(),
                        h->version,
                        Reader (datagram.data(), datagram.size()).le16 (42),
                        Reader (datagram.data(), datagram.size()).text (10, nameSize) };
    // Returning here also leaves lastHeard untouched, so clients expire during a silence longer
    // than clientLifetime even if they keep sending. After that they must connect again.
    if (config.silent)
        return;
    if (! h)
        return; // too short or lying about its length: nothing to answer to
    // The top hex digit has to be 1: 0x1503 passes, 0x2503 does not. This comes before the client
    // lookup, so an unknown sender is told as well.
    if ((h->version >> 12) != 1)
    {
        respond (from, *h, plainResponse (config.version, h->seqnum, h->opcode, status::invalidVersion));
        return;
    }
    if (h->opcode == op::connect)
    {
        handleConnect (from, *h, datagram);
        return;
    }
    const auto it = clients.find (keyOf (from));
    if (it == clients.end())
    {
        // A client the service does not know (it restarted, or the client never
        // connected) gets no answer: its connection time-out then starts over.
        if (config.verbose)
            log ("ignoring opcode " + std::to_string (h->opcode) + " from unknown client " + describe (from));
        return;
    }
    Client& client = it->second;
    // Any well-formed datagram from a known client proves it alive, even one with an unsupported
    // opcode.
    client.lastHeard = Reactor::Clock::now();
    switch (h->opcode)
    {
        case op::keepalive:
            respond (from, *h, plainResponse (client.version, h->seqnum, op::keepalive, status::response));
            break;
        case op::disconnect:
            // Leaves client and it dangling, so nothing after the switch may use them. A
            // disconnect gets no answer.
            clients.erase (it);
            break;
        case op::registerHandler:
        case op::registerNoHandler:
            handleRegister (client, *h, datagram);
            break;
        case op::subscribe:
            handleSubscribe (client, *h, datagram);
            break;
        case op::unsubscribe:
            handleUnsubscribe (client, *h, datagram);
            break;
        case op::control:
            handleControl (client, *h, datagram);
            break;
        default:
            respond (from, *h, plainResponse (client.version, h->seqnum, h->opcode, status::notSupported));
            break;
    }
}

std::vector<Network> LocalService::effectiveNetworks() const
{
    if (! config.networks.empty())
        return config.networks;
    Network loopback;
    // The index is 0 if the system has no interface called "lo".
    loopback.interfaceIndex = ::if_nametoindex ("lo");
    loopback.address = { 127, 0, 0, 1 };
    loopback.state = 1;
    return { loopback };
}

void LocalService::handleConnect (const sockaddr_in& from, const LocalHeader& h, const Bytes& datagram)
{
    // Comes first, so even a request that could not be parsed is answered with the configured
    // status.
    if (config.refuseStatus != 0)
    {
        respond (from, h, plainResponse (config.version, h.seqnum, op::connect, config.refuseStatus));
        return;
    }
    // For example, a 0x1503 client meeting a 0x1300 service gets an answer marked 0x1300 and can
    // try again with the short form.
    if (h.version >= 0x1400 && config.version < 0x1400)
    {
        // An older service cannot read the long form: it names its own version.
        respond (from, h, plainResponse (config.version, h.seqnum, op::connect, status::invalidSize));
        return;
    }
    // The lower version governs all later layouts for this client: 0x1100 against 0x1503 gives
    // 0x1100. The request itself is parsed by the version in its own header, since that is how the
    // client laid it out.
    const uint16_t version = std::min (h.version, config.version);
    const auto request = parseConnect (datagram, h.version);
    if (! request)
    {
        respond (from, h, plainResponse (version, h.seqnum, op::connect, status::invalidSize));
        return;
    }
    Client client;
    client.address = from;
    client.name = request->clientName;
    client.version = version;
    // The number goes back to the client as ownProcess. The counter is not reset by stop(), so
    // clients that reconnect after a restart get further numbers.
    client.process = nextProcess++;
    client.lastHeard = client.lastSent = Reactor::Clock::now();
    // A repeated connect from the same address and port replaces the whole record: registrations
    // and subscriptions are gone and event numbering starts over.
    clients[keyOf (from)] = client;

    ConnectAnswer answer;
    answer.deviceName = config.deviceName;
    answer.text = config.text;
    answer.ownId = config.ownId;
    answer.ownProcess = client.process;
    answer.networks = effectiveNetworks();
    Bytes response = connectResponse (version, h.seqnum, answer);
    if (config.shortConnect)
    {
        // Consistent in itself, but shorter than a connect answer can be.
        response.resize (300);
        // The length field is patched, low byte first, to match the new size: 300 is 0x012C,
        // stored as 0x2C, 0x01. The datagram thus passes a length check and fails only when its
        // contents are looked at.
        response[2] = (uint8_t) response.size();
        response[3] = (uint8_t) (response.size() >> 8);
        // The client cannot have connected with such an answer, so it must not stay known; its
        // later requests go unanswered until it connects again.
        clients.erase (keyOf (from));
    }
    respond (from, h, response);
}

void LocalService::handleRegister (Client& client, const LocalHeader& h, const Bytes& datagram)
{
    const auto request = parseRegister (datagram, client.version);
    if (! request)
    {
        respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::invalidData));
        return;
    }
    auto& list = client.registrations;
    // Channel and scope together identify a registration. Removing the old one first lets a
    // repeated request change the port or the handler flag without leaving two.
    list.erase (std::remove_if (
                    list.begin(),
                    list.end(),
                    [&] (const Registration& r) { return r.channel == request->channel && r.scope == request->scope; }),
                list.end());
    list.push_back ({ request->channel, request->scope, request->withHandler, request->port });
    respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::response));
}

// The client's subscriptions, each with the identity of its device while the
// device is here. A subscription to every device is followed by an entry per
// device the service has known on that channel, so that a client hearing
// messages without the sender's name can still tell who sent them.
std::vector<SubscriptionEntry> LocalService::subscriptionEntries (const Client& client) const
{
    std::vector<SubscriptionEntry> entries;
    auto add = [&] (uint16_t channelId, const std::string& name) {
        SubscriptionEntry e;
        e.channel = channelId;
        e.deviceName = name;
        // The condition covers both tests before the question mark: no lookup happens for an
        // every-device entry or while identities are unlisted. The entry is still added then, only
        // without id, process and resolved status.
        if (const Device* d = name.empty() || ! config.listedIdentities ? nullptr : findDevice (name))
        {
            e.identityValid = true;
            e.deviceId = d->id();
            e.process = d->process();
            e.status = 1; // resolved
        }
        // Entries beyond the limit are left out without notice. A full list in the newer layout
        // takes 16 + 96 * 72 = 6928 bytes.
        if (entries.size() < maxListEntries)
            entries.push_back (e);
    };
    auto subscribedByName = [&] (uint16_t channelId, const std::string& name) {
        return std::any_of (client.subscriptions.begin(), client.subscriptions.end(), [&] (const Subscription& s) {
            return s.channel == channelId && sameName (s.device, name);
        });
    };
    // The client's own subscriptions go first, so when the limit is reached it is the added device
    // entries that are lost.
    for (const auto& s : client.subscriptions)
        add (s.channel, s.device);
    // With metering subscriptions to every device and to "A", and devices "A" and "B" seen, the
    // list is the empty name, "A", "B": "A" is skipped here because it is already in.
    for (const auto& s : client.subscriptions)
        if (s.device.empty())
            for (const auto& name : seenDevices)
                if (! subscribedByName (s.channel, name))
                    add (s.channel, name);
    return entries;
}

// A line per request, so that a test can count what a client asks of the
// service (metering follows a selection with at most two requests).
void LocalService::logSubscription (const char* what, const SubscriptionRequest& request) const
{
    const char* name = request.channel == channel::metering  ? "metering"
                       : request.channel == channel::status  ? "status"
                       : request.channel == channel::control ? "control"
                                                             : nullptr;
    // A request for every device's metering reads "subscribe metering *"; a channel without a name
    // here is logged by its number.
    log (std::string (what) + " " + (name != nullptr ? name : std::to_string (request.channel)) + " "
         + (request.deviceName.empty() ? "*" : request.deviceName));
}

void LocalService::handleSubscribe (Client& client, const LocalHeader& h, const Bytes& datagram)
{
    const auto request = parseSubscription (datagram, client.version);
    if (! request)
    {
        respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::invalidData));
        return;
    }
    logSubscription ("subscribe", *request);
    auto& list = client.subscriptions;
    // Subscribing again to the same channel and device only updates the port, so the list holds at
    // most one entry per pair. sendMetering() relies on that when it picks a port.
    const auto existing = std::find_if (list.begin(), list.end(), [&] (const Subscription& s) {
        return s.channel == request->channel && sameName (s.device, request->deviceName);
    });
    if (existing == list.end())
        list.push_back ({ request->channel, request->deviceName, request->port });
    else
        existing->port = request->port;
    // Answers with the whole list, not just the new entry, so the client learns the device's
    // identity at once if it is here.
    respond (
        client.address,
        h,
        subscriptionList (client.version, h.seqnum, op::subscribe, status::response, subscriptionEntries (client)));
}

void LocalService::handleUnsubscribe (Client& client, const LocalHeader& h, const Bytes& datagram)
{
    const auto request = parseSubscription (datagram, client.version);
    if (! request)
    {
        respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::invalidData));
        return;
    }
    logSubscription ("unsubscribe", *request);
    auto& list = client.subscriptions;
    // An empty name removes only the every-device subscription and leaves those by name in place.
    // The request succeeds even if nothing matched.
    list.erase (std::remove_if (list.begin(),
                                list.end(),
                                [&] (const Subscription& s) {
                                    return s.channel == request->channel && sameName (s.device, request->deviceName);
                                }),
                list.end());
    respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::response));
}

void LocalService::handleControl (Client& client, const LocalHeader& h, const Bytes& datagram)
{
    const auto request = parseControl (datagram);
    if (! request)
    {
        respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::invalidData));
        return;
    }
    Device* device = findDevice (request->target);
    if (device == nullptr)
    {
        respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::notFound));
        return;
    }
    // Acknowledged before the device acts, so the client sees the answer ahead of the status
    // events its message causes. If the answer is suppressed or dropped, the message still reaches
    // the device.
    respond (client.address, h, plainResponse (client.version, h.seqnum, h.opcode, status::response));
    // Replies go to every client that follows the device's status, and the sender gets them only
    // if it does so too.
    for (const auto& reply : device->onControlMessage (request->message))
        relayStatus (device->name(), reply);
}

// A device's status-channel message goes to every client that registered for
// the status channel (messages of other devices) and subscribed to this device
// or to all devices.
void LocalService::relayStatus (const std::string& deviceName, const Message& message)
{
    for (auto& [key, client] : clients)
    {
        const bool registered =
            std::any_of (client.registrations.begin(), client.registrations.end(), [] (const Registration& r) {
                return r.channel == channel::status && r.scope == 1;
            });
        const bool subscribed =
            std::any_of (client.subscriptions.begin(), client.subscriptions.end(), [&] (const Subscription& s) {
                return s.channel == channel::status && (s.device.empty() || sameName (s.device, deviceName));
            });
        if (! registered || ! subscribed)
            continue;
        // Taken only once the client is known to get the event, so clients that are passed over
        // see no gap in their numbering.
        const uint16_t seq = nextEventSeqnum (client);
        sendEvent (client,
                   config.namedEvents
                       ? namedChannelMessageEvent (client.version, seq, channel::status, 1, deviceName, message)
                       : channelMessageEvent (client.version, seq, channel::status, 1, 0, message));
    }
}

bool LocalService::hasMeteringSubscription (const std::string& deviceName) const
{
    for (const auto& [key, client] : clients)
        for (const auto& s : client.subscriptions)
            if (s.channel == channel::metering && sameName (s.device, deviceName))
                return true;
    return false;
}

int LocalService::sendMetering (const std::string& deviceName, uint16_t seqnum, const std::vector<uint8_t>& levels,
                                int copies, bool subscribersOnly)
{
    const Device* device = findDevice (deviceName);
    if (device == nullptr || deviceSocket < 0 || config.silent)
        return 0;
    Message m;
    m.type = 0x0001;
    m.seqnum = seqnum;
    m.process = device->process();
    m.source = device->id();
    m.vendor = idFromText ("Velocore");
    m.body = meteringBody (levels);
    // Encoded once, so all clients and all copies get identical bytes, sequence number included.
    const Bytes datagram = encodeMessage (m);

    int sent = 0;
    for (const auto& [key, client] : clients)
    {
        // 0 means no port found yet. A matching subscription's own port wins; if it announced
        // none, the first metering registration with a handler and a port supplies it. A client
        // subscribed with port 0 and registered with port 5004 gets its metering on 5004, while
        // one with neither is skipped.
        uint16_t port = 0;
        bool subscribed = false;
        for (const auto& s : client.subscriptions)
            if (s.channel == channel::metering && sameName (s.device, deviceName))
                port = s.port, subscribed = true;
        for (const auto& r : client.registrations)
            if (port == 0 && (subscribed || ! subscribersOnly) && r.channel == channel::metering && r.withHandler)
                port = r.port;
        if (port == 0)
            continue;
        // Goes to the host the client connected from, with only the port exchanged.
        sockaddr_in to = client.address;
        to.sin_port = htons (port);
        for (int i = 0; i < copies; ++i)
            if (::sendto (deviceSocket, datagram.data(), datagram.size(), 0, (const sockaddr*) &to, sizeof to) >= 0)
                ++sent;
    }
    return sent;
}

void LocalService::respond (const sockaddr_in& to, const LocalHeader& request, const Bytes& response)
{
    // Tested ahead of the drops, so a request that wants no answer does not use up a drop count.
    if ((request.status & status::noResponseFlag) == status::noResponseFlag)
        return;
    const auto drop = drops.find (request.opcode);
    if (drop != drops.end())
    {
        // A count of 2 swallows two answers, and the entry is erased with the second, so the third
        // goes out. A negative count is never changed and goes on dropping. Refusals count as
        // well, since the lookup is by the request's opcode.
        if (drop->second > 0 && --drop->second == 0)
            drops.erase (drop);
        return;
    }
    sendTo (to, response);
    if (config.duplicateResponses)
        sendTo (to, response);
}

uint16_t LocalService::nextEventSeqnum (Client& client)
{
    // 65535 is followed by 1, because 0 is skipped.
    if (++client.eventSeqnum == 0)
        client.eventSeqnum = 1;
    return client.eventSeqnum;
}

// Bypasses respond(), so the drop and duplicate switches do not touch events.
void LocalService::sendEvent (Client& client, Bytes event) { sendTo (client.address, event); }

void LocalService::sendTo (const sockaddr_in& to, const Bytes& datagram)
{
    if (serviceSocket < 0)
        return;
    ::sendto (serviceSocket, datagram.data(), datagram.size(), 0, (const sockaddr*) &to, sizeof to);
    // Answers and events alike move lastSent, which holds back the idle event while other traffic
    // flows. The lookup adds and removes nothing, so callers may be iterating over clients.
    const auto it = clients.find (keyOf (to));
    if (it != clients.end())
        it->second.lastSent = Reactor::Clock::now();
}

void LocalService::scheduleHousekeeping()
{
    housekeepingTimer = reactor.after (housekeepingPeriod, [this] {
        // This timer has fired, so its id is cleared before anything else; a stop() from here on
        // must not cancel a spent id.
        housekeepingTimer = 0;
        housekeeping();
        if (isRunning())
            scheduleHousekeeping();
    });
}

// Forgets clients that went quiet and keeps the others hearing from the service
// well within their connection time-out.
void LocalService::housekeeping()
{
    const auto now = Reactor::Clock::now();
    // Erasing invalidates the iterator, so the loop carries on from the one erase returns.
    for (auto it = clients.begin(); it != clients.end();)
    {
        if (now - it->second.lastHeard > config.clientLifetime)
            it = clients.erase (it);
        else
            ++it;
    }
    // Quiet clients are dropped even during silence; only the idle events are held back.
    if (config.silent)
        return;
    // With the default 4000 ms interval, a client last written to at time 0 gets its idle event on
    // the first check at or after 4000 ms. sendTo() then starts the interval afresh.
    for (auto& [key, client] : clients)
        if (now - client.lastSent >= config.idleEventInterval)
            sendEvent (client, idleEvent (client.version, nextEventSeqnum (client)));
}

void LocalService::sendMalformed (Malformed kind)
{
    for (auto& [key, client] : clients)
    {
        const uint16_t seq = nextEventSeqnum (client);
        Bytes d;
        switch (kind)
        {
            case Malformed::shortDatagram:
                d = localHeader (client.version, localHeaderSize, seq, op::event520, status::event);
                // Cuts into the header itself, so the opcode and status cannot be read.
                d.resize (6);
                break;
            case Malformed::badVersion:
                d = localHeader (0x2503, localHeaderSize, seq, op::keepalive, status::event);
                break;
            case Malformed::lengthMismatch:
                d = localHeader (client.version, localHeaderSize, seq, op::keepalive, status::event);
                // The length field still gives the header size while 12 bytes are sent.
                d.resize (12);
                break;
            case Malformed::unknownOpcode:
                d = localHeader (client.version, localHeaderSize, seq, 0x777, status::event);
                break;
            case Malformed::innerTooSmall: {
                // The outer length of 40 is right: 16 bytes of event fields and a 24-byte message
                // header. Only the inner length, big-endian at offset 18, is wrong, as 20 is less
                // than that header.
                Writer w (40);
                w.le16 (0, client.version)
                    .le16 (2, 40)
                    .le16 (4, seq)
                    .le16 (6, op::channelMessage)
                    .le16 (8, status::event);
                w.le16 (10, channel::status).le16 (12, 1).be16 (16 + 2, 20);
                d = w.bytes();
                break;
            }
            // Well formed apart from its channel number.
            case Malformed::channelFFFF: {
                Message m;
                m.type = 1;
                m.source = idFromText ("BADCHAN1");
                d = channelMessageEvent (client.version, seq, 0xFFFF, 1, 0, m);
                break;
            }
        }
        sendEvent (client, d);
    }
}

void LocalService::setNetworks (std::vector<Network> networks)
{
    config.networks = std::move (networks);
    // An empty list brings back the loopback network, and that is what clients are then told, not
    // an empty list.
    const auto current = effectiveNetworks();
    for (auto& [key, client] : clients)
        sendEvent (client, interfacesEvent (client.version, nextEventSeqnum (client), current));
}

void LocalService::setDeviceName (const std::string& name)
{
    config.deviceName = name;
    for (auto& [key, client] : clients)
        sendEvent (client, deviceNameEvent (client.version, nextEventSeqnum (client), name));
}

static bool parseOnOff (const std::string& word, bool* on)
{
    if (word == "on")
    {
        *on = true;
        return true;
    }
    if (word == "off")
    {
        *on = false;
        return true;
    }
    return false;
}

static bool parseNumber (const std::string& word, long* value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    *value = std::strtol (word.c_str(), &end, 0);
    return end != nullptr && *end == 0;
}

// Each test reads further words only after its verb has matched. A known verb with a missing or
// bad argument matches no later test and ends at the error line. The returns use the comma
// operator to call the setter first and then give the answer.
std::string LocalService::command (const std::string& line)
{
    std::istringstream in (line);
    std::string verb, a, b;
    in >> verb;
    bool on = false;
    long n = 0, m = 0;

    if (verb == "silence" && in >> a && parseOnOff (a, &on))
        return setSilent (on), "ok silence " + a;
    if (verb == "duplicate" && in >> a && parseOnOff (a, &on))
        return setDuplicateResponses (on), "ok duplicate " + a;
    if (verb == "short-connect" && in >> a && parseOnOff (a, &on))
        return setShortConnect (on), "ok short-connect " + a;
    if (verb == "last-connect")
    {
        char version[8];
        std::snprintf (version, sizeof version, "0x%04x", connectSeen.version);
        return "ok last-connect " + std::to_string (connectSeen.size) + " " + version + " "
               + std::to_string (connectSeen.autoValue) + " " + connectSeen.name;
    }
    if (verb == "keepalives")
        return "ok keepalives " + std::to_string (keepalivesHeard());
    if (verb == "events" && in >> a && (a == "named" || a == "plain"))
        return setNamedEvents (a == "named"), "ok events " + a;
    if (verb == "identities" && in >> a && (a == "listed" || a == "unlisted"))
        return setListedIdentities (a == "listed"), "ok identities " + a;
    if (verb == "refuse" && in >> a)
    {
        if (a == "off")
            return setRefuseStatus (0), "ok refuse off";
        // Zero is not accepted as a number because it would mean no refusal; "off" does that.
        if (parseNumber (a, &n) && n > 0 && n <= 0xFFF)
            return setRefuseStatus ((uint16_t) n), "ok refuse " + a;
    }
    if (verb == "drop" && in >> a >> b && parseNumber (a, &n) && parseNumber (b, &m))
        return dropResponses ((uint16_t) n, (int) m), "ok drop " + a + " " + b;
    if (verb == "malformed" && in >> a)
    {
        static const std::map<std::string, Malformed> kinds = {
            { "short", Malformed::shortDatagram },   { "version", Malformed::badVersion },
            { "length", Malformed::lengthMismatch }, { "opcode", Malformed::unknownOpcode },
            { "inner", Malformed::innerTooSmall },   { "channel", Malformed::channelFFFF },
        };
        const auto kind = kinds.find (a);
        if (kind != kinds.end())
            return sendMalformed (kind->second), "ok malformed " + a;
    }
    if (verb == "restart")
        return restart() ? "ok restart" : "error restart failed";
    if (verb == "name" && in >> a)
        return setDeviceName (a), "ok name " + a;
    if (verb == "device" && in >> a >> b)
    {
        if (a == "add")
            return addDevice (std::make_unique<EchoDevice> (b)), "ok device add " + b;
        if (a == "remove")
            return removeDevice (b) ? "ok device remove " + b : "error no device " + b;
    }
    // Takes device, sequence number, then optionally copies and levels: "meter A 5 2 10 20" sends
    // levels 10 and 20 twice with number 5. Levels can only follow a copy count, and reading stops
    // at the first word that is not a number.
    if (verb == "meter" && in >> a >> b && parseNumber (b, &n))
    {
        long copies = 1;
        std::string word;
        std::vector<uint8_t> levels;
        if (in >> word && parseNumber (word, &copies))
            while (in >> word && parseNumber (word, &m))
                levels.push_back ((uint8_t) m);
        if (levels.empty())
            levels = { 1, 11, 21, 31, 41, 51, 61, 71 };
        // The answer gives the datagrams sent, so an unknown device or a silent service shows as 0
        // and not as an error.
        return "ok meter " + std::to_string (sendMetering (a, (uint16_t) n, levels, (int) copies));
    }
    if (verb == "clients")
        return "ok clients " + std::to_string (connectedClients());
    return "error unknown command: " + line;
}

} // namespace sim::ctlmon
