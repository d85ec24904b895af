// brolix-sim as a process of its own, met by the real kit clients the way the
// application meets it: the manager client, the CtlMon client, the browse for
// the maker's devices and routing devices opened by name. Each case runs in a
// private network namespace, so the services take their real ports and the
// clients their default configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctlmon/cmm_client.h"
#include "ctlmon/ctlmon_client.h"
#include "discovery/browse.h"
#include "kit/vapi_env.h"
#include "routing/dr_device.h"
#include "routing/dr_devices.h"
#include "KitTeardown.h"
#include "support/ChildProcess.h"
#include "support/KitLoop.h"
#include "support/PrivateNetns.h"

using brolix::test::ChildProcess;
using namespace std::chrono_literals;

namespace
{

// Given in this order, listed in the other: the browse sorts them.
const std::vector<std::string> devices { "Tandi-8ch", "QVR-Mic" };
// Runs parallel to devices: the entry at an index is the model of the device at that index.
const std::vector<std::string> models { "tandi", "qvr" };
// Eight characters that fill the id with no terminating zero. It is the vendor of the control
// messages and the filter of the browse.
const kit_id64 maker = { { 'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u' } };

// What the CtlMon client delivered; its handlers take no context.
struct StatusSeen
{
    // Empty when the client could not name the source.
    std::string sender;
    std::vector<uint8_t> body;
};
// Shared by the cases that run in one process, so TearDown empties both lists; the counts the
// cases wait for start from zero.
std::vector<StatusSeen> statusSeen;
// One entry for each answered call, in order of arrival: registration, subscription and control
// messages all report here.
std::vector<kit_error> ctlmonResults;

// Keeps its own copy of the body, so that a case can compare it after the handler has returned. A
// null name becomes an empty string, since a std::string can't be built from null.
void onStatus (ctlmon_client* client, uint16_t, uint16_t, const ctlmon_message_header* header, const uint8_t* body)
{
    ctlmon_source source;
    ctlmon_message_header_get_source (header, &source);
    const char* name = ctlmon_client_get_device_name_by_id (client, &source);
    statusSeen.push_back ({ name != nullptr ? name : "",
                            std::vector<uint8_t> (body, body + ctlmon_message_header_get_body_length (header)) });
}

void onCtlmonResponse (ctlmon_client*, ctlmon_client_request*, kit_error result) { ctlmonResults.push_back (result); }

// Counts the finished requests of one routing device. A case reads completions first and
// lastResult after it, since lastResult alone doesn't tell which request it belongs to.
struct RoutingLog
{
    int completions = 0;
    kit_error lastResult = -1;

    // Finds its log through the device's context, so the same function serves both devices. The
    // context must therefore be set before the first request goes out.
    static void onComplete (dr_device* device, dr_request*, kit_error result)
    {
        auto* log = static_cast<RoutingLog*> (dr_device_get_context (device));
        log->completions++;
        log->lastResult = result;
    }
};

class BrolixSimClients : public ::testing::Test
{
protected:
    // A fatal failure in here skips the case's body, but TearDown still runs. That is why the
    // pointers start as null and are tested there.
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETNS();
        std::vector<std::string> arguments {
            "--manager-interface", "velo0=02:00:00:00:00:01", "--manager-device-name", "e2e-host"
        };
        // Each --model follows the --device it belongs to: --device Tandi-8ch --model tandi
        // --device QVR-Mic --model qvr.
        for (size_t i = 0; i < devices.size(); ++i)
            arguments.insert (arguments.end(), { "--device", devices[i], "--model", models[i] });
        ASSERT_TRUE (sim.start (BROLIX_SIM_PATH, arguments));
        // The clients are made after this line has come, so they don't try ports on which nothing
        // listens yet.
        ASSERT_NE (sim.waitFor ("brolix-sim: running"), "");
        ASSERT_EQ (vapi_env_new (&vapi), KIT_SUCCESS);
        env = vapi_env_get_kit_env (vapi);
        loop = std::make_unique<brolix::test::KitLoop> (vapi_env_get_loop_driver (vapi));
    }

    // Every client a case made goes before the environment, also when the
    // case stopped early.
    void TearDown() override
    {
        // Null means that this case made no manager client, or stopped before it did.
        if (manager != nullptr)
        {
            cmm_client_disconnect (manager);
            cmm_client_close (manager);
            cmm_client_delete (manager);
        }
        if (ctlmon != nullptr)
        {
            EXPECT_EQ (ctlmon_client_delete (ctlmon), KIT_SUCCESS);
        }
        // The configuration goes after the client that was created from it.
        if (ctlmonConfig != nullptr)
            ctlmon_client_config_delete (ctlmonConfig);
        if (browse != nullptr)
        {
            EXPECT_EQ (db_browse_delete (browse), KIT_SUCCESS);
        }
        // Takes the routing devices, their factory and the environment together. The factory is
        // still null in the cases that opened no routing device.
        closeRoutingAndEnvironment (routingDevices, factory, vapi);
        statusSeen.clear();
        ctlmonResults.clear();
    }

    // The engine's loop, each pass waiting at most 50 ms.
    bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s)
    {
        return loop->runUntil (condition, bound, 50ms);
    }

    // The port from the routing service's "device NAME answers on 127.0.0.1:PORT".
    uint16_t routingPort (const std::string& name)
    {
        // The words after the name end it, so a device whose name merely begins with this one
        // doesn't match.
        const std::string marker = "routing: device " + name + " answers on 127.0.0.1:";
        const std::string line = sim.waitFor (marker);
        return line.empty() ? 0 : (uint16_t) std::atoi (line.c_str() + line.find (marker) + marker.size());
    }

    // Declared before the loop and so destroyed after it. Unless a case stops it itself, the
    // services still run while TearDown disconnects the clients.
    ChildProcess sim;
    vapi_env* vapi = nullptr;
    kit_env* env = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    cmm_client* manager = nullptr;
    ctlmon_client_config* ctlmonConfig = nullptr;
    ctlmon_client* ctlmon = nullptr;
    db_browse* browse = nullptr;
    dr_devices* factory = nullptr;
    // A device is entered here as soon as it is open, so that TearDown closes it when a later
    // assertion ends the case.
    std::vector<dr_device*> routingDevices;
    // Indexed like devices, so a third device there needs a third log here.
    RoutingLog routingLogs[2]; // one per device, the context of its routing device
};

} // namespace

TEST_F (BrolixSimClients, ManagerClientGetsItsOptionsAndState)
{
    manager = cmm_client_new (env);
    ASSERT_NE (manager, nullptr);
    ASSERT_EQ (cmm_client_init (manager, "TarrowAudio"), KIT_SUCCESS);
    ASSERT_EQ (cmm_client_connect (manager), KIT_SUCCESS);
    // Waits for the options and the state as well as for the connection, since the checks below
    // dereference both.
    ASSERT_TRUE (runUntil ([&] {
        return cmm_client_get_connection_state (manager) == CMM_STATE_CONNECTED && cmm_client_get_options (manager)
               && cmm_client_get_state (manager);
    }));
    const cmm_interface_list* options = cmm_client_get_options (manager);
    // Fatal on a wrong count, because the next line reads entry 0.
    ASSERT_EQ (cmm_interface_list_get_count (options), 1);
    // The name is UTF-16, hence the u literal. It is the part before the "=" in the
    // --manager-interface argument.
    EXPECT_EQ (std::u16string (cmm_interface_list_get (options, 0)->name), u"velo0");
    const cmm_state* state = cmm_client_get_state (manager);
    EXPECT_EQ (state->status, CMM_STATUS_READY);
    EXPECT_STREQ (cmm_state_get_device_name (state), "e2e-host");
}

TEST_F (BrolixSimClients, ManagerAndCtlMonClientsConnectOnOneLoop)
{
    manager = cmm_client_new (env);
    ASSERT_NE (manager, nullptr);
    ASSERT_EQ (cmm_client_init (manager, "TarrowAudio"), KIT_SUCCESS); // its default port, 8850
    ASSERT_EQ (cmm_client_connect (manager), KIT_SUCCESS);
    ctlmonConfig = ctlmon_client_config_new ("tarrow_audio_contoller");
    ASSERT_EQ (ctlmon_client_new (env, ctlmonConfig, &ctlmon), KIT_SUCCESS); // 127.0.0.1:8900
    ASSERT_EQ (ctlmon_client_auto_connect (ctlmon), KIT_SUCCESS);
    // The result is dropped on purpose: the two expectations below ask each client again and show
    // which one is missing.
    runUntil (
        [&] {
            return cmm_client_get_connection_state (manager) == CMM_STATE_CONNECTED
                   && ctlmon_client_get_connection_state (ctlmon) == CTLMON_CLIENT_CONNECTED;
        },
        5s);
    EXPECT_EQ (cmm_client_get_connection_state (manager), (uint32_t) CMM_STATE_CONNECTED);
    EXPECT_EQ (ctlmon_client_get_connection_state (ctlmon), (ctlmon_client_state) CTLMON_CLIENT_CONNECTED);
}

TEST_F (BrolixSimClients, DescriptionRequestToEachDeviceIsAnsweredByIt)
{
    ctlmonConfig = ctlmon_client_config_new ("tarrow_audio_contoller");
    ASSERT_EQ (ctlmon_client_new (env, ctlmonConfig, &ctlmon), KIT_SUCCESS);
    ASSERT_EQ (ctlmon_client_auto_connect (ctlmon), KIT_SUCCESS);
    // Registration and subscription need the connection, so nothing is sent before it stands.
    ASSERT_TRUE (runUntil ([&] { return ctlmon_client_get_connection_state (ctlmon) == CTLMON_CLIENT_CONNECTED; }));

    // What the engine does once connected: status from every device.
    ASSERT_EQ (ctlmon_client_register_monitoring_messages (
                   ctlmon, onCtlmonResponse, nullptr, CTLMON_CHANNEL_STATUS, 1, onStatus),
               KIT_SUCCESS);
    ASSERT_EQ (ctlmon_client_subscribe_global (ctlmon, onCtlmonResponse, nullptr, CTLMON_CHANNEL_STATUS), KIT_SUCCESS);
    // Two results: one for the registration, one for the subscription. The counts in the loop
    // below build on these two.
    ASSERT_TRUE (runUntil ([&] { return ctlmonResults.size() == 2; }, 2s));

    const kit_time oneSecond { 1, 0 };
    for (size_t i = 0; i < devices.size(); ++i)
    {
        // Numbers go high byte first: bytes 0 and 1 hold the code 7, the description request, and
        // bytes 2 and 3 hold 2.
        std::vector<uint8_t> body (1028, 0);
        body[1] = 7;
        body[3] = 2;
        ASSERT_EQ (ctlmon_client_send_control_message (ctlmon,
                                                       onCtlmonResponse,
                                                       nullptr,
                                                       devices[i].c_str(),
                                                       0xFFFF,
                                                       &maker,
                                                       body.data(),
                                                       body.size(),
                                                       &oneSecond),
                   KIT_SUCCESS);
        // Counts go on from the two results above. In the second pass, i = 1, that is two status
        // messages and four results: registration, subscription and two requests. The request's
        // own result and the device's reply arrive separately, so both are awaited.
        ASSERT_TRUE (runUntil ([&] { return statusSeen.size() == i + 1 && ctlmonResults.size() == i + 3; }, 2s))
            << devices[i];
        EXPECT_EQ (statusSeen.back().sender, devices[i]);
        std::vector<uint8_t> expected (1028, 0);
        expected[1] = 7;
        expected[3] = 2;
        // Index 0 is Tandi-8ch, a tandi, which answers as model 3; the qvr at index 1 answers as
        // model 2.
        expected[4] = i == 0 ? 3 : 2; // model
        expected[5] = 3;              // firmware 3.12 and 3.9
        expected[6] = i == 0 ? 12 : 9;
        // Compares all 1028 bytes, so the rest of the reply must be zero.
        EXPECT_EQ (statusSeen.back().body, expected);
        // The record gives the vendor, the message type 0xFFFF and then the body in hex: 00 07 00
        // 02 00 00 are the first six bytes set above.
        EXPECT_NE (sim.waitFor ("rx: " + devices[i] + " TarrowAu ffff 000700020000"), "") << "the record of it";
    }
    // Checked at the end, after the counts have shown that every call was answered.
    for (kit_error result : ctlmonResults)
        EXPECT_EQ (result, KIT_SUCCESS);
}

TEST_F (BrolixSimClients, BrowseListsTheDevicesSortedUntilTheirGoodbyes)
{
    ASSERT_EQ (db_browse_new (env, DB_BROWSE_TYPE_CTLMON_DEVICE, &browse), KIT_SUCCESS);
    // The filter is set before the start, so the browse doesn't begin with other makers' devices.
    ASSERT_EQ (db_browse_set_manufacturer_filter (browse, &maker), KIT_SUCCESS);
    ASSERT_EQ (db_browse_start (browse, nullptr), KIT_SUCCESS);
    // Asks the browse for its network anew on each call, so the same lambda sees devices come and
    // go. The names keep the browse's own order, which the case checks.
    auto listed = [&] {
        std::vector<std::string> names;
        db_browse_network* network = db_browse_get_network (browse);
        for (uint32_t i = 0; i < db_browse_network_get_num_nodes (network); i++)
            names.push_back (db_browse_node_get_name (db_browse_network_node_at_index (network, i)));
        return names;
    };

    ASSERT_TRUE (runUntil ([&] { return listed().size() == devices.size(); }));
    // QVR-Mic was given second on the command line and comes first here, which shows the order is
    // not that of the arguments.
    EXPECT_EQ (listed(), (std::vector<std::string> { "QVR-Mic", "Tandi-8ch" }));

    // The process ends while the browse is still open, because the goodbyes have to reach a
    // running browse to shorten its list.
    EXPECT_EQ (sim.stop(), 0) << "brolix-sim ends cleanly on SIGTERM";
    EXPECT_NE (sim.waitFor ("brolix-sim: stopped"), "");
    // The list can shrink only while the loop runs, so the goodbyes are taken in here and not
    // during the stop.
    EXPECT_TRUE (runUntil ([&] { return listed().empty(); })) << "the goodbyes remove both devices";
}

TEST_F (BrolixSimClients, RoutingDeviceOpensByNameAndPingsToActive)
{
    ASSERT_EQ (dr_devices_new_common (env, nullptr, &factory), KIT_SUCCESS);
    for (size_t i = 0; i < devices.size(); ++i)
    {
        // Adds the device's name to any failure inside this pass.
        SCOPED_TRACE (devices[i]);
        dr_device* device = nullptr;
        ASSERT_EQ (dr_device_open (factory, devices[i].c_str(), &device), KIT_SUCCESS);
        routingDevices.push_back (device);
        // Has to come before the ping: onComplete casts this context without testing it.
        dr_device_set_context (device, &routingLogs[i]);
        // The address read next exists once the name is resolved, which happens on the loop.
        ASSERT_TRUE (runUntil ([&] { return dr_device_get_state (device) == DR_DEVICE_STATE_RESOLVED; }));
        const kit_sockaddr* address = dr_device_get_resolved_address (device, 0);
        ASSERT_NE (address, nullptr);
        // Two sources must agree: the port the client resolved and the port the program printed.
        EXPECT_EQ (kit_sockaddr_get_port (address), routingPort (devices[i])) << "the port its SRV record names";

        ASSERT_EQ (dr_device_ping (device, RoutingLog::onComplete, nullptr), KIT_SUCCESS);
        // The log doesn't tell requests apart, so they run one after the other: 1 completion is
        // the ping's, 2 means the capability query has ended too.
        ASSERT_TRUE (runUntil ([&] { return routingLogs[i].completions == 1; }, 2s));
        EXPECT_EQ (routingLogs[i].lastResult, KIT_SUCCESS);
        ASSERT_EQ (dr_device_query_capabilities (device, RoutingLog::onComplete, nullptr), KIT_SUCCESS);
        ASSERT_TRUE (runUntil ([&] { return routingLogs[i].completions == 2; }, 2s));
        EXPECT_EQ (routingLogs[i].lastResult, KIT_SUCCESS);
        // Resolving alone left the device at RESOLVED; after the answered requests it has to be
        // ACTIVE.
        EXPECT_EQ (dr_device_get_state (device), DR_DEVICE_STATE_ACTIVE);
        EXPECT_EQ (std::string (dr_device_get_name (device)), devices[i]) << "the name came from the device";
    }
}

// Refused command lines end the program at once with status 2.
TEST (BrolixSimCommandLine, BadSwitchOrDeviceNameEndsWithStatusTwo)
{
    // One unknown switch, one device name with a dot in it and one more refused switch. The
    // program is to give up before it runs, so this case needs neither the fixture nor its
    // clients.
    for (const std::vector<std::string>& arguments :
         { std::vector<std::string> { "--bogus" }, { "--device", "a.b" }, { "--routing-device", "x" } })
    {
        ChildProcess sim (BROLIX_SIM_PATH, arguments);
        // An empty string says that the line did not come, so the program never reported itself
        // running.
        EXPECT_EQ (sim.waitFor ("brolix-sim: running"), "") << arguments[0];
        // The exit status tells a refused command line from the 0 of an ordinary stop.
        EXPECT_EQ (sim.stop(), 2) << arguments[0];
    }
}
