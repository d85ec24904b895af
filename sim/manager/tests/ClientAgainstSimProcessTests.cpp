// The real manager client against sim_manager run as its own process, over
// loopback, with real time.
#include <gtest/gtest.h>

#include "ClientHarness.h"
#include "SimProcess.h"

using namespace sim::manager;
using namespace sim::manager::test;
using namespace std::chrono_literals;

namespace
{

// Port 0 lets the system pick a free port, which the tests read back through SimProcess::port().
// The order of the interfaces matters: eth0 comes first in the options and is the first current
// interface at the start.
const std::vector<std::string> twoInterfaces = {
    "--port",
    "0",
    "--interface",
    "eth0=02:00:00:00:00:01",
    "--interface",
    "eth1=02:00:00:00:00:02",
    "--device-name",
    "sim-host",
    "--change-delay-ms",
    "100",
};

// Takes the base by value, so twoInterfaces stays unchanged for the other tests, and the extra
// arguments land after it.
std::vector<std::string> with (std::vector<std::string> base, std::initializer_list<std::string> more)
{
    base.insert (base.end(), more);
    return base;
}

// These must match the MACs in twoInterfaces, because setInterfaces() looks entries up by MAC in
// the options the manager sent.
const Mac eth0 { 0x02, 0, 0, 0, 0, 0x01 };
const Mac eth1 { 0x02, 0, 0, 0, 0, 0x02 };

// Starts the client against the stand-in on `port` and connects until `ready`.
void connectClient (ClientHarness& h, uint16_t port, const std::function<bool()>& ready)
{
    // A failing ASSERT only returns from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ (h.init (port), KIT_SUCCESS);
    // Success here means only that the request went out. Its outcome arrives while the loop runs,
    // so `ready` decides what counts as done.
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    ASSERT_TRUE (h.runUntil (ready));
}

// Runs until the request just sent is answered or has failed.
void awaitAnswer (ClientHarness& h, std::chrono::milliseconds bound = 5s)
{
    // Holds for an answer, a refusal and a timeout alike; callers tell them apart by the error in
    // h.reported.
    ASSERT_TRUE (h.runUntil ([&] { return ! cmm_client_is_request_pending (h.client); }, bound));
}

} // namespace

TEST (ClientAgainstSimProcess, ConnectThenSetConfigThroughChangingToReady)
{
    // Declared before the harness, so it is destroyed after it and the client's closing disconnect
    // still finds a running manager.
    SimProcess sim (twoInterfaces);
    const auto port = sim.port();
    // port() gives 0 when the listening line never came.
    ASSERT_NE (port, 0);
    ClientHarness h;
    ASSERT_NO_FATAL_FAILURE (connectClient (h, port, [&] { return h.connected() && h.haveOptionsAndState(); }));
    EXPECT_NE (sim.waitFor ("name TarrowAudio pid " + std::to_string (cmm_client_get_info (h.client)->process_id)), "");

    const cmm_interface_list* options = cmm_client_get_options (h.client);
    ASSERT_EQ (cmm_interface_list_get_count (options), 2);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (options, 1)), u"eth1");
    EXPECT_EQ (cmm_system_info_get_max_networks (cmm_client_get_system_info (h.client)), 2);
    const cmm_state* state = cmm_client_get_state (h.client);
    EXPECT_EQ (state->status, CMM_STATUS_READY);
    EXPECT_STREQ (cmm_state_get_device_name (state), "sim-host");
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 0)), u"eth0");

    // Drops the reports from connecting, so that reported[0] below belongs to this request.
    h.reported.clear();
    // The swapped order makes the change visible at index 0: eth0 is current there while eth1 is
    // pending.
    ASSERT_EQ (h.setInterfaces ({ eth1, eth0 }), KIT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    ASSERT_FALSE (h.reported.empty());
    // Masked, so further change bits are allowed, but one event must carry both the answer and the
    // new state.
    EXPECT_EQ (h.reported[0].changes & (CMM_CHANGE_REQUEST | CMM_CHANGE_STATE),
               (uint32_t) (CMM_CHANGE_REQUEST | CMM_CHANGE_STATE));
    EXPECT_EQ (h.reported[0].error, KIT_SUCCESS);
    // Read before the loop runs again, since the pending list is gone once the state is Ready.
    const cmm_interface_list* pending = cmm_state_get_pending_interfaces (cmm_client_get_state (h.client));
    ASSERT_NE (pending, nullptr) << "the answer carries the state \"Changing\"";
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (pending, 0)), u"eth1");

    ASSERT_TRUE (h.runUntil ([&] { return cmm_client_get_state (h.client)->status == CMM_STATUS_READY; }));
    // Fetched anew after the loop has run, not taken from the pointer read before the request.
    state = cmm_client_get_state (h.client);
    EXPECT_EQ (cmm_state_get_pending_interfaces (state), nullptr);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 0)), u"eth1");
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 1)), u"eth0");

    // Disconnecting comes before stop(), while the manager is still there to receive it and print
    // the line.
    ASSERT_EQ (cmm_client_disconnect (h.client), KIT_SUCCESS);
    EXPECT_NE (sim.waitFor ("disconnect from"), "");
    EXPECT_EQ (sim.stop(), 0) << "the stand-in ends cleanly on SIGTERM";
    EXPECT_NE (sim.waitFor ("stopped"), "");
}

TEST (ClientAgainstSimProcess, IdenticalOptionsRaiseNoCallback)
{
    SimProcess sim (with (twoInterfaces, { "--repeat-options-ms", "20" }));
    ClientHarness h;
    ASSERT_NO_FATAL_FAILURE (connectClient (h, sim.port(), [&] { return h.connected() && h.haveOptionsAndState(); }));
    h.reported.clear();
    // A baseline, as some options events were already sent while connecting. With 2 so far, the
    // wait below ends at 5 or more.
    const auto sent = sim.count ("event 0x0100");
    ASSERT_TRUE (h.runUntil ([&] { return sim.count ("event 0x0100") >= sent + 3; }));

    // The answer to this request comes after the options sent so far.
    const cmm_system_config nothingToChange {};
    // No flags are set, so nothing is asked to change, yet the manager still answers. The count
    // above shows only what was sent; this answer shows the client got past it.
    ASSERT_EQ (cmm_client_set_system_config (h.client, &nothingToChange), KIT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    ASSERT_FALSE (h.reported.empty());
    // An exact comparison: an options or state bit in any report would fail it.
    for (const auto& r : h.reported)
        EXPECT_EQ (r.changes, (uint32_t) CMM_CHANGE_REQUEST) << "the repeated options changed nothing";
    EXPECT_EQ (cmm_interface_list_get_count (cmm_client_get_options (h.client)), 2);
}

TEST (ClientAgainstSimProcess, SingleNetworkManagerTakesAPrimaryWithoutSecondary)
{
    SimProcess sim (with (twoInterfaces, { "--max-networks", "1" }));
    ClientHarness h;
    ASSERT_NO_FATAL_FAILURE (connectClient (h, sim.port(), [&] { return h.haveOptionsAndState(); }));
    EXPECT_EQ (cmm_system_info_get_max_networks (cmm_client_get_system_info (h.client)), 1);
    h.reported.clear();
    // setInterfaces() pads the list to two entries, so the manager sees a second, empty one and
    // must not count it as a network.
    ASSERT_EQ (h.setInterfaces ({ eth1 }), KIT_SUCCESS); // eth1 and "none"
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    ASSERT_FALSE (h.reported.empty());
    EXPECT_EQ (h.reported[0].error, KIT_SUCCESS);
    ASSERT_TRUE (h.runUntil ([&] { return cmm_client_get_state (h.client)->status == CMM_STATUS_READY; }));
    const cmm_interface_list* current = cmm_state_get_current_interfaces (cmm_client_get_state (h.client));
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (current, 0)), u"eth1");

    // The client accepts the request and the manager refuses it, so the error shows up in the
    // report and not in this return value.
    ASSERT_EQ (h.setInterfaces ({ eth0, eth1 }), KIT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    // Reports were not cleared after the first request, hence back() and not reported[0].
    EXPECT_EQ (h.reported.back().error, KIT_INVALIDDATA) << "two networks are one too many";
}

TEST (ClientAgainstSimProcess, OptionsTooLargeForADatagramAreNotSent)
{
    // Sixteen interfaces with 40-character names make the options event too large to send.
    std::vector<std::string> arguments { "--port", "0" };
    for (int i = 0; i < 16; ++i)
    {
        // Six hex pairs and five colons are 17 characters, plus the terminating null.
        char mac[18];
        std::snprintf (mac, sizeof mac, "02:00:00:00:00:%02x", i);
        arguments.push_back ("--interface");
        // For i = 0 this gives forty times "a" and then "=02:00:00:00:00:00"; for i = 15 the
        // letter is "p" and the MAC ends in 0f.
        arguments.push_back (std::string (40, (char) ('a' + i)) + "=" + mac);
    }
    SimProcess sim (arguments);
    ClientHarness h;
    // Waits for the state alone, because haveOptionsAndState() would never hold here.
    ASSERT_NO_FATAL_FAILURE (
        connectClient (h, sim.port(), [&] { return h.connected() && cmm_client_get_state (h.client) != nullptr; }));
    // Seeing this line first proves the manager did try to send the options, so the null check
    // below is not merely too early.
    EXPECT_NE (sim.waitFor ("bytes are more than one datagram"), "");
    EXPECT_EQ (cmm_client_get_options (h.client), nullptr);
}

TEST (ClientAgainstSimProcess, RefusedSetConfigKeepsTheState)
{
    SimProcess sim (with (twoInterfaces, { "--set-config-result", "258" }));
    ClientHarness h;
    ASSERT_NO_FATAL_FAILURE (connectClient (h, sim.port(), [&] { return h.haveOptionsAndState(); }));
    h.reported.clear();
    ASSERT_EQ (h.setInterfaces ({ eth1 }), KIT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    // Exactly one report, with the request bit alone: a refusal brings no state change.
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].changes, (uint32_t) CMM_CHANGE_REQUEST);
    EXPECT_EQ (h.reported[0].error, KIT_INVALIDSTATE);
    const cmm_state* state = cmm_client_get_state (h.client);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (ClientHarness::nameOf (cmm_interface_list_get (cmm_state_get_current_interfaces (state), 0)), u"eth0");
}

TEST (ClientAgainstSimProcess, GarbageAndEarlyEventsAreDropped)
{
    // The stand-in sends a short and a mis-sized datagram before every event,
    // and its options and state before the CONNECT answer only.
    SimProcess sim (with (twoInterfaces, { "--malformed", "--early-events" }));
    ClientHarness h;
    // Waits for the connection only, as the options never arrive in this test.
    ASSERT_NO_FATAL_FAILURE (connectClient (h, sim.port(), [&] { return h.connected(); }));
    EXPECT_EQ (cmm_client_get_options (h.client), nullptr);

    // The answer to this request comes after everything sent so far; the state
    // events that follow it come through the garbage.
    const cmm_system_config nothingToChange {};
    ASSERT_EQ (cmm_client_set_system_config (h.client, &nothingToChange), KIT_SUCCESS);
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    EXPECT_EQ (cmm_client_get_options (h.client), nullptr) << "options sent before the CONNECT answer were dropped";
    ASSERT_NE (cmm_client_get_state (h.client), nullptr);
    EXPECT_EQ (cmm_client_get_state (h.client)->status, CMM_STATUS_READY);
}

TEST (ClientAgainstSimProcess, DroppedSetConfigAnswerTimesOut)
{
    // Only the first SET_CONFIG goes unanswered, so the second one below can succeed.
    SimProcess sim (with (twoInterfaces, { "--drop-set-config", "1" }));
    ClientHarness h;
    ASSERT_NO_FATAL_FAILURE (connectClient (h, sim.port(), [&] { return h.haveOptionsAndState(); }));
    h.reported.clear();
    ASSERT_EQ (h.setInterfaces ({ eth1 }), KIT_SUCCESS);
    // Longer than the usual 5 s, to leave room for the client's own timeout.
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h, 8s));
    ASSERT_EQ (h.reported.size(), 1u);
    EXPECT_EQ (h.reported[0].error, KIT_TIMEDOUT);

    // A request that timed out must no longer count as pending, or this one could not be sent.
    ASSERT_EQ (h.setInterfaces ({ eth1 }), KIT_SUCCESS) << "the slot was freed";
    ASSERT_NO_FATAL_FAILURE (awaitAnswer (h));
    EXPECT_EQ (h.reported.back().error, KIT_SUCCESS);
}

TEST (ClientAgainstSimProcess, SilentManagerIsLostAndARestartedOneIsConnectedAgain)
{
    // The port and the client outlive the first manager, so the same client can meet its successor
    // on the same port.
    uint16_t port = 0;
    ClientHarness h;
    {
        SimProcess sim (with (twoInterfaces, { "--mute-after-connect" }));
        port = sim.port();
        ASSERT_NO_FATAL_FAILURE (connectClient (h, port, [&] { return h.connected() && h.haveOptionsAndState(); }));
        h.reported.clear();

        const auto mutedAt = std::chrono::steady_clock::now();
        // The bound leaves 10 s beyond the 30 s of silence expected below.
        ASSERT_TRUE (h.runUntil ([&] { return ! h.connected(); }, 40s));
        const auto silence = std::chrono::steady_clock::now() - mutedAt;
        EXPECT_GE (silence, 30s);
        ASSERT_FALSE (h.reported.empty());
        EXPECT_EQ (h.reported.back().error, KIT_TIMEDOUT);
        // Losing the manager also discards its state, so callers must expect null afterwards.
        EXPECT_EQ (cmm_client_get_state (h.client), nullptr);
        EXPECT_GE (sim.count ("ignored 20 bytes"), 3u) << "keepalives every 10 s while the manager was silent";
    }

    // A manager restarted on the same port: connecting again when asked works.
    SimProcess restarted (with ({ "--port", std::to_string (port) }, { "--interface", "eth0=02:00:00:00:00:01" }));
    // Also waits for the listening line, so the connect below cannot come too early.
    ASSERT_EQ (restarted.port(), port);
    // No second init(): the client keeps its port and name across the loss.
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    ASSERT_TRUE (h.runUntil ([&] { return h.connected() && h.haveOptionsAndState(); }));
    // One interface where the first manager had two, which shows that the options are new and not
    // left over.
    EXPECT_EQ (cmm_interface_list_get_count (cmm_client_get_options (h.client)), 1);
}

TEST (ClientAgainstSimProcess, ConnectWithoutAManagerFailsAndMayBeRetried)
{
    uint16_t port = 0;
    {
        // Run only to find a free port. The process object ends with the block, leaving nobody
        // listening there.
        SimProcess probe ({ "--port", "0", "--no-interfaces" });
        port = probe.port();
    }
    ASSERT_NE (port, 0);
    ClientHarness h;
    // The condition is that the request has ended, not that it succeeded, because this connect
    // must fail.
    ASSERT_NO_FATAL_FAILURE (connectClient (h, port, [&] { return ! cmm_client_is_request_pending (h.client); }));
    EXPECT_EQ (cmm_client_get_connection_state (h.client), (uint32_t) CMM_STATE_DISCONNECTED);
    // Reported as a reset and not as KIT_TIMEDOUT: the closed port is noticed without waiting for
    // an answer.
    EXPECT_EQ (h.reported.back().error, KIT_CONNRESET);

    SimProcess sim ({ "--port", std::to_string (port), "--no-interfaces" });
    ASSERT_EQ (sim.port(), port);
    ASSERT_EQ (cmm_client_connect (h.client), KIT_SUCCESS);
    ASSERT_TRUE (h.runUntil ([&] { return h.connected() && h.haveOptionsAndState(); }));
    // An empty options list is still a list: haveOptionsAndState() holds with a count of 0, unlike
    // the null before any options came.
    EXPECT_EQ (cmm_interface_list_get_count (cmm_client_get_options (h.client)), 0);
}
