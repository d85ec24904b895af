// The real CtlMon client against the simulated local service running as a
// process of its own (sim_ctlmon), on real time. Each case runs in a private
// network namespace, so the service may take its real port.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctlmon/ctlmon_client.h"
#include "ctlmon/ctlmon_velocore.h"
#include "kit/vapi_env.h"
#include "support/ChildProcess.h"
#include "support/KitLoop.h"

namespace
{

using Clock = std::chrono::steady_clock;

// sim_ctlmon as a child process: its first line gives the port, each command
// line on its standard input is answered by one line.
class ServiceProcess : public brolix::test::ChildProcess
{
public:
    explicit ServiceProcess (const std::vector<std::string>& arguments) : ChildProcess (SIM_CTLMON_PATH, arguments)
    {
        // Waits for the child's first line and takes the number after its last colon, so a line
        // ending in ":8900" gives port 8900. The initializer of port has already run, so a line
        // without "listening on" or a colon leaves it 0.
        const std::string first = nextLine();
        const auto colon = first.rfind (':');
        if (first.find ("listening on") != std::string::npos && colon != std::string::npos)
            port = (uint16_t) std::stoi (first.substr (colon + 1));
    }

    // Sends one line and reads exactly one back, so command and answer stay in step only while the
    // service prints nothing unasked. A failed write comes back as text, so the caller's string
    // comparison fails and shows it.
    std::string command (const std::string& line)
    {
        if (! send (line))
            return "error write";
        return nextLine();
    }

    uint16_t port = 0;
};

// What the callbacks saw during one test. The counters and results accumulate, while sender, body
// and levels hold only the latest message.
struct Received
{
    uint32_t status_calls = 0;
    std::string status_sender;
    std::vector<uint8_t> status_body;
    uint32_t metering_calls = 0;
    std::vector<uint8_t> metering_levels;
    std::vector<kit_error> results;
};

// The callbacks are plain functions that get no fixture, so they reach the running test's record
// through this pointer. SetUp sets it before a client exists.
Received* g_received = nullptr;

void on_status (ctlmon_client* client, uint16_t, uint16_t, const ctlmon_message_header* header, const uint8_t* body)
{
    g_received->status_calls++;
    ctlmon_source source;
    ctlmon_message_header_get_source (header, &source);
    // The name is looked up from the source id in the header. A null result is stored as an empty
    // string, because a std::string must not be assigned from null.
    const char* name = ctlmon_client_get_device_name_by_id (client, &source);
    g_received->status_sender = name != nullptr ? name : "";
    // Copies the bytes, so the test can compare them after the callback has returned.
    g_received->status_body.assign (body, body + ctlmon_message_header_get_body_length (header));
}

void on_metering (ctlmon_client*, uint16_t, uint16_t, const ctlmon_message_header* header, const uint8_t* body)
{
    // Counted before the body is parsed: an unreadable body still raises the count, but leaves the
    // levels of the previous message in place.
    g_received->metering_calls++;
    const uint16_t length = ctlmon_message_header_get_body_length (header);
    uint16_t count = 0;
    if (ctlmon_metering_body_get_info (body, length, nullptr, &count, nullptr) == KIT_SUCCESS)
    {
        const uint8_t* levels = ctlmon_metering_body_get_levels (body, length, 0);
        g_received->metering_levels.assign (levels, levels + count);
    }
}

// Results are kept in the order the requests finish, without saying which request each belongs to.
// Tests therefore wait for a certain size and then read by index.
void on_response (ctlmon_client*, ctlmon_client_request*, kit_error result) { g_received->results.push_back (result); }

class ClientAgainstService : public ::testing::Test
{
protected:
    // The loop takes its driver from the environment, so the environment comes first. Metering is
    // switched on in the configuration before start_client builds the client from it.
    void SetUp() override
    {
        g_received = &received;
        ASSERT_EQ (KIT_SUCCESS, vapi_env_new (&vapi));
        loop = std::make_unique<brolix::test::KitLoop> (vapi_env_get_loop_driver (vapi));
        config = ctlmon_client_config_new ("tarrow_audio_contoller");
        ctlmon_client_config_enable_metering (config, 1);
    }

    // Deletes in reverse order of creation: the client was built from the configuration and the
    // environment. It is still null if the test ended before start_client made it.
    void TearDown() override
    {
        if (client != nullptr)
            ctlmon_client_delete (client);
        ctlmon_client_config_delete (config);
        vapi_env_delete (vapi);
    }

    // Port 0 keeps the address the configuration came with. The port has to be written before
    // ctlmon_client_new receives the configuration. Callers then run the loop until connected()
    // holds.
    void start_client (uint16_t port)
    {
        if (port != 0)
            kit_sockaddr_set_port (&config->service_address, port);
        ASSERT_EQ (KIT_SUCCESS, ctlmon_client_new (vapi_env_get_kit_env (vapi), config, &client));
        ASSERT_EQ (KIT_SUCCESS, ctlmon_client_auto_connect (client));
    }

    // The engine's loop: prepare, wait (at most 50 ms here), process.
    bool run_until (const std::function<bool()>& condition, int limit_ms)
    {
        return loop->runUntil (condition, std::chrono::milliseconds (limit_ms), std::chrono::milliseconds (50));
    }

    // The condition is never true, so the loop runs for the whole time. Used instead of a sleep to
    // show that nothing more arrives, since the client keeps processing its input meanwhile.
    void run_for (int ms)
    {
        run_until ([] { return false; }, ms);
    }

    bool connected() const { return ctlmon_client_get_connection_state (client) == CTLMON_CLIENT_CONNECTED; }

    // What the engine does once connected: register and subscribe.
    void register_and_subscribe (const char* device)
    {
        ASSERT_EQ (KIT_SUCCESS,
                   ctlmon_client_register_monitoring_messages (
                       client, on_response, nullptr, CTLMON_CHANNEL_STATUS, 1, on_status));
        ASSERT_EQ (KIT_SUCCESS,
                   ctlmon_client_register_monitoring_messages (
                       client, on_response, nullptr, CTLMON_CHANNEL_METERING, 1, on_metering));
        ASSERT_EQ (KIT_SUCCESS, ctlmon_client_subscribe (client, on_response, nullptr, CTLMON_CHANNEL_STATUS, device));
        ASSERT_EQ (KIT_SUCCESS,
                   ctlmon_client_subscribe (client, on_response, nullptr, CTLMON_CHANNEL_METERING, device));
        ASSERT_EQ (KIT_SUCCESS, ctlmon_client_subscribe_global (client, on_response, nullptr, CTLMON_CHANNEL_STATUS));
        // Two registrations and three subscriptions give five results. The comparison is exact, so
        // results must be empty when this helper is called.
        ASSERT_TRUE (run_until ([&] { return received.results.size() == 5; }, 2000));
        for (kit_error result : received.results)
            EXPECT_EQ (KIT_SUCCESS, result);
        // Later checks count from zero again, so results[0] is the first request the test itself
        // sends.
        received.results.clear();
    }

    // Belongs to the fixture, which gtest builds anew for each test, so every case starts with
    // zero counts and empty lists.
    Received received;
    vapi_env* vapi = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    ctlmon_client_config* config = nullptr;
    ctlmon_client* client = nullptr;
};

const kit_id64 k_maker = { { 'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u' } };
// Given to every control message as its timeout. The test of pending requests relies on it: its
// unanswered requests must end within a 4 s wait.
const kit_time k_one_second = { 1, 0 };

TEST_F (ClientAgainstService, ControlMessageReplyAndMeteringOnTheRealPort)
{
    // No --port argument here, unlike in the other tests: service and client must meet on their
    // own default port.
    ServiceProcess service ({ "--device", "plindar-013897" });
    ASSERT_EQ (8900, service.port);
    start_client (0); // the configuration's own address: 127.0.0.1:8900
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    // The name has 22 characters, so 44 is 22 bytes plus the name. Against the older service the
    // same name gives 33, which is 11 + 22.
    EXPECT_EQ ("ok last-connect 44 0x1503 10 tarrow_audio_contoller", service.command ("last-connect"));
    EXPECT_STREQ ("brolix-host", ctlmon_client_get_velo_device_name (client));
    register_and_subscribe ("plindar-013897");

    // Three marked bytes among 1028 zeros. The status message must bring back the same vector,
    // which checks both the length and the position of each byte.
    std::vector<uint8_t> body (1028, 0);
    body[1] = 11;
    body[5] = 4;
    body[7] = 30;
    ASSERT_EQ (
        KIT_SUCCESS,
        ctlmon_client_send_control_message (
            client, on_response, nullptr, "plindar-013897", 0xFFFF, &k_maker, body.data(), body.size(), &k_one_second));
    // The status message and the request's result arrive through separate callbacks, so the wait
    // covers both and assumes no order between them.
    ASSERT_TRUE (run_until ([&] { return received.status_calls == 1 && received.results.size() == 1; }, 2000));
    EXPECT_EQ (KIT_SUCCESS, received.results[0]);
    EXPECT_EQ ("plindar-013897", received.status_sender);
    EXPECT_EQ (body, received.status_body);

    // A device the service does not know.
    ASSERT_EQ (KIT_SUCCESS,
               ctlmon_client_send_control_message (
                   client, on_response, nullptr, "nobody", 0xFFFF, &k_maker, body.data(), body.size(), &k_one_second));
    // The results were not cleared after the first message, so this one's result is the second
    // entry, at index 1.
    ASSERT_TRUE (run_until ([&] { return received.results.size() == 2; }, 2000));
    EXPECT_EQ (KIT_NOTFOUND, received.results[1]);

    // Metering to the announced port; the second copy within 2 s is dropped.
    EXPECT_EQ ("ok meter 2", service.command ("meter plindar-013897 5 2 11 21 31"));
    ASSERT_TRUE (run_until ([&] { return received.metering_calls == 1; }, 2000));
    EXPECT_EQ ((std::vector<uint8_t> { 11, 21, 31 }), received.metering_levels);
    // Gives the second copy time to arrive before the count is checked; without the wait, a count
    // of 1 would prove nothing.
    run_for (200);
    EXPECT_EQ (1u, received.metering_calls);
    EXPECT_EQ ("ok meter 1", service.command ("meter plindar-013897 5"));
    run_for (200);
    EXPECT_EQ (1u, received.metering_calls);
    // The waits add up to 200 + 200 + 1700 = 2100 ms since the first copy, just past the 2 s in
    // which a repeat is dropped.
    run_for (1700); // more than 2 s after the first copy
    EXPECT_EQ ("ok meter 1", service.command ("meter plindar-013897 5"));
    EXPECT_TRUE (run_until ([&] { return received.metering_calls == 2; }, 2000));
}

TEST_F (ClientAgainstService, MalformedDatagramsLeaveTheClientConnected)
{
    ServiceProcess service ({ "--port", "0", "--device", "plindar-013897" });
    start_client (service.port);
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    // With the status callback registered, a malformed datagram taken for a status message would
    // show up in the zero count checked at the end.
    register_and_subscribe ("plindar-013897");
    for (const char* kind : { "short", "version", "length", "opcode", "inner", "channel" })
    {
        EXPECT_EQ (std::string ("ok malformed ") + kind, service.command (std::string ("malformed ") + kind));
        // Lets the client read this datagram before its state is checked, so a lost connection is
        // reported against the kind that caused it.
        run_for (50);
        EXPECT_TRUE (connected()) << kind;
    }
    EXPECT_EQ (0u, received.status_calls);
}

TEST_F (ClientAgainstService, OlderServiceVersion)
{
    ServiceProcess service ({ "--port", "0", "--version", "0x1300" });
    start_client (service.port);
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    EXPECT_EQ ("ok clients 1", service.command ("clients"));
    // The second connect had the short form: 11 bytes and the name.
    EXPECT_EQ ("ok last-connect 33 0x1300 0 tarrow_audio_contoller", service.command ("last-connect"));
}

TEST_F (ClientAgainstService, ShortConnectAnswerIsDroppedAndTheAttemptRepeated)
{
    ServiceProcess service ({ "--port", "0", "--short-connect" });
    // Taken before the client starts, so the measured time covers the whole attempt. The 1500 ms
    // bound below leaves slack under the 2 s and still tells a timeout from an immediate failure.
    const auto started = Clock::now();
    start_client (service.port);
    // The answer is dropped; the attempt ends 2 s later.
    ASSERT_TRUE (run_until (
        [&] { return ctlmon_client_get_connection_state (client) == CTLMON_CLIENT_RECONNECT_PENDING; }, 4000));
    EXPECT_GT (std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count(), 1500);
    // Switched off while the client waits to reconnect, so the next attempt gets a full answer.
    // The 7 s limit has to cover that pause as well as the connect.
    EXPECT_EQ ("ok short-connect off", service.command ("short-connect off"));
    ASSERT_TRUE (run_until ([&] { return connected(); }, 7000));
    EXPECT_EQ ("ok clients 1", service.command ("clients"));
}

TEST_F (ClientAgainstService, SilentServiceHearsKeepalivesUntilTheClientGivesUp)
{
    ServiceProcess service ({ "--port", "0" });
    start_client (service.port);
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    EXPECT_EQ ("ok silence on", service.command ("silence on"));
    const auto silent_from = Clock::now();
    // The limit is longer than the 11.5 s upper bound below, so a client that gives up slightly
    // late fails on the measured time, not on this wait.
    ASSERT_TRUE (run_until ([&] { return ! connected(); }, 13000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - silent_from).count();
    EXPECT_GT (waited, 9000);
    EXPECT_LT (waited, 11500);
    // Keepalives at 3, 6 and 9 s after the connect request.
    EXPECT_EQ ("ok keepalives 3", service.command ("keepalives"));
    // Silence does not touch the command input, which has just answered with the keepalive count,
    // so the service can be told to speak again.
    EXPECT_EQ ("ok silence off", service.command ("silence off"));
    ASSERT_TRUE (run_until ([&] { return connected(); }, 8000));
}

int g_subscription_calls = 0;
bool g_identity_valid = false;

void on_subscriptions (ctlmon_client*, uint16_t count, ctlmon_subscription* const* records)
{
    ++g_subscription_calls;
    // True only for a list of exactly one record whose identity flag is set. The count is tested
    // first, so records[0] is not read from an empty list.
    g_identity_valid = count == 1 && (records[0]->flags & CTLMON_SUBSCRIPTION_IDENTITY_VALID) != 0;
}

TEST_F (ClientAgainstService, SubscriptionListEventsFollowTheDevices)
{
    ServiceProcess service ({ "--port", "0" });
    start_client (service.port);
    // Needs an existing client, but is set before the loop first runs here, so that no list event
    // of the new connection is missed. The counter is a global and is reset by hand.
    ctlmon_client_set_subscriptions_changed_callback (client, on_subscriptions);
    g_subscription_calls = 0;
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    ASSERT_EQ (KIT_SUCCESS,
               ctlmon_client_subscribe (client, on_response, nullptr, CTLMON_CHANNEL_STATUS, "late-device"));
    ASSERT_TRUE (run_until ([&] { return g_subscription_calls == 1; }, 2000));
    EXPECT_FALSE (g_identity_valid) << "the service does not know the device yet";

    EXPECT_EQ ("ok device add late-device", service.command ("device add late-device"));
    ASSERT_TRUE (run_until ([&] { return g_subscription_calls == 2; }, 2000));
    EXPECT_TRUE (g_identity_valid);
    // An event with the same list again changes nothing and reports nothing.
    EXPECT_EQ ("ok device add late-device", service.command ("device add late-device"));
    // Time for a wrongly repeated report to arrive; the count must still be 2 afterwards.
    run_for (200);
    EXPECT_EQ (2, g_subscription_calls);
}

TEST_F (ClientAgainstService, RefusedConnectIsRetriedFiveSecondsLater)
{
    ServiceProcess service ({ "--port", "0", "--refuse", "11" });
    start_client (service.port);
    ASSERT_TRUE (run_until (
        [&] { return ctlmon_client_get_connection_state (client) == CTLMON_CLIENT_RECONNECT_PENDING; }, 2000));
    const auto refused_at = Clock::now();
    // Lifted before the retry is due, so the second attempt succeeds and the time until
    // connected() measures the pause. The bounds of 4 and 7 s bracket the expected 5 s.
    EXPECT_EQ ("ok refuse off", service.command ("refuse off"));
    ASSERT_TRUE (run_until ([&] { return connected(); }, 8000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - refused_at).count();
    EXPECT_GT (waited, 4000);
    EXPECT_LT (waited, 7000);
}

TEST_F (ClientAgainstService, ReconnectsAfterTheServiceRestarts)
{
    // Held by pointer so the process can be replaced within the test. The port is copied out
    // because the replacement must listen on the same one, where the client keeps looking.
    auto service = std::make_unique<ServiceProcess> (std::vector<std::string> { "--port", "0" });
    const uint16_t port = service->port;
    start_client (port);
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    // Needed before the replacement: the assignment below constructs the new process before it
    // destroys the old object, and both want the same port.
    service->stop();
    // The next keepalive finds no service.
    ASSERT_TRUE (run_until ([&] { return ! connected(); }, 5000));
    service = std::make_unique<ServiceProcess> (std::vector<std::string> { "--port", std::to_string (port) });
    ASSERT_EQ (port, service->port);
    ASSERT_TRUE (run_until ([&] { return connected(); }, 8000));
    EXPECT_EQ ("ok clients 1", service->command ("clients"));
}

TEST_F (ClientAgainstService, EleventhPendingRequestGetsNoBuffers)
{
    ServiceProcess service ({ "--port", "0", "--device", "plindar-013897" });
    start_client (service.port);
    ASSERT_TRUE (run_until ([&] { return connected(); }, 3000));
    // From here on the control messages stay unanswered, so each one sent keeps its slot until it
    // times out.
    EXPECT_EQ ("ok drop 0x400 -1", service.command ("drop 0x400 -1"));
    const uint8_t body[8] = { 0, 7 };
    // The loop does not run between the sends, so no request can finish while the ten slots fill.
    // The eleventh is refused by its return value and adds no result, which is why exactly ten are
    // awaited.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (
            KIT_SUCCESS,
            ctlmon_client_send_control_message (
                client, on_response, nullptr, "plindar-013897", 0xFFFF, &k_maker, body, sizeof body, &k_one_second));
    EXPECT_EQ (KIT_NOBUFS,
               ctlmon_client_send_control_message (
                   client, on_response, nullptr, "plindar-013897", 0xFFFF, &k_maker, body, sizeof body, &k_one_second));
    // The unanswered requests time out and free their slots.
    ASSERT_TRUE (run_until ([&] { return received.results.size() == 10; }, 4000));
    EXPECT_EQ (KIT_TIMEDOUT, received.results[0]);
    // Accepted again because the timeouts freed the slots. Its result is not awaited: TearDown
    // deletes the client with the request pending, while received still exists.
    EXPECT_EQ (KIT_SUCCESS,
               ctlmon_client_send_control_message (
                   client, on_response, nullptr, "plindar-013897", 0xFFFF, &k_maker, body, sizeof body, &k_one_second));
}

} // namespace
