// Routing devices against simulated devices on loopback, opened with explicit
// addresses (resolution by name has its own tests).
#include <fcntl.h>

#include <algorithm>
#include <string>

#include "routing_fixture.h"

using sim::routing::DeviceModel;

// Runs the client against a simulated device server on loopback and checks states, names, errors
// and completions. A test describes a device with DeviceModel, with faults if it needs them, and
// openSim adds it to the server and opens a client handle on its port. Tests that work on channels
// run the capabilities chain first, since it brings the device to ACTIVE with its channel count
// known. Completions arrive while the test pumps and are counted in the shared log, so a test
// remembers the count and pumps until it moves.
class DeviceAgainstSim : public RoutingFixture
{
protected:
    dr_device* openSim(DeviceModel model)
    {
        // Copied first, because the model is moved from on the next line.
        name = model.name;
        server.addDevice(std::move(model));
        startServer();
        return openAt(server.portOf(name), &log, name.c_str());
    }

    std::vector<std::string> channelNames(dr_device* device)
    {
        uint16_t count = 0;
        dr_txchannel* table = nullptr;
        EXPECT_EQ(dr_device_get_txchannels(device, &count, &table), KIT_SUCCESS);
        std::vector<std::string> names;
        for (uint16_t i = 0; i < count; ++i)
        {
            const char* text = dr_txchannel_get_name(&table[i]);
            names.push_back(text != nullptr ? text : "");
        }
        return names;
    }

    std::string name;
    CallbackLog log;
};

TEST_F(DeviceAgainstSim, PingAnswerCompletesWithSuccess)
{
    dr_device* device = openSim(DeviceModel::withChannels("mic-a"));
    // An explicit address needs no lookup, so the device starts out resolved.
    ASSERT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_RESOLVED);
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    ASSERT_TRUE(pumpUntil([&] { return log.completions == 1; }));
    EXPECT_EQ(log.lastResult, KIT_SUCCESS);
    // The request must be back with the factory once its completion has run.
    EXPECT_EQ(dr_devices_get_requests_in_use(factory), 0u);
}

struct FormCase
{
    bool longForm;
    bool identityNames;
};

class DeviceForms : public DeviceAgainstSim, public testing::WithParamInterface<FormCase>
{};

// Both forms of the channel query and both ways of asking for names.
INSTANTIATE_TEST_SUITE_P(Forms, DeviceForms,
                         testing::Values(FormCase{true, false}, FormCase{true, true}, FormCase{false, false},
                                         FormCase{false, true}));

TEST_P(DeviceForms, CapabilitiesChainReachesActiveAndReadsEightNamedChannels)
{
    DeviceModel model = DeviceModel::withChannels("mic-b");
    model.longForm = GetParam().longForm;
    model.identityNames = GetParam().identityNames;
    dr_device* device = openSim(model);
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
    EXPECT_TRUE(log.changes & DR_CHANGE_STATE);
    EXPECT_STREQ(dr_device_get_name(device), "mic-b");

    uint16_t count = 0;
    ASSERT_EQ(dr_device_get_txchannels(device, &count, nullptr), KIT_SUCCESS);
    EXPECT_EQ(count, 8);
    // Eight channels come in two answers of four: the follow-up must run.
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    std::vector<std::string> expected = {"01", "02", "03", "04", "05", "06", "07", "08"};
    EXPECT_EQ(channelNames(device), expected);
    dr_txchannel* first = dr_device_txchannel_at_index(device, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->format.audio.sample_rate, 48000u);
    EXPECT_EQ(first->level, 0x40); // from the levels answer
    // Indices run from 0 to 7, so 8 gives null and not a stray pointer.
    EXPECT_EQ(dr_device_txchannel_at_index(device, 8), nullptr);
}

TEST_F(DeviceAgainstSim, RenameIsSeenAfterTheChannelsAreQueriedAgain)
{
    dr_device* device = openSim(DeviceModel::withChannels("mic-c"));
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);

    dr_txchannel* third = dr_device_txchannel_at_index(device, 2);
    ASSERT_EQ(dr_txchannel_set_name(third, CallbackLog::onComplete, nullptr, "Vocal"), KIT_SUCCESS);
    // Taken after the call and before pumping: the completion comes from the pump, not from within
    // dr_txchannel_set_name.
    const int before = log.completions;
    ASSERT_TRUE(pumpUntil([&] { return log.completions > before; }));
    EXPECT_EQ(log.lastResult, KIT_SUCCESS);
    EXPECT_EQ(server.findDevice("mic-c")->channels[2].label, "Vocal");
    // Not yet seen: the client learns names only from channel answers.
    EXPECT_STREQ(dr_txchannel_get_name(third), "03");

    ASSERT_EQ(dr_device_mark_component_stale(device, DR_COMPONENT_TXCHANNELS), KIT_SUCCESS);
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    EXPECT_STREQ(dr_txchannel_get_name(third), "Vocal");

    // Back to the canonical name.
    ASSERT_EQ(dr_txchannel_set_name(third, CallbackLog::onComplete, nullptr, nullptr), KIT_SUCCESS);
    const int again = log.completions;
    ASSERT_TRUE(pumpUntil([&] { return log.completions > again; }));
    // No explicit stale mark is needed here: the rename itself marks the channels stale, so the
    // update asks the device again.
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    EXPECT_STREQ(dr_txchannel_get_name(third), "03");
}

TEST_F(DeviceAgainstSim, RenameRefusalsSendNothing)
{
    dr_device* device = openSim(DeviceModel::withChannels("mic-d"));
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    dr_txchannel* first = dr_device_txchannel_at_index(device, 0);
    const size_t answered = server.requestsAnswered();

    // Channel 1 may not take "02", the canonical name of channel 2, nor text with an equals sign,
    // nor an empty string. A null name asks for the canonical one, which the channel already has,
    // hence KIT_DONE.
    EXPECT_EQ(dr_txchannel_set_name(first, CallbackLog::onComplete, nullptr, "02"), DR_ERROR_LABEL_CANONICAL_OTHER);
    EXPECT_EQ(dr_txchannel_set_name(first, CallbackLog::onComplete, nullptr, "a=b"), KIT_INVALIDPARAMETER);
    EXPECT_EQ(dr_txchannel_set_name(first, CallbackLog::onComplete, nullptr, ""), KIT_INVALIDPARAMETER);
    EXPECT_EQ(dr_txchannel_set_name(first, CallbackLog::onComplete, nullptr, nullptr), KIT_DONE);
    // The condition is never true, so this pumps for its whole time and gives a request sent by
    // mistake the chance to arrive.
    pumpUntil([] { return false; }, 20);
    EXPECT_EQ(server.requestsAnswered(), answered);
    EXPECT_EQ(dr_devices_get_requests_in_use(factory), 0u);
}

TEST_F(DeviceAgainstSim, ChannelIdBeyondTheTableIsAnInvalidAnswer)
{
    DeviceModel model = DeviceModel::withChannels("mic-e");
    dr_device* device = openSim(model);
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    // Set through the server, since openSim was given a copy of model, and only after the
    // capabilities, so that the channel query is the step that fails.
    server.findDevice("mic-e")->faults.invalidChannelId = true;
    EXPECT_EQ(updateChannels(device, log), DR_ERROR_CAPABILITIES_CHANGED);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
    const char* text = nullptr;
    EXPECT_EQ(dr_device_get_error(device, &text), DR_ERROR_CAPABILITIES_CHANGED);
    EXPECT_STREQ(text, "TxChannelQuery: invalid ID");
}

TEST_F(DeviceAgainstSim, AnswerFromAnotherPortSetsErrorAndCompletesWithAddrNotAvail)
{
    DeviceModel model = DeviceModel::withChannels("mic-f");
    model.faults.answerFromOtherPort = true;
    dr_device* device = openSim(model);
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    ASSERT_TRUE(pumpUntil([&] { return log.completions == 1; }));
    // The request and the device report different codes: the ping ends with KIT_ADDRNOTAVAIL,
    // while the device keeps KIT_INVALIDDATA and the text.
    EXPECT_EQ(log.lastResult, KIT_ADDRNOTAVAIL);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
    const char* text = nullptr;
    EXPECT_EQ(dr_device_get_error(device, &text), KIT_INVALIDDATA);
    EXPECT_STREQ(text, "Invalid source port in recved message");
}

TEST_F(DeviceAgainstSim, SuccessStatusWithoutDataEndsTheChainInError)
{
    DeviceModel model = DeviceModel::withChannels("mic-g");
    model.faults.emptySuccess = true; // status 0x0002, a "success" no handler runs for
    dr_device* device = openSim(model);
    EXPECT_EQ(queryCapabilities(device, log), KIT_INVALIDDATA);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
}

TEST_F(DeviceAgainstSim, RequeryingUnchangedCapabilitiesKeepsTheDeviceActive)
{
    dr_device* device = openSim(DeviceModel::withChannels("mic-h"));
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    // A second query that reads the same values is no change; nine channels against the eight
    // already known is one.
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);

    // A device that grew a channel no longer matches the tables.
    server.findDevice("mic-h")->channels.push_back({"09", {}, 0});
    EXPECT_EQ(queryCapabilities(device, log), DR_ERROR_CAPABILITIES_CHANGED);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
}

TEST_F(DeviceAgainstSim, ClosingWithARequestPendingDropsItWithoutCallback)
{
    DeviceModel model = DeviceModel::withChannels("mic-i");
    model.faults.silent = true;
    dr_device* device = openSim(model);
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    // The server stays silent, so the request is still held when the device is closed; the close
    // must release it without running the completion.
    EXPECT_EQ(dr_devices_get_requests_in_use(factory), 1u);
    forget(device);
    ASSERT_EQ(dr_device_close(device), KIT_SUCCESS);
    EXPECT_EQ(dr_devices_get_requests_in_use(factory), 0u);
    pass();
    EXPECT_EQ(log.completions, 0);
}

namespace
{
// Kept at file scope for the callback below, whose arguments are the device and a change mask.
dr_devices* factoryOfChangedDevice = nullptr;
int changedCalls = 0;

// An owner that drops everything when a device tells it of a change.
void closeEverythingOnChange(dr_device* device, uint32_t)
{
    ++changedCalls;
    // The device goes first, so the factory has no open device left when it is deleted.
    dr_device_close(device);
    dr_devices_delete(factoryOfChangedDevice);
}
} // namespace

TEST_F(DeviceAgainstSim, ChangedCallbackOfARenameMayCloseTheDeviceAndDeleteTheFactory)
{
    dr_device* device = openSim(DeviceModel::withChannels("mic-j"));
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    dr_txchannel* channel = dr_device_txchannel_at_index(device, 1);
    const int completions = log.completions;
    // Remembered now, because the factory is gone by the time the descriptor is checked.
    const int socket = dr_devices_get_socket(factory);
    forget(device);
    factoryOfChangedDevice = factory;
    factory = nullptr;
    changedCalls = 0;
    // Installed only now, so that the state changes of the queries above do not close the device
    // too early.
    ASSERT_EQ(dr_device_set_changed_callback(device, closeEverythingOnChange), KIT_SUCCESS);

    // The rename marks the channels stale: the owner hears of it once, after
    // the rename is done with the device.
    EXPECT_EQ(dr_txchannel_set_name(channel, CallbackLog::onComplete, nullptr, "Bass"), KIT_SUCCESS);
    EXPECT_EQ(changedCalls, 1);
    EXPECT_EQ(fcntl(socket, F_GETFD), -1); // the factory went with its last device
    pass();
    // The rename was still waiting for its answer when the device was closed, so its completion
    // never comes.
    EXPECT_EQ(log.completions, completions);
}
