// Callbacks and handlers that disconnect or delete the client from inside the
// client's own dispatch: the dispatch must leave the client alone from then on
// (the sanitizer build catches a use after the delete).
#include <cstring>
#include <functional>
#include <string>

#include "ctlmon_client_fixture.h"

namespace
{

enum class Action
{
    disconnect,
    remove
};

Action g_action = Action::disconnect;
// Address of the fixture's client pointer rather than a copy of it, so one assignment in SetUp
// covers every client the test creates later.
ctlmon_client** g_owner = nullptr;
int g_calls = 0;

// The shared body of the callbacks below. It counts the call first, which is what the test waits
// for, then disconnects or deletes. After a delete it clears the fixture's pointer, so that
// neither the next round nor TearDown deletes the same client again.
void act(ctlmon_client* client)
{
    ++g_calls;
    if (g_action == Action::disconnect)
    {
        ctlmon_client_disconnect(client);
        return;
    }
    ctlmon_client_delete(client);
    *g_owner = nullptr;
}

void act_on_response(ctlmon_client* c, ctlmon_client_request*, kit_error)
{
    act(c);
}
void act_on_message(ctlmon_client* c, uint16_t, uint16_t, const ctlmon_message_header*, const uint8_t*)
{
    act(c);
}
void act_on_control(ctlmon_client* c, const ctlmon_message_header*, const uint8_t*)
{
    act(c);
}
void act_on_state(ctlmon_client* c, uint32_t)
{
    act(c);
}
void act_on_event(const ctlmon_client_event* event)
{
    act(event->client);
}
void act_on_change(ctlmon_client* c)
{
    act(c);
}
void act_on_subscriptions(ctlmon_client* c, uint16_t, ctlmon_subscription* const*)
{
    act(c);
}
// Stands in where a scenario needs a response callback but another callback is the one under test:
// it leaves g_calls alone.
void ignore_response(ctlmon_client*, ctlmon_client_request*, kit_error) {}

// A device's message in network byte order: a 24-byte header and 4 bytes of body, hence the 28 in
// its length field. The sequence number sits at offset 4.
std::vector<uint8_t> device_message(uint16_t seqnum)
{
    TestBytes m(24 + 4);
    m.be16(0, 1).be16(2, 28).be16(4, seqnum).be16(6, 1).text(8, "DEVICE01").text(16, "Velocore");
    return m.bytes;
}

// Wraps a device message in a service event, whose own fields are little-endian. The inner message
// starts at 16 for opcode 0x510 and at 48 for 0x511, which carries a device name at 16 first; the
// totals are 44 and 76 bytes.
TestBytes channel_event(uint16_t opcode, uint16_t channel)
{
    const size_t at = opcode == 0x510 ? 16 : 48;
    const auto inner = device_message(1);
    TestBytes e(at + inner.size());
    e.local(0x1503, 30, opcode, 2).le16(10, channel).le16(12, 1);
    if (opcode == 0x511)
        e.text(16, "device-01");
    memcpy(e.bytes.data() + at, inner.data(), inner.size());
    return e;
}

class LifetimeTest : public CtlmonClientTest
{
protected:
    void SetUp() override
    {
        CtlmonClientTest::SetUp();
        // Points at the member, which is still null here; make_client fills it in each round.
        g_owner = &client;
    }

    // A missing request is recorded as a failure without ending the scenario. The 16 zero bytes
    // returned then keep the reads at offsets 4 and 14 within range, where le16_at would otherwise
    // throw.
    std::vector<uint8_t> next_request()
    {
        auto request = service_receive();
        EXPECT_TRUE(request.has_value());
        return request.value_or(std::vector<uint8_t>(16, 0));
    }

    // Unlike connect_client, this does not wait for the connected state: the callback may delete
    // the client while the answer is handled, and asking for its state would then use a null
    // pointer.
    void connect_and_answer()
    {
        ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
        const auto request = next_request();
        service.reply(connect_response(le16_at(request, 4)));
    }

    struct Scenario
    {
        const char* what;
        // Connects (or starts connecting) and sets the callback that acts;
        // then makes the service or a device send what calls it.
        std::function<void(LifetimeTest&)> run;
    };

    // Each entry takes the test as a parameter instead of capturing it, so the list can be built
    // without an instance and run with a fresh client each time.
    static std::vector<Scenario> scenarios()
    {
        return {
            {"response callback",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_subscribe(t.client, act_on_response, nullptr, CTLMON_CHANNEL_STATUS, "dev");
                 const auto request = t.next_request();
                 t.service.reply(TestBytes(10).local(0x1503, le16_at(request, 4), 0x310, 1));
             }},
            {"subscriptions-changed callback in a subscribe response",
             [](LifetimeTest& t) {
                 t.connect_client();
                 // Set only after connecting, so that nothing during the connect can be counted as
                 // the call under test.
                 ctlmon_client_set_subscriptions_changed_callback(t.client, act_on_subscriptions);
                 ctlmon_client_subscribe(t.client, ignore_response, nullptr, CTLMON_CHANNEL_STATUS, "dev");
                 const auto request = t.next_request();
                 TestBytes list(16 + 72);
                 list.local(0x1503, le16_at(request, 4), 0x310, 1).le16(10, 1).le16(12, 1).le16(18, 2).text(20, "dev");
                 t.service.reply(list);
             }},
            {"status handler, named event",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_register_monitoring_messages(t.client, nullptr, nullptr, CTLMON_CHANNEL_STATUS, 1,
                                                            act_on_message);
                 // The registration is never answered; the handler has to work for an event that
                 // arrives before any response.
                 t.next_request();
                 t.service.reply(channel_event(0x511, CTLMON_CHANNEL_STATUS));
             }},
            {"control handler",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_register_control_messages(t.client, nullptr, nullptr, act_on_control);
                 t.next_request();
                 t.service.reply(channel_event(0x510, CTLMON_CHANNEL_CONTROL));
             }},
            {"metering handler",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_register_monitoring_messages(t.client, nullptr, nullptr, CTLMON_CHANNEL_METERING, 1,
                                                            act_on_message);
                 // The request carries the client's own metering port at offset 14. The device
                 // sends straight to that port, past the service socket.
                 const uint16_t port = le16_at(t.next_request(), 14);
                 TestPeer device;
                 device.send_to_port(device_message(5), port);
                 // Runs the loop while the device's socket is still open. The result is ignored
                 // because the test body checks g_calls itself.
                 t.pump_until([] { return g_calls > 0; });
             }},
            {"networks-changed callback",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_set_networks_changed_callback(t.client, act_on_change);
                 TestBytes interfaces(16);
                 // The list offset of 16 is the datagram's full size, so there are no entries: the
                 // one network from the connect answer disappears, which is a change to report.
                 interfaces.local(0x1503, 31, 0x500, 2).le16(12, 36).le16(14, 16);
                 t.service.reply(interfaces);
             }},
            {"device-name-changed callback",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_set_velo_device_name_changed_callback(t.client, act_on_change);
                 TestBytes name(42);
                 // Differs from the "host-velo" given in the connect answer, so the name really
                 // changes.
                 name.local(0x1503, 32, 0x501, 2).text(10, "renamed");
                 t.service.reply(name);
             }},
            {"connection-state callback on connecting",
             [](LifetimeTest& t) {
                 // Set before the connect starts. Starting the first attempt is not reported, so
                 // the first call is the one for the connected state.
                 ctlmon_client_set_connection_state_callback(t.client, act_on_state);
                 t.connect_and_answer();
             }},
            {"event callback on connecting",
             [](LifetimeTest& t) {
                 ctlmon_client_set_event_callback(t.client, act_on_event);
                 t.connect_and_answer();
             }},
            {"connection-state callback on a lost connection",
             [](LifetimeTest& t) {
                 t.connect_client();
                 ctlmon_client_set_connection_state_callback(t.client, act_on_state);
                 // Ten seconds with nothing from the service end the connection. The callback was
                 // set after connecting, so it sees only this change.
                 t.advance(10);
             }},
            {"response callback of a request that got no answer",
             [](LifetimeTest& t) {
                 t.connect_client();
                 const kit_id64 vendor = {{'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'}};
                 const uint8_t body[4] = {0, 11, 0, 2};
                 const kit_time one_second = {1, 0};
                 ctlmon_client_send_control_message(t.client, act_on_response, nullptr, "dev", 0xFFFF, &vendor, body,
                                                    sizeof body, &one_second);
                 t.next_request();
                 // The request is taken but left unanswered. A one-second time-out is reported
                 // only after a further grace period; 2.1 s is past both.
                 t.advance(2, 100000);
             }},
        };
    }
};

TEST_F(LifetimeTest, CallbacksMayDisconnectOrDeleteTheClient)
{
    // Runs the 11 scenarios once with each action, 22 rounds on one kit environment, each with a
    // client of its own.
    for (const Action action : {Action::disconnect, Action::remove})
        for (const auto& scenario : scenarios())
        {
            const std::string what =
                std::string(scenario.what) + (action == Action::remove ? " deletes" : " disconnects");
            g_action = action;
            g_calls = 0;
            // A disconnect round leaves its client behind for this delete; after a delete round
            // the pointer is already null.
            if (client != nullptr)
                ctlmon_client_delete(client);
            client = nullptr;
            // Throws away what the previous client sent, such as its goodbye, so that next_request
            // cannot mistake it for a request of the new client.
            while (service.take())
                ;
            make_client();
            scenario.run(*this);
            ASSERT_TRUE(pump_until([] { return g_calls > 0; })) << what;
            // Runs the loop once more after the first call, so that a dispatch still using the
            // client, or calling back a second time, shows up here.
            pump(20);
            EXPECT_EQ(1, g_calls) << what;
            if (action == Action::remove)
            {
                EXPECT_EQ(nullptr, client) << what;
                continue;
            }
            // A client whose callback disconnected it stays usable.
            EXPECT_EQ(CTLMON_CLIENT_NO_CONNECTION, ctlmon_client_get_connection_state(client)) << what;
            // An automatic reconnect would start after 5 s, so 10 s prove that the disconnect also
            // ended the automatic connecting.
            advance(10);
            EXPECT_EQ(CTLMON_CLIENT_NO_CONNECTION, ctlmon_client_get_connection_state(client)) << what;
        }
}

} // namespace
