// The device's state machine and its answers, against a device the test plays
// byte by byte: the cases a simulated device would not produce.
#include <cstring>

#include "../src/dr_internal.h"
#include "routing_fixture.h"

// Drives the device state machine with answers the test writes field by field, through a peer that
// hands over each request and sends back what it is given. activate plays the whole chain of
// capabilities, property availability and device name, after which the device is ACTIVE. Other
// tests stop at one step, give it a bad answer through failedStep and check the result, the state
// and the error text. An answer is built from the request it belongs to, so awaitRequest comes
// before the reply. Some tests set the device's own fields to reach states the exchange alone does
// not give.
class DeviceStates : public RoutingFixture
{
protected:
    void SetUp() override
    {
        RoutingFixture::SetUp();
        device = openAt(peer.port, &log);
    }

    // A fixed-form capabilities answer with `channels` transmit channels.
    ScriptedAnswer capabilities(const std::vector<uint8_t>& request, uint16_t channels, uint16_t flags = 0)
    {
        ScriptedAnswer a(request, 0x0001, 48);
        a.u16(10, flags);
        a.u16(12, channels);
        a.u16(30, 1);
        a.u32(32, 1u << 17);
        if (flags & VRCP_CAP_LONG_FORM)
        {
            // One per-type record for type 3.
            a.u16(44, 48);
            // The record starts at 48, the offset stored at 44. The byte at 49 stays 0: there is
            // no second record, unlike in the two-type answer further down.
            a.u8(48, 16);
            a.u16(50, 3);
            a.u16(56, channels);
            a.grow(80);
        }
        return a;
    }

    // The property availability request that follows capabilities, answered empty.
    void answerProperties()
    {
        std::vector<uint8_t> properties = awaitRequest(peer);
        ASSERT_EQ(requestOpcode(properties), VRCP_OP_PROPERTY_AVAILABILITY);
        peer.reply(ScriptedAnswer(properties, 0x0001, 12).done());
    }

    // The device name request after that, answered "dev", until the query completes.
    void answerDeviceName()
    {
        std::vector<uint8_t> names = awaitRequest(peer);
        ASSERT_EQ(requestOpcode(names), VRCP_OP_DEVICE_NAME);
        ScriptedAnswer name(names, 0x0001);
        name.text(10, "dev");
        ASSERT_TRUE(answerAndWait(peer, name, log));
    }

    // Capabilities and the two answers after them, up to ACTIVE.
    void activate(uint16_t channels, uint16_t flags = 0)
    {
        ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
        EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_QUERYING);
        peer.reply(capabilities(awaitRequest(peer), channels, flags).done());
        // An ASSERT in a helper only leaves the helper, so this macro is what stops activate too.
        ASSERT_NO_FATAL_FAILURE(answerProperties());
        ASSERT_NO_FATAL_FAILURE(answerDeviceName());
        ASSERT_EQ(log.lastResult, KIT_SUCCESS);
        ASSERT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
    }

    // KIT_TIMEDOUT stands for no completion at all; otherwise the result is the one the completion
    // logged.
    kit_error failedStep(ScriptedAnswer answer)
    {
        if (!answerAndWait(peer, answer, log))
            return KIT_TIMEDOUT;
        return log.lastResult;
    }

    std::string errorText()
    {
        const char* text = nullptr;
        dr_device_get_error(device, &text);
        return text;
    }

    CallbackLog log;
    ScriptedPeer peer;
    dr_device* device = nullptr;
};

TEST_F(DeviceStates, NoCapabilitiesRecordGivesAnActiveDeviceWithoutChannels)
{
    ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    // A bare 0x0601 status, with no body, is read as a device that has no capabilities record; the
    // chain ends there with success.
    ASSERT_TRUE(answerAndWait(peer, ScriptedAnswer(awaitRequest(peer), 0x0601), log));
    EXPECT_EQ(log.lastResult, KIT_SUCCESS);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
    uint16_t count = 99;
    dr_txchannel* table = nullptr;
    EXPECT_EQ(dr_device_get_txchannels(device, &count, &table), KIT_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(device->identity_flags, 2u);
}

TEST_F(DeviceStates, PolicyStatusWithABodyCompletesWithPolicy)
{
    ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    // The same status as in the test above but with 12 bytes, two beyond the header: now the
    // request fails, and the device stays in QUERYING instead of going to ERROR.
    ScriptedAnswer answer(awaitRequest(peer), 0x0601, 12);
    EXPECT_EQ(failedStep(answer), KIT_POLICY);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_QUERYING);
}

TEST_F(DeviceStates, AnswersThatGiveAStepNothingFailIt)
{
    struct Case
    {
        const char* what;
        uint16_t status;
        size_t size;
        kit_error result;
    } cases[] = {
        {"success code without data", 0x0002, 10, KIT_INVALIDDATA},
        {"success code 0x000F with a body", 0x000F, 12, KIT_INVALIDDATA},
        {"success with a truncated record", 0x0001, 16, KIT_INVALIDDATA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An earlier row leaves the device in ERROR, so each row gets a new one on the same peer
        // port.
        forget(device);
        dr_device_close(device);
        device = openAt(peer.port, &log);
        ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
        EXPECT_EQ(failedStep(ScriptedAnswer(awaitRequest(peer), c.status, c.size)), c.result);
        EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
    }
}

TEST_F(DeviceStates, OversizedTablesAreRefusedBeforeAnythingIsAllocated)
{
    ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    // 60000 channels fit the 16-bit field but are over the limit for the tables, which must still
    // be null afterwards.
    EXPECT_EQ(failedStep(capabilities(awaitRequest(peer), 60000)), KIT_INVALIDDATA);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
    EXPECT_EQ(errorText(), "Querying capabilities: setting limits");
    EXPECT_EQ(device->tables.txchannels, nullptr);
}

TEST_F(DeviceStates, AnswerWithAnotherOpcodeIsNotTheAnswer)
{
    ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    ScriptedAnswer answer = capabilities(awaitRequest(peer), 4);
    // Offset 6 holds the opcode; the body stays a good capabilities answer, so the opcode alone
    // causes the failure.
    answer.u16(6, VRCP_OP_PING);
    EXPECT_EQ(failedStep(answer), KIT_INVALIDDATA);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
}

TEST_F(DeviceStates, CapabilitiesStateRules)
{
    // Starts over without the device that SetUp opened; the one below is opened without openAt, so
    // it has no callback log and is added to devices by hand.
    RoutingFixture::TearDown();
    RoutingFixture::SetUp();
    dr_device_config config{};
    config.name = "x";
    config.address_count = 1;
    config.addresses[0] = loopbackAddress(peer.port);
    ASSERT_EQ(dr_device_open_with_config(factory, &config, &device), KIT_SUCCESS);
    devices.push_back(device);
    device->state = DR_STATE_RESOLVING; // as a device opened by name starts
    EXPECT_EQ(dr_device_query_capabilities(device, nullptr, nullptr), KIT_INVALIDSTATE);
    EXPECT_EQ(dr_device_update_component(device, nullptr, nullptr, 0), KIT_INVALIDSTATE);
    // The component number is checked before the state: the device is still resolving, yet 7 gives
    // KIT_INVALIDPARAMETER.
    EXPECT_EQ(dr_device_update_component(device, nullptr, nullptr, 7), KIT_INVALIDPARAMETER);
    EXPECT_EQ(dr_device_query_capabilities(nullptr, nullptr, nullptr), KIT_INVALIDDATA);
}

TEST_F(DeviceStates, SettingStates)
{
    activate(4);
    EXPECT_EQ(dr__device_set_state(device, DR_STATE_QUERYING, KIT_SUCCESS, nullptr), KIT_INVALIDSTATE);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
    std::string longText(300, 't');
    log.changes = 0;
    EXPECT_EQ(dr__device_set_state(device, DR_STATE_ERROR, KIT_FAULT, longText.c_str()), KIT_SUCCESS);
    EXPECT_EQ(log.changes, (uint32_t)DR_CHANGE_STATE); // at once outside a dispatch
    EXPECT_EQ(errorText().size(), 127u);
    log.changes = 0;
    // A second error is accepted but changes nothing: no notice goes out, and the first code,
    // KIT_FAULT, stays. Nor can ERROR go straight to ACTIVE.
    EXPECT_EQ(dr__device_set_state(device, DR_STATE_ERROR, KIT_DONE, "again"), KIT_SUCCESS);
    EXPECT_EQ(log.changes, 0u);
    EXPECT_EQ(dr_device_get_error(device, nullptr), KIT_FAULT);
    EXPECT_EQ(dr__device_set_state(device, DR_STATE_ACTIVE, KIT_SUCCESS, nullptr), KIT_INVALIDSTATE);
}

TEST_F(DeviceStates, RequeryWithOtherCapabilityFlagsIsAnError)
{
    activate(4);
    ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    EXPECT_EQ(failedStep(capabilities(awaitRequest(peer), 4, VRCP_CAP_LEVELS)), DR_ERROR_CAPABILITIES_CHANGED);
    EXPECT_EQ(errorText(), "Querying capabilities: capabilities changed");
}

TEST_F(DeviceStates, ChannelAnswersNamingIdsOutsideTheTable)
{
    // Ids count from 1, so with a table of four, 0 and 5 are the nearest values outside it on both
    // sides.
    for (uint16_t id : {0, 5})
    {
        SCOPED_TRACE(id);
        forget(device);
        dr_device_close(device);
        device = openAt(peer.port, &log);
        activate(4);
        ASSERT_EQ(dr_device_update_component(device, CallbackLog::onComplete, nullptr, 0), KIT_SUCCESS);
        std::vector<uint8_t> request = awaitRequest(peer);
        ASSERT_EQ(requestOpcode(request), VRCP_OP_TXCHANNELS);
        ScriptedAnswer answer(request, 0x0001);
        answer.u8(11, 1);
        answer.u16(12, id);
        answer.grow(20);
        EXPECT_EQ(failedStep(answer), DR_ERROR_CAPABILITIES_CHANGED);
        EXPECT_EQ(errorText(), "TxChannelQuery: invalid ID");
    }
}

TEST_F(DeviceStates, MoreFollowWithoutProgressEndsTheQuery)
{
    activate(4);
    ASSERT_EQ(dr_device_update_component(device, CallbackLog::onComplete, nullptr, 0), KIT_SUCCESS);
    std::vector<uint8_t> request = awaitRequest(peer);
    auto entryFor = [&](const std::vector<uint8_t>& r, uint16_t id) {
        // Status 0x8112 carries data and announces that more follows, so the client asks again
        // from the next channel.
        ScriptedAnswer answer(r, 0x8112);
        answer.u8(11, 1);
        answer.u16(12, id);
        answer.u16(14, 0x100);
        answer.grow(20);
        return answer;
    };
    peer.reply(entryFor(request, 1).done());
    request = awaitRequest(peer); // the follow-up from channel 2
    ASSERT_EQ(requestOpcode(request), VRCP_OP_TXCHANNELS);
    // The first range of the request starts at byte 12; after channel 1 it must begin at 2.
    EXPECT_EQ(request[12] << 8 | request[13], 2);
    // Channel 1 again, still announcing more: no progress.
    EXPECT_EQ(failedStep(entryFor(request, 1)), KIT_INVALIDDATA);
    // Only the query fails here; unlike an id outside the table, this leaves the device ACTIVE.
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
}

TEST_F(DeviceStates, LongEntryOfAnotherTypeThanItsChannelIsRefused)
{
    activate(2, VRCP_CAP_LONG_FORM);
    ASSERT_EQ(dr_device_update_component(device, CallbackLog::onComplete, nullptr, 0), KIT_SUCCESS);
    std::vector<uint8_t> request = awaitRequest(peer);
    // 18 bytes up to the entries, one entry of 6 and the trailer of 10.
    ASSERT_EQ(request.size(), 34u);
    ASSERT_EQ(requestOpcode(request), VRCP_OP_TXCHANNELS_LONG);
    ScriptedAnswer answer(request, 0x0001);
    answer.u8(17, 1);
    // The 20 stored at 18 is where the record begins; the channel id is at 22 and the type at 26.
    answer.u16(18, 20);
    answer.u8(20, 12);
    answer.u16(22, 1);
    answer.u16(26, 5); // type 5 on a type-3 channel
    answer.grow(44);
    EXPECT_EQ(failedStep(answer), KIT_INVALIDDATA);
}

TEST_F(DeviceStates, RenameRulesWithoutTheLongForm)
{
    activate(2);
    dr_txchannel* channel = dr_device_txchannel_at_index(device, 0);
    EXPECT_EQ(dr_txchannel_set_name(channel, nullptr, nullptr, "x"), KIT_INVALIDSTATE); // never named by the device
    // Number and type are set by hand in place of a channel answer. Without the long form a rename
    // works for type 3, and type 4 is refused.
    channel->number = 1;
    channel->type = 4;
    EXPECT_EQ(dr_txchannel_set_name(channel, nullptr, nullptr, "x"), KIT_INVALIDDATA);
    channel->type = 3;
    dr_request* request = nullptr;
    ASSERT_EQ(dr_txchannel_set_name(channel, CallbackLog::onComplete, &request, "Kick"), KIT_SUCCESS);
    std::vector<uint8_t> sent = awaitRequest(peer);
    ASSERT_EQ(requestOpcode(sent), VRCP_OP_SET_TXLABEL);
    // Header and list prefix take 12 bytes and the one entry 6, which puts the name at 18; "Kick"
    // and its terminator are the other 5.
    EXPECT_EQ(sent.size(), 18u + 5u);
    EXPECT_EQ(channel->stale, 1u);
    EXPECT_EQ(failedStep(ScriptedAnswer(sent, 0x0100)), KIT_INVALIDDATA);
}

// A first of 0 makes last the only channel, so 0, 3 sets channel 3; a last of 0 means up to the
// end, so 2, 0 sets 2 to 4. A last past the table is cut off when first is given, as in 1, 9, but
// 0, 9 names no channel. An inverted range and 0, 0 set nothing.
TEST(DeviceTables, LevelRanges)
{
    dr_txchannel channels[4]{};
    dr_tables tables{};
    tables.txchannel_count = 4;
    tables.txchannels = channels;
    struct
    {
        uint16_t first, last;
        const char* expected; // which channels got the level
    } cases[] = {{0, 3, "0010"}, {2, 0, "0111"}, {3, 2, "0000"}, {0, 9, "0000"}, {0, 0, "0000"}, {1, 9, "1111"}};
    for (const auto& c : cases)
    {
        for (auto& channel : channels)
            channel.level = 0;
        dr__tables_apply_level(&tables, c.first, c.last, 7);
        std::string got;
        for (auto& channel : channels)
            got += channel.level == 7 ? '1' : '0';
        EXPECT_EQ(got, c.expected) << c.first << ", " << c.last;
    }
}

TEST_F(DeviceStates, RequeryOfTypesWithDifferentL0KeepsTheDeviceActive)
{
    // Per-type records for type 3 (L0 1, two channels) and type 5 (L0 2, one
    // channel), chained.
    auto twoTypes = [](const std::vector<uint8_t>& request) {
        ScriptedAnswer a(request, 0x0001, 48);
        a.u16(10, VRCP_CAP_LONG_FORM);
        a.u32(32, 1u << 17);
        a.u16(44, 48);
        a.u8(48, 16);
        // 32 is the distance to the next record: 48 + 32 = 80.
        a.u8(49, 32);
        a.u16(50, 3);
        a.u16(52, 1);
        a.u16(56, 2);
        a.u8(80, 16);
        a.u16(82, 5);
        a.u16(84, 2);
        a.u16(88, 1);
        a.grow(112);
        return a;
    };
    // The second round compares the same answer with what the first left behind; mixed L0 values
    // must not look like a change.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
        peer.reply(twoTypes(awaitRequest(peer)).done());
        ASSERT_NO_FATAL_FAILURE(answerProperties());
        ASSERT_NO_FATAL_FAILURE(answerDeviceName());
        EXPECT_EQ(log.lastResult, KIT_SUCCESS);
        EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
        EXPECT_EQ(device->tables.txchannel_count, 3);
    }
}

TEST_F(DeviceStates, IdentityNameLongerThanItsFieldIsNotAChangeWhenReadAgain)
{
    const std::string longName(35, 'n');
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
        peer.reply(capabilities(awaitRequest(peer), 2, VRCP_CAP_IDENTITY_NAMES).done());
        ASSERT_NO_FATAL_FAILURE(answerProperties());
        std::vector<uint8_t> names = awaitRequest(peer);
        ASSERT_EQ(requestOpcode(names), VRCP_OP_IDENTITY);
        ScriptedAnswer identity(names, 0x0001, 40);
        identity.u16(10, 20);
        identity.u16(12, 20); // the name record, its name 1 at 40
        identity.u16(22, 40);
        // The name begins at the offset stored at 22 and grows the answer to 76 bytes: 40, then 35
        // characters and a terminator.
        identity.text(40, longName);
        log.changes = 0;
        ASSERT_TRUE(answerAndWait(peer, identity, log));
        EXPECT_EQ(log.lastResult, KIT_SUCCESS);
        EXPECT_EQ(std::string(dr_device_get_name(device)), longName.substr(0, 31));
        // The name is kept cut to 31 characters. Reading all 35 again must not count as another
        // name, so only round 0 reports a change.
        EXPECT_EQ((log.changes & DR_CHANGE_NAME) != 0, round == 0);
    }
}
