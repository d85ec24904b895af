// brolix-sim's devices met by the kit's real CtlMon client through the
// simulated local service, as the engine meets them: vendor-specific requests
// and Velocore queries answered on the status channel, the record of what each
// device received, replies without the sender's name, metering while
// subscribed, a firmware change, devices that leave and come back, and the
// faults the program plays beside the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctlmon/ctlmon_client.h"
#include "ctlmon/ctlmon_velocore.h"
#include "kit/vapi_env.h"
#include "routing/dr_device.h"
#include "routing/dr_devices.h"
#include "KitTeardown.h"
#include "support/BrolixSim.h"
#include "support/KitLoop.h"
#include "support/PrivateNetns.h"

using brolix::test::BrolixSim;
using namespace std::chrono_literals;

namespace
{

// The vendor id chooses what a device answers: maker goes with the bodies of vendorBody, velocore
// with those of velocoreBody. Both fill their eight bytes without a terminating zero.
const kit_id64 maker = { { 'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u' } };
const kit_id64 velocore = { { 'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e' } };

struct Status
{
    std::string sender;
    std::vector<uint8_t> body;
};

// Whatever the client delivers lands in members of the fixture, not in globals: start stores this
// as the client's context and the static handlers get back to it through of. Every case calls
// start first, with the arguments it needs.
class DeviceProtocol : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The client goes before the configuration it was created from, and the environment comes
        // last. Null pointers stand for what start didn't reach.
        if (client != nullptr)
        {
            EXPECT_EQ (ctlmon_client_delete (client), KIT_SUCCESS);
        }
        if (config != nullptr)
            ctlmon_client_config_delete (config);
        closeRoutingAndEnvironment (routingDevices, factory, vapi);
    }

    // brolix-sim with the arguments, and a client registered and subscribed
    // to the status of every device as the engine is.
    void start (const std::vector<std::string>& arguments)
    {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE (sim.launch (BROLIX_SIM_PATH, arguments));
        ASSERT_EQ (vapi_env_new (&vapi), KIT_SUCCESS);
        loop = std::make_unique<brolix::test::KitLoop> (vapi_env_get_loop_driver (vapi));
        config = ctlmon_client_config_new ("tarrow_audio_contoller");
        // Metering is switched on in the configuration, so this has to happen before the client is
        // created from it.
        ctlmon_client_config_enable_metering (config, 1);
        ASSERT_EQ (ctlmon_client_new (vapi_env_get_kit_env (vapi), config, &client), KIT_SUCCESS);
        // Set before anything is registered, because the handlers cast the context without testing
        // it.
        ctlmon_client_set_context (client, this);
        ASSERT_EQ (ctlmon_client_auto_connect (client), KIT_SUCCESS);
        ASSERT_TRUE (runUntil ([&] { return ctlmon_client_get_connection_state (client) == CTLMON_CLIENT_CONNECTED; }));
        ASSERT_EQ (ctlmon_client_register_monitoring_messages (
                       client, onResponse, nullptr, CTLMON_CHANNEL_STATUS, 1, onStatus),
                   KIT_SUCCESS);
        ASSERT_EQ (ctlmon_client_register_monitoring_messages (
                       client, onResponse, nullptr, CTLMON_CHANNEL_METERING, 1, onMetering),
                   KIT_SUCCESS);
        ASSERT_EQ (ctlmon_client_subscribe_global (client, onResponse, nullptr, CTLMON_CHANNEL_STATUS), KIT_SUCCESS);
        // Three answers: the status registration, the metering registration and the global status
        // subscription. Metering has a handler now but no subscription; a case that wants levels
        // subscribes itself.
        ASSERT_TRUE (runUntil ([&] { return results.size() == 3; }));
        for (kit_error result : results)
            ASSERT_EQ (result, KIT_SUCCESS);
        // Leaves the list empty, so a case counts just the answers to its own calls.
        results.clear();
    }

    bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds bound = 5s)
    {
        return loop->runUntil (condition, bound, 20ms);
    }

    // Opens the device for routing by name and pings it once; whether the
    // ping was answered within the bound.
    bool pingAnswered (const std::string& name, std::chrono::milliseconds bound)
    {
        // The factory is made at the first ping and kept for later ones; a case that pings twice
        // opens a second device on it.
        if (factory == nullptr && dr_devices_new_common (vapi_env_get_kit_env (vapi), nullptr, &factory) != KIT_SUCCESS)
            return false;
        dr_device* device = nullptr;
        if (dr_device_open (factory, name.c_str(), &device) != KIT_SUCCESS)
            return false;
        // Entered before the wait, so TearDown also closes a device that never resolves.
        routingDevices.push_back (device);
        if (! runUntil ([&] { return dr_device_get_state (device) == DR_DEVICE_STATE_RESOLVED; }))
            return false;
        // The callback is a lambda without captures, passed as a plain function pointer, so it can
        // reach this list only if it is static. It outlives the call and is therefore emptied each
        // time.
        static std::vector<kit_error> pings;
        pings.clear();
        if (dr_device_ping (
                device, [] (dr_device*, dr_request*, kit_error result) { pings.push_back (result); }, nullptr)
            != KIT_SUCCESS)
            return false;
        // Counts successes only: a ping that ends with an error also calls back, but that is no
        // answer from the device.
        return runUntil ([&] { return std::count (pings.begin(), pings.end(), KIT_SUCCESS) == 1; }, bound);
    }

    // Valid for a client whose context start has set to the fixture.
    static DeviceProtocol& of (ctlmon_client* c)
    {
        return *static_cast<DeviceProtocol*> (ctlmon_client_get_context (c));
    }

    // Takes the answers of all calls alike, so callers tell them apart by clearing results first
    // or by counting.
    static void onResponse (ctlmon_client* c, ctlmon_client_request*, kit_error result)
    {
        of (c).results.push_back (result);
    }

    static void onStatus (ctlmon_client* c, uint16_t, uint16_t, const ctlmon_message_header* header,
                          const uint8_t* body)
    {
        ctlmon_source source;
        ctlmon_message_header_get_source (header, &source);
        // Null for a source the client can't name, for instance a device the service doesn't have
        // when replies come without names. It is stored as an empty string.
        const char* name = ctlmon_client_get_device_name_by_id (c, &source);
        of (c).status.push_back (
            { name != nullptr ? name : "",
              std::vector<uint8_t> (body, body + ctlmon_message_header_get_body_length (header)) });
    }

    static void onMetering (ctlmon_client* c, uint16_t, uint16_t, const ctlmon_message_header* header,
                            const uint8_t* body)
    {
        const uint16_t length = ctlmon_message_header_get_body_length (header);
        uint16_t count = 0;
        // Asks for the count of levels and passes null for the values it doesn't use. A body that
        // can't be read is dropped and adds no entry to meters.
        if (ctlmon_metering_body_get_info (body, length, nullptr, &count, nullptr) == KIT_SUCCESS)
        {
            const uint8_t* levels = ctlmon_metering_body_get_levels (body, length, 0);
            of (c).meters.emplace_back (levels, levels + count);
        }
    }

    // Builds a request of 1028 bytes, with numbers high byte first: code in bytes 0 and 1, kind in
    // 2 and 3, argument in 5, value in 7, the rest zero. vendorBody (11, 2, 30, 77) begins 00 0b
    // 00 02 00 1e 00 4d. The firmware case puts its block number in kind.
    std::vector<uint8_t> vendorBody (uint16_t code, uint16_t kind = 2, uint8_t argument = 0, uint8_t value = 0)
    {
        std::vector<uint8_t> body (1028, 0);
        body[0] = (uint8_t) (code >> 8);
        body[1] = (uint8_t) code;
        body[2] = (uint8_t) (kind >> 8);
        body[3] = (uint8_t) kind;
        body[5] = argument;
        body[7] = value;
        return body;
    }

    // Returns the error of the send itself, or the result the service reported, or KIT_TIMEDOUT
    // when no result came. Success says nothing yet about a reply from the device, which arrives
    // as a status message of its own.
    kit_error sendBody (const std::string& device, const kit_id64& vendor, const std::vector<uint8_t>& body)
    {
        const kit_time oneSecond { 1, 0 };
        // Emptied first, so that front below is the answer to this message and not to an earlier
        // call.
        results.clear();
        const kit_error sent = ctlmon_client_send_control_message (
            client, onResponse, nullptr, device.c_str(), 0xFFFF, &vendor, body.data(), body.size(), &oneSecond);
        if (sent != KIT_SUCCESS)
            return sent;
        return runUntil ([&] { return ! results.empty(); }) ? results.front() : KIT_TIMEDOUT;
    }

    // Sends the body and waits for the next status message; its body, or
    // nothing when none came.
    std::vector<uint8_t> request (const std::string& device, const kit_id64& vendor, const std::vector<uint8_t>& body,
                                  std::chrono::milliseconds bound = 2s)
    {
        // Taken before the send: the loop already runs inside sendBody, and the reply may arrive
        // there before the service's result does.
        const size_t before = status.size();
        if (sendBody (device, vendor, body) != KIT_SUCCESS)
            return {};
        runUntil ([&] { return status.size() > before; }, bound);
        // Takes the first message after the mark, not the last one, so a second message can't
        // replace the reply. Whoever sent it, it counts as the reply.
        return status.size() > before ? status[before].body : std::vector<uint8_t>();
    }

    // Bytes 0 and 1 are fixed and the type follows, high byte first: 0x1008 gives 07 39 10 08. The
    // other bytes stay zero.
    std::vector<uint8_t> velocoreBody (uint16_t type)
    {
        std::vector<uint8_t> body (1028, 0);
        body[0] = 0x07;
        body[1] = 0x39;
        body[2] = (uint8_t) (type >> 8);
        body[3] = (uint8_t) type;
        return body;
    }

    // Declared first and so destroyed last: TearDown takes the clients down while the program
    // still runs.
    BrolixSim sim;
    vapi_env* vapi = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    ctlmon_client_config* config = nullptr;
    ctlmon_client* client = nullptr;
    dr_devices* factory = nullptr;
    std::vector<dr_device*> routingDevices;
    // Emptied by start and by each sendBody, so a case that counts several answers must not call
    // sendBody in between.
    std::vector<kit_error> results;
    // Grows over the whole case unless the case clears it. request relies on the index, the cases
    // on the count.
    std::vector<Status> status;
    std::vector<std::vector<uint8_t>> meters;
};

// Two lower-case digits for each byte: 0x4d gives 4 from the high half and 13, so d, from the low
// half.
std::string hex (const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
        out += { digits[b >> 4], digits[b & 15] };
    return out;
}

} // namespace

TEST_F (DeviceProtocol, VendorRequestsAreAnsweredAndRecordedByteForByte)
{
    // Without --device arguments the program brings its own three devices: Plindar-Amb, QVR-Mic
    // and Tandi-8ch.
    start ({});
    // Taken before the request, so the record looked up below is one written after this point.
    const size_t mark = sim.mark();
    const auto body = vendorBody (11, 2, 30, 77);
    const auto reply = request ("QVR-Mic", maker, body);
    ASSERT_EQ (reply.size(), 1028u);
    // The reply repeats the code 11, the kind 2, the argument 30 as 1e and the value 77 as 4d.
    EXPECT_EQ (hex (std::vector<uint8_t> (reply.begin(), reply.begin() + 8)), "000b0002001e004d");
    EXPECT_EQ (status.back().sender, "QVR-Mic") << "relayed with the sender's name";
    const auto received = sim.waitForReceived ("QVR-Mic", mark);
    ASSERT_TRUE (received.has_value());
    EXPECT_EQ (received->vendor, "TarrowAu");
    EXPECT_EQ (received->type, 0xFFFF);
    EXPECT_EQ (received->body, body) << "the record holds every byte";

    // Code 8 asks for the full state, in which the byte at index 30 holds the parameter 30 set
    // above.
    const auto state = request ("QVR-Mic", maker, vendorBody (8));
    ASSERT_GE (state.size(), 76u);
    EXPECT_EQ (state[30], 77) << "the full state holds what was set";
    EXPECT_EQ (sim.command ("get QVR-Mic 30"), "ok get QVR-Mic 30 77");

    const auto description = request ("Tandi-8ch", maker, vendorBody (7));
    // Code 7 and kind 2, then model 3 and the firmware 3.12 as 03 0c.
    EXPECT_EQ (hex (std::vector<uint8_t> (description.begin(), description.begin() + 7)), "0007000203030c");

    // The refusal comes as the result of the send, so no status message has to be waited for.
    EXPECT_EQ (sendBody ("Nobody", maker, vendorBody (7)), KIT_NOTFOUND) << "no such device at the service";
}

TEST_F (DeviceProtocol, VelocoreQueriesAnswerWithTheDeviceSettings)
{
    start ({ "--device", "Fast", "--model", "tandi", "--sample-rate", "96000", "--lock", "1" });
    // Type 0x81 asks for the sample rate. The kit's own readers take the replies apart here, so
    // the layout has to be the one the real client expects.
    auto rate = request ("Fast", velocore, velocoreBody (0x81));
    uint32_t value = 0;
    ASSERT_EQ (ctlmon_velocore_message_get_value (rate.data(), rate.size(), &value), KIT_SUCCESS);
    EXPECT_EQ (value, 96000u);
    // Type 0x1008 asks for the lock state, set by --lock 1 on the command line.
    auto lock = request ("Fast", velocore, velocoreBody (0x1008));
    int locked = 0;
    ASSERT_EQ (ctlmon_velocore_lock_status_is_locked (lock.data(), lock.size(), &locked), KIT_SUCCESS);
    EXPECT_EQ (locked, 1);
    auto interfaces = request ("Fast", velocore, velocoreBody (0x13));
    const uint8_t* entry = ctlmon_velocore_interface_status_get_entry (interfaces.data(), interfaces.size(), 0);
    ASSERT_NE (entry, nullptr);
    // The six bytes of the hardware number; the first tandi ends in 10.
    EXPECT_EQ (hex (std::vector<uint8_t> (entry + 6, entry + 12)), "001dc1530a10");

    EXPECT_EQ (sim.command ("setting Fast sample-rate=44100"), "ok setting Fast sample-rate=44100");
    // Asked again after the command, since the first reply still holds the old rate.
    rate = request ("Fast", velocore, velocoreBody (0x81));
    ASSERT_EQ (ctlmon_velocore_message_get_value (rate.data(), rate.size(), &value), KIT_SUCCESS);
    EXPECT_EQ (value, 44100u);
}

// The service may relay replies without the sender's name: the client then
// knows the sender from its subscription list, where the subscription to every
// device brings an entry with the identity of each device the service has.
TEST_F (DeviceProtocol, RepliesWithoutTheSendersName)
{
    start ({ "--ctlmon-plain-events" });
    auto reply = request ("Plindar-Amb", maker, vendorBody (7));
    ASSERT_EQ (reply.size(), 1028u);
    // Byte 4 of a description is the model, and 1 is the plindar.
    EXPECT_EQ (reply[4], 1);
    EXPECT_EQ (status.back().sender, "Plindar-Amb");

    EXPECT_EQ (sim.command ("unsolicited Stranger"), "ok unsolicited Stranger");
    // The second message of the case: the first was the reply to the description request. The
    // event comes without any request.
    ASSERT_TRUE (runUntil ([&] { return status.size() == 2; }));
    EXPECT_EQ (status.back().sender, "") << "a device the service does not have stays nameless";

    // Switches the running service back to named events. The same Stranger, still missing from the
    // subscription list, now has a name.
    EXPECT_EQ (sim.command ("ctlmon events named"), "ok events named");
    EXPECT_EQ (sim.command ("unsolicited Stranger"), "ok unsolicited Stranger");
    ASSERT_TRUE (runUntil ([&] { return status.size() == 3; }));
    EXPECT_EQ (status.back().sender, "Stranger") << "named by the event itself";
}

TEST_F (DeviceProtocol, MeteringStreamsWhileSubscribed)
{
    start ({ "--meter-ms", "20" });
    ASSERT_TRUE (runUntil ([&] { return ctlmon_client_metering_channel_is_ready (client) != 0; }));
    // Passes by running out: the condition has to stay false for the full 200 ms.
    EXPECT_FALSE (runUntil ([&] { return ! meters.empty(); }, 200ms)) << "nothing before a subscription";
    ASSERT_EQ (ctlmon_client_subscribe (client, onResponse, nullptr, CTLMON_CHANNEL_METERING, "QVR-Mic"), KIT_SUCCESS);
    // Several messages and not just one, to see a stream; with --meter-ms 20 five take about 100
    // ms.
    ASSERT_TRUE (runUntil ([&] { return meters.size() >= 5; }));
    EXPECT_EQ (meters.back().size(), 4u) << "the single-capsule microphone unprocessed";

    // The 4 in the answer is the number of levels given, one for each that QVR-Mic meters.
    EXPECT_EQ (sim.command ("levels QVR-Mic 0 1 2 253"), "ok levels QVR-Mic 4");
    // Messages with the old levels may still be on their way, so it waits for the new ones instead
    // of looking at the next message.
    ASSERT_TRUE (runUntil ([&] { return meters.back() == std::vector<uint8_t> { 0, 1, 2, 253 }; }));

    // Drops the answer to the subscription, so that the next one to arrive is that of the
    // unsubscription.
    results.clear();
    ASSERT_EQ (ctlmon_client_unsubscribe (client, onResponse, nullptr, CTLMON_CHANNEL_METERING, "QVR-Mic"),
               KIT_SUCCESS);
    ASSERT_TRUE (runUntil ([&] { return ! results.empty(); }));
    // The condition is never true, so this simply runs the loop for 100 ms. Without it a late
    // level message would look like metering that goes on.
    runUntil ([] { return false; }, 100ms); // what was on its way
    meters.clear();
    EXPECT_FALSE (runUntil ([&] { return ! meters.empty(); }, 200ms)) << "stops with the subscription";
}

TEST_F (DeviceProtocol, FirmwareUploadRestartsTheDeviceWithTheImagesVersion)
{
    // The device must stay away long enough for the request below to find it missing.
    start ({ "--restart-ms", "300" });
    // The first line of the image carries the version and the total length; the 2100 must match
    // the resize below.
    std::string image = "SIMFW 4.2 2100\n";
    image.resize (2100, 'x'); // three blocks
    ASSERT_EQ (request ("Tandi-8ch", maker, vendorBody (13, 2, 0, 2))[3], 2);
    // 2100 bytes make blocks of 1024, 1024 and 52.
    for (uint16_t n = 0; n < 3; ++n)
    {
        // Here the kind field carries the block number, and the data starts right behind it at
        // byte 4: 4 + 1024 fills the body of 1028 bytes exactly.
        auto block = vendorBody (14, n);
        // The second test ends the last block early: for n = 2 it stops at i = 52, and the rest of
        // the block stays zero.
        for (size_t i = 0; i < 1024 && n * 1024 + i < image.size(); ++i)
            block[4 + i] = (uint8_t) image[n * 1024 + i];
        const auto reply = request ("Tandi-8ch", maker, block);
        ASSERT_EQ (reply.size(), 1028u);
        EXPECT_EQ (reply[7], 2) << "block " << n;
    }
    // Code 15 closes the upload. The device still answers it and restarts afterwards.
    EXPECT_EQ (request ("Tandi-8ch", maker, vendorBody (15))[1], 15);
    EXPECT_NE (sim.waitFor ("device: Tandi-8ch restarting"), "");
    EXPECT_EQ (sendBody ("Tandi-8ch", maker, vendorBody (7)), KIT_NOTFOUND) << "away while it restarts";
    // Waits for the return, since a request before it would be refused as above.
    EXPECT_NE (sim.waitFor ("device: Tandi-8ch back with firmware 4.2"), "");
    const auto description = request ("Tandi-8ch", maker, vendorBody (7));
    // Still model 3, but the firmware bytes are now 04 02 where they were 03 0c.
    EXPECT_EQ (hex (std::vector<uint8_t> (description.begin(), description.begin() + 7)), "00070002030402");
}

TEST_F (DeviceProtocol, DevicesLeaveAndComeBack)
{
    start ({ "--restart-ms", "100" });
    EXPECT_EQ (sim.command ("leave QVR-Mic"), "ok leave QVR-Mic");
    EXPECT_EQ (sendBody ("QVR-Mic", maker, vendorBody (7)), KIT_NOTFOUND);
    // Each entry reads name, model, firmware and presence. A device that left stays in the list as
    // offline, although the service no longer finds it.
    EXPECT_EQ (sim.command ("list"),
               "ok list Plindar-Amb:plindar:3.9:online QVR-Mic:qvr:3.9:offline Tandi-8ch:tandi:3.12:online");
    EXPECT_EQ (sim.command ("return QVR-Mic"), "ok return QVR-Mic");
    EXPECT_EQ (request ("QVR-Mic", maker, vendorBody (7)).size(), 1028u);

    // A restart keeps what was saved and forgets what was not.
    EXPECT_EQ (request ("QVR-Mic", maker, vendorBody (11, 2, 30, 77))[7], 77);
    // Code 12 with the value 1 saves what is set so far.
    EXPECT_EQ (request ("QVR-Mic", maker, vendorBody (12, 2, 0, 1))[7], 1);
    // Parameter 31 changes after the save, so the restart has to drop the 33; below it reads 90
    // again, while 30 keeps its 77.
    EXPECT_EQ (request ("QVR-Mic", maker, vendorBody (11, 2, 31, 33))[7], 33);
    EXPECT_EQ (sim.command ("restart QVR-Mic"), "ok restart QVR-Mic");
    EXPECT_NE (sim.waitFor ("device: QVR-Mic back with firmware 3.9"), "");
    EXPECT_EQ (sim.command ("get QVR-Mic 30"), "ok get QVR-Mic 30 77");
    EXPECT_EQ (sim.command ("get QVR-Mic 31"), "ok get QVR-Mic 31 90");
}

TEST_F (DeviceProtocol, FactoryRevertWithNeverReturnLeavesTheDeviceAway)
{
    // A --fault belongs to the --device before it, so Gone has the fault and Back, reverted in the
    // same way, serves as the comparison.
    start ({ "--restart-ms", "100", "--device", "Gone", "--fault", "never-return", "--device", "Back" });
    // Code 16 is the factory revert. Both devices answer it before they go away, the faulty one
    // too.
    EXPECT_EQ (request ("Gone", maker, vendorBody (16))[3], 2);
    EXPECT_EQ (request ("Back", maker, vendorBody (16))[3], 2);
    EXPECT_NE (sim.waitFor ("device: Gone stays away"), "");
    // The revert changes the firmware as well: a qvr that otherwise runs 3.9 returns with 2.6.
    EXPECT_NE (sim.waitFor ("device: Back back with firmware 2.6"), "") << "the factory version of a qvr";
    EXPECT_EQ (sendBody ("Gone", maker, vendorBody (7)), KIT_NOTFOUND);
}

TEST_F (DeviceProtocol, UnannouncedDeviceSendsItsStateUnasked)
{
    start ({ "--device", "Hidden", "--fault", "unannounced" });
    EXPECT_NE (sim.command ("info Hidden").find ("announced=0"), std::string::npos);
    // No request has been sent at this point, so whatever arrives was sent by the device unasked.
    ASSERT_TRUE (runUntil ([&] { return ! status.empty(); }, 4s));
    EXPECT_EQ (status.back().sender, "Hidden");
    // Code 9 and kind 2 at the head of the unasked state.
    EXPECT_EQ (hex (std::vector<uint8_t> (status.back().body.begin(), status.back().body.begin() + 4)), "00090002");

    // Emptied so that the next wait is for Stranger's message and not for the one from Hidden.
    status.clear();
    EXPECT_EQ (sim.command ("unsolicited Stranger"), "ok unsolicited Stranger");
    ASSERT_TRUE (runUntil ([&] { return ! status.empty(); }));
    // Named although the service has no such device, because events carry the sender's name in
    // this run.
    EXPECT_EQ (status.back().sender, "Stranger");
}

TEST_F (DeviceProtocol, NoPingFaultSilencesTheRoutingSideOnly)
{
    start ({ "--device", "Quiet", "--fault", "no-ping" });
    EXPECT_EQ (request ("Quiet", maker, vendorBody (7)).size(), 1028u) << "control still answers";
    // False could also mean that the name did not resolve. The last check, which succeeds after
    // the fault is cleared, shows that the device can be opened.
    EXPECT_FALSE (pingAnswered ("Quiet", 500ms));
    EXPECT_EQ (sim.command ("clear Quiet no-ping"), "ok faults Quiet none");
    EXPECT_TRUE (pingAnswered ("Quiet", 2s)) << "answered once the fault is off";
}

TEST_F (DeviceProtocol, RoutingSilentFromTheCommandLineOutlastsTheDevicesFaults)
{
    // The switch silences the routing side of the program, not one device: clearing every fault
    // reports none left, yet the ping stays unanswered.
    start ({ "--routing-silent", "--device", "Mute" });
    EXPECT_EQ (sim.command ("clear Mute all"), "ok faults Mute none");
    EXPECT_FALSE (pingAnswered ("Mute", 500ms));
}

TEST_F (DeviceProtocol, SlowAndDuplicatedRepliesAtRunTime)
{
    start ({});
    EXPECT_EQ (sim.command ("fault QVR-Mic slow=1000"), "ok faults QVR-Mic slow=1000");
    // sendBody and not request, because the service accepts the message at once while the reply is
    // a second late; the two waits below look at that reply separately.
    ASSERT_EQ (sendBody ("QVR-Mic", maker, vendorBody (7)), KIT_SUCCESS);
    // 300 ms lies well inside the delay of 1000 ms, and the 3 s that follow leave room beyond it.
    EXPECT_FALSE (runUntil ([&] { return ! status.empty(); }, 300ms)) << "not yet";
    EXPECT_TRUE (runUntil ([&] { return ! status.empty(); }, 3s)) << "but in the end";

    EXPECT_EQ (sim.command ("clear QVR-Mic all"), "ok faults QVR-Mic none");
    EXPECT_EQ (sim.command ("fault QVR-Mic duplicate"), "ok faults QVR-Mic duplicate");
    // Drops the slow reply, so the count of two below belongs to the one request that follows.
    status.clear();
    ASSERT_EQ (sendBody ("QVR-Mic", maker, vendorBody (19)), KIT_SUCCESS);
    EXPECT_TRUE (runUntil ([&] { return status.size() == 2; }));
    EXPECT_EQ (status[0].body, status[1].body);
}

TEST_F (DeviceProtocol, ThirtyTwoGeneratedDevicesOfMixedModels)
{
    // The models take turns as plindar, qvr and tandi, and the number runs on through all devices:
    // 1 is a plindar, 30 a tandi, 32 a qvr.
    start ({ "--devices", "32" });
    const std::string list = sim.command ("list");
    EXPECT_NE (list.find ("Plindar-01:plindar:3.9:online"), std::string::npos) << list;
    EXPECT_NE (list.find ("Tandi-30:tandi:3.12:online"), std::string::npos) << list;
    EXPECT_NE (list.find ("QVR-32:qvr:3.9:online"), std::string::npos) << list;
    const auto description = request ("Tandi-30", maker, vendorBody (7));
    ASSERT_EQ (description.size(), 1028u);
    // Model 3, the tandi.
    EXPECT_EQ (description[4], 3);
    const auto interfaces = request ("Tandi-30", velocore, velocoreBody (0x13));
    ASSERT_EQ (interfaces.size(), 40u);
    // Every third device is a tandi, so Tandi-30 is the tenth. Hardware numbers count up within
    // the model: the first tandi ends in 10, and nine further on is 19 in hex.
    EXPECT_EQ (hex (std::vector<uint8_t> (interfaces.begin() + 18, interfaces.begin() + 24)), "001dc1530a19")
        << "the tenth preamplifier's hardware number";
}

// What the engine does when the window selects another device: unsubscribe the
// old device's metering, subscribe to the new one's status and metering, and
// send at once, without waiting for any answer.
TEST_F (DeviceProtocol, ControlRightAfterAMeteringSubscriptionReachesTheDevice)
{
    start ({});
    const size_t mark = sim.mark();
    // start made no metering subscription, so this one takes back something that isn't there, and
    // it still has to be answered with success.
    ASSERT_EQ (ctlmon_client_unsubscribe (client, onResponse, nullptr, CTLMON_CHANNEL_METERING, "QVR-Mic"),
               KIT_SUCCESS);
    ASSERT_EQ (ctlmon_client_subscribe (client, onResponse, nullptr, CTLMON_CHANNEL_STATUS, "Plindar-Amb"),
               KIT_SUCCESS);
    ASSERT_EQ (ctlmon_client_subscribe (client, onResponse, nullptr, CTLMON_CHANNEL_METERING, "Plindar-Amb"),
               KIT_SUCCESS);
    const auto body = vendorBody (11, 2, 4, 128);
    const kit_time oneSecond { 1, 0 };
    // Sent directly because sendBody would empty results and run the loop until an answer came,
    // and the point is that nothing waits between the four calls.
    ASSERT_EQ (ctlmon_client_send_control_message (
                   client, onResponse, nullptr, "Plindar-Amb", 0xFFFF, &maker, body.data(), body.size(), &oneSecond),
               KIT_SUCCESS);
    // Four answers: the unsubscription, two subscriptions and the control message. start left
    // results empty, so the count is exact.
    EXPECT_TRUE (runUntil ([&] { return results.size() == 4; }));
    for (auto r : results)
        EXPECT_EQ (r, KIT_SUCCESS);
    // Success from the service isn't enough: the device's own record must show that the message
    // arrived after the mark.
    EXPECT_TRUE (sim.waitForReceived ("Plindar-Amb", mark).has_value());
}
