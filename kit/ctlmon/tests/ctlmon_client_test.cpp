// The client's requests, event dispatch, subscription lists and its own
// metering channel, against a scripted service.
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <string>

#include "ctlmon_client_fixture.h"
#include "support/PrivateNetns.h"

namespace
{

// Eight characters fill each id exactly, with no terminator. The vendor decides how a control
// message is checked: 7 body bytes go out under k_maker but are refused with KIT_MSGSIZE under
// k_velocore.
const kit_id64 k_maker = {{'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'}};
const kit_id64 k_velocore = {{'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e'}};

// Holds what the latest call of one handler received. Each call overwrites every field except
// calls, which adds up, so a test that cares about an earlier message must check it before sending
// the next one.
struct Seen
{
    uint16_t channel = 0;
    uint16_t scope = 0;
    std::vector<uint8_t> body;
    std::string sender; // the name the client gives the source during the call
    uint32_t calls = 0;
};

// These are globals because the client takes plain function pointers as handlers, which cannot
// carry a test object. ClientTest::SetUp resets them, so counts start from zero in each test.
Seen g_status, g_metering, g_control;
// One inner list per callback call, so the outer size counts reports and the inner size counts the
// changes in that report.
std::vector<std::vector<std::string>> g_changed;

// Copies everything out while the handler runs, because the tests look at it after the handler has
// returned. The sender's name has to be asked for here too, since a name that came with the event
// cannot be looked up later.
void record(Seen& seen, ctlmon_client* client, uint16_t channel, uint16_t scope, const ctlmon_message_header* header,
            const uint8_t* body)
{
    seen.calls++;
    seen.channel = channel;
    seen.scope = scope;
    // The length comes from the message header and leaves out the 24 header bytes, so a 32-byte
    // message gives an 8-byte body.
    seen.body.assign(body, body + ctlmon_message_header_get_body_length(header));
    ctlmon_source source;
    ctlmon_message_header_get_source(header, &source);
    // An unknown source gives a null pointer, which is stored as an empty string. Tests therefore
    // check for "" when no name is expected.
    const char* name = ctlmon_client_get_device_name_by_id(client, &source);
    seen.sender = name != nullptr ? name : "";
}

void on_status(ctlmon_client* c, uint16_t ch, uint16_t s, const ctlmon_message_header* h, const uint8_t* b)
{
    record(g_status, c, ch, s, h, b);
}

void on_metering(ctlmon_client* c, uint16_t ch, uint16_t s, const ctlmon_message_header* h, const uint8_t* b)
{
    record(g_metering, c, ch, s, h, b);
}

// Control handlers get no channel or scope argument, so the channel is filled in as a constant and
// the scope stays 0.
void on_control(ctlmon_client* c, const ctlmon_message_header* h, const uint8_t* b)
{
    record(g_control, c, CTLMON_CHANNEL_CONTROL, 0, h, b);
}

// Keeps only the names, copied into strings, so that the lists stay usable after the callback
// returns.
void on_subscriptions(ctlmon_client*, uint16_t count, ctlmon_subscription* const* records)
{
    std::vector<std::string> names;
    for (uint16_t i = 0; i < count; ++i)
        names.push_back(records[i]->device_name);
    g_changed.push_back(names);
}

// A CtlMon message from a device: 24-byte header and body.
std::vector<uint8_t> device_message(const char* id, uint16_t process, uint16_t seqnum, const std::vector<uint8_t>& body,
                                    const kit_id64& vendor = k_maker)
{
    // The message header is big-endian, unlike the little-endian local framing around it. Its
    // length field counts header and body together: 8 body bytes give 32.
    TestBytes m(24 + body.size());
    m.be16(0, 0x0001).be16(2, (uint16_t)(24 + body.size())).be16(4, seqnum).be16(6, process).text(8, id);
    memcpy(m.bytes.data() + 16, vendor.bytes, 8);
    memcpy(m.bytes.data() + 24, body.data(), body.size());
    return m.bytes;
}

TestBytes named_event(uint16_t channel, uint16_t scope, const char* sender, const std::vector<uint8_t>& message)
{
    // The sender's name starts at 16 and the device message at 48, which leaves 32 bytes for the
    // name. The sequence number is a fixed 40, as events answer no request.
    TestBytes e(48 + message.size());
    e.local(0x1503, 40, 0x511, 2).le16(10, channel).le16(12, scope).text(16, sender);
    memcpy(e.bytes.data() + 48, message.data(), message.size());
    return e;
}

TestBytes plain_event(uint16_t channel, uint16_t scope, uint8_t delivery, const std::vector<uint8_t>& message)
{
    // Without a name field the message starts right at 16. The byte at 15 carries the delivery
    // scope, which the client checks for control messages: 0 and 1 get through and 3 does not.
    TestBytes e(16 + message.size());
    e.local(0x1503, 41, 0x510, 2).le16(10, channel).le16(12, scope).fill(15, 1, delivery);
    memcpy(e.bytes.data() + 16, message.data(), message.size());
    return e;
}

// A subscription list: (channel, name, identity id or null).
TestBytes subscription_list(uint16_t opcode, uint16_t status, uint16_t seqnum,
                            const std::vector<std::tuple<uint16_t, const char*, const char*>>& entries)
{
    // Each entry takes 72 bytes behind a 16-byte head, so the second entry starts at 16 + 72 = 88
    // and its name at 92. The opcode decides the use: 0x310 with a request's sequence number
    // answers that request, 0x521 reports a list unasked.
    TestBytes b(16 + 72 * entries.size());
    b.local(0x1503, seqnum, opcode, status).le16(10, (uint16_t)entries.size()).le16(12, 1);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const size_t at = 16 + 72 * i;
        const auto& [channel, name, id] = entries[i];
        // An entry without an identity says so with a 0 at offset 46 and keeps only its channel
        // and name. With an identity, the flag at the start of the entry and the id at 36 are
        // filled as well.
        b.le16(at + 2, channel).text(at + 4, name).le16(at + 46, id != nullptr ? 1 : 0);
        if (id != nullptr)
            b.fill(at, 1, 1).text(at + 36, id).le16(at + 44, 1);
    }
    return b;
}

class ClientTest : public CtlmonClientTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first; clearing the recorders afterwards gives each test
        // empty ones, whatever the test before it left behind.
        CtlmonClientTest::SetUp();
        g_status = Seen();
        g_metering = Seen();
        g_control = Seen();
        g_changed.clear();
    }

    // Takes the next request in the order the client sent them, so a test has to consume each one,
    // even if it ignores the content, before it can look at a later one. If none comes, the test
    // is marked failed and ten zero bytes are returned, enough for reading the sequence number at
    // 4 and the opcode at 6.
    std::vector<uint8_t> next_request()
    {
        auto request = service_receive();
        EXPECT_TRUE(request.has_value());
        return request.value_or(std::vector<uint8_t>(10, 0));
    }

    // Echoes the sequence number and opcode of the request, which is how the client matches an
    // answer to what it asked. The pump afterwards lets the client run the response callback
    // before the test goes on.
    void answer(const std::vector<uint8_t>& request, uint16_t status = 1)
    {
        service.reply(TestBytes(10).local(0x1503, le16_at(request, 4), le16_at(request, 6), status));
        pump(10);
    }
};

TEST_F(ClientTest, RegisterAndSubscribeBytes)
{
    make_client();
    connect_client();
    // The metering registration carries the port of the client's own metering socket at offset 14.
    // The port is not known beforehand, so it is read from the request and compared with the later
    // metering subscription.
    const uint16_t metering_port = [&] {
        ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1, on_metering);
        const auto request = next_request();
        EXPECT_EQ(16u, request.size());
        EXPECT_EQ(0x300, le16_at(request, 6));
        EXPECT_EQ(1, le16_at(request, 10));
        EXPECT_EQ(1, le16_at(request, 12));
        return le16_at(request, 14);
    }();
    EXPECT_NE(0, metering_port);

    // Requests nobody waits for ask the service (which said it can) for no answer.
    const uint16_t quiet = 0xF000;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_register_control_messages(client, nullptr, nullptr, on_control));
    auto request = next_request();
    // The whole request is compared, so a stray byte in an unused field fails the test as well.
    // Only the sequence number is taken from the request itself.
    EXPECT_EQ(TestBytes(16).local(0x1503, le16_at(request, 4), 0x300, quiet).le16(12, 1).bytes, request);

    // Registering a null handler withdraws the registration: the request goes out with opcode
    // 0x301 instead of 0x300.
    ASSERT_EQ(KIT_SUCCESS,
              ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS, 1, nullptr));
    request = next_request();
    EXPECT_EQ(TestBytes(16).local(0x1503, le16_at(request, 4), 0x301, quiet).le16(10, 2).le16(12, 1).bytes, request);

    ASSERT_EQ(KIT_SUCCESS,
              ctlmon_client_subscribe(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, "plindar-013897"));
    request = next_request();
    // The name is sent at its own length behind 25 fixed bytes: 14 characters make 39 bytes, "abc"
    // makes 28, and a global subscription without a name makes 25. The name starts at 14, so 11
    // bytes follow its last character.
    TestBytes expected(25 + 14);
    expected.local(0x1503, le16_at(request, 4), 0x310, quiet)
        .le16(10, 1)
        .le16(12, metering_port)
        .text(14, "plindar-013897");
    EXPECT_EQ(expected.bytes, request);

    // The status channel has no socket of its own, so offset 12 stays zero here, where the
    // metering subscription put its port.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_subscribe_global(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS));
    request = next_request();
    EXPECT_EQ(TestBytes(25).local(0x1503, le16_at(request, 4), 0x310, quiet).le16(10, 2).bytes, request);

    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_unsubscribe(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, "abc"));
    request = next_request();
    EXPECT_EQ(TestBytes(28).local(0x1503, le16_at(request, 4), 0x311, quiet).le16(10, 1).text(14, "abc").bytes,
              request);

    // The serial channel is not in the system's mask; nothing is sent.
    EXPECT_EQ(KIT_NOTINITIALISED, ctlmon_client_subscribe(client, nullptr, nullptr, CTLMON_CHANNEL_SERIAL, "x"));
    EXPECT_EQ(KIT_INVALIDPARAMETER, ctlmon_client_subscribe(client, nullptr, nullptr, 9, "x"));
    EXPECT_TRUE(service_quiet());
}

TEST_F(ClientTest, ControlMessageAndTheDevicesReplyWithItsName)
{
    make_client();
    connect_client();
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS, 1, on_status);
    next_request();

    // The multiplication wraps at 256 (byte 37 is 259 - 256 = 3), so neighbouring bytes differ and
    // a shifted or cut body shows up in the comparison.
    std::vector<uint8_t> body(1028);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = (uint8_t)(i * 7);
    const kit_time one_second = {1, 0};
    std::vector<kit_error> results;
    // A lambda with captures cannot become the plain function pointer the client wants. The static
    // pointer can be used without a capture, and it is set anew on each run because the vector it
    // points to is local.
    static std::vector<kit_error>* s_results;
    s_results = &results;
    auto on_response = [](ctlmon_client*, ctlmon_client_request*, kit_error r) { s_results->push_back(r); };
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_send_control_message(client, on_response, nullptr, "plindar-013897", 0xFFFF,
                                                              &k_maker, body.data(), body.size(), &one_second));
    const auto request = next_request();
    // The 76 bytes before the body are 52 of local request and the 24-byte message header, so the
    // header fields below sit at 52 and up. Its length field holds 24 + 1028 = 1052, big-endian.
    ASSERT_EQ(76u + 1028u, request.size());
    EXPECT_EQ(0x400, le16_at(request, 6));
    EXPECT_EQ(0, le16_at(request, 10));
    // The low half of the time-out's seconds: the one second passed in.
    EXPECT_EQ(1, le16_at(request, 12));
    EXPECT_STREQ("plindar-013897", (const char*)request.data() + 20);
    EXPECT_EQ(0xFFFF, be16_at(request, 52));
    EXPECT_EQ(24 + 1028, be16_at(request, 54));
    EXPECT_EQ(0, memcmp(request.data() + 56, "\0\0\0\0\0\0\0\0\0\0\0\0", 12)) << "no sequence, process or source";
    EXPECT_EQ(0, memcmp(request.data() + 68, "TarrowAu", 8));
    EXPECT_EQ(0, memcmp(request.data() + 76, body.data(), body.size()));
    // The response callback must run exactly once, and only after the service has answered; status
    // 1 reaches it as KIT_SUCCESS.
    answer(request);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(KIT_SUCCESS, results[0]);

    const std::vector<uint8_t> reply_body = {0, 11, 0, 2, 0, 4, 0, 30};
    // The reply arrives as an ordinary event on channel 2, not as an answer to the control
    // request, so it goes to the status handler registered at the start.
    service.reply(named_event(2, 1, "plindar-013897", device_message("PLINDAR1", 3, 1, reply_body)));
    ASSERT_TRUE(pump_until([&] { return g_status.calls == 1; }));
    EXPECT_EQ(2, g_status.channel);
    EXPECT_EQ(1, g_status.scope);
    EXPECT_EQ(reply_body, g_status.body);
    EXPECT_EQ("plindar-013897", g_status.sender);
    // The name is known only during the call.
    ctlmon_source source;
    // Builds the same source as in the event, id PLINDAR1 and process 3. The null result therefore
    // means that the name was forgotten, not that another source was asked for.
    memset(&source, 0, sizeof source);
    memcpy(source.device_id.bytes, "PLINDAR1", 8);
    source.process = 3;
    EXPECT_EQ(nullptr, ctlmon_client_get_device_name_by_id(client, &source));

    // A plain channel message reaches the same handler, without a name.
    service.reply(plain_event(2, 1, 0, device_message("PLINDAR1", 3, 2, reply_body)));
    ASSERT_TRUE(pump_until([&] { return g_status.calls == 2; }));
    EXPECT_EQ("", g_status.sender);
}

TEST_F(ClientTest, ControlRequestsRefusedBeforeSending)
{
    make_client();
    connect_client();
    // One buffer serves all three calls. At its full 1449 bytes the message is refused as too
    // long, and the same first 7 bytes are then refused or accepted depending on the vendor alone.
    std::vector<uint8_t> body(1449);
    EXPECT_EQ(KIT_TRUNCATED, ctlmon_client_send_control_message(client, nullptr, nullptr, "d", 0xFFFF, &k_maker,
                                                                body.data(), body.size(), nullptr));
    EXPECT_EQ(KIT_MSGSIZE, ctlmon_client_send_control_message(client, nullptr, nullptr, "d", 0xFFFF, &k_velocore,
                                                              body.data(), 7, nullptr));
    EXPECT_TRUE(service_quiet());
    // A null device name is allowed and leaves the name field empty, so the request has its usual
    // 76 + 7 bytes.
    EXPECT_EQ(KIT_SUCCESS, ctlmon_client_send_control_message(client, nullptr, nullptr, nullptr, 0xFFFF, &k_maker,
                                                              body.data(), 7, nullptr));
    const auto request = next_request();
    EXPECT_EQ(76u + 7u, request.size());
    EXPECT_EQ(0, request[20]) << "no device name";
    // The sum is formed in 32 bits and cannot wrap, so it is zero only if both fields are zero.
    EXPECT_EQ(0u, (uint32_t)le16_at(request, 12) + le16_at(request, 16)) << "no time-out";
    EXPECT_EQ(0xF000, le16_at(request, 8) & 0xF000) << "the service honours the no-response flag";
}

TEST_F(ClientTest, ControlChannelMessagesReachTheControlHandler)
{
    make_client();
    connect_client();
    ctlmon_client_register_control_messages(client, nullptr, nullptr, on_control);
    next_request();
    const std::vector<uint8_t> body = {1, 2, 3};
    service.reply(plain_event(0, 1, 1, device_message("OTHERDEV", 1, 1, body)));
    ASSERT_TRUE(pump_until([&] { return g_control.calls == 1; }));
    EXPECT_EQ(body, g_control.body);

    // A delivery scope the ad-hoc network has no use for is dropped.
    service.reply(plain_event(0, 1, 3, device_message("OTHERDEV", 1, 2, body)));
    pump(20);
    EXPECT_EQ(1u, g_control.calls);

    // With the sender's name, on the control channel: still the control handler.
    service.reply(named_event(0, 1, "other-dev", device_message("OTHERDEV", 1, 3, body)));
    ASSERT_TRUE(pump_until([&] { return g_control.calls == 2; }));
    EXPECT_EQ("other-dev", g_control.sender);
}

TEST_F(ClientTest, SubscriptionListsReportOnlyChanges)
{
    make_client();
    connect_client();
    ctlmon_client_set_subscriptions_changed_callback(client, on_subscriptions);
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS, 1, on_status);
    next_request();
    std::vector<kit_error> results;
    static std::vector<kit_error>* s_results;
    s_results = &results;
    auto on_response = [](ctlmon_client*, ctlmon_client_request*, kit_error r) { s_results->push_back(r); };
    // The response callback is passed so that the request's completion can be seen. The list sent
    // back is itself the answer: it carries the request's opcode and sequence number, completes
    // the request and updates the table in one step.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_subscribe(client, on_response, nullptr, CTLMON_CHANNEL_STATUS, "dev-a"));
    const auto request = next_request();
    service.reply(subscription_list(0x310, 1, le16_at(request, 4), {{2, "dev-a", "DEVA0001"}}));
    ASSERT_TRUE(pump_until([&] { return results.size() == 1; }));
    EXPECT_EQ(KIT_SUCCESS, results[0]);
    ASSERT_EQ(1u, g_changed.size());
    EXPECT_EQ(std::vector<std::string>{"dev-a"}, g_changed[0]);

    // The table now names the device's source.
    ctlmon_source source;
    memset(&source, 0, sizeof source);
    memcpy(source.device_id.bytes, "DEVA0001", 8);
    // A name learned from a subscription list stays in the table and can be looked up outside a
    // callback, unlike one that came with an event.
    EXPECT_STREQ("dev-a", ctlmon_client_get_device_name_by_id(client, &source));

    // The same entry again, this time as an unasked list with a sequence number of its own. What
    // counts is the difference from the table, not how the list arrived.
    service.reply(subscription_list(0x521, 2, 50, {{2, "dev-a", "DEVA0001"}}));
    pump(20);
    EXPECT_EQ(1u, g_changed.size()) << "an unchanged list reports nothing";

    // dev-a is unchanged and dev-b is new, so only dev-b is reported, although both are in the
    // list. An entry without an identity counts as a change too.
    service.reply(subscription_list(0x521, 2, 51, {{2, "dev-a", "DEVA0001"}, {2, "dev-b", nullptr}}));
    ASSERT_TRUE(pump_until([&] { return g_changed.size() == 2; }));
    EXPECT_EQ(std::vector<std::string>{"dev-b"}, g_changed[1]);
}

TEST_F(ClientTest, MoreChangesThanTheTableHoldsAreReportedInParts)
{
    make_client();
    connect_client();
    ctlmon_client_set_subscriptions_changed_callback(client, on_subscriptions);
    // An old-form list has room for 144 entries in a datagram: 72 devices, then
    // the same 72 again with another identity, make 144 changes.
    const size_t devices = 72;
    // Old-form entries take 48 bytes behind a 12-byte head: 12 + 48 * 144 = 6924 bytes in all.
    TestBytes list(12 + 48 * 2 * devices);
    list.local(0x1000, 60, 0x521, 2).le16(10, (uint16_t)(2 * devices));
    for (size_t i = 0; i < 2 * devices; ++i)
    {
        // Entry 73, for example, starts at 12 + 48 * 73 = 3516 and names dev-1 again, as 73 % 72
        // is 1, but with the second identity. It is therefore a change from entry 1 of the same
        // list.
        const size_t at = 12 + 48 * i;
        list.fill(at, 1, 1).le16(at + 2, 2).text(at + 4, "dev-" + std::to_string(i % devices));
        list.text(at + 36, i < devices ? "IDONE001" : "IDTWO002");
    }
    service.reply(list);
    ASSERT_TRUE(pump_until([&] { return g_changed.size() == 2; }));
    // The 144 changes come in two calls, 96 and then the remaining 48, so a callback must not take
    // one call for the whole list.
    EXPECT_EQ(96u, g_changed[0].size());
    EXPECT_EQ(48u, g_changed[1].size());

    // A callback that ends the connection after the first part: the rest of
    // the list is not merged into the table that the disconnect cleared.
    g_changed.clear();
    // Records the part first and then disconnects, from inside the client's own merge of the list.
    ctlmon_client_set_subscriptions_changed_callback(
        client, [](ctlmon_client* c, uint16_t count, ctlmon_subscription* const* records) {
            on_subscriptions(c, count, records);
            ctlmon_client_disconnect(c);
        });
    list.le16(4, 61);
    // Both identities differ from those now in the table, so all 144 entries are changes again and
    // a second part would be due if the connection had stayed.
    for (size_t i = 0; i < 2 * devices; ++i)
        list.text(12 + 48 * i + 36, i < devices ? "IDNEW003" : "IDNEW004");
    service.reply(list);
    ASSERT_TRUE(pump_until([&] { return !g_changed.empty(); }));
    pump(20);
    // The second part would have made this 2.
    EXPECT_EQ(1u, g_changed.size());
    ctlmon_source source;
    memset(&source, 0, sizeof source);
    // IDNEW004 occurs from entry 72 on, so both in the first 96 changes and in the rest. A null
    // result shows that the table was cleared and that the rest did not fill it again.
    memcpy(source.device_id.bytes, "IDNEW004", 8);
    EXPECT_EQ(nullptr, ctlmon_client_get_device_name_by_id(client, &source));
}

TEST_F(ClientTest, LostConnectionDropsRegistrationsButKeepsTheControlHandler)
{
    make_client();
    connect_client();
    ctlmon_client_register_control_messages(client, nullptr, nullptr, on_control);
    next_request();
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS, 1, on_status);
    next_request();

    // Time is moved by hand: ten seconds without a word from the service lose the connection, and
    // five more bring the next attempt.
    advance(10); // silence: the connection is lost
    ASSERT_EQ(CTLMON_CLIENT_RECONNECT_PENDING, ctlmon_client_get_connection_state(client));
    advance(5);
    auto connect = next_request(); // a keepalive and a goodbye come first
    // Passes over the ten-byte requests until the connect request, opcode 0x100, comes up. The
    // answer has to carry that request's own sequence number.
    while (le16_at(connect, 6) != 0x100 && connect.size() == 10)
        connect = next_request();
    service.reply(connect_response(le16_at(connect, 4)));
    ASSERT_TRUE(pump_until([&] { return ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED; }));

    const std::vector<uint8_t> body = {9};
    // The status event is sent before the control event. Once the control handler has run, the
    // status event has been read too, so a count of 0 means it was dropped and not merely late.
    service.reply(named_event(2, 1, "dev", device_message("DEVICE01", 1, 1, body)));
    service.reply(plain_event(0, 1, 0, device_message("DEVICE01", 1, 2, body)));
    ASSERT_TRUE(pump_until([&] { return g_control.calls == 1; }));
    EXPECT_EQ(0u, g_status.calls) << "status handler gone until the engine registers again";
}

TEST_F(ClientTest, NetworksAndDeviceNameEvents)
{
    make_client();
    connect_client();
    // Static so that lambdas without captures can reach them. They keep their values if the test
    // runs again in the same process, hence the reset.
    static int networks_calls = 0, name_calls = 0;
    networks_calls = name_calls = 0;
    ctlmon_client_set_networks_changed_callback(client, [](ctlmon_client*) { ++networks_calls; });
    ctlmon_client_set_velo_device_name_changed_callback(client, [](ctlmon_client*) { ++name_calls; });

    TestBytes name(42);
    name.local(0x1503, 70, 0x501, 2).text(10, "renamed-host");
    service.reply(name);
    ASSERT_TRUE(pump_until([&] { return name_calls == 1; }));
    EXPECT_STREQ("renamed-host", ctlmon_client_get_velo_device_name(client));
    // The same name a second time is no change, so the callback stays silent.
    service.reply(name);
    pump(20);
    EXPECT_EQ(1, name_calls);

    TestBytes interfaces(16 + 36);
    interfaces.local(0x1503, 71, 0x500, 2).le16(10, 1).le16(12, 36).le16(14, 16);
    interfaces.le32(16, if_loopback_index()).le16(24, 0).fill(36, 1, 127).fill(39, 1, 1);
    service.reply(interfaces);
    ASSERT_TRUE(pump_until([&] { return networks_calls == 1; }));
    EXPECT_EQ(0u, ctlmon_client_get_networks(client)->entries[0].state);
}

TEST_F(ClientTest, MeteringDuplicatesAreDroppedForTwoSeconds)
{
    make_client();
    connect_client();
    ASSERT_TRUE(ctlmon_client_metering_channel_is_ready(client));
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1, on_metering);
    const uint16_t port = le16_at(next_request(), 14);

    TestPeer device;
    const std::vector<uint8_t> levels = {1, 3, 0, 1, 21, 41};
    // Sent twice byte for byte, with the same source and sequence number 77, as a duplicate would
    // arrive.
    const auto message = device_message("METERDEV", 2, 77, levels, k_velocore);
    device.send_to_port(message, port);
    device.send_to_port(message, port);
    ASSERT_TRUE(pump_until([&] { return g_metering.calls == 1; }));
    pump(20);
    EXPECT_EQ(1u, g_metering.calls);
    EXPECT_EQ(levels, g_metering.body);
    EXPECT_EQ(1, g_metering.scope);

    // This brings the clock to 1.9 seconds after the first message, and the next step to 2.0,
    // where the message counts as new. The duplicate dropped at 1.9 does not start the window
    // again, or the last one would be dropped as well.
    advance(1, 900000);
    device.send_to_port(message, port);
    pump(20);
    EXPECT_EQ(1u, g_metering.calls) << "still inside the window";
    advance(0, 100000);
    device.send_to_port(message, port);
    ASSERT_TRUE(pump_until([&] { return g_metering.calls == 2; })) << "window over";

    // Datagrams that are not whole CtlMon messages are dropped, and the good
    // one behind them in the same burst still arrives.
    device.send_to_port(std::vector<uint8_t>(23, 0), port);
    auto longer = device_message("METERDEV", 2, 78, levels, k_velocore);
    longer.resize(longer.size() + 4);
    device.send_to_port(longer, port);
    device.send_to_port(device_message("METERDEV", 2, 79, levels, k_velocore), port);
    ASSERT_TRUE(pump_until([&] { return g_metering.calls == 3; }));
    pump(20);
    EXPECT_EQ(3u, g_metering.calls);
}

// With no Velo network on the loopback interface, metering arriving there is
// still taken, as network 0.
TEST_F(ClientTest, MeteringOnTheLoopbackInterfaceCountsAsNetworkZero)
{
    make_client();
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
    const auto connect = next_request();
    // The connect answer is built by hand because this test needs one that lists no networks. It
    // echoes the sequence number of the connect request, without which the client could not match
    // it.
    TestBytes answer(324);
    answer.local(0x1503, le16_at(connect, 4), 0x100, 1).text(12, "host-velo").text(300, "HOSTID01").le16(314, 324);
    service.reply(answer);
    ASSERT_TRUE(pump_until([&] { return ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED; }));
    // The condition the test rests on: with a network listed, the message could be taken for that
    // one instead.
    EXPECT_EQ(0, ctlmon_client_get_networks(client)->count);

    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1, on_metering);
    const uint16_t port = le16_at(next_request(), 14);
    TestPeer device;
    device.send_to_port(device_message("METERDEV", 2, 1, {1, 1, 0, 9}, k_velocore), port);
    EXPECT_TRUE(pump_until([&] { return g_metering.calls == 1; }));
}

// A device's metering sent to a multicast group reaches the metering socket
// (it takes every group the host joined) and is dropped: the channel is unicast.
TEST_F(ClientTest, MeteringSentToAMulticastGroupIsDropped)
{
    if (!brolix::test::inPrivateNetworkNamespace())
        GTEST_SKIP() << "multicast runs only inside the private network namespace";
    make_client();
    connect_client();
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1, on_metering);
    const uint16_t port = le16_at(next_request(), 14);

    // Another socket of the host joins the group on the loopback interface.
    const int member = ::socket(AF_INET, SOCK_DGRAM, 0);
    ip_mreqn join{};
    join.imr_multiaddr.s_addr = inet_addr("239.255.7.7");
    join.imr_ifindex = (int)if_nametoindex("lo");
    ASSERT_EQ(0, ::setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join));

    TestPeer device;
    ip_mreqn out{};
    out.imr_ifindex = join.imr_ifindex;
    // Sends the group's datagram out on the loopback interface, where the membership is; otherwise
    // the routing table would choose the interface.
    ASSERT_EQ(0, ::setsockopt(device.fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out));
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_addr = join.imr_multiaddr;
    group.sin_port = htons(port);
    const std::vector<uint8_t> levels = {1, 1, 0, 9};
    // The two messages have different sequence numbers, so a single call cannot be due to the
    // duplicate check. Had the group's message been taken, the count would be 2.
    device.send_to(device_message("METERDEV", 2, 1, levels, k_velocore), group);
    // A unicast message sent after it shows that the socket has read past it.
    device.send_to_port(device_message("METERDEV", 2, 2, levels, k_velocore), port);
    ASSERT_TRUE(pump_until([&] { return g_metering.calls == 1; }));
    pump(20);
    EXPECT_EQ(1u, g_metering.calls);
    ::close(member);
}

// Each readiness of the metering socket works off what waits, up to the
// channel's limit per pass (0 in the configuration means 32): the calls seen
// after each of three passes over a burst of twice the limit and two.
class MeteringBurstTest : public ClientTest
{
protected:
    // Returns running totals, not calls per pass. With a limit of 5 the burst is 12 datagrams and
    // the totals are 5, 10 and 12; the two left over show that the last pass ends when the queue
    // is empty.
    std::vector<uint32_t> callsAfterEachPass(uint32_t configured, uint32_t per_pass)
    {
        // The limit is set before the client is made. It is the value under test, while per_pass
        // is the limit expected from it; they differ when 0 stands for the default.
        config->per_pass[0] = configured;
        make_client();
        connect_client();
        ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1, on_metering);
        const uint16_t port = le16_at(next_request(), 14);
        TestPeer device;
        // Each datagram has its own sequence number, as equal ones would be dropped as duplicates
        // and spoil the count.
        for (uint32_t i = 0; i < 2 * per_pass + 2; ++i)
            device.send_to_port(device_message("METERDEV", 2, (uint16_t)(100 + i), {1, 3, 0, 1}, k_velocore), port);
        // Loopback delivers before the send returns: the whole burst waits.
        std::vector<uint32_t> calls;
        for (int pass = 0; pass < 3; ++pass)
        {
            // A pump without an argument makes one pass, so the total after each shows how many
            // datagrams that pass took.
            pump();
            calls.push_back(g_metering.calls);
        }
        return calls;
    }
};

TEST_F(MeteringBurstTest, ConfiguredLimit)
{
    EXPECT_EQ((std::vector<uint32_t>{5, 10, 12}), callsAfterEachPass(5, 5));
}

TEST_F(MeteringBurstTest, DefaultLimit)
{
    // 2 * 32 + 2 = 66 datagrams, taken as 32, 32 and 2.
    EXPECT_EQ((std::vector<uint32_t>{32, 64, 66}), callsAfterEachPass(0, 32));
}

// Counts first and deletes last, as the client pointer is no longer valid after the delete. It
// does not use record, so only the call count is meaningful afterwards.
void delete_on_metering(ctlmon_client* c, uint16_t, uint16_t, const ctlmon_message_header*, const uint8_t*)
{
    g_metering.calls++;
    ctlmon_client_delete(c);
}

TEST_F(ClientTest, MeteringHandlerMayDeleteTheClientInTheMiddleOfABurst)
{
    make_client();
    connect_client();
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1,
                                               delete_on_metering);
    const uint16_t port = le16_at(next_request(), 14);
    TestPeer device;
    // Six datagrams wait when the first handler call deletes the client, well within one pass's
    // limit, so the client is in the middle of its receive loop at that moment.
    for (uint16_t i = 0; i < 6; ++i)
        device.send_to_port(device_message("METERDEV", 2, (uint16_t)(100 + i), {1}, k_velocore), port);
    pump();
    // The handler has already deleted the client, so the fixture's pointer dangles from here on
    // and is cleared before anything can use it. The last pump runs the loop once more with the
    // client gone.
    client = nullptr;
    EXPECT_EQ(1u, g_metering.calls);
    pump();
}

std::vector<uint8_t> g_status_order;

// Notes the last body byte, which the sender uses as a running number. The body must not be empty,
// as back() on an empty vector is undefined.
void note_status_order(ctlmon_client* c, uint16_t ch, uint16_t s, const ctlmon_message_header* h, const uint8_t* b)
{
    record(g_status, c, ch, s, h, b);
    g_status_order.push_back(g_status.body.back());
}

// More than one receive takes at a time: all of them in one pass, in order.
TEST_F(ClientTest, LocalConnectionWorksOffEventsThatCameTogetherInOnePass)
{
    make_client();
    connect_client();
    ctlmon_client_register_monitoring_messages(client, nullptr, nullptr, CTLMON_CHANNEL_STATUS, 1, note_status_order);
    next_request();
    // SetUp does not clear this list, so the test does it itself.
    g_status_order.clear();
    std::vector<uint8_t> sent;
    for (uint16_t i = 0; i < 7; ++i)
    {
        // The numbers run from 11 to 17. All seven events are sent before the loop runs, so they
        // wait together on the local connection.
        sent.push_back((uint8_t)(11 + i));
        service.reply(plain_event(2, 1, 0, device_message("PLINDAR1", 3, (uint16_t)(10 + i), {0, sent.back()})));
    }
    // A single pass, and no pump_until: events left for a later pass would make the lists differ,
    // as would a changed order.
    pump();
    EXPECT_EQ(sent, g_status_order);
}

// Records before disconnecting, because record still asks the client for the sender's name. Only
// the first call disconnects; further calls would just raise the count and so give away an event
// that should have been dropped.
void disconnect_on_first_control(ctlmon_client* c, const ctlmon_message_header* h, const uint8_t* b)
{
    record(g_control, c, CTLMON_CHANNEL_CONTROL, 0, h, b);
    if (g_control.calls == 1)
        ctlmon_client_disconnect(c);
}

// Events that came with the one whose handler ends the connection belong to
// the old socket: none of them is delivered, then or over the next connection
// (the control handler outlives a disconnect).
TEST_F(ClientTest, EventsBehindADisconnectAreDropped)
{
    make_client();
    connect_client();
    ctlmon_client_register_control_messages(client, nullptr, nullptr, disconnect_on_first_control);
    next_request();
    // All three are sent before the pump, so the second and third have already come in when the
    // first handler call disconnects.
    for (uint16_t i = 0; i < 3; ++i)
        service.reply(plain_event(0, 1, 1, device_message("OTHERDEV", 1, (uint16_t)(1 + i), {1, 2, 3})));
    pump();
    EXPECT_EQ(1u, g_control.calls);
    EXPECT_EQ(CTLMON_CLIENT_NO_CONNECTION, ctlmon_client_get_connection_state(client));

    // The client says goodbye to the service when it disconnects. Reading that request here also
    // takes it out of the way before the new connection is made.
    EXPECT_EQ(CTLMON_LOCAL_OP_DISCONNECT, le16_at(next_request(), 6));
    connect_client();
    // Gives events kept from the old connection a chance to turn up on the new one; the count must
    // stay at 1.
    pump(20);
    EXPECT_EQ(1u, g_control.calls);
}

} // namespace
