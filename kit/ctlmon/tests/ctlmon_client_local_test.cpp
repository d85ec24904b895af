// The connection to the local service, driven by a scripted peer and a clock
// the test moves.
#include <cstring>

#include "ctlmon_client_fixture.h"

namespace
{

// What the callbacks saw, in order of arrival. It belongs to the fixture, so each test starts with
// an empty one.
struct Recorder
{
    std::vector<uint32_t> events;
    int state_calls = 0;
    std::vector<kit_error> results;
};

// How the plain callback functions reach the running test's recorder. It is valid only while that
// fixture exists.
Recorder* g_recorder = nullptr;

void on_event(const ctlmon_client_event* event)
{
    g_recorder->events.push_back(ctlmon_client_event_get_flags(event));
}

void on_state(ctlmon_client*, uint32_t)
{
    g_recorder->state_calls++;
}

void on_response(ctlmon_client*, ctlmon_client_request*, kit_error result)
{
    g_recorder->results.push_back(result);
}

class ConnectionTest : public CtlmonClientTest
{
protected:
    void SetUp() override
    {
        CtlmonClientTest::SetUp();
        // Set before any client is made, so no callback can find it null.
        g_recorder = &recorder;
    }

    // Kept out of SetUp so that a test can still change config first, as the one without a
    // listening service does.
    void make()
    {
        make_client();
        ctlmon_client_set_event_callback(client, on_event);
        ctlmon_client_set_connection_state_callback(client, on_state);
    }

    ctlmon_client_state state() const { return ctlmon_client_get_connection_state(client); }

    Recorder recorder;
};

TEST_F(ConnectionTest, ConnectRequestAndValidAnswer)
{
    make();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
    EXPECT_EQ(CTLMON_CLIENT_CONNECTING, state());
    EXPECT_EQ(nullptr, ctlmon_client_get_networks(client));
    // A repeated call succeeds and changes nothing: the request checked below still has sequence
    // number 1.
    EXPECT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client)) << "already automatic";

    const auto request = service_receive();
    ASSERT_TRUE(request);
    TestBytes expected(44);
    expected.local(0x1503, 1, 0x100, 0).text(10, "tester").le16(42, 10);
    // Compares the whole datagram, so a wrong size or a stray byte in the padding after the name
    // fails too.
    EXPECT_EQ(expected.bytes, *request);
    EXPECT_EQ(0, recorder.state_calls) << "starting the first attempt is not reported";

    service.reply(connect_response(1));
    ASSERT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_CONNECTED; }));
    EXPECT_EQ(1, recorder.state_calls);
    ASSERT_EQ(1u, recorder.events.size());
    // The three flags must arrive together in one event, 0x38, and not as three events.
    EXPECT_EQ(0x08u | 0x10u | 0x20u, recorder.events[0]);
    EXPECT_TRUE(ctlmon_client_is_control_available(client));
    EXPECT_TRUE(ctlmon_client_is_monitoring_available(client));
    EXPECT_STREQ("host-velo", ctlmon_client_get_velo_device_name(client));
    const ctlmon_networks* networks = ctlmon_client_get_networks(client);
    ASSERT_NE(nullptr, networks);
    EXPECT_EQ(1, networks->count);
    EXPECT_EQ(1u, networks->entries[0].state);
}

TEST_F(ConnectionTest, ShortAnswerIsDroppedAndTheAttemptTimesOut)
{
    make();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
    auto request = service_receive();
    ASSERT_TRUE(request);
    TestBytes short_answer = connect_response(1);
    // The answer is cut from 360 to 300 bytes and its length field changed to match. It is thus
    // consistent in itself and can only be dropped for being too short for a connect answer.
    short_answer.bytes.resize(300);
    short_answer.le16(2, 300);
    service.reply(short_answer);
    // Waits in real time while the loop handles the answer. The fake clock stands still, so no
    // time-out can fire meanwhile.
    EXPECT_TRUE(service_quiet());
    EXPECT_EQ(CTLMON_CLIENT_CONNECTING, state());

    // 1.9 s is just short of the limit and the next 0.1 s reaches it exactly, which pins the
    // time-out to 2 s from both sides.
    advance(1, 900000);
    EXPECT_EQ(CTLMON_CLIENT_CONNECTING, state());
    advance(0, 100000); // 2 s without a valid answer
    EXPECT_EQ(CTLMON_CLIENT_RECONNECT_PENDING, state());
    // Giving up on an attempt also sends the goodbye, a bare 10-byte header, although no
    // connection was made.
    const auto goodbye = service_receive();
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(0x101, le16_at(*goodbye, 6));
    EXPECT_EQ(10u, goodbye->size());

    advance(4, 900000);
    EXPECT_TRUE(service_quiet());
    advance(0, 100000); // the reconnect time-out: 5 s
    EXPECT_EQ(CTLMON_CLIENT_CONNECTING, state());
    request = service_receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(0x100, le16_at(*request, 6));
    // The new attempt has a new sequence number, so the answer takes it from the request.
    service.reply(connect_response(le16_at(*request, 4)));
    EXPECT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_CONNECTED; }));
}

TEST_F(ConnectionTest, OlderServiceGetsTheShortConnect)
{
    make();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
    ASSERT_TRUE(service_receive());
    // A refusal with status 4 that carries the service's own version, 0x1300. The client must try
    // again at once in that version; the clock is not moved in between.
    service.reply(TestBytes(10).local(0x1300, 1, 0x100, 4));
    const auto retry = service_receive();
    ASSERT_TRUE(retry);
    // The older form is a 10-byte header, the 6 letters of the name and a terminator, 17 bytes
    // instead of 44.
    TestBytes expected(11 + 6);
    expected.local(0x1300, 2, 0x100, 0).text(10, "tester");
    EXPECT_EQ(expected.bytes, *retry);
    EXPECT_EQ(CTLMON_CLIENT_CONNECTING, state());

    service.reply(connect_response(2, 0x1300));
    ASSERT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_CONNECTED; }));
    // Later requests speak the service's version.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_subscribe_global(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS));
    const auto subscribe = service_receive();
    ASSERT_TRUE(subscribe);
    EXPECT_EQ(0x1300, le16_at(*subscribe, 0));
}

TEST_F(ConnectionTest, RefusedConnectClosesTheSocketAndRetriesAfterFiveSeconds)
{
    make();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
    ASSERT_TRUE(service_receive());
    // Noted now, while the first socket is the last one heard from; the later datagram needs it to
    // reach the closed port.
    const uint16_t first_port = service.client_port();
    service.reply(TestBytes(10).local(0x1503, 1, 0x100, 11));
    // The clock has not moved, so this state comes from the refusal itself and not from the 2 s
    // time-out.
    ASSERT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_RECONNECT_PENDING; }));
    EXPECT_EQ(1, recorder.state_calls);

    // The old socket is gone: a datagram to it changes nothing.
    service.send_to_port(connect_response(1).bytes, first_port);
    pump(10);
    EXPECT_EQ(CTLMON_CLIENT_RECONNECT_PENDING, state());

    advance(5);
    ASSERT_EQ(CTLMON_CLIENT_CONNECTING, state());
    const auto again = service_receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(0x100, le16_at(*again, 6));
    // The sequence number continues across sockets instead of starting again at 1.
    EXPECT_EQ(2, le16_at(*again, 4));
    service.reply(connect_response(2));
    EXPECT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_CONNECTED; }));
}

TEST_F(ConnectionTest, NoServiceListeningMeansReconnectEveryFiveSeconds)
{
    // Nothing listens on this port: the connect is refused by the host.
    TestPeer* gone = new TestPeer();
    kit_sockaddr_set_from_string(&config->service_address, AF_INET, "127.0.0.1", gone->port);
    delete gone;
    make();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
    // Reached without moving the clock, so the host's refusal is what ends the attempt.
    ASSERT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_RECONNECT_PENDING; }));
    for (int round = 0; round < 2; ++round)
    {
        advance(5);
        // The refusal may already be handled by the pass of the loop inside advance, so either
        // state is right at this point.
        EXPECT_TRUE(state() == CTLMON_CLIENT_CONNECTING || state() == CTLMON_CLIENT_RECONNECT_PENDING);
        ASSERT_TRUE(pump_until([&] { return state() == CTLMON_CLIENT_RECONNECT_PENDING; }));
    }
}

TEST_F(ConnectionTest, KeepalivesThenDisconnectAfterTenSilentSeconds)
{
    make();
    connect_client();
    // With a silent service, keepalives are due at 3, 6 and 9 s. The other seconds wait only 20
    // ms, as nothing should come.
    for (int second = 1; second <= 9; ++second)
    {
        advance(1);
        const auto got = service_receive(second % 3 == 0 ? 1000 : 20);
        if (second % 3 == 0)
        {
            ASSERT_TRUE(got) << "keepalive at " << second << " s";
            EXPECT_EQ(10u, got->size());
            EXPECT_EQ(0x000, le16_at(*got, 6));
        }
        else
        {
            EXPECT_FALSE(got) << "nothing at " << second << " s";
        }
        EXPECT_EQ(CTLMON_CLIENT_CONNECTED, state());
    }
    // The tenth silent second ends the connection: the next datagram is the goodbye, and what was
    // learned from the service is no longer available.
    advance(1);
    EXPECT_EQ(CTLMON_CLIENT_RECONNECT_PENDING, state());
    const auto goodbye = service_receive();
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(0x101, le16_at(*goodbye, 6));
    EXPECT_FALSE(ctlmon_client_is_control_available(client));
    EXPECT_EQ(nullptr, ctlmon_client_get_velo_device_name(client));
}

TEST_F(ConnectionTest, AnsweredKeepalivesKeepTheConnection)
{
    make();
    connect_client();
    // Five rounds of 3 s make 15 s, longer than the 10 s limit, so the connection survives only if
    // the answers restart it.
    for (int round = 0; round < 5; ++round)
    {
        advance(3);
        const auto keepalive = service_receive();
        ASSERT_TRUE(keepalive);
        service.reply(TestBytes(10).local(0x1503, le16_at(*keepalive, 4), 0x000, 1));
        // Handles the answer before the clock moves again, so that it counts from the present
        // second.
        pump(10);
    }
    EXPECT_EQ(CTLMON_CLIENT_CONNECTED, state());
}

// Malformed datagrams from the service, each dropped without crashing and
// without counting as a sign of life.
std::vector<std::pair<const char*, TestBytes>> malformed_datagrams()
{
    std::vector<std::pair<const char*, TestBytes>> list;
    list.push_back({"short", TestBytes(6)});
    // The length field agrees with the 6 bytes sent, but a header alone needs 10.
    list.back().second.le16(0, 0x1503).le16(2, 6);
    // Opcode 0x520 with version 0x1503 does restart the time-out in a later test; here only the
    // version is wrong.
    list.push_back({"bad version", TestBytes(10).local(0x2503, 1, 0x520, 2)});
    TestBytes mismatch(12);
    // Twelve bytes are sent while the length field says 10.
    mismatch.local(0x1503, 1, 0x000, 2).le16(2, 10);
    list.push_back({"length mismatch", mismatch});
    list.push_back({"unknown opcode", TestBytes(10).local(0x1503, 1, 0x777, 2)});
    TestBytes inner(40);
    // The inner message starts at 16, so its length is at 18. It says 20, less than its own
    // 24-byte header.
    inner.local(0x1503, 1, 0x510, 2).le16(10, 2).le16(12, 1).be16(18, 20);
    list.push_back({"inner length too small", inner});
    TestBytes channel(40);
    // The inner length of 24 is right this time; only the channel is not acceptable.
    channel.local(0x1503, 1, 0x510, 2).le16(10, 0xFFFF).le16(12, 1).be16(18, 24);
    list.push_back({"channel 0xFFFF", channel});
    TestBytes scope(40);
    scope.local(0x1503, 1, 0x511, 2);
    scope.bytes.resize(72 + 24);
    // After growing from 40 to 96 bytes the length field must be written again, or the datagram
    // would fail as a length mismatch. In this form the inner message starts at 48, so its length
    // is at 50.
    scope.le16(2, 72 + 24).le16(10, 2).le16(12, 9).be16(50, 24);
    list.push_back({"named, scope 9", scope});
    return list;
}

int g_status_calls = 0;
void count_status(ctlmon_client*, uint16_t, uint16_t, const ctlmon_message_header*, const uint8_t*)
{
    ++g_status_calls;
}

TEST_F(ConnectionTest, MalformedDatagramsAreDroppedWithoutRestartingTheTimeout)
{
    make();
    connect_client();
    g_status_calls = 0;
    // Registered so that a malformed status event that got through would be counted.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS,
                                                                      CTLMON_SCOPE_OTHERS, count_status));
    ASSERT_TRUE(service_receive());
    // Half of the 10 s pass first. Had any of the datagrams below restarted the time-out, the
    // connection would last until 15 s.
    advance(5);
    while (service.take()) // keepalive
        ;
    for (const auto& [what, bytes] : malformed_datagrams())
    {
        service.reply(bytes);
        pump(10);
        EXPECT_EQ(CTLMON_CLIENT_CONNECTED, state()) << what;
    }
    EXPECT_EQ(0, g_status_calls);
    // 5 + 4.9 = 9.9 s since the connect answer, just before the limit.
    advance(4, 900000);
    EXPECT_EQ(CTLMON_CLIENT_CONNECTED, state());
    advance(0, 100000); // ten seconds after the connect answer, malformed traffic notwithstanding
    EXPECT_EQ(CTLMON_CLIENT_RECONNECT_PENDING, state());
}

TEST_F(ConnectionTest, AnyValidDatagramRestartsTheTimeout)
{
    make();
    connect_client();
    // The response at 8 s and the event at 9 s must each restart the limit. The connection then
    // lasts to 9 + 10 = 19 s; had only the first counted, it would have ended at 18 s.
    advance(8);
    // An unmatched response and an ignored event both count.
    service.reply(TestBytes(10).local(0x1503, 999, 0x300, 1));
    pump(10);
    advance(1);
    service.reply(TestBytes(20).local(0x1503, 5, 0x520, 2));
    pump(10);
    advance(9, 900000);
    EXPECT_EQ(CTLMON_CLIENT_CONNECTED, state());
    advance(0, 100000);
    EXPECT_EQ(CTLMON_CLIENT_RECONNECT_PENDING, state());
}

TEST_F(ConnectionTest, EleventhPendingRequestGetsNoBuffersUntilTimeoutsReleaseSlots)
{
    make();
    connect_client();
    const kit_id64 vendor = {{'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'}};
    const uint8_t body[4] = {0, 11, 0, 2};
    const kit_time one_second = {1, 0};
    ctlmon_client_request* handles[10] = {};
    // A request with a callback or handle to keep occupies one of ten slots until it is answered
    // or times out.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(KIT_SUCCESS, ctlmon_client_send_control_message(client, on_response, &handles[i], "dev", 0xFFFF,
                                                                  &vendor, body, sizeof body, &one_second));
    // Compares the first handle with the other nine, so the client must not give the first slot
    // out again while it is in use.
    for (int i = 1; i < 10; ++i)
        EXPECT_NE(handles[0], handles[i]);
    // The eleventh is refused at once, and its callback never runs: exactly ten results are
    // expected later.
    EXPECT_EQ(KIT_NOBUFS, ctlmon_client_send_control_message(client, on_response, nullptr, "dev", 0xFFFF, &vendor, body,
                                                             sizeof body, &one_second));
    // Without bookkeeping a request still goes out.
    EXPECT_EQ(KIT_SUCCESS, ctlmon_client_send_control_message(client, nullptr, nullptr, "dev", 0xFFFF, &vendor, body,
                                                              sizeof body, &one_second));

    // No answer ever comes: after the time-out and its grace the slots are free.
    advance(1, 900000);
    // 1.9 s after sending, the one-second time-out has passed but its grace has not, so nothing is
    // reported yet.
    EXPECT_TRUE(recorder.results.empty());
    advance(0, 200000);
    // At 2.1 s all ten have ended, each reported once, and the connection itself is still well
    // within its 10 s.
    ASSERT_EQ(10u, recorder.results.size());
    for (kit_error result : recorder.results)
        EXPECT_EQ(KIT_TIMEDOUT, result);
    EXPECT_EQ(KIT_SUCCESS, ctlmon_client_send_control_message(client, on_response, nullptr, "dev", 0xFFFF, &vendor,
                                                              body, sizeof body, &one_second));
}

TEST_F(ConnectionTest, ResponsesCompleteTheirRequestsByStatus)
{
    make();
    connect_client();
    ctlmon_client_request* handle = nullptr;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_register_monitoring_messages(client, on_response, &handle,
                                                                      CTLMON_CHANNEL_STATUS, 1, count_status));
    auto request = service_receive();
    ASSERT_TRUE(request);
    // The sequence number and opcode match the request, so the status alone decides the result: 13
    // becomes KIT_NOTFOUND.
    service.reply(TestBytes(10).local(0x1503, le16_at(*request, 4), 0x300, 13));
    ASSERT_TRUE(pump_until([&] { return !recorder.results.empty(); }));
    EXPECT_EQ(KIT_NOTFOUND, recorder.results[0]);

    // An answer with another opcode completes the request with INVALIDDATA.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_subscribe(client, on_response, nullptr, CTLMON_CHANNEL_STATUS, "dev"));
    request = service_receive();
    ASSERT_TRUE(request);
    // The right sequence number and a success status, but opcode 0x311 where the request was
    // 0x310. The request must end with an error instead of waiting for its time-out.
    service.reply(TestBytes(10).local(0x1503, le16_at(*request, 4), 0x311, 1));
    ASSERT_TRUE(pump_until([&] { return recorder.results.size() == 2; }));
    EXPECT_EQ(KIT_INVALIDDATA, recorder.results[1]);
}

TEST_F(ConnectionTest, RequestedDisconnectSaysGoodbyeAndStops)
{
    make();
    connect_client();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_disconnect(client));
    EXPECT_EQ(CTLMON_CLIENT_NO_CONNECTION, state());
    const auto goodbye = service_receive();
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(0x101, le16_at(*goodbye, 6));
    // Far longer than the 5 s reconnect wait and the 3 s keepalive interval, so any timer still
    // running would send something.
    advance(30);
    EXPECT_TRUE(service_quiet());
    EXPECT_EQ(KIT_NOTCONN, ctlmon_client_subscribe_global(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS));
}

} // namespace

// White-box: the counter is set just before its wrap.
#include "../src/ctlmon_client_internal.h"

namespace
{

TEST_F(ConnectionTest, SequenceNumbersSkipZeroWhenTheyWrap)
{
    make();
    connect_client();
    // Set directly, because reaching the wrap would otherwise take 65535 requests.
    client->local->next_seqnum = 0xFFFF;
    std::vector<uint16_t> seen;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(KIT_SUCCESS, ctlmon_client_subscribe_global(client, on_response, nullptr, CTLMON_CHANNEL_STATUS));
        const auto request = service_receive();
        ASSERT_TRUE(request);
        seen.push_back(le16_at(*request, 4));
    }
    // 0xFFFF itself is still used. The next value would be 0, which is skipped, so 1 follows.
    EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 1}), seen);
}

} // namespace
