// The simulated service against a client written here byte by byte from the
// protocol tables.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/ctlmon/LocalService.h"

using namespace sim::ctlmon;

namespace
{

// Does its own byte order instead of using Reader and Writer, so a mistake in those cannot cancel
// itself out here. The at() calls throw on a datagram that is too short.
struct Bytes16
{
    static void le16 (Bytes& b, size_t at, uint16_t v)
    {
        b.at (at) = (uint8_t) v;
        b.at (at + 1) = (uint8_t) (v >> 8);
    }
    static uint16_t getLe16 (const Bytes& b, size_t at) { return (uint16_t) (b.at (at) | (b.at (at + 1) << 8)); }
    static uint16_t getBe16 (const Bytes& b, size_t at) { return (uint16_t) ((b.at (at) << 8) | b.at (at + 1)); }
};

// Fills the common header and leaves the rest zero. The length field is taken from size, so size
// has to include whatever the caller fills in afterwards.
Bytes request (size_t size, uint16_t version, uint16_t seq, uint16_t opcode)
{
    Bytes b (size, 0);
    Bytes16::le16 (b, 0, version);
    Bytes16::le16 (b, 2, (uint16_t) size);
    Bytes16::le16 (b, 4, seq);
    Bytes16::le16 (b, 6, opcode);
    return b;
}

// There are two layouts, split at 0x1400. The long one is 44 bytes with a word at 42; the short
// one is 17 bytes, which is 10 of header, 6 of name and a terminating zero.
Bytes connectRequest (uint16_t version, uint16_t seq)
{
    if (version >= 0x1400)
    {
        Bytes b = request (44, version, seq, 0x100);
        std::memcpy (b.data() + 10, "tester", 6);
        Bytes16::le16 (b, 42, 10);
        return b;
    }
    Bytes b = request (17, version, seq, 0x100);
    std::memcpy (b.data() + 10, "tester", 6);
    return b;
}

// A UDP client on the loopback address that shares its thread with the service. It keeps a
// reference to the reactor, which therefore has to outlive it.
class Peer
{
public:
    explicit Peer (sim::Reactor& r) : reactor (r)
    {
        // The socket must not block: the service runs only while receive() turns the reactor, so a
        // blocking recv would wait for an answer that nobody can send.
        fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // The port stays zero, so the system picks a free one and several peers can exist in one
        // test.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (fd, (sockaddr*) &a, sizeof a);
    }
    ~Peer() { ::close (fd); }

    void send (uint16_t port, const Bytes& b)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons (port);
        to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::sendto (fd, b.data(), b.size(), 0, (sockaddr*) &to, sizeof to);
    }

    // Runs the service's loop until a datagram arrives (bounded wait).
    std::optional<Bytes> receive (int fromFd = -1, std::chrono::milliseconds limit = std::chrono::milliseconds (2000))
    {
        const int s = fromFd < 0 ? fd : fromFd;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            uint8_t buffer[4096];
            // The socket is tried before the reactor runs, so a datagram that is already queued
            // comes back at once. An empty datagram counts as received, since n is then 0.
            const ssize_t n = ::recv (s, buffer, sizeof buffer, 0);
            if (n >= 0)
                return Bytes (buffer, buffer + n);
            reactor.runFor (std::chrono::milliseconds (5));
        }
        // Callers that use value() on this result get an exception, which fails the test.
        return std::nullopt;
    }

    int fd = -1;
    sim::Reactor& reactor;
};

class LocalServiceTest : public ::testing::Test
{
protected:
    // Port 0 avoids clashes with other programs. The one-hour interval keeps idle events from
    // slipping in between the datagrams a test expects.
    LocalServiceConfig quietConfig()
    {
        LocalServiceConfig c;
        c.port = 0;
        c.idleEventInterval = std::chrono::hours (1);
        return c;
    }

    void startService (LocalServiceConfig c)
    {
        service = std::make_unique<LocalService> (reactor, c);
        service->addDevice (std::make_unique<EchoDevice> ("plindar-013897"));
        ASSERT_TRUE (service->start());
    }

    // Uses sequence number 1, so the tests go on from 2. ASSERT macros work only in functions
    // returning void, hence EXPECT and an empty result when no answer came.
    Bytes connect (Peer& peer)
    {
        peer.send (service->port(), connectRequest (0x1503, 1));
        auto answer = peer.receive();
        EXPECT_TRUE (answer.has_value());
        return answer.value_or (Bytes());
    }

    // Declared before the service so that it is destroyed after it; the service is built on this
    // reactor.
    sim::Reactor reactor;
    std::unique_ptr<LocalService> service;
};

TEST_F (LocalServiceTest, ConnectAnswersWithIdentityAndLoopbackNetwork)
{
    startService (quietConfig());
    Peer peer (reactor);
    const Bytes r = connect (peer);
    // The answer is a fixed part of 324 bytes followed by one entry of 36. The words at 310, 312
    // and 314 repeat this as the count, the entry size and the offset of the first entry.
    ASSERT_EQ (324u + 36u, r.size());
    EXPECT_EQ (0x1503, Bytes16::getLe16 (r, 0));
    EXPECT_EQ (r.size(), Bytes16::getLe16 (r, 2));
    EXPECT_EQ (1, Bytes16::getLe16 (r, 4));
    EXPECT_EQ (0x100, Bytes16::getLe16 (r, 6));
    EXPECT_EQ (1, Bytes16::getLe16 (r, 8));
    EXPECT_EQ (1, Bytes16::getLe16 (r, 10) & 1);
    EXPECT_STREQ ("brolix-host", (const char*) r.data() + 12);
    EXPECT_EQ (1, Bytes16::getLe16 (r, 310));
    EXPECT_EQ (36, Bytes16::getLe16 (r, 312));
    EXPECT_EQ (324, Bytes16::getLe16 (r, 314));
    EXPECT_EQ (127, r[324 + 20]);
    EXPECT_EQ (1u, service->connectedClients());
}

// The first connect uses the long layout and gets a bare 10-byte answer with status 4. The same
// socket then sends the short layout and is accepted with status 1.
TEST_F (LocalServiceTest, OlderServiceAsksForTheShortConnect)
{
    auto c = quietConfig();
    c.version = 0x1300;
    startService (c);
    Peer peer (reactor);
    const Bytes refused = connect (peer);
    ASSERT_EQ (10u, refused.size());
    EXPECT_EQ (0x1300, Bytes16::getLe16 (refused, 0));
    EXPECT_EQ (4, Bytes16::getLe16 (refused, 8));

    peer.send (service->port(), connectRequest (0x1300, 2));
    const auto accepted = peer.receive();
    ASSERT_TRUE (accepted);
    EXPECT_EQ (1, Bytes16::getLe16 (*accepted, 8));
    EXPECT_EQ (0x1300, Bytes16::getLe16 (*accepted, 0));
}

// A refused connect must leave no client behind, which the count and the unanswered keepalive both
// check.
TEST_F (LocalServiceTest, RefusalAndUnknownClients)
{
    auto c = quietConfig();
    c.refuseStatus = 11;
    startService (c);
    Peer peer (reactor);
    const Bytes refused = connect (peer);
    ASSERT_EQ (10u, refused.size());
    EXPECT_EQ (11, Bytes16::getLe16 (refused, 8));
    EXPECT_EQ (0u, service->connectedClients());

    // A keepalive from a client the service does not know is not answered.
    peer.send (service->port(), request (10, 0x1503, 5, 0x000));
    // Proving silence takes the whole wait, so the limit is cut from 2000 to 100 ms.
    EXPECT_FALSE (peer.receive (-1, std::chrono::milliseconds (100)));
}

// Registers, subscribes and then sends a control message. Each answer is taken off the socket
// before the next request, because receive() returns datagrams in arrival order without sorting
// them by opcode.
TEST_F (LocalServiceTest, ControlMessageReachesTheDeviceAndItsReplyComesBackNamed)
{
    startService (quietConfig());
    Peer peer (reactor);
    connect (peer);

    Bytes reg = request (16, 0x1503, 2, 0x300);
    Bytes16::le16 (reg, 10, 2);
    Bytes16::le16 (reg, 12, 1);
    peer.send (service->port(), reg);
    ASSERT_EQ (1, Bytes16::getLe16 (peer.receive().value(), 8));

    // The name takes 14 bytes from offset 14, which leaves 11 of the 39 bytes as zeros behind it.
    Bytes sub = request (25 + 14, 0x1503, 3, 0x310);
    Bytes16::le16 (sub, 10, 2);
    std::memcpy (sub.data() + 14, "plindar-013897", 14);
    peer.send (service->port(), sub);
    const Bytes list = peer.receive().value();
    // The list is a 16-byte header and one 72-byte entry, in which the flags are at 0, a word at 2
    // and the name at 4.
    ASSERT_EQ (16u + 72u, list.size());
    EXPECT_EQ (1, Bytes16::getLe16 (list, 10));
    EXPECT_EQ (1, list[16] & 1); // identity known
    EXPECT_EQ (2, Bytes16::getLe16 (list, 16 + 2));
    EXPECT_STREQ ("plindar-013897", (const char*) list.data() + 16 + 4);

    const uint8_t body[] = { 0, 11, 0, 2, 5, 6, 7, 8 };
    Bytes control = request (76 + sizeof body, 0x1503, 4, 0x400);
    Bytes16::le16 (control, 12, 1);
    // Upper case on purpose of the check: the device is registered in lower case, and the event
    // below names it in lower case.
    std::memcpy (control.data() + 20, "PLINDAR-013897", 14);
    control[52] = 0xFF;
    control[53] = 0xFF;
    // Low byte of a big-endian length at 54. The inner message starts at 52 and has a 24-byte
    // header, so with 8 bytes of body the length is 32 and the high byte can stay zero.
    control[55] = 24 + sizeof body;
    std::memcpy (control.data() + 68, "TarrowAu", 8);
    std::memcpy (control.data() + 76, body, sizeof body);
    peer.send (service->port(), control);

    // The acknowledgement has to arrive before the device's reply; both come to the same socket.
    const Bytes ack = peer.receive().value();
    EXPECT_EQ (4, Bytes16::getLe16 (ack, 4));
    EXPECT_EQ (1, Bytes16::getLe16 (ack, 8));
    const Bytes event = peer.receive().value();
    // The event puts 48 bytes in front of the same inner message, 48 + 24 + 8 = 80 in all, so the
    // offsets 2 and 16 within that message match those filled in above.
    ASSERT_EQ (48u + 24u + sizeof body, event.size());
    EXPECT_EQ (0x511, Bytes16::getLe16 (event, 6));
    EXPECT_EQ (2, Bytes16::getLe16 (event, 8));
    EXPECT_EQ (2, Bytes16::getLe16 (event, 10));
    EXPECT_STREQ ("plindar-013897", (const char*) event.data() + 16);
    EXPECT_EQ (24 + sizeof body, Bytes16::getBe16 (event, 48 + 2));
    EXPECT_EQ (0, std::memcmp (event.data() + 48 + 16, "TarrowAu", 8));
    EXPECT_EQ (0, std::memcmp (event.data() + 48 + 24, body, sizeof body));

    // The three zeros matter: without them the tail of the earlier name would remain and give
    // "nobody-here897".
    std::memcpy (control.data() + 20, "nobody-here\0\0\0", 14);
    Bytes16::le16 (control, 4, 5);
    peer.send (service->port(), control);
    EXPECT_EQ (13, Bytes16::getLe16 (peer.receive().value(), 8));
}

// Metering goes to a second socket, so the test reads that socket's port and registers it through
// the first one.
TEST_F (LocalServiceTest, MeteringGoesToTheAnnouncedPort)
{
    startService (quietConfig());
    Peer peer (reactor);
    Peer meter (reactor);
    connect (peer);
    sockaddr_in bound {};
    socklen_t len = sizeof bound;
    ::getsockname (meter.fd, (sockaddr*) &bound, &len);

    Bytes reg = request (16, 0x1503, 2, 0x300);
    Bytes16::le16 (reg, 10, 1);
    Bytes16::le16 (reg, 12, 1);
    // ntohs comes first because le16 lays out the bytes itself from a host-order number.
    Bytes16::le16 (reg, 14, ntohs (bound.sin_port));
    peer.send (service->port(), reg);
    // Besides taking the answer off the socket, this lets the service handle the registration.
    // sendMetering is called directly and would otherwise run before the port is known.
    peer.receive();

    EXPECT_EQ (2, service->sendMetering ("plindar-013897", 9, { 1, 2, 3 }, 2));
    for (int copy = 0; copy < 2; ++copy)
    {
        const Bytes m = meter.receive (meter.fd).value();
        // After the 24-byte header come 6 bytes for three levels: the count 3 is the second of
        // them and the last level is the sixth.
        ASSERT_EQ (24u + 6u, m.size());
        EXPECT_EQ (9, Bytes16::getBe16 (m, 4));
        EXPECT_EQ (0, std::memcmp (m.data() + 16, "Velocore", 8));
        EXPECT_EQ (1, m[24]);
        EXPECT_EQ (3, m[25]);
        EXPECT_EQ (3, m[24 + 5]);
    }
    EXPECT_EQ (0, service->sendMetering ("unknown", 9, { 1 }, 1));
}

TEST_F (LocalServiceTest, DroppedAndDuplicatedResponses)
{
    startService (quietConfig());
    Peer peer (reactor);
    connect (peer);

    // Only one response is dropped. The next answer carries sequence number 8, which shows that
    // the one to 7 was lost and not merely late.
    service->dropResponses (0x000, 1);
    peer.send (service->port(), request (10, 0x1503, 7, 0x000));
    EXPECT_FALSE (peer.receive (-1, std::chrono::milliseconds (100)));

    service->setDuplicateResponses (true);
    peer.send (service->port(), request (10, 0x1503, 8, 0x000));
    EXPECT_EQ (8, Bytes16::getLe16 (peer.receive().value(), 4));
    EXPECT_EQ (8, Bytes16::getLe16 (peer.receive().value(), 4));

    // The no-response flag is honoured.
    Bytes quiet = request (10, 0x1503, 9, 0x000);
    Bytes16::le16 (quiet, 8, 0xF000);
    // Turned off first, so that the silence below tests the flag under the normal setting.
    service->setDuplicateResponses (false);
    peer.send (service->port(), quiet);
    EXPECT_FALSE (peer.receive (-1, std::chrono::milliseconds (100)));
}

// Calls command() directly, without a socket, and compares the whole reply, since the text is what
// a controlling program reads.
TEST_F (LocalServiceTest, CommandsSwitchBehaviour)
{
    startService (quietConfig());
    EXPECT_EQ ("ok silence on", service->command ("silence on"));
    EXPECT_EQ ("ok refuse 13", service->command ("refuse 13"));
    EXPECT_EQ ("ok drop 0x400 -1", service->command ("drop 0x400 -1"));
    EXPECT_EQ ("ok device add other-dev", service->command ("device add other-dev"));
    EXPECT_NE (nullptr, service->findDevice ("OTHER-DEV"));
    EXPECT_EQ ("ok clients 0", service->command ("clients"));
    // find gives 0 only when the reply begins with "error".
    EXPECT_EQ (0u, service->command ("bogus").find ("error"));
    const uint16_t port = service->port();
    EXPECT_EQ ("ok restart", service->command ("restart"));
    // The configuration asks for port 0, yet a restart has to keep the port first chosen, or
    // clients would lose the address.
    EXPECT_EQ (port, service->port());
}

TEST_F (LocalServiceTest, IdleClientsHearFromTheService)
{
    auto c = quietConfig();
    // Far below the 2000 ms that receive() waits, so the event comes in time.
    c.idleEventInterval = std::chrono::milliseconds (100);
    startService (c);
    Peer peer (reactor);
    connect (peer);
    // The client has sent nothing since its connect, so this datagram is the service's own doing.
    const Bytes e = peer.receive().value();
    EXPECT_EQ (0x520, Bytes16::getLe16 (e, 6));
    EXPECT_EQ (2, Bytes16::getLe16 (e, 8));
    EXPECT_EQ (20u, e.size());
}

} // namespace

namespace
{

// Subscribes to a name before a device has it, then follows the device as it comes and goes
// through bit 0 of the entry's flags.
TEST_F (LocalServiceTest, DevicesThatComeAndGoAreAnnouncedToTheirSubscribers)
{
    startService (quietConfig());
    Peer peer (reactor);
    Peer other (reactor);
    connect (peer);
    connect (other);

    Bytes sub = request (25 + 6, 0x1503, 2, 0x310);
    Bytes16::le16 (sub, 10, 2);
    std::memcpy (sub.data() + 14, "newdev", 6);
    peer.send (service->port(), sub);
    const Bytes first = peer.receive().value();
    ASSERT_EQ (16u + 72u, first.size());
    EXPECT_EQ (0, first[16] & 1) << "no such device yet";

    // Added as "NewDev" but announced as "newdev": the match ignores case and the entry keeps the
    // subscriber's spelling.
    service->addDevice (std::make_unique<EchoDevice> ("NewDev"));
    const Bytes added = peer.receive().value();
    ASSERT_EQ (16u + 72u, added.size());
    EXPECT_EQ (0x521, Bytes16::getLe16 (added, 6));
    EXPECT_EQ (2, Bytes16::getLe16 (added, 8));
    EXPECT_EQ (1, Bytes16::getLe16 (added, 10));
    EXPECT_EQ (1, Bytes16::getLe16 (added, 12));
    EXPECT_EQ (1, added[16] & 1);
    EXPECT_STREQ ("newdev", (const char*) added.data() + 16 + 4);

    EXPECT_TRUE (service->removeDevice ("newdev"));
    const Bytes removed = peer.receive().value();
    EXPECT_EQ (0x521, Bytes16::getLe16 (removed, 6));
    EXPECT_EQ (0, removed[16] & 1);
    // A client that never named the device hears nothing of it.
    EXPECT_FALSE (other.receive (-1, std::chrono::milliseconds (100)));
}

TEST_F (LocalServiceTest, ShortConnectAnswersAndWhatTheServiceHeard)
{
    auto c = quietConfig();
    c.shortConnect = true;
    startService (c);
    Peer peer (reactor);
    const Bytes answer = connect (peer);
    // The length field agrees with the 300 bytes sent, so the answer is short only against the
    // 324-byte fixed part of a normal one. The client is not counted as connected.
    ASSERT_EQ (300u, answer.size());
    EXPECT_EQ (300, Bytes16::getLe16 (answer, 2));
    EXPECT_EQ (0u, service->connectedClients());
    // The reply repeats the connect as received: its 44 bytes, the version, the word at 42 and the
    // name.
    EXPECT_EQ ("ok last-connect 44 0x1503 10 tester", service->command ("last-connect"));

    // Keepalives are counted even while the service keeps silent.
    EXPECT_EQ ("ok silence on", service->command ("silence on"));
    peer.send (service->port(), request (10, 0x1503, 2, 0x000));
    peer.send (service->port(), request (10, 0x1503, 3, 0x000));
    // This wait also runs the reactor; without it the two keepalives would still be unread when
    // they are counted.
    EXPECT_FALSE (peer.receive (-1, std::chrono::milliseconds (100)));
    EXPECT_EQ ("ok keepalives 2", service->command ("keepalives"));
    EXPECT_EQ ("ok short-connect off", service->command ("short-connect off"));
}

} // namespace

namespace
{

// A subscription to every device lists each device the service has had, with
// its identity while it is here.
TEST_F (LocalServiceTest, SubscriptionToEveryDeviceListsEachDevice)
{
    startService (quietConfig());
    service->addDevice (std::make_unique<EchoDevice> ("First"));
    Peer peer (reactor);
    connect (peer);

    // A request of 25 bytes has no name in it, and the empty name stands for every device.
    Bytes sub = request (25, 0x1503, 2, 0x310);
    Bytes16::le16 (sub, 10, 2);
    peer.send (service->port(), sub);
    const Bytes first = peer.receive().value();
    // 16 + 3 * 72 = 232 bytes. The subscription itself comes first, then the devices in the order
    // they were added.
    ASSERT_EQ (16u + 3 * 72u, first.size()) << "the subscription, the fixture's device and First";
    EXPECT_EQ (3, Bytes16::getLe16 (first, 10));
    EXPECT_STREQ ("", (const char*) first.data() + 16 + 4) << "the subscription itself";
    EXPECT_EQ (0, first[16] & 1);
    EXPECT_STREQ ("plindar-013897", (const char*) first.data() + 16 + 72 + 4);
    EXPECT_STREQ ("First", (const char*) first.data() + 16 + 2 * 72 + 4);
    EXPECT_EQ (1, first[16 + 2 * 72] & 1) << "with its identity";

    service->addDevice (std::make_unique<EchoDevice> ("Second"));
    const Bytes added = peer.receive().value();
    EXPECT_EQ (0x521, Bytes16::getLe16 (added, 6));
    // The event carries the whole list again, not just the new device.
    ASSERT_EQ (16u + 4 * 72u, added.size());
    EXPECT_STREQ ("Second", (const char*) added.data() + 16 + 3 * 72 + 4);

    EXPECT_TRUE (service->removeDevice ("First"));
    const Bytes removed = peer.receive().value();
    ASSERT_EQ (16u + 4 * 72u, removed.size()) << "a device that went is still listed";
    // First keeps its place at index 2, so the entries after it do not move; only its identity bit
    // is cleared.
    EXPECT_EQ (0, removed[16 + 2 * 72] & 1) << "without its identity";
}

} // namespace
