// The real manager client against a fake manager in the same process: the
// fake speaks through the stand-in's own codec, and the client's timers run on
// a controlled clock, so keepalives, time-outs and a lost server take no real
// time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "ClientHarness.h"
#include "kit/event_loop.h"
#include "vgcp2_client.h"
#include "sim/manager/Wire.h"

using namespace sim::manager;
using namespace sim::manager::test;

namespace
{

// Lives outside the fixture because fakeClock() receives nothing but the output pointer and has no
// way to reach a test object. SetUp() gives it a new value for each test.
kit_time fakeNow;

kit_error fakeClock (kit_time* now)
{
    *now = fakeNow;
    return KIT_SUCCESS;
}

// Keeps the raw bytes beside the parsed header, so a test can compare a datagram byte for byte.
// body() relies on receive() having accepted the header, which guarantees at least headerSize
// bytes.
struct Received
{
    Header header;
    std::vector<uint8_t> datagram;
    std::vector<uint8_t> body() const { return { datagram.begin() + headerSize, datagram.end() }; }
};

// Serves one client at a time. It learns where to send from the last datagram received, so
// receive() must have succeeded once before reply(), event() or sendRaw() can reach anybody.
class FakeManager
{
public:
    FakeManager()
    {
        fd = socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // The port is left at 0 so that the kernel chooses a free one; the tests pass the number
        // read back below to the client.
        bind (fd, (sockaddr*) &a, sizeof a);
        socklen_t n = sizeof a;
        getsockname (fd, (sockaddr*) &a, &n);
        port = ntohs (a.sin_port);
    }
    ~FakeManager() { close (fd); }

    // Returns nullopt on a time-out, a failed read or a header that does not parse, so an
    // ASSERT_TRUE on the result also checks the client's framing. A time-out of 0 takes just what
    // is already waiting.
    std::optional<Received> receive (int timeoutMs = 1000)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        uint8_t buffer[2000];
        socklen_t n = sizeof client;
        const auto size = recvfrom (fd, buffer, sizeof buffer, 0, (sockaddr*) &client, &n);
        if (size < 0)
            return std::nullopt;
        auto header = parseHeader (buffer, (size_t) size);
        if (! header)
            return std::nullopt;
        return Received { *header, std::vector<uint8_t> (buffer, buffer + size) };
    }

    void sendRaw (const std::vector<uint8_t>& datagram)
    {
        sendto (fd, datagram.data(), datagram.size(), 0, (const sockaddr*) &client, sizeof client);
    }

    void reply (const Header& request, uint16_t resultCode, const std::vector<uint8_t>& body = {})
    {
        Header h;
        h.seqnum = request.seqnum;
        h.opcode = request.opcode;
        h.result = resultCode;
        sendRaw (encodeDatagram (h, body));
    }

    void event (uint16_t op, const std::vector<uint8_t>& body)
    {
        // Events count with their own number, while reply() repeats the number of the request. The
        // counter runs on when a test connects a second time.
        Header h;
        h.seqnum = eventSeqnum++;
        h.opcode = op;
        h.result = result::event;
        sendRaw (encodeDatagram (h, body));
    }

    int fd = -1;
    uint16_t port = 0;
    sockaddr_in client {};
    uint16_t eventSeqnum = 0;
};

const Interface eth0 { u"eth0", { 0x02, 0, 0, 0, 0, 0x01 } };
// The space and the accented letter make the name conversion handle more than plain ASCII.
const Interface wifi { u"Wi-Fi \u00e9", { 0x02, 0, 0, 0, 0, 0x02 } };
const Interface none {};

// Lists a foreign process before the client's own, so the client has to find itself by pid and not
// by position. flag applies to the own entry.
State readyState (std::vector<Interface> current, uint32_t pid, bool flag = false)
{
    State s;
    s.status = status::ready;
    s.deviceName = "studio-host";
    s.current = std::move (current);
    s.processes = { Process { "other", 1, false }, Process { "TarrowAudio", pid, flag } };
    return s;
}

class ClientAgainstFakeManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Takes real time once as the starting point; from then on the clock moves through
        // advanceTo() alone.
        kit_time_monotonic (&fakeNow);
        start = fakeNow;
        vgcp2_client_set_clock (cmm_client_get_vgcp2_client (h.client), fakeClock);
        ASSERT_EQ (h.init (manager.port), KIT_SUCCESS);
        // Can be read only after init() here, and is needed later to build states that contain the
        // client's own process.
        pid = cmm_client_get_info (h.client)->process_id;
    }

    // Moves the controlled clock to start + seconds and runs the timers due.
    void advanceTo (int seconds)
    {
        // Counts from start and not from the current fake time: advanceTo (4) followed by
        // advanceTo (5) moves one second. It runs due timers but reads no datagrams; that takes
        // h.runUntil().
        fakeNow = start;
        fakeNow.seconds += seconds;
        kit_event_loop_run_timers (vapi_env_get_kit_env (h.env)->loop, &fakeNow);
    }

    // CONNECT, answered with the system info, then options and state.
    void connect()
    {
        // A failed ASSERT leaves this helper but not the test that called it, so later failures in
        // a test may be the consequence of one in here.
        ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
        auto request = manager.receive();
        ASSERT_TRUE (request);
        ASSERT_EQ (request->header.opcode, opcode::connect);
        // The answer has to go out before the events, because the client drops events that reach
        // it while the connect is still unanswered.
        manager.reply (request->header, result::response, encodeSystemInfo (SystemInfo {}));
        manager.event (opcode::options, encodeOptions ({ eth0, wifi }));
        manager.event (opcode::state, encodeState (readyState ({ eth0, none }, pid)));
        ASSERT_TRUE (h.runUntil ([this] { return h.connected() && h.haveOptionsAndState(); }));
        // Clears the reports of the connection itself, so the tests count from zero afterwards.
        h.reported.clear();
    }

    void sendAndSettle (uint16_t op, const std::vector<uint8_t>& body)
    {
        // Waits until one more report has arrived than before, or for 300 ms of real time. The
        // outcome is not checked, because tests also use this to show that an event raises
        // nothing; those wait the full time.
        const auto before = h.reported.size();
        manager.event (op, body);
        // A marker event that changes nothing tells when the first was handled.
        h.runUntil ([&] { return h.reported.size() > before; }, std::chrono::milliseconds (300));
    }

    // Declared before the harness and so destroyed after it: the manager's socket is still open
    // while the client shuts down.
    FakeManager manager;
    ClientHarness h;
    kit_time start {};
    uint32_t pid = 0;
};

} // namespace

TEST_F (ClientAgainstFakeManager, ConnectDatagramMatchesTheTable)
{
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    auto request = manager.receive();
    ASSERT_TRUE (request);
    // Known only after receive(), which stores the sender's address. The expected body has its
    // root list in bytes 0 to 7, the name with its zero byte in 8 to 19 and the pid at 20, already
    // a multiple of four. That makes 24 bytes, and 44 with the header.
    const uint16_t port = ntohs (manager.client.sin_port);
    // clang-format off
    const std::vector<uint8_t> expected = {
        0x10, 0x01, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,     // protocol, length 44, seq 0, CONNECT, request
        (uint8_t) (port >> 8), (uint8_t) port, 0, 0, 0, 0, 0, 0, 0, 0,  // process number = local port, zero id
        0x00, 0x03, 0x00, 0x08, 0x00, 0x14, 0x00, 0x00,                 // root: name, pid, flag 0
        'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u', 'd', 'i', 'o', 0x00,
        (uint8_t) (pid >> 24), (uint8_t) (pid >> 16), (uint8_t) (pid >> 8), (uint8_t) pid,
    };
    // clang-format on
    EXPECT_EQ (request->datagram, expected);
    // The event loop has not run yet, so this report was raised inside cmm_client_connect()
    // itself.
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) CMM_CHANGE_CONNECTION);
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_CONNECTING);
}

TEST_F (ClientAgainstFakeManager, ConnectDeliversInfoOptionsAndState)
{
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    EXPECT_EQ (cmm_client_connect (h.client), KIT_INVALIDSTATE) << "one request at a time";
    auto request = manager.receive();
    ASSERT_TRUE (request);
    SystemInfo info;
    info.major = 3;
    info.minor = 4;
    // The two bytes differ so that the test can see the build number split in the right order:
    // 0x05 becomes version[2] and 0x06 version[3].
    info.build = 0x0506;
    info.maxNetworks = 2;
    manager.reply (request->header, result::response, encodeSystemInfo (info));
    manager.event (opcode::options, encodeOptions ({ eth0, wifi }));
    manager.event (opcode::state, encodeState (readyState ({ wifi, none }, pid)));
    ASSERT_TRUE (h.runUntil ([this] { return h.haveOptionsAndState(); }));

    // Report 0 is the change to connecting, made by the connect call; the answer, the options and
    // the state follow with one report each.
    ASSERT_EQ (h.reported.size(), 4u);
    EXPECT_EQ (h.reported[1].changes, (uint32_t) (CMM_CHANGE_REQUEST | CMM_CHANGE_CONNECTION));
    EXPECT_EQ (h.reported[1].error, KIT_SUCCESS);
    EXPECT_EQ (h.reported[2].changes, (uint32_t) CMM_CHANGE_OPTIONS);
    EXPECT_EQ (h.reported[3].changes, (uint32_t) CMM_CHANGE_STATE);
    EXPECT_FALSE (cmm_client_is_request_pending (h.client));

    uint8_t version[4];
    ASSERT_EQ (cmm_system_info_get_version (cmm_client_get_system_info (h.client), version), KIT_SUCCESS);
    EXPECT_EQ (version[0], 3);
    EXPECT_EQ (version[1], 4);
    EXPECT_EQ (version[2], 5);
    EXPECT_EQ (version[3], 6);
    EXPECT_EQ (cmm_system_info_get_max_networks (cmm_client_get_system_info (h.client)), 2);

    const cmm_interface_list* options = cmm_client_get_options (h.client);
    ASSERT_EQ (cmm_interface_list_get_count (options), 2);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (options, 1)), wifi.name);
    const cmm_state* state = cmm_client_get_state (h.client);
    EXPECT_STREQ (cmm_state_get_device_name (state), "studio-host");
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 0)), wifi.name);
    // The "none" entry stays in the list as an unset interface, so the secondary slot keeps its
    // position.
    EXPECT_FALSE (cmm_interface_is_set (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 1)));
    // encodeState() left entry 3 of the root at zero, which the client has to read as "nothing
    // pending".
    EXPECT_EQ (cmm_state_get_pending_interfaces (state), nullptr);
    EXPECT_EQ (cmm_state_get_process_count (state), 2);
}

TEST_F (ClientAgainstFakeManager, IdenticalOptionsRaiseNothing)
{
    connect();
    sendAndSettle (opcode::options, encodeOptions ({ eth0, wifi }));
    EXPECT_TRUE (h.reported.empty());
    // A changed list is sent as well, to show that the silence before came from the comparison and
    // not from events failing to arrive.
    sendAndSettle (opcode::options, encodeOptions ({ wifi }));
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) CMM_CHANGE_OPTIONS);
}

TEST_F (ClientAgainstFakeManager, OwnProcessFlagIsTakenOver)
{
    connect();
    // connect() delivered the same state with the flag off, so the flag is the one difference. It
    // counts both as a change of the state and of the client's own process.
    sendAndSettle (opcode::state, encodeState (readyState ({ eth0, none }, pid, true)));
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) (CMM_CHANGE_STATE | CMM_CHANGE_PROCESS));
    EXPECT_EQ (cmm_client_get_info (h.client)->flag, 1u);
    h.reported.clear();
    // With the flag already taken over, the same state must not be reported a second time.
    sendAndSettle (opcode::state, encodeState (readyState ({ eth0, none }, pid, true)));
    EXPECT_TRUE (h.reported.empty());
}

TEST_F (ClientAgainstFakeManager, UnreadableEventsLeaveTheRecords)
{
    connect();
    // A state whose root list holds 4 values, and options whose entry lacks its MAC.
    BodyWriter shortState;
    // encodeState() writes five root values. The status is set to changing so that a client which
    // applied the readable part would be caught by the status check at the end.
    const auto root = shortState.list (4);
    shortState.setEntry (root, 0, status::changing);
    BodyWriter brokenOptions;
    const auto optionsRoot = brokenOptions.list (1);
    const auto list = brokenOptions.list (1);
    brokenOptions.setEntry (optionsRoot, 0, list);
    // One value where an entry needs two: the name is there and the MAC offset is not.
    const auto entry = brokenOptions.list (1);
    brokenOptions.setEntry (list, 0, entry);
    brokenOptions.setEntry (entry, 0, brokenOptions.wideText (u"eth9"));

    sendAndSettle (opcode::state, shortState.data());
    sendAndSettle (opcode::options, brokenOptions.data());
    EXPECT_TRUE (h.reported.empty());
    EXPECT_EQ (cmm_client_get_state (h.client)->status, status::ready);
    EXPECT_EQ (cmm_interface_list_get_count (cmm_client_get_options (h.client)), 2);
}

TEST_F (ClientAgainstFakeManager, EventsBeforeTheConnectAnswerAreDropped)
{
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    auto request = manager.receive();
    ASSERT_TRUE (request);
    // Both events and the answer are sent before the client's loop runs, so they wait in its
    // socket together and are handled in this order.
    manager.event (opcode::options, encodeOptions ({ eth0 }));
    manager.event (opcode::state, encodeState (readyState ({ eth0 }, pid)));
    manager.reply (request->header, result::response, encodeSystemInfo (SystemInfo {}));
    ASSERT_TRUE (h.runUntil ([this] { return h.connected(); }));
    // Datagrams arrive in order: once this one is handled, the early ones were too.
    sendAndSettle (opcode::options, encodeOptions ({ wifi }));
    const cmm_interface_list* options = cmm_client_get_options (h.client);
    // The options hold wifi from the last event and not the early eth0. No state was sent after
    // the answer, so it must still be missing.
    ASSERT_NE (options, nullptr);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (options, 0)), wifi.name);
    EXPECT_EQ (cmm_client_get_state (h.client), nullptr);
}

TEST_F (ClientAgainstFakeManager, MalformedDatagramsAreDropped)
{
    connect();
    // The 0 for the length has no effect, since encodeDatagram() fills in the real size, here 74
    // bytes.
    auto good =
        encodeDatagram (Header { protocolId, 0, 40, opcode::options, result::event, 0, {} }, encodeOptions ({ wifi }));
    // One byte short of the 20-byte header.
    manager.sendRaw (std::vector<uint8_t> (good.begin(), good.begin() + 19));
    auto lying = good;
    lying[2] = 0;
    // The field claims 64 bytes for a datagram of 74.
    lying[3] = (uint8_t) (good.size() - 10);
    manager.sendRaw (lying);
    auto longer = good;
    // The reverse case: the field still says 74 while 84 bytes arrive.
    longer.resize (good.size() + 10, 0);
    manager.sendRaw (longer);
    // A valid event sent last marks the end of the bad ones. Had one of those been accepted, its
    // options would have been reported before this state.
    sendAndSettle (opcode::state, encodeState (readyState ({ wifi, none }, pid)));
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) CMM_CHANGE_STATE) << "the options never arrived";
}

TEST_F (ClientAgainstFakeManager, SetConfigRoundTripWithChangingThenReady)
{
    connect();
    // The harness passes MACs alone, yet the request must carry whole interfaces: the comparisons
    // below include the names, which the client has to take from its stored options.
    ASSERT_EQ (h.setInterfaces ({ wifi.mac, eth0.mac }), KIT_SUCCESS);
    EXPECT_TRUE (cmm_client_is_request_pending (h.client));
    // One request may be under way at a time. This one is refused at once and sends nothing, so
    // the next datagram received is still the first request.
    EXPECT_EQ (h.setInterfaces ({ eth0.mac }), KIT_INVALIDSTATE);

    auto request = manager.receive();
    ASSERT_TRUE (request);
    EXPECT_EQ (request->header.opcode, opcode::setConfig);
    // The connect used number 0.
    EXPECT_EQ (request->header.seqnum, 1);
    const auto config = decodeSetConfig (request->body().data(), request->body().size());
    ASSERT_TRUE (config);
    EXPECT_EQ (config->flags, 1);
    ASSERT_EQ (config->interfaces.size(), 2u);
    EXPECT_EQ (config->interfaces[0], wifi);
    EXPECT_EQ (config->interfaces[1], eth0);

    State changing = readyState ({ eth0, none }, pid);
    changing.status = status::changing;
    changing.pending = config->interfaces;
    manager.reply (request->header, result::response, encodeState (changing));
    ASSERT_TRUE (h.runUntil ([this] { return ! cmm_client_is_request_pending (h.client); }));
    ASSERT_EQ (h.reported.size(), 1u);
    // The answer to a set-config carries the new state, so the end of the request and the state
    // change arrive in a single report.
    EXPECT_EQ (h.reported[0].changes, (uint32_t) (CMM_CHANGE_REQUEST | CMM_CHANGE_STATE));
    EXPECT_EQ (h.reported[0].error, KIT_SUCCESS);
    const cmm_interface_list* pending = cmm_state_get_pending_interfaces (cmm_client_get_state (h.client));
    ASSERT_NE (pending, nullptr);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (pending, 0)), wifi.name);

    // Repeats what ManagerService does, which broadcasts the state right after answering with it.
    sendAndSettle (opcode::state, encodeState (changing));
    EXPECT_EQ (h.reported.size(), 1u) << "the same state again changes nothing";
    sendAndSettle (opcode::state, encodeState (readyState ({ wifi, eth0 }, pid)));
    ASSERT_EQ (h.reported.size(), 2u);
    EXPECT_EQ (h.reported[1].changes, (uint32_t) CMM_CHANGE_STATE);
    const cmm_state* state = cmm_client_get_state (h.client);
    // A state without a pending list has to remove the one stored before, not leave it standing.
    EXPECT_EQ (cmm_state_get_pending_interfaces (state), nullptr);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 1)), eth0.name);
}

TEST_F (ClientAgainstFakeManager, SetConfigDatagramMatchesTheTable)
{
    connect();
    ASSERT_EQ (h.setInterfaces ({ eth0.mac }), KIT_SUCCESS); // eth0 and "none"
    auto request = manager.receive();
    ASSERT_TRUE (request);
    // The offsets follow from the sizes: the eth0 name takes 20 bytes from 24 to 43, its MAC 6
    // from 44, and the second entry starts at 50. The empty name of "none" is a lone zero unit at
    // 56, followed by the MAC at 60. That makes 66 body bytes, and 86 with the header.
    const uint16_t port = ntohs (manager.client.sin_port);
    // clang-format off
    const std::vector<uint8_t> expected = {
        0x10, 0x01, 0x00, 0x56, 0x00, 0x01, 0x01, 0x10, 0x00, 0x00,     // length 86, seq 1, SET_CONFIG
        (uint8_t) (port >> 8), (uint8_t) port, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x03, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00,                 //  0 root: flags 1, config at 8, lock 0
        0x00, 0x01, 0x00, 0x0C,                                         //  8 configuration
        0x00, 0x02, 0x00, 0x12, 0x00, 0x32,                             // 12 interface list
        0x00, 0x02, 0x00, 0x18, 0x00, 0x2C,                             // 18 eth0: name at 24, MAC at 44
        0, 0, 0, 'e', 0, 0, 0, 't', 0, 0, 0, 'h', 0, 0, 0, '0', 0, 0, 0, 0,
        0x02, 0, 0, 0, 0, 0x01,
        0x00, 0x02, 0x00, 0x38, 0x00, 0x3C,                             // 50 none: name at 56, MAC at 60
        0, 0, 0, 0,
        0, 0, 0, 0, 0, 0,
    };
    // clang-format on
    EXPECT_EQ (request->datagram, expected);
}

TEST_F (ClientAgainstFakeManager, ErrorAnswerKeepsTheStoredState)
{
    connect();
    ASSERT_EQ (h.setInterfaces ({ wifi.mac }), KIT_SUCCESS);
    auto request = manager.receive();
    ASSERT_TRUE (request);
    // An error answer has no body. The client must finish the request without trying to read a
    // state from it, so the report has the request bit alone.
    manager.reply (request->header, result::invalidData);
    ASSERT_TRUE (h.runUntil ([this] { return ! cmm_client_is_request_pending (h.client); }));
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) CMM_CHANGE_REQUEST);
    EXPECT_EQ (h.reported[0].error, KIT_INVALIDDATA);
    const cmm_state* state = cmm_client_get_state (h.client);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->status, status::ready);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 0)), eth0.name);
}

TEST_F (ClientAgainstFakeManager, LostSetConfigAnswerTimesOutAndFreesTheSlot)
{
    connect();
    ASSERT_EQ (h.setInterfaces ({ wifi.mac }), KIT_SUCCESS);
    auto lost = manager.receive();
    ASSERT_TRUE (lost);
    // Brackets the limit: after four seconds the request is still open, after five it is given up.
    advanceTo (4);
    EXPECT_TRUE (cmm_client_is_request_pending (h.client));
    advanceTo (5);
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) CMM_CHANGE_REQUEST);
    EXPECT_EQ (h.reported[0].error, KIT_TIMEDOUT);
    EXPECT_FALSE (cmm_client_is_request_pending (h.client));

    // The late answer is ignored; the next request goes out and completes.
    manager.reply (lost->header, result::response, encodeState (readyState ({ wifi }, pid)));
    // The late answer was sent before this request. It has the same opcode but the older sequence
    // number, and must not complete the new request.
    ASSERT_EQ (h.setInterfaces ({ eth0.mac }), KIT_SUCCESS);
    auto next = manager.receive();
    ASSERT_TRUE (next);
    manager.reply (next->header, result::response, encodeState (readyState ({ eth0, none }, pid)));
    ASSERT_TRUE (h.runUntil ([this] { return ! cmm_client_is_request_pending (h.client); }));
    EXPECT_EQ (h.reported.back().error, KIT_SUCCESS);
}

TEST_F (ClientAgainstFakeManager, KeepaliveAfterTenSeconds)
{
    connect();
    advanceTo (9);
    // Waits 100 ms of real time to see that nothing is sent; the fake clock stands still
    // meanwhile.
    EXPECT_FALSE (manager.receive (100));
    advanceTo (10);
    auto keepalive = manager.receive();
    ASSERT_TRUE (keepalive);
    EXPECT_EQ (keepalive->header.opcode, opcode::keepalive);
    // A keepalive has no body, so its length is that of the header.
    EXPECT_EQ (keepalive->header.length, headerSize);
    EXPECT_EQ (keepalive->header.process, ntohs (manager.client.sin_port));
}

TEST_F (ClientAgainstFakeManager, LostManagerClearsEverythingAndMayBeConnectedAgain)
{
    connect();
    // Thirty seconds without a word from the manager are still tolerated; one more ends the
    // connection.
    advanceTo (30);
    EXPECT_TRUE (h.reported.empty());
    advanceTo (31);
    ASSERT_EQ (h.reported.size(), 1u);
    // Losing the manager also empties the options and the state, and one report covers these
    // changes together.
    EXPECT_EQ (h.reported[0].changes, (uint32_t) (CMM_CHANGE_CONNECTION | CMM_CHANGE_OPTIONS | CMM_CHANGE_STATE));
    EXPECT_EQ (h.reported[0].error, KIT_TIMEDOUT);
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_DISCONNECTED);
    EXPECT_EQ (cmm_client_get_options (h.client), nullptr);
    EXPECT_EQ (cmm_client_get_state (h.client), nullptr);
    EXPECT_EQ (cmm_client_get_system_info (h.client), nullptr);

    // Without emptying the socket, connect() would receive an old keepalive where it asserts a
    // connect request.
    while (manager.receive (0)) // keepalives sent meanwhile
        ;
    connect();
    EXPECT_TRUE (h.connected());
}

TEST_F (ClientAgainstFakeManager, UnansweredConnectEndsWithTheServerTimeout)
{
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    ASSERT_TRUE (manager.receive());
    // Removes the report of the change to connecting, which the connect call raised at once.
    h.reported.clear();
    advanceTo (31);
    ASSERT_EQ (h.reported.size(), 1u);
    // The pending request and the connection end in the same report. No options or state had
    // arrived, so their bits stay clear.
    EXPECT_EQ (h.reported[0].changes, (uint32_t) (CMM_CHANGE_REQUEST | CMM_CHANGE_CONNECTION));
    EXPECT_EQ (h.reported[0].error, KIT_TIMEDOUT);
    EXPECT_FALSE (cmm_client_is_request_pending (h.client));
    while (manager.receive (0))
        ;
    connect();
}

TEST_F (ClientAgainstFakeManager, RefusedConnectReportsWhyAndMayBeAskedAgain)
{
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    auto request = manager.receive();
    ASSERT_TRUE (request);
    manager.reply (request->header, result::tooManyClients);
    ASSERT_TRUE (h.runUntil ([this] { return ! cmm_client_is_request_pending (h.client); }));
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_DISCONNECTED);
    // The result code in the header reaches the application as a kit_error of its own, and the
    // connection falls back to disconnected, from where the connect below can start over.
    EXPECT_EQ (h.reported.back().error, KIT_NOBUFS);
    EXPECT_TRUE (h.reported.back().changes & CMM_CHANGE_REQUEST);
    connect();
}

TEST_F (ClientAgainstFakeManager, DisconnectForgetsWhatWasReceived)
{
    connect();
    ASSERT_EQ (cmm_client_disconnect (h.client), KIT_SUCCESS);
    auto request = manager.receive();
    ASSERT_TRUE (request);
    EXPECT_EQ (request->header.opcode, opcode::disconnect);
    EXPECT_EQ (request->header.length, headerSize);
    // The client counts as disconnected without waiting: the fake never answers this request.
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_DISCONNECTED);
    EXPECT_EQ (cmm_client_get_options (h.client), nullptr);
    EXPECT_EQ (cmm_client_disconnect (h.client), KIT_SUCCESS);
    EXPECT_FALSE (manager.receive (100)) << "nothing is sent when already disconnected";
}

TEST_F (ClientAgainstFakeManager, DisconnectFromTheConnectingCallbackLetsGoOfTheConnect)
{
    // A first connection moves the sequence numbers on.
    connect();
    ASSERT_EQ (cmm_client_disconnect (h.client), KIT_SUCCESS);
    // Takes the disconnect request off the socket, so that the next datagram read below is the
    // second connect.
    ASSERT_TRUE (manager.receive());

    // Starts as an error, so the test also fails if the callback never runs.
    kit_error fromCallback = KIT_SYSTEM;
    // Calls back into the client while cmm_client_connect() is still on the stack, the moment at
    // which the connect request already occupies the request slot.
    h.alsoOnEvent = [&] (const cmm_client_event& event) {
        if ((event.changes & CMM_CHANGE_CONNECTION)
            && cmm_client_get_connection_state (h.client) == CMM_STATE_CONNECTING)
            fromCallback = cmm_client_disconnect (h.client);
    };
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    // Must be cleared before the final connect(), or the callback would disconnect that one too.
    h.alsoOnEvent = nullptr;
    EXPECT_EQ (fromCallback, KIT_SUCCESS);
    EXPECT_FALSE (cmm_client_is_request_pending (h.client));
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_DISCONNECTED);
    // Both datagrams went out, in this order, although the connection was given up before the
    // connect call returned.
    auto connectRequest = manager.receive();
    ASSERT_TRUE (connectRequest);
    EXPECT_EQ (connectRequest->header.opcode, opcode::connect);
    auto disconnectRequest = manager.receive();
    ASSERT_TRUE (disconnectRequest);
    EXPECT_EQ (disconnectRequest->header.opcode, opcode::disconnect);

    connect(); // the CONNECT's slot was freed
}

TEST_F (ClientAgainstFakeManager, ClosingForgetsWhatWasReceivedAndAnOpenedClientConnectsAfresh)
{
    connect();
    // Closing sends nothing: the connect() further down reads the next datagram and asserts that
    // it is a connect request, so a farewell would make it fail.
    cmm_client_close (h.client);
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_DISCONNECTED);
    EXPECT_EQ (cmm_client_get_system_info (h.client), nullptr);
    EXPECT_EQ (cmm_client_get_options (h.client), nullptr);
    EXPECT_EQ (cmm_client_get_state (h.client), nullptr);
    EXPECT_TRUE (h.reported.empty()) << "closing is the application's own doing";

    ASSERT_EQ (h.init (manager.port), KIT_SUCCESS);
    vgcp2_client_set_clock (cmm_client_get_vgcp2_client (h.client), fakeClock);
    connect();
    EXPECT_EQ (cmm_interface_list_get_count (cmm_client_get_options (h.client)), 2);
}
