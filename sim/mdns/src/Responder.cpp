// The responder's sockets and schedule: queries in, answers and announcements
// out, one epoll descriptor for a socket and an announcement timer.
#include "sim/mdns/Responder.h"
#include "sim/mdns/Answer.h"
#include "mdns_socket/mdns_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace sim::mdns
{

namespace
{
constexpr size_t maxInterfaces = 32;
constexpr size_t maxDevices = 64;
constexpr size_t packetSize = 9000;
// Caps one pass so that a flood of queries cannot hold up announcements. What is left keeps the
// socket readable, and the level-triggered epoll reports it again.
constexpr int packetsPerPass = 64;
constexpr int announcements = 2;
constexpr uint64_t announceIntervalMs = 1000;

// The timer must run on this same clock, since armTimer hands it these values as absolute times.
// Changes to the wall clock do not shift them.
uint64_t nowMs()
{
    timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t> (now.tv_sec) * 1000u + static_cast<uint64_t> (now.tv_nsec) / 1000000u;
}

void closeIfOpen (int fd)
{
    if (fd >= 0)
        close (fd);
}
} // namespace

Responder::Responder (const ResponderConfig& configToUse) : config (configToUse), packet (packetSize) {}

std::unique_ptr<Responder> Responder::open (const ResponderConfig& config, std::string& error)
{
    // The constructor is private, so std::make_unique cannot call it. If opening fails midway, the
    // destructor closes whatever descriptors were already stored.
    std::unique_ptr<Responder> responder (new Responder (config));
    const int result = responder->openDescriptors();
    if (result != 0)
    {
        error = std::strerror (-result);
        return nullptr;
    }
    return responder;
}

Responder::~Responder()
{
    // Goodbyes need the socket, so they go out before it is closed. After a failed open there are
    // no records and nothing is sent.
    if (socketFd >= 0 && ! records.empty())
        sendEverywhere (records, true);
    closeIfOpen (epollFd);
    closeIfOpen (timerFd);
    closeIfOpen (socketFd);
}

// The platform's socket helpers speak errno values: 0, or -errno.
int Responder::openDescriptors()
{
    // The interfaces must be known first, because openSocket joins the group on each of them.
    int result = findInterfaces();
    if (result == 0)
        result = openSocket();
    if (result != 0)
        return result;
    timerFd = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epollFd = epoll_create1 (EPOLL_CLOEXEC);
    if (timerFd < 0 || epollFd < 0)
        return -errno;
    // The event carries no data to tell the two descriptors apart: process() looks at both on
    // every call.
    epoll_event event {};
    event.events = EPOLLIN;
    if (epoll_ctl (epollFd, EPOLL_CTL_ADD, socketFd, &event) != 0
        || epoll_ctl (epollFd, EPOLL_CTL_ADD, timerFd, &event) != 0)
        return -errno;
    return 0;
}

int Responder::findInterfaces()
{
    if (config.interfaceIndex != 0)
    {
        interfaces = { config.interfaceIndex };
        return 0;
    }
    // Sized to the maximum as room for the helper to fill, then cut to what it found, or emptied
    // on an error.
    interfaces.resize (maxInterfaces);
    size_t count = 0;
    const int result = mdns_socket_interfaces (interfaces.data(), interfaces.size(), &count);
    interfaces.resize (result == 0 ? count : 0);
    return result;
}

int Responder::openSocket()
{
    const int fd = mdns_socket_open();
    if (fd < 0)
        return fd;
    // Stored before the join, so the destructor closes it if the join fails.
    socketFd = fd;
    // A named interface that refuses the group fails; with every interface, it is left out.
    const bool keepGoing = config.interfaceIndex == 0;
    // Goes in as the length of the list and comes back as the number kept; sending and receiving
    // then use only those interfaces.
    size_t count = interfaces.size();
    const int result = mdns_socket_join (fd, interfaces.data(), &count, keepGoing);
    interfaces.resize (count);
    return result;
}

void Responder::send (uint32_t interfaceIndex, const sockaddr_in* unicast, const uint8_t* message, size_t length)
{
    // A lost datagram is what a real network does now and then; queriers ask again.
    if (unicast != nullptr)
        (void) sendto (socketFd,
                       message,
                       length,
                       MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*> (unicast),
                       sizeof *unicast);
    else
        (void) mdns_socket_send_group (socketFd, interfaceIndex, message, length);
}

void Responder::sendEverywhere (const RecordList& toSend, bool goodbye)
{
    for (const uint32_t interfaceIndex : interfaces)
    {
        const EmitFunction toGroup = [this, interfaceIndex] (const uint8_t* message, size_t length) {
            send (interfaceIndex, nullptr, message, length);
        };
        if (goodbye)
            sayGoodbye (toSend, toGroup);
        else
            announce (toSend, toGroup);
    }
}

void Responder::rebuildRecords()
{
    // Must run after every change to `served`, or answers would use pointers to records that are
    // gone. Each Served sits behind a unique_ptr, so growing the list does not move it.
    records.clear();
    for (const auto& s : served)
    {
        const RecordList own = pointersTo (s->records);
        records.insert (records.end(), own.begin(), own.end());
    }
}

void Responder::armTimer()
{
    // Finds the earliest pending announcement; 0 stands for none.
    uint64_t due = 0;
    for (const auto& s : served)
    {
        if (s->announcementsLeft > 0 && (due == 0 || s->nextAnnouncementMs < due))
            due = s->nextAnnouncementMs;
    }
    // Zero disarms it.
    itimerspec timerValue {};
    if (due != 0)
    {
        // For example, 12345 ms becomes 12 s and 345000000 ns. A time already past makes the timer
        // expire at once.
        timerValue.it_value.tv_sec = static_cast<time_t> (due / 1000);
        timerValue.it_value.tv_nsec = static_cast<long> (due % 1000) * 1000000L;
    }
    timerfd_settime (timerFd, TFD_TIMER_ABSTIME, &timerValue, nullptr);
}

Responder::ServedList::iterator Responder::find (const std::string& name)
{
    return std::find_if (served.begin(), served.end(), [&name] (const auto& s) { return s->device.name == name; });
}

bool Responder::addDevice (const Device& device, std::string& error)
{
    if (find (device.name) != served.end())
    {
        error = std::strerror (EEXIST);
        return false;
    }
    if (served.size() == maxDevices)
    {
        error = std::strerror (ENOSPC);
        return false;
    }
    // Built aside first: if the records do not encode, `served` is untouched and makeRecords has
    // set the error.
    auto s = std::make_unique<Served>();
    s->device = device;
    if (! device.makeRecords (config.ttlShared, config.ttlUnique, s->records, error))
        return false;
    // Probing (RFC 6762 8.1) is left out: simulated names are chosen not to clash.
    s->announcementsLeft = announcements;
    // Due now, so the process() call below sends the first announcement before this returns and
    // sets the timer for the second.
    s->nextAnnouncementMs = nowMs();
    served.push_back (std::move (s));
    rebuildRecords();
    process();
    return true;
}

bool Responder::removeDevice (const std::string& name, std::string& error)
{
    const auto at = find (name);
    if (at == served.end())
    {
        error = std::strerror (ENOENT);
        return false;
    }
    // Taken out before the erase so its records outlive the goodbyes below, while the rebuilt list
    // no longer answers for it.
    const std::unique_ptr<Served> leaving = std::move (*at);
    served.erase (at);
    rebuildRecords();
    // Records another device still serves (the type enumeration) get no goodbye.
    RecordList goodbyes;
    for (const Record& record : leaving->records)
    {
        // With two devices, removing one keeps the enumeration PTRs alive; removing the last one
        // says goodbye to them too.
        const bool shared = std::any_of (
            records.begin(), records.end(), [&record] (const Record* other) { return other->sameAs (record); });
        if (! shared)
            goodbyes.push_back (&record);
    }
    sendEverywhere (goodbyes, true);
    // The device that left may have held the earliest announcement time.
    armTimer();
    return true;
}

void Responder::answerQueries()
{
    for (int i = 0; i < packetsPerPass; i++)
    {
        size_t length = 0;
        uint32_t interfaceIndex = 0;
        sockaddr_in source {};
        // 0 ends the pass because nothing is waiting. A negative result skips one turn but still
        // counts towards packetsPerPass, so a lasting error cannot loop forever.
        const int got = mdns_socket_receive (socketFd, packet.data(), packet.size(), &length, &interfaceIndex, &source);
        if (got == 0)
            break;
        if (got < 0)
            continue;
        // Queries from interfaces that were not joined are ignored.
        if (std::find (interfaces.begin(), interfaces.end(), interfaceIndex) == interfaces.end())
            continue;
        // A query from another port is a plain DNS resolver: answer it directly.
        const bool legacy = ntohs (source.sin_port) != MDNS_SOCKET_PORT;
        // Capturing by reference works because answerQuery calls back before it returns. Group
        // replies leave through the interface the query came in on.
        answerQuery (records, packet.data(), length, legacy, [&] (const uint8_t* message, size_t size) {
            send (interfaceIndex, legacy ? &source : nullptr, message, size);
        });
    }
}

void Responder::announceDue()
{
    const uint64_t now = nowMs();
    for (const auto& s : served)
    {
        if (s->announcementsLeft <= 0 || s->nextAnnouncementMs > now)
            continue;
        sendEverywhere (pointersTo (s->records), false);
        s->announcementsLeft--;
        // Counted from now, not from the missed time, so a late pass still leaves a full second
        // between the two announcements.
        s->nextAnnouncementMs = now + announceIntervalMs;
    }
}

void Responder::process()
{
    uint64_t expirations;
    // Reading clears the expiry that makes the timer, and so epollFd, readable. The timer is
    // non-blocking, so the loop ends once nothing is left.
    while (read (timerFd, &expirations, sizeof expirations) > 0)
    {}
    answerQueries();
    announceDue();
    // Comes last because announceDue has just moved the times it reads.
    armTimer();
}

} // namespace sim::mdns
