/*
 * Runs a datagram server on the loopback address, driven by reactor callbacks. A received datagram
 * passes the header checks in onReadable(), goes to handle() by its sender's address, and is
 * answered there; a change to the client table or the configuration updates the shared state_,
 * which is then sent to the connected clients as events. Timers on the same reactor apply a
 * requested configuration after a delay, drop silent clients and can repeat the options. start()
 * has to come first, because it opens the socket and registers callbacks that capture this; stop()
 * takes them back. Several config fields make the server misbehave on purpose, for instance by
 * staying silent or sending malformed events.
 */
#include "sim/manager/ManagerService.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/manager/HostInterfaces.h"

namespace sim::manager
{

namespace
{
constexpr size_t maxClients = 16;
// Silence is checked at this interval, so a client can stay listed for up to about five seconds
// beyond config.clientTimeout.
constexpr auto sweepPeriod = std::chrono::seconds (5);

std::string hex16 (uint16_t value)
{
    char text[8];
    std::snprintf (text, sizeof text, "0x%04x", value);
    return text;
}

std::string describe (const std::vector<Interface>& interfaces)
{
    std::string out;
    for (const auto& i : interfaces)
        out +=
            (out.empty() ? "" : ",") + (i.isNone() ? std::string ("none") : narrow (i.name) + "=" + macToText (i.mac));
    return "[" + out + "]";
}
}

ManagerService::ManagerService (ServiceConfig c) : config (std::move (c)) {}

ManagerService::~ManagerService() { stop(); }

// Keeps a pointer to the reactor, which must therefore stay alive until stop(). On failure it
// returns false with error filled in, and nothing is registered.
bool ManagerService::start (Reactor& r, std::string& error)
{
    // Non-blocking is required: onReadable() reads until recvfrom fails, and on a blocking socket
    // that last read would hang the whole reactor.
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string ("socket: ") + std::strerror (errno);
        return false;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (config.port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With port 0 in the config the kernel picks a free port, so the number really in use has to
    // be read back with getsockname().
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        // Built before close(), which may overwrite errno.
        error = "bind 127.0.0.1:" + std::to_string (config.port) + ": " + std::strerror (errno);
        ::close (fd);
        fd = -1;
        return false;
    }
    boundPort = ntohs (address.sin_port);

    options = config.interfaces ? *config.interfaces : hostInterfaces();
    state_ = State {};
    state_.deviceName = config.deviceName;
    // The first option starts as the primary network, and a "none" entry fills the secondary slot
    // if more than one network is allowed. Options eth0 and wifi with maxNetworks 2 give { eth0,
    // none }.
    if (! options.empty())
        state_.current.push_back (options.front());
    if (config.info.maxNetworks > 1)
        state_.current.push_back (Interface {});
    setConfigsToDrop = config.dropSetConfig;
    muted = false;

    reactor = &r;
    reactor->watch (fd, [this] { onReadable(); });
    sweepTimer = reactor->after (sweepPeriod, [this] { forgetSilentClients(); });
    if (config.repeatOptions.count() > 0)
        optionsTimer = reactor->after (config.repeatOptions, [this] { repeatOptions(); });
    note ("listening 127.0.0.1:" + std::to_string (boundPort) + " options " + describe (options));
    return true;
}

// Cancels before it closes, because the callbacks capture this and must not run after destruction.
// A second call finds reactor null and fd at -1 and does nothing more, so an explicit stop()
// followed by the destructor works.
void ManagerService::stop()
{
    if (reactor != nullptr)
    {
        if (changeTimer)
            reactor->cancel (*changeTimer);
        if (sweepTimer)
            reactor->cancel (*sweepTimer);
        if (optionsTimer)
            reactor->cancel (*optionsTimer);
        if (fd >= 0)
            reactor->unwatch (fd);
    }
    changeTimer.reset();
    sweepTimer.reset();
    optionsTimer.reset();
    reactor = nullptr;
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    clients.clear();
}

void ManagerService::onReadable()
{
    for (;;)
    {
        // One byte larger than the largest valid datagram. An oversized one is cut to datagramSize
        // + 1 bytes, which parseHeader() refuses; without the spare byte it would look like a
        // datagram of exactly the permitted size.
        uint8_t buffer[datagramSize + 1];
        sockaddr_in from {};
        socklen_t length = sizeof from;
        const auto size = ::recvfrom (fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*> (&from), &length);
        if (size < 0)
            return; // EAGAIN: nothing more; anything else is not ours to mend

        // Datagrams are still read while muted, otherwise the socket would stay readable. They
        // never reach handle(), so lastHeard is not renewed and the sweep drops the clients in
        // time.
        if (config.silent || muted)
        {
            note ("ignored " + std::to_string (size) + " bytes from " + textOf (from));
            continue;
        }
        const auto header = parseHeader (buffer, (size_t) size);
        // Answers and events carry another result value than a request and are dropped here.
        // parseHeader() has also made sure of at least headerSize bytes, so the subtraction below
        // cannot wrap around.
        if (! header || header->protocol != protocolId || header->result != result::request)
        {
            note ("dropped a malformed datagram of " + std::to_string (size) + " bytes from " + textOf (from));
            continue;
        }
        handle (from, *header, buffer + headerSize, (size_t) size - headerSize);
    }
}

void ManagerService::handle (const sockaddr_in& from, const Header& header, const uint8_t* body, size_t size)
{
    if (header.opcode == opcode::connect)
    {
        handleConnect (from, header, body, size);
        return;
    }
    // Apart from connect, a request needs an entry under the sender's address and port; otherwise
    // it is answered with notConnected and changes nothing.
    auto it = clients.find (keyOf (from));
    if (it == clients.end())
    {
        note ("request " + hex16 (header.opcode) + " from " + textOf (from) + " which is not connected");
        reply (from, header, result::notConnected);
        return;
    }
    auto& client = it->second;
    client.lastHeard = Reactor::Clock::now();

    switch (header.opcode)
    {
        case opcode::keepalive:
            note ("keepalive from " + textOf (from) + " seq " + std::to_string (header.seqnum));
            reply (from, header, result::response);
            break;
        case opcode::disconnect:
            note ("disconnect from " + textOf (from));
            reply (from, header, result::response);
            // Ends the life of both client and it, so neither may be used afterwards. Erasing
            // before the broadcast also means the leaving client gets its answer but no further
            // state event.
            clients.erase (it);
            refreshProcesses();
            broadcastState();
            break;
        case opcode::setConfig:
            handleSetConfig (client, header, body, size);
            break;
        default:
            note ("unknown opcode " + hex16 (header.opcode) + " from " + textOf (from));
            reply (from, header, result::unrecognisedOpcode);
            break;
    }
}

void ManagerService::handleConnect (const sockaddr_in& from, const Header& header, const uint8_t* body, size_t size)
{
    const auto process = decodeConnect (body, size);
    if (! process)
    {
        note ("connect from " + textOf (from) + " with an unreadable body");
        reply (from, header, result::invalidData);
        return;
    }
    note ("connect from " + textOf (from) + " name " + process->name + " pid " + std::to_string (process->id)
          + " source " + std::to_string (header.process));
    // A forced result other than response ends here, before the table is touched, so the sender
    // does not become a client.
    if (config.connectResult != result::response)
    {
        reply (from, header, config.connectResult);
        return;
    }
    const auto key = keyOf (from);
    // A known address may connect again even when the table is full, since it takes no additional
    // slot.
    if (clients.count (key) == 0 && clients.size() >= maxClients)
    {
        reply (from, header, result::tooManyClients);
        return;
    }

    // A repeated connect starts from a fresh Client, which also puts its event numbering back to
    // the beginning. The process list is rebuilt before anything is sent, so the newcomer finds
    // itself in its first state event.
    auto& client = clients[key];
    client = Client {};
    client.address = from;
    client.process = *process;
    client.lastHeard = Reactor::Clock::now();
    refreshProcesses();

    if (config.earlyEvents)
    {
        sendOptionsAndState (client);
        reply (from, header, result::response, encodeSystemInfo (config.info));
    }
    else
    {
        reply (from, header, result::response, encodeSystemInfo (config.info));
        sendOptionsAndState (client);
    }
    // The newcomer already has this state from sendOptionsAndState(), so it is left out here.
    for (auto& [otherKey, other] : clients)
        if (otherKey != key)
            sendEvent (other, opcode::state, encodeState (state_));

    // Set last, so that the answer and the first events still go out before the silence begins.
    if (config.muteAfterConnect)
    {
        note ("muted");
        muted = true;
    }
}

// With maxNetworks 1, { eth0, none } passes because one entry is named, while { eth0, wifi } is
// refused. A maxNetworks of 0 still permits one network. Interfaces are matched to the options by
// MAC alone, so a differing name does not matter.
bool ManagerService::acceptable (const std::vector<Interface>& interfaces) const
{
    // A client names a primary and a secondary; "none" for the secondary is
    // how it asks for a single network, so only the named ones count.
    const auto named =
        (size_t) std::count_if (interfaces.begin(), interfaces.end(), [] (const Interface& i) { return ! i.isNone(); });
    if (interfaces.empty() || interfaces.size() > 2 || named > std::max<size_t> (1, config.info.maxNetworks))
        return false;
    for (const auto& i : interfaces)
    {
        if (i.isNone())
            continue;
        const auto offered =
            std::find_if (options.begin(), options.end(), [&] (const Interface& o) { return o.mac == i.mac; });
        if (offered == options.end())
            return false;
    }
    return true;
}

// Checks the whole request before changing anything, so a refused one leaves state_ as it was. An
// accepted one is answered with the new state and then broadcast, which means the sender gets that
// state twice, as answer and as event.
void ManagerService::handleSetConfig (Client& client, const Header& header, const uint8_t* body, size_t size)
{
    const auto from = client.address;
    // No answer is sent for a dropped request, so the client has to run into its own time-out. The
    // counter is loaded again by start().
    if (setConfigsToDrop > 0)
    {
        --setConfigsToDrop;
        note ("dropped set-config from " + textOf (from));
        return;
    }
    if (config.setConfigResult != result::response)
    {
        note ("refused set-config from " + textOf (from) + " with result " + std::to_string (config.setConfigResult));
        reply (from, header, config.setConfigResult);
        return;
    }
    const auto request = decodeSetConfig (body, size);
    if (! request || ((request->flags & 1) != 0 && ! acceptable (request->interfaces)))
    {
        note ("set-config from " + textOf (from) + " is invalid");
        reply (from, header, result::invalidData);
        return;
    }

    // lock is empty unless the request set its flag bit, which keeps "leave it alone" apart from
    // "set it to false".
    if (request->lock)
    {
        client.process.flag = *request->lock;
        refreshProcesses();
    }
    if (request->flags & 1)
    {
        note ("set-config from " + textOf (from) + " " + describe (request->interfaces));
        state_.status = status::changing;
        state_.pending = request->interfaces;
        // A second request during the delay replaces the pending list and restarts the wait;
        // without the cancel, the earlier timer would apply the new list too soon.
        if (changeTimer)
            reactor->cancel (*changeTimer);
        changeTimer = reactor->after (config.changeDelay, [this] { finishChange(); });
    }
    reply (from, header, result::response, encodeState (state_));
    broadcastState();
}

void ManagerService::finishChange()
{
    // This timer has fired, so its id is forgotten before a later set-config or stop() could try
    // to cancel it.
    changeTimer.reset();
    if (! state_.pending)
        return;
    state_.current = *state_.pending;
    state_.pending.reset();
    state_.status = status::ready;
    note ("configuration applied " + describe (state_.current));
    broadcastState();
}

void ManagerService::forgetSilentClients()
{
    const auto now = Reactor::Clock::now();
    bool changed = false;
    for (auto it = clients.begin(); it != clients.end();)
    {
        if (now - it->second.lastHeard > config.clientTimeout)
        {
            note ("forgot silent client " + textOf (it->second.address));
            it = clients.erase (it);
            changed = true;
        }
        else
            ++it;
    }
    if (changed)
    {
        refreshProcesses();
        broadcastState();
    }
    // The callback arms its own next run; leaving this out would end the sweeping after one pass.
    sweepTimer = reactor->after (sweepPeriod, [this] { forgetSilentClients(); });
}

// Must run after a change to clients or to a process flag and before the state is encoded, since
// state_ holds copies of the processes.
void ManagerService::refreshProcesses()
{
    state_.processes.clear();
    for (const auto& entry : clients)
        state_.processes.push_back (entry.second.process);
}

void ManagerService::sendOptionsAndState (Client& client)
{
    sendEvent (client, opcode::options, encodeOptions (options));
    sendEvent (client, opcode::state, encodeState (state_));
}

// The body is the same for each client and is encoded once; what differs is the sequence number,
// which sendEvent() puts in the header.
void ManagerService::broadcastState()
{
    if (muted)
        return;
    const auto body = encodeState (state_);
    for (auto& entry : clients)
        sendEvent (entry.second, opcode::state, body);
}

// A manager may announce options that did not change; the client must take
// them quietly.
void ManagerService::repeatOptions()
{
    if (! muted)
    {
        const auto body = encodeOptions (options);
        for (auto& entry : clients)
            sendEvent (entry.second, opcode::options, body);
    }
    optionsTimer = reactor->after (config.repeatOptions, [this] { repeatOptions(); });
}

void ManagerService::sendEvent (Client& client, uint16_t op, const std::vector<uint8_t>& body)
{
    Header header;
    // Events are numbered per client, independently of the numbers clients give their requests.
    header.seqnum = client.nextSeqnum++;
    header.opcode = op;
    header.result = result::event;
    auto datagram = encodeDatagram (header, body);

    if (config.malformed)
    {
        // Shorter than a header, and one whose length field disagrees with its size.
        send (client.address, std::vector<uint8_t> (datagram.begin(), datagram.begin() + 19));
        // Sends 40 bytes while the big-endian length in bytes 2 and 3 says 30. The rest of the
        // header is copied from the good datagram, so the length is what a receiver has to catch.
        std::vector<uint8_t> missized (40, 0);
        std::copy (datagram.begin(), datagram.begin() + headerSize, missized.begin());
        missized[2] = 0;
        missized[3] = 30;
        send (client.address, missized);
    }
    note ("event " + hex16 (op) + " to " + textOf (client.address) + " seq " + std::to_string (header.seqnum)
          + (op == opcode::state ? " status " + std::to_string (state_.status) : ""));
    send (client.address, datagram);
}

// Echoes the request's sequence number and opcode, by which the client can match the answer to
// what it asked.
void ManagerService::reply (const sockaddr_in& to, const Header& request, uint16_t resultCode,
                            const std::vector<uint8_t>& body)
{
    Header header;
    header.seqnum = request.seqnum;
    header.opcode = request.opcode;
    header.result = resultCode;
    send (to, encodeDatagram (header, body));
}

void ManagerService::send (const sockaddr_in& to, const std::vector<uint8_t>& datagram)
{
    if (fd < 0)
        return;
    // Many interfaces with long names, or many processes, do not fit one
    // datagram; the protocol has no way to split them.
    if (datagram.size() > datagramSize)
    {
        note ("not sent to " + textOf (to) + ": " + std::to_string (datagram.size())
              + " bytes are more than one datagram");
        return;
    }
    if (::sendto (fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*> (&to), sizeof to) < 0)
        note (std::string ("sendto ") + textOf (to) + ": " + std::strerror (errno));
}

void ManagerService::note (const std::string& line) const
{
    if (config.log)
        config.log (line);
}

ManagerService::ClientKey ManagerService::keyOf (const sockaddr_in& address)
{
    return ((ClientKey) ntohl (address.sin_addr.s_addr) << 16) | ntohs (address.sin_port);
}

std::string ManagerService::textOf (const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &address.sin_addr, text, sizeof text);
    return std::string (text) + ":" + std::to_string (ntohs (address.sin_port));
}

} // namespace sim::manager
