// The vgcp2 client against a fake server socket on loopback, with its timers
// driven by a controlled clock.
#include "vgcp2_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "kit/event_loop.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// The time seen both by the client, through fakeClock, and by the event loop's timers. Only SetUp
// and advanceTo change it, so a slow test run brings no timer closer.
kit_time fakeNow = {1000, 0};

kit_error fakeClock(kit_time* now)
{
    *now = fakeNow;
    return KIT_SUCCESS;
}

// Builds what the server would send: version 0x1001, then length, sequence number, opcode and
// result, all big-endian, and the body from offset 20. A two-byte body gives length 22, written as
// 00 16.
Bytes datagram(uint16_t seqnum, uint16_t opcode, uint16_t result, const Bytes& body = {})
{
    const size_t length = 20 + body.size();
    Bytes out = {0x10,
                 0x01,
                 static_cast<uint8_t>(length >> 8),
                 static_cast<uint8_t>(length),
                 static_cast<uint8_t>(seqnum >> 8),
                 static_cast<uint8_t>(seqnum),
                 static_cast<uint8_t>(opcode >> 8),
                 static_cast<uint8_t>(opcode),
                 static_cast<uint8_t>(result >> 8),
                 static_cast<uint8_t>(result)};
    // The list above gives ten bytes. This adds the ten source bytes, all zero, so that the body
    // starts at 20.
    out.resize(20, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Reads a big-endian 16-bit header field: length at 2, sequence number at 4, opcode at 6, process
// number at 10. There is no bounds check, so the datagram must reach past at + 1.
uint16_t field(const Bytes& d, size_t at)
{
    return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}

// One event as it stood during the callback. The connection state and the slot's flag are sampled
// there because both can change before the test looks at them.
struct Seen
{
    uint32_t kind;
    // For comparing only: by the time a test looks, the slot may be released or the client
    // deleted.
    vgcp2_request* request;
    bool hasMessage;
    uint16_t opcode;
    kit_error error;
    uint32_t state;
    bool slotInUse;
};

// Holds a fake server socket, a client connected to it and the event loop behind the client's
// timers. Everything runs on the test's own thread: the client reads only in pump and its timers
// fire only in advanceTo, so a test decides the order of what happens.
class Vgcp2ClientTest : public ::testing::Test
{
protected:
    // The owner-callback test also calls this between its cases, so what a case leaves behind is
    // reset here. The server socket comes first, since its port must be known before the client's
    // socket can connect.
    void SetUp() override
    {
        fakeNow = {1000, 0};
        events.clear();
        endOn = 0;
        // A bare environment: an event loop and no log.
        ASSERT_EQ(kit_event_loop_new(&envRecord.loop), KIT_SUCCESS);
        env = &envRecord;

        peer = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(peer, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        // The socket was bound with port 0, which lets the system pick a free one; this reads back
        // which.
        ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length), 0);

        kit_sockaddr server;
        kit_sockaddr_init_ipv4(&server, htonl(INADDR_LOOPBACK), ntohs(address.sin_port));
        ASSERT_EQ(kit_socket_open_connected(&socket_, &server), KIT_SUCCESS);
        // The client reads until nothing is waiting. On a blocking socket its last read would hang
        // the test.
        ASSERT_EQ(kit_socket_set_blocking(socket_, 0), KIT_SUCCESS);
        kit_sockaddr local;
        ASSERT_EQ(kit_socket_get_local_address(socket_, &local), KIT_SUCCESS);
        clientPort = kit_sockaddr_get_port(&local);

        client = vgcp2_client_new(env, 1, 2, 1);
        ASSERT_NE(client, nullptr);
        // Set before the calls that start the client and its keepalives, so that the times they
        // read are fake ones too.
        vgcp2_client_set_clock(client, fakeClock);
        vgcp2_client_set_context(client, this);
        vgcp2_client_set_event_callback(client, &Vgcp2ClientTest::onEvent);
        ASSERT_EQ(vgcp2_client_initialise(client, nullptr, socket_, 1, 0, nullptr), KIT_SUCCESS);
        // The times in the tests follow from these two: a keepalive 10 s after the last send, the
        // server lost 31 s after it was last heard.
        const kit_time interval = {10, 0};
        const kit_time timeout = {31, 0};
        ASSERT_EQ(vgcp2_client_set_keepalives(client, 0x1001, &interval, &timeout), KIT_SUCCESS);
    }

    // The client goes before the socket and the loop it uses. After a case that deleted it from
    // the callback, client is null here; after the closed-port test peer is -1, which close merely
    // rejects.
    void TearDown() override
    {
        vgcp2_client_delete(client);
        kit_socket_close(&socket_);
        close(peer);
        kit_event_loop_delete(envRecord.loop);
    }

    // Records the event first and only then ends the client if the test asked for it, so the event
    // that triggers the ending is counted too.
    static void onEvent(vgcp2_client* c, const vgcp2_event* event)
    {
        auto* self = static_cast<Vgcp2ClientTest*>(vgcp2_client_get_context(c));
        // Opcode 0 stands for an event without a message; hasMessage tells the two apart.
        uint16_t opcode = event->message ? vgcp_header_get_opcode(vgcp_message_get_header(event->message)) : 0;
        self->events.push_back({event->kind, event->request, event->message != nullptr, opcode, event->error,
                                vgcp2_client_get_connection_state(c),
                                event->request != nullptr && event->request->in_use != 0});
        // The kind is a set of flags compared as a whole: waiting for VGCP2_EVENT_STATE does not
        // match RESPONSE | STATE.
        if (self->endOn != 0 && event->kind == self->endOn)
        {
            // Cleared before the call, so that a further event of the same kind could not end the
            // client a second time.
            self->endOn = 0;
            if (self->endByDeleting)
            {
                // From here on c is gone. What follows may touch only self, which is the fixture
                // and outlives the client.
                vgcp2_client_delete(c);
                self->client = nullptr;
            }
            else
                vgcp2_client_close(c);
        }
    }

    // What the fake server received next, within a bound.
    std::optional<Bytes> peerReceive(int timeoutMs = 1000)
    {
        pollfd p = {peer, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        // Larger than the longest message, 20 + 1452 = 1472 bytes, so nothing is cut short.
        Bytes buffer(2000);
        ssize_t n = recv(peer, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // The server socket is not connected, so each send names the client's port. A failed ASSERT
    // here leaves only this helper; the test itself goes on.
    void peerSend(const Bytes& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(clientPort);
        ASSERT_EQ(sendto(peer, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Waits (bounded) until the client socket is readable, then lets the
    // client read everything waiting.
    kit_error pump()
    {
        pollfd p = {socket_, POLLIN, 0};
        // The result is not looked at. If nothing comes within a second the client is still asked
        // to read, and the checks in the test then show what is lacking.
        poll(&p, 1, 1000);
        return vgcp2_client_process(client, nullptr);
    }

    // Seconds count from the start of the test, not from the previous call: advanceTo(9, 999999)
    // is one microsecond before 10 s. The clock is set before the timers run, because their
    // handlers read it.
    void advanceTo(int32_t seconds, int32_t microseconds = 0)
    {
        fakeNow = {1000 + seconds, microseconds};
        ASSERT_EQ(kit_event_loop_run_timers(env->loop, &fakeNow), KIT_SUCCESS);
    }

    kit_error sendRequest(uint16_t opcode, vgcp2_request** out = nullptr)
    {
        vgcp2_request* request = nullptr;
        kit_error error = vgcp2_client_alloc_request(client, &request);
        if (error != KIT_SUCCESS)
            return error;
        vgcp_message_init_header(vgcp2_request_get_message(request), 0x1001, opcode);
        // Handed out before sending, since sending can already raise events and the owner may
        // delete the client in one of them. If the send is refused, the client releases the slot
        // and the caller must not.
        if (out != nullptr)
            *out = request;
        return vgcp2_client_send_request(request);
    }

    // CONNECT, answered; the fake server's clock of the answer is now.
    void connect()
    {
        ASSERT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_SUCCESS);
        auto sent = peerReceive();
        ASSERT_TRUE(sent);
        // The answer repeats the sequence number of the CONNECT that was really sent, so this also
        // works when it is not 0.
        peerSend(datagram(field(*sent, 4), VGCP2_OPCODE_CONNECT, VGCP2_RESULT_RESPONSE));
        pump();
        ASSERT_EQ(vgcp2_client_get_connection_state(client), static_cast<uint32_t>(VGCP2_STATE_CONNECTED));
        // Forgets the events of connecting, so tests count from an established connection.
        events.clear();
    }

    kit_env envRecord{};
    kit_env* env = nullptr;
    int peer = -1;
    kit_socket socket_ = KIT_SOCKET_NONE;
    uint16_t clientPort = 0;
    vgcp2_client* client = nullptr;
    std::vector<Seen> events;
    // The owner's callback closes or deletes the client on the first event of
    // this kind.
    uint32_t endOn = 0;
    bool endByDeleting = false;
};

} // namespace

TEST_F(Vgcp2ClientTest, ConnectReachesTheOwnerTwiceAroundTheSlotRelease)
{
    vgcp2_request* request = nullptr;
    ASSERT_EQ(sendRequest(VGCP2_OPCODE_CONNECT, &request), KIT_SUCCESS);
    // Sending alone raises the first event, before any answer exists.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_STATE));
    EXPECT_EQ(events[0].state, static_cast<uint32_t>(VGCP2_STATE_CONNECTING));

    auto sent = peerReceive();
    ASSERT_TRUE(sent);
    EXPECT_EQ(field(*sent, 6), VGCP2_OPCODE_CONNECT);
    EXPECT_EQ(field(*sent, 10), clientPort) << "the process number is the socket's local port";
    peerSend(datagram(field(*sent, 4), VGCP2_OPCODE_CONNECT, VGCP2_RESULT_RESPONSE));
    pump();

    ASSERT_EQ(events.size(), 3u);
    // Both events carry the answer and the new state. They differ only in the slot: still in use
    // in the first, released by the second, so the owner can send its next request from there.
    for (size_t i : {1u, 2u})
    {
        EXPECT_EQ(events[i].kind, static_cast<uint32_t>(VGCP2_EVENT_RESPONSE | VGCP2_EVENT_STATE));
        EXPECT_EQ(events[i].request, request);
        EXPECT_TRUE(events[i].hasMessage);
        EXPECT_EQ(events[i].state, static_cast<uint32_t>(VGCP2_STATE_CONNECTED));
    }
    EXPECT_TRUE(events[1].slotInUse);
    EXPECT_FALSE(events[2].slotInUse);
}

TEST_F(Vgcp2ClientTest, RefusedConnectLeavesStateZero)
{
    ASSERT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_SUCCESS);
    auto sent = peerReceive();
    ASSERT_TRUE(sent);
    peerSend(datagram(field(*sent, 4), VGCP2_OPCODE_CONNECT, VGCP2_RESULT_NOT_CONNECTED));
    pump();
    EXPECT_EQ(vgcp2_client_get_connection_state(client), static_cast<uint32_t>(VGCP2_STATE_DISCONNECTED));
    // One event for sending, then the same pair as for an accepted CONNECT: a refusal is reported
    // in the same way.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, static_cast<uint32_t>(VGCP2_EVENT_RESPONSE | VGCP2_EVENT_STATE));
    EXPECT_EQ(events[2].kind, static_cast<uint32_t>(VGCP2_EVENT_RESPONSE | VGCP2_EVENT_STATE));
    // And it may connect again.
    EXPECT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_SUCCESS);
}

TEST_F(Vgcp2ClientTest, RequestsAreCheckedAgainstTheState)
{
    vgcp2_request* first = nullptr;
    vgcp2_request* second = nullptr;
    ASSERT_EQ(vgcp2_client_alloc_request(client, &first), KIT_SUCCESS);
    // The client has a single request slot, so a second request finds none until the first is
    // freed.
    EXPECT_EQ(vgcp2_client_alloc_request(client, &second), KIT_NOBUFS);
    vgcp2_client_free_request(first);

    // An ordinary request is refused while disconnected, just as a second CONNECT is refused once
    // connected.
    EXPECT_EQ(sendRequest(0x110), KIT_INVALIDSTATE);
    ASSERT_EQ(vgcp2_client_alloc_request(client, &first), KIT_SUCCESS) << "a refused request's slot is released";
    vgcp2_client_free_request(first);

    connect();
    EXPECT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_INVALIDSTATE);
    EXPECT_EQ(vgcp2_client_alloc_request(client, &first), KIT_SUCCESS);
}

TEST_F(Vgcp2ClientTest, SequenceNumbersCountAndWrap)
{
    // Plain messages take no request slot and are not checked against the state, so no CONNECT is
    // needed here.
    vgcp_message message;
    vgcp_message_init(&message, 2);
    vgcp_message_init_header(&message, 0x1001, 0x7F);
    // The same message goes out each time; the client writes a new sequence number into every
    // send.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(vgcp2_client_send_message(client, &message), KIT_SUCCESS);
    for (uint16_t expected : {0, 1, 2})
    {
        auto sent = peerReceive();
        ASSERT_TRUE(sent);
        EXPECT_EQ(field(*sent, 4), expected);
    }
    // Sends numbers 3 to 65534. The server's receive buffer may overflow and lose some of them, so
    // they are not checked but thrown away below, which makes room for the two that matter.
    for (int i = 3; i < 65535; ++i)
        ASSERT_EQ(vgcp2_client_send_message(client, &message), KIT_SUCCESS);
    while (peerReceive(0))
        ;
    ASSERT_EQ(vgcp2_client_send_message(client, &message), KIT_SUCCESS);
    ASSERT_EQ(vgcp2_client_send_message(client, &message), KIT_SUCCESS);
    auto last = peerReceive();
    auto wrapped = peerReceive();
    ASSERT_TRUE(last && wrapped);
    EXPECT_EQ(field(*last, 4), 65535);
    EXPECT_EQ(field(*wrapped, 4), 0);
}

TEST_F(Vgcp2ClientTest, MalformedDatagramsAreDropped)
{
    connect();
    Bytes event = datagram(7, 0x100, VGCP2_RESULT_EVENT, {0, 0});
    // One byte short of the 20-byte header.
    Bytes shortOne(event.begin(), event.begin() + 19);
    Bytes lying = datagram(8, 0x100, VGCP2_RESULT_EVENT, Bytes(20, 0)); // 40 bytes
    // Byte 3 is the low half of the length, so the datagram now announces 30 bytes while 40
    // arrive.
    lying[3] = 30;
    peerSend(shortOne);
    peerSend(lying);
    // The good one goes last: once it has arrived, the two before it must have been read and
    // dropped.
    peerSend(event);
    pump();
    ASSERT_EQ(events.size(), 1u) << "only the well-formed event arrives";
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_MESSAGE));
    EXPECT_EQ(events[0].opcode, 0x100);
}

TEST_F(Vgcp2ClientTest, EventsArriveOnlyWhileConnected)
{
    ASSERT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_SUCCESS);
    auto sent = peerReceive();
    ASSERT_TRUE(sent);
    events.clear();
    // All three are queued before the client reads, so one pump handles them in this order and the
    // state changes between the two events.
    peerSend(datagram(0, 0x100, VGCP2_RESULT_EVENT, {0, 0}));
    peerSend(datagram(field(*sent, 4), VGCP2_OPCODE_CONNECT, VGCP2_RESULT_RESPONSE));
    peerSend(datagram(1, 0x101, VGCP2_RESULT_EVENT, {0, 0}));
    pump();
    // Two for the CONNECT answer and one for the event after it.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_RESPONSE | VGCP2_EVENT_STATE));
    EXPECT_EQ(events[2].kind, static_cast<uint32_t>(VGCP2_EVENT_MESSAGE));
    EXPECT_EQ(events[2].opcode, 0x101) << "the event sent before the CONNECT answer was dropped";
}

TEST_F(Vgcp2ClientTest, KeepaliveAfterAFullIntervalWithoutSending)
{
    connect(); // CONNECT went out at 0 s
    // One microsecond before the ten seconds are up.
    advanceTo(9, 999999);
    EXPECT_FALSE(peerReceive(100));
    advanceTo(10);
    auto keepalive = peerReceive();
    ASSERT_TRUE(keepalive);
    EXPECT_EQ(field(*keepalive, 6), VGCP2_OPCODE_KEEPALIVE);
    EXPECT_EQ(field(*keepalive, 2), 20);
    EXPECT_EQ(field(*keepalive, 10), clientPort);

    // A request at 15 s puts the next keepalive off until 25 s.
    advanceTo(15);
    ASSERT_EQ(sendRequest(0x110), KIT_SUCCESS);
    ASSERT_TRUE(peerReceive());
    // Without the request at 15 s, the next keepalive would have been due now, 10 s after the
    // first.
    advanceTo(20);
    EXPECT_FALSE(peerReceive(100));
    advanceTo(25);
    auto next = peerReceive();
    ASSERT_TRUE(next);
    EXPECT_EQ(field(*next, 6), VGCP2_OPCODE_KEEPALIVE);
    // The request in between took one number, hence two further and not one.
    EXPECT_EQ(field(*next, 4), field(*keepalive, 4) + 2);

    // Its answer is taken as such and goes to no one.
    events.clear();
    peerSend(datagram(field(*next, 4), VGCP2_OPCODE_KEEPALIVE, VGCP2_RESULT_RESPONSE));
    pump();
    EXPECT_TRUE(events.empty());
}

TEST_F(Vgcp2ClientTest, ServerLostAfterThirtyOneSecondsOfSilence)
{
    connect(); // the server's answer came at 0 s
    advanceTo(20);
    // An event counts as hearing from the server just as an answer does, so the limit moves from
    // 31 s to 20 + 31 = 51 s.
    peerSend(datagram(1, 0x101, VGCP2_RESULT_EVENT));
    pump(); // heard at 20 s: lost at 51 s
    events.clear();
    advanceTo(50, 999999);
    EXPECT_TRUE(events.empty());
    advanceTo(51);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_STATE | VGCP2_EVENT_LOST));
    EXPECT_EQ(events[0].error, KIT_TIMEDOUT);
    EXPECT_EQ(vgcp2_client_get_connection_state(client), static_cast<uint32_t>(VGCP2_STATE_DISCONNECTED));
}

TEST_F(Vgcp2ClientTest, MalformedDatagramsDoNotCountAsTheServerAnswering)
{
    connect();
    advanceTo(20);
    Bytes shortOne = datagram(1, 0x101, VGCP2_RESULT_EVENT);
    shortOne.resize(19);
    peerSend(shortOne);
    pump();
    // Still 31 s after the CONNECT answer: had the short datagram counted, the limit would be 51
    // s.
    advanceTo(31);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_STATE | VGCP2_EVENT_LOST));
}

TEST_F(Vgcp2ClientTest, ALateReceiveTimerIsNotTrusted)
{
    connect();
    advanceTo(71); // due at 31 s, fires 40 s late: the host slept
    // Firing this late says nothing about the server, so the client waits a full timeout again: 71
    // + 31 = 102 s.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(vgcp2_client_get_connection_state(client), static_cast<uint32_t>(VGCP2_STATE_CONNECTED));
    advanceTo(101, 999999);
    EXPECT_TRUE(events.empty());
    advanceTo(102);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, KIT_TIMEDOUT);
}

TEST_F(Vgcp2ClientTest, ALateSendTimerSendsNothing)
{
    connect();
    advanceTo(25); // due at 10 s, 15 s late
    EXPECT_FALSE(peerReceive(100));
    // The late timer started a new interval instead of sending: 25 + 10 = 35 s.
    advanceTo(35);
    auto keepalive = peerReceive();
    ASSERT_TRUE(keepalive);
    EXPECT_EQ(field(*keepalive, 6), VGCP2_OPCODE_KEEPALIVE);
}

TEST_F(Vgcp2ClientTest, UnansweredRequestGivesUpAfterItsTimeout)
{
    const kit_time timeout = {5, 0};
    ASSERT_EQ(vgcp2_client_set_request_timeout(client, &timeout), KIT_SUCCESS);
    connect();
    vgcp2_request* request = nullptr;
    ASSERT_EQ(sendRequest(0x110, &request), KIT_SUCCESS);
    auto sent = peerReceive();
    ASSERT_TRUE(sent);
    advanceTo(4, 999999);
    EXPECT_TRUE(events.empty());
    advanceTo(5);
    // A timeout gives one event, with the slot already released, and leaves the connection up, as
    // the last request below shows.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_RESPONSE));
    EXPECT_EQ(events[0].request, request);
    EXPECT_FALSE(events[0].hasMessage);
    EXPECT_EQ(events[0].error, KIT_TIMEDOUT);
    EXPECT_FALSE(events[0].slotInUse);

    // The late answer finds no request and is dropped.
    events.clear();
    // Sequence number and opcode are both right; it is dropped only because the request is no
    // longer waiting.
    peerSend(datagram(field(*sent, 4), 0x110, VGCP2_RESULT_RESPONSE));
    pump();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sendRequest(0x110), KIT_SUCCESS);
}

TEST_F(Vgcp2ClientTest, AnsweredRequestKeepsNoTimer)
{
    const kit_time timeout = {5, 0};
    ASSERT_EQ(vgcp2_client_set_request_timeout(client, &timeout), KIT_SUCCESS);
    connect();
    ASSERT_EQ(sendRequest(0x110), KIT_SUCCESS);
    auto sent = peerReceive();
    ASSERT_TRUE(sent);
    peerSend(datagram(field(*sent, 4), 0x110, VGCP2_RESULT_RESPONSE));
    pump();
    // An ordinary answer reaches the owner once, after the slot is released, unlike the two events
    // for CONNECT.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_RESPONSE));
    EXPECT_FALSE(events[0].slotInUse);
    // Past the 5 s limit: a timer still running would add a second event.
    advanceTo(6);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Vgcp2ClientTest, AClosedServerPortResetsTheConnection)
{
    connect();
    close(peer);
    // Keeps TearDown from closing a descriptor number that something else may have been given by
    // then.
    peer = -1;
    // Sending still succeeds. The system learns only afterwards that the port is closed and
    // reports it on the connected socket, so the error shows up in pump.
    ASSERT_EQ(sendRequest(0x110), KIT_SUCCESS);
    EXPECT_EQ(pump(), KIT_CONNRESET);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_STATE));
    EXPECT_EQ(events[0].error, KIT_CONNRESET);
    EXPECT_EQ(vgcp2_client_get_connection_state(client), static_cast<uint32_t>(VGCP2_STATE_DISCONNECTED));
}

TEST_F(Vgcp2ClientTest, DisconnectWithoutWaitingReturnsToStateZero)
{
    connect();
    ASSERT_EQ(sendRequest(VGCP2_OPCODE_DISCONNECT), KIT_SUCCESS);
    // The state changes as soon as DISCONNECT is sent; no answer is awaited, and the slot is free
    // again straight away.
    EXPECT_EQ(vgcp2_client_get_connection_state(client), static_cast<uint32_t>(VGCP2_STATE_DISCONNECTED));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, static_cast<uint32_t>(VGCP2_EVENT_STATE));
    vgcp2_request* request = nullptr;
    EXPECT_EQ(vgcp2_client_alloc_request(client, &request), KIT_SUCCESS);
    // Nothing more from the receive timer once disconnected.
    events.clear();
    // Later than the 31 s after which a connected client would report the server lost.
    advanceTo(40);
    EXPECT_TRUE(events.empty());
}

TEST_F(Vgcp2ClientTest, OwnerMayCloseOrDeleteTheClientFromItsCallback)
{
    enum Trigger
    {
        SendingConnect,
        ConnectAnswer,
        FirstOfTwoEvents,
        SendingDisconnect,
        ServerLost
    };
    struct Case
    {
        const char* what;
        Trigger trigger;
        bool deleting;
        uint32_t kind;
        size_t eventsSeen;
    };
    // The last number counts the events up to and including the one that ends the client. For the
    // CONNECT answer that is 2: the event for sending and the first of the answer's pair, whose
    // second must not come.
    const Case cases[] = {
        {"delete when CONNECT goes out", SendingConnect, true, VGCP2_EVENT_STATE, 1},
        {"close when CONNECT goes out", SendingConnect, false, VGCP2_EVENT_STATE, 1},
        {"delete on the CONNECT answer", ConnectAnswer, true, VGCP2_EVENT_RESPONSE | VGCP2_EVENT_STATE, 2},
        {"delete on the first of two events", FirstOfTwoEvents, true, VGCP2_EVENT_MESSAGE, 1},
        {"delete when DISCONNECT goes out", SendingDisconnect, true, VGCP2_EVENT_STATE, 1},
        {"delete when the server is lost", ServerLost, true, VGCP2_EVENT_STATE | VGCP2_EVENT_LOST, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The framework has already set up once before the test body and will tear down once after
        // it, so each case ends one setup and begins another.
        TearDown(); // each case starts from a new client
        SetUp();
        if (c.trigger != SendingConnect && c.trigger != ConnectAnswer)
            connect();
        // Armed only after connect(), whose own events would otherwise set it off.
        endOn = c.kind;
        endByDeleting = c.deleting;
        switch (c.trigger)
        {
        case SendingConnect:
            // The client is closed or deleted inside this very call, which must still return
            // success without touching what is gone.
            EXPECT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_SUCCESS);
            break;
        case ConnectAnswer: {
            // The event raised by sending is a plain STATE and does not match the kind waited for,
            // so the client is still there when the answer comes.
            ASSERT_EQ(sendRequest(VGCP2_OPCODE_CONNECT), KIT_SUCCESS);
            auto sent = peerReceive();
            ASSERT_TRUE(sent);
            peerSend(datagram(field(*sent, 4), VGCP2_OPCODE_CONNECT, VGCP2_RESULT_RESPONSE));
            pump();
            break;
        }
        case FirstOfTwoEvents:
            // Both are waiting before the client reads, so the deletion happens in the middle of
            // its read loop, with a second datagram still queued.
            peerSend(datagram(1, 0x101, VGCP2_RESULT_EVENT));
            peerSend(datagram(2, 0x101, VGCP2_RESULT_EVENT));
            pump();
            break;
        case SendingDisconnect:
            EXPECT_EQ(sendRequest(VGCP2_OPCODE_DISCONNECT), KIT_SUCCESS);
            break;
        case ServerLost:
            advanceTo(31);
            break;
        }
        EXPECT_EQ(events.size(), c.eventsSeen) << "no event after the owner let go";
        EXPECT_EQ(client == nullptr, c.deleting);
        // A closed client keeps no timer: nothing more comes, however long.
        events.clear();
        advanceTo(100);
        EXPECT_TRUE(events.empty());
    }
}
