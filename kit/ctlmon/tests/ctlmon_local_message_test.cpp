/*
 * Checks local CtlMon datagrams in both directions, byte by byte. Datagrams laid out by hand with
 * TestBytes go to the validator and the readers, and the output of the builders is compared with
 * expected fields or whole expected datagrams. The validator answers with a local status while
 * builders and readers answer with a kit_error, so the two kinds of result must not be mixed.
 * Layouts depend on the version in the header, and the version at which the form changes differs
 * between messages. Passing validation does not replace the readers' own bounds checks, which are
 * tried here with misleading sizes and offsets.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ctlmon/ctlmon_local_message.h"
#include "ctlmon_local_codec.h"
#include "ctlmon_test_bytes.h"

namespace
{

// Eight raw characters with no terminating zero, so this must be handled as bytes and not as a C
// string.
const kit_id64 k_velocore = {{'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e'}};

// A 0x510 event of the given size whose inner CtlMon header says inner_length.
TestBytes channel_event(size_t size, uint16_t inner_length)
{
    TestBytes b(size);
    // The outer part takes 16 bytes; the inner header starts there and holds its length 2 bytes
    // in, at offset 18. Outer fields are little endian and inner ones big endian, so swapping the
    // helpers would change the value the validator sees.
    b.local(0x1503, 7, 0x510, 2).le16(10, 2).le16(12, 1).be16(16 + 2, inner_length);
    return b;
}

struct ValidationCase
{
    const char* what;
    TestBytes bytes;
    uint16_t expected;
};

class Validation : public ::testing::TestWithParam<int>
{};

std::vector<ValidationCase> validation_cases()
{
    std::vector<ValidationCase> cases;
    cases.push_back({"keepalive at the highest 1.x version", TestBytes(10).local(0x1FFF, 1, 0, 1), CTLMON_LOCAL_VALID});
    cases.push_back({"version 2", TestBytes(10).local(0x2000, 1, 0, 1), CTLMON_LOCAL_STATUS_INVALID_VERSION});
    // The override has to follow local(), which already fills in a matching length. The field then
    // claims 11 bytes while 10 are passed, and that mismatch is a size error.
    cases.push_back({"length field one too many", TestBytes(10).local(0x1503, 1, 0, 1).le16(2, 11),
                     CTLMON_LOCAL_STATUS_INVALID_SIZE});
    // The length field agrees with the nine bytes passed, so the refusal comes from the ten-byte
    // header not fitting. The fields are written singly because there is no room for a whole
    // header.
    cases.push_back(
        {"shorter than the header", TestBytes(9).le16(0, 0x1503).le16(2, 9), CTLMON_LOCAL_STATUS_INVALID_SIZE});
    // An error status lifts the body checks: 14 bytes pass here for 0x510, although an event with
    // that opcode needs at least 40.
    cases.push_back({"error response with a tail", TestBytes(14).local(0x1503, 1, 0x510, 7), CTLMON_LOCAL_VALID});
    cases.push_back({"unknown opcode", TestBytes(10).local(0x1503, 1, 0x777, 1), CTLMON_LOCAL_STATUS_NOT_SUPPORTED});
    // The inner length counts from offset 16 and includes the inner header. 16 + 30 = 46 uses the
    // datagram to its last byte, while the 45 bytes of the next row leave only 29 for the claimed
    // 30.
    cases.push_back({"channel message, inner fits exactly", channel_event(46, 30), CTLMON_LOCAL_VALID});
    cases.push_back({"channel message, inner one byte over", channel_event(45, 30), CTLMON_LOCAL_STATUS_INVALID_DATA});
    // The minimum is 16 + 24 = 40 bytes. Below it the answer is a size error, whatever the inner
    // length says.
    cases.push_back({"channel message below its minimum", channel_event(39, 24), CTLMON_LOCAL_STATUS_INVALID_SIZE});
    // There is ample room in 60 bytes; what fails is the inner length of 20, which cannot even
    // cover the 24-byte inner header.
    cases.push_back(
        {"channel message, inner length below its header", channel_event(60, 20), CTLMON_LOCAL_STATUS_INVALID_DATA});
    // The size would do for an event. Status 1 marks a response, and 0x510 is not accepted in that
    // role.
    cases.push_back({"channel message as a response", TestBytes(46).local(0x1503, 1, 0x510, 1),
                     CTLMON_LOCAL_STATUS_INVALID_STATUS});
    {
        // The inner header sits at 48 here and ends at 72. An inner length of 30 ends at 78, well
        // short of the 102 bytes present, so trailing bytes after the inner message are tolerated.
        TestBytes b(72 + 30);
        b.local(0x1503, 1, 0x511, 2).be16(48 + 2, 30);
        cases.push_back({"named channel message", b, CTLMON_LOCAL_VALID});
        TestBytes c(72 + 30);
        c.local(0x1503, 1, 0x511, 2).be16(48 + 2, 8);
        cases.push_back({"named channel message, inner length too small", c, CTLMON_LOCAL_STATUS_INVALID_DATA});
    }
    // 25 bytes are the 14 before the name plus 11 more, the shortest form the subscribe builder
    // produces. The size is therefore fine and channel 0 is what fails.
    cases.push_back({"subscribe request for channel 0", TestBytes(25).local(0x1503, 1, 0x310, 0).le16(10, 0),
                     CTLMON_LOCAL_STATUS_INVALID_DATA});
    cases.push_back(
        {"subscribe request, all devices", TestBytes(25).local(0x1503, 1, 0x310, 0).le16(10, 2), CTLMON_LOCAL_VALID});
    // The name field starts at 14 and all of its 32 bytes are filled, so no zero is found within
    // it. The row after this one runs out of datagram after 6 characters instead; both are data
    // errors, not size errors.
    cases.push_back({"subscribe request, name without terminator",
                     TestBytes(46).local(0x1503, 1, 0x310, 0).le16(10, 2).fill(14, 32, 'a'),
                     CTLMON_LOCAL_STATUS_INVALID_DATA});
    cases.push_back({"subscribe request, name running off the end",
                     TestBytes(20).local(0x1503, 1, 0x310, 0).le16(10, 2).fill(14, 6, 'a'),
                     CTLMON_LOCAL_STATUS_INVALID_DATA});
    {
        // The newer list has 16 bytes in front and 72 per entry, so two entries need 160 bytes.
        TestBytes ok(16 + 2 * 72);
        ok.local(0x1503, 1, 0x310, 1).le16(10, 2).le16(12, 1);
        cases.push_back({"subscribe response holding its list", ok, CTLMON_LOCAL_VALID});
        // The count still says 2 but only 88 bytes are there. For this list a count that does not
        // fit is a size error, whereas the connect response further down reports a data error for
        // the same kind of mismatch.
        TestBytes shortList(16 + 72);
        shortList.local(0x1503, 1, 0x310, 1).le16(10, 2).le16(12, 1);
        cases.push_back({"subscribe response missing an entry", shortList, CTLMON_LOCAL_STATUS_INVALID_SIZE});
        // In the old form the entries follow the count directly: 12 bytes in front and 48 per
        // entry, 60 in all for one.
        TestBytes old(12 + 48);
        old.local(0x10FF, 1, 0x310, 1).le16(10, 1);
        cases.push_back({"old subscribe response", old, CTLMON_LOCAL_VALID});
        TestBytes event(16 + 72);
        event.local(0x1503, 1, 0x521, 2).le16(10, 2);
        cases.push_back({"subscription event missing an entry", event, CTLMON_LOCAL_STATUS_INVALID_SIZE});
    }
    // A response that is only a header is valid too, so a valid subscribe response need not
    // contain a list.
    cases.push_back({"plain subscribe response", TestBytes(10).local(0x1503, 1, 0x310, 1), CTLMON_LOCAL_VALID});
    {
        // Count, entry size and offset lie at 310, 312 and 314. 324 + 2 * 36 = 396 is exactly the
        // datagram's size.
        TestBytes ok(324 + 2 * 36);
        ok.local(0x1503, 1, 0x100, 1).le16(310, 2).le16(312, 36).le16(314, 324);
        cases.push_back({"connect response with two networks", ok, CTLMON_LOCAL_VALID});
        // Three entries of 36 bytes would end at 324 + 108 = 432, past the 396 bytes present.
        TestBytes bad(324 + 2 * 36);
        bad.local(0x1503, 1, 0x100, 1).le16(310, 3).le16(312, 36).le16(314, 324);
        cases.push_back({"connect response whose count overruns", bad, CTLMON_LOCAL_STATUS_INVALID_DATA});
        cases.push_back({"connect response too short", TestBytes(323).local(0x1503, 1, 0x100, 1),
                         CTLMON_LOCAL_STATUS_INVALID_SIZE});
        // The old form has 56 bytes in front, its count at 54, and 88 bytes per entry. Version
        // 0x11FF still uses it, although register requests change form earlier, at 0x1100.
        TestBytes old(56 + 88);
        old.local(0x11FF, 1, 0x100, 1).le16(54, 1);
        cases.push_back({"old connect response", old, CTLMON_LOCAL_VALID});
        cases.push_back(
            {"connect as an event", TestBytes(324).local(0x1503, 1, 0x100, 2), CTLMON_LOCAL_STATUS_INVALID_STATUS});
    }
    {
        TestBytes ok(16 + 36);
        ok.local(0x1503, 1, 0x500, 2).le16(10, 1).le16(12, 36).le16(14, 16);
        cases.push_back({"interfaces event", ok, CTLMON_LOCAL_VALID});
        // One entry accounts for 52 bytes and 53 are passed. Surplus bytes are refused here,
        // unlike those after an inner message.
        TestBytes bad(17 + 36);
        bad.local(0x1503, 1, 0x500, 2).le16(10, 1);
        cases.push_back({"interfaces event with a spare byte", bad, CTLMON_LOCAL_STATUS_INVALID_DATA});
    }
    // The 42 bytes are the header plus a 32-byte name field, and 41 is already too short.
    cases.push_back({"device name event", TestBytes(42).local(0x1503, 1, 0x501, 2), CTLMON_LOCAL_VALID});
    cases.push_back(
        {"device name event too short", TestBytes(41).local(0x1503, 1, 0x501, 2), CTLMON_LOCAL_STATUS_INVALID_SIZE});
    cases.push_back(
        {"text event too short", TestBytes(265).local(0x1503, 1, 0x502, 2), CTLMON_LOCAL_STATUS_INVALID_SIZE});
    {
        // The counts at 14 and 16 are both 1, which gives 20 + (1 * 2 + 1) * 8 = 44 bytes.
        TestBytes ok(20 + (1 * 2 + 1) * 8);
        ok.local(0x1503, 1, 0x520, 2).le16(14, 1).le16(16, 1);
        cases.push_back({"0x520 event", ok, CTLMON_LOCAL_VALID});
    }
    {
        // The inner header runs from 52 to 76, so its length at 54 is 24 for itself plus 4 for the
        // body.
        TestBytes ok(76 + 4);
        ok.local(0x1503, 1, 0x400, 0).text(20, "dev").be16(54, 28);
        cases.push_back({"control request", ok, CTLMON_LOCAL_VALID});
        // An inner length of 4 matches the body alone. It is refused because the field must
        // include the 24-byte header.
        TestBytes small(76 + 4);
        small.local(0x1503, 1, 0x400, 0).text(20, "dev").be16(54, 4);
        cases.push_back({"control request, inner length too small", small, CTLMON_LOCAL_STATUS_INVALID_DATA});
        TestBytes channel9(76);
        channel9.local(0x1503, 1, 0x400, 0).le16(10, 9);
        cases.push_back({"control request on channel 9", channel9, CTLMON_LOCAL_STATUS_INVALID_DATA});
    }
    cases.push_back({"register request for channel 9", TestBytes(16).local(0x1503, 1, 0x300, 0).le16(10, 9),
                     CTLMON_LOCAL_STATUS_INVALID_DATA});
    cases.push_back({"register request with scope 2", TestBytes(16).local(0x1503, 1, 0x301, 0).le16(12, 2),
                     CTLMON_LOCAL_STATUS_INVALID_DATA});
    // Before 0x1100 the request ends after the scope, without the two port bytes, and 14 bytes are
    // complete.
    cases.push_back({"old register request", TestBytes(14).local(0x10FF, 1, 0x300, 0).le16(10, 2), CTLMON_LOCAL_VALID});
    return cases;
}

TEST(CtlmonLocalValidate, TableOfDatagrams)
{
    // The row's description is printed on a mismatch, and EXPECT lets the remaining rows run after
    // one fails.
    for (const auto& c : validation_cases())
        EXPECT_EQ(c.expected, ctlmon_local_message_validate(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(CtlmonLocalValidate, NullMessageIsInvalidSize)
{
    // The size of 10 would be enough for a header, so the null pointer alone causes the refusal.
    EXPECT_EQ(CTLMON_LOCAL_STATUS_INVALID_SIZE, ctlmon_local_message_validate(nullptr, 10));
}

TEST(CtlmonLocalStatus, NamesAndErrors)
{
    EXPECT_STREQ("Request", ctlmon_local_status_to_string(0));
    EXPECT_STREQ("Not Supported", ctlmon_local_status_to_string(9));
    EXPECT_STREQ("Not Found", ctlmon_local_status_to_string(13));
    EXPECT_STREQ("Event", ctlmon_local_status_to_string(0xF002));
    // An unknown status has no name and gives a null pointer, so callers must check before
    // printing it.
    EXPECT_EQ(nullptr, ctlmon_local_status_to_string(14));

    // Request, response and event statuses all count as success. A number without a meaning of its
    // own, such as 99, becomes KIT_SYSTEM, the same as status 8, so the mapping cannot be
    // reversed.
    const struct
    {
        uint16_t status;
        kit_error error;
    } table[] = {
        {0, KIT_SUCCESS},     {1, KIT_SUCCESS},   {2, KIT_SUCCESS},      {3, KIT_VERSION},   {4, KIT_INVALIDDATA},
        {7, KIT_INVALIDDATA}, {8, KIT_SYSTEM},    {9, KIT_NOTSUPPORTED}, {10, KIT_TIMEDOUT}, {11, KIT_INVALIDSTATE},
        {12, KIT_NOBUFS},     {13, KIT_NOTFOUND}, {99, KIT_SYSTEM},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.error, ctlmon_local_status_to_error(row.status)) << row.status;
}

TEST(CtlmonLocalBuild, ConnectLongAndShortForms)
{
    uint8_t buffer[CTLMON_LOCAL_BUFFER_SIZE];
    // Filling with 0xEE makes bytes the builder fails to write show up, such as the last byte of
    // the name field checked below.
    memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(KIT_SUCCESS,
              ctlmon_local_message_init_connect(buffer, sizeof buffer, 0x1503, 0, "tarrow_audio_contoller", 10));
    // The long form is always 10 + 32 + 2 = 44 bytes, however short the name. The final argument
    // follows the name field as a little endian value at 42.
    EXPECT_EQ(44, ctlmon_local_header_get_length(buffer));
    EXPECT_EQ(0x1503, ctlmon_local_header_get_version(buffer));
    EXPECT_EQ(0x100, ctlmon_local_header_get_opcode(buffer));
    EXPECT_EQ(0, ctlmon_local_header_get_status(buffer));
    EXPECT_STREQ("tarrow_audio_contoller", (const char*)buffer + 10);
    EXPECT_EQ(0, buffer[41]);
    EXPECT_EQ(10, buffer[42]);
    EXPECT_EQ(0, buffer[43]);
    EXPECT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(buffer, 44));

    // The short form ends with the name: 10 + 3 + 1 = 14 bytes, and the final argument is not
    // carried. The earlier, longer name is still in the buffer, so the terminator has to be
    // written explicitly.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_connect(buffer, sizeof buffer, 0x1300, 0, "abc", 10));
    EXPECT_EQ(14, ctlmon_local_header_get_length(buffer));
    EXPECT_STREQ("abc", (const char*)buffer + 10);

    // A name of 40 characters is cut to the 31 the field holds.
    ASSERT_EQ(KIT_SUCCESS,
              ctlmon_local_message_init_connect(buffer, sizeof buffer, 0x1503, 0, std::string(40, 'n').c_str(), 0));
    EXPECT_EQ(31u, strlen((const char*)buffer + 10));

    // One byte less than the 44 of the long form is reported as truncation, not built in part and
    // accepted.
    EXPECT_EQ(KIT_TRUNCATED, ctlmon_local_message_init_connect(buffer, 43, 0x1503, 0, "x", 0));
    EXPECT_EQ(KIT_INVALIDPARAMETER, ctlmon_local_message_init_connect(nullptr, 100, 0x1503, 0, "x", 0));
}

TEST(CtlmonLocalBuild, RegisterCarriesThePortFrom1100)
{
    uint8_t buffer[64];
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_register(buffer, sizeof buffer, 0x1503, 0, 1, 1, 1, 40000));
    const TestBytes expected = TestBytes(16).local(0x1503, 0, 0x300, 0).le16(10, 1).le16(12, 1).le16(14, 40000);
    EXPECT_EQ(0, memcmp(expected.data(), buffer, 16));

    // The argument after the sequence number selects the opcode: 1 gives 0x300 and 0 gives 0x301.
    // At 0x10FF the port passed in is silently dropped.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_register(buffer, sizeof buffer, 0x10FF, 0, 0, 2, 1, 40000));
    EXPECT_EQ(14, ctlmon_local_header_get_length(buffer));
    EXPECT_EQ(0x301, ctlmon_local_header_get_opcode(buffer));
}

TEST(CtlmonLocalBuild, SubscriptionLengthsCountThePadding)
{
    uint8_t buffer[64];
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_subscribe(buffer, sizeof buffer, 0x1503, 0, 2, "abc", 4321));
    const TestBytes expected = TestBytes(28).local(0x1503, 0, 0x310, 0).le16(10, 2).le16(12, 4321).text(14, "abc");
    // The length is 14 + 3 + 11 = 28: eleven bytes follow the name, its terminator among them.
    // Without a name 25 remain, and in the old form the name starts at 12, giving 26.
    EXPECT_EQ(28, ctlmon_local_header_get_length(buffer));
    EXPECT_EQ(0, memcmp(expected.data(), buffer, 28));
    EXPECT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(buffer, 28));

    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_subscribe(buffer, sizeof buffer, 0x1503, 0, 2, nullptr, 0));
    EXPECT_EQ(25, ctlmon_local_header_get_length(buffer));
    EXPECT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(buffer, 25));

    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_unsubscribe(buffer, sizeof buffer, 0x10FF, 0, 1, "abc"));
    EXPECT_EQ(26, ctlmon_local_header_get_length(buffer));
    EXPECT_EQ(0x311, ctlmon_local_header_get_opcode(buffer));
    EXPECT_STREQ("abc", (const char*)buffer + 12);
}

TEST(CtlmonLocalBuild, ControlMessageLayout)
{
    uint8_t buffer[CTLMON_LOCAL_BUFFER_SIZE];
    uint8_t body[1028];
    for (size_t i = 0; i < sizeof body; ++i)
        body[i] = (uint8_t)i;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_message_init_control(buffer, sizeof buffer, 0x1503, 0, 0, 1, 0,
                                                             "plindar-013897", 0xFFFF, &k_velocore, body, sizeof body));
    // The inner header begins at 52, with its length at 54 (24 + 1028 = 1052) and the identifier
    // at 68. The buffer was never cleared, so comparing all 1104 bytes also proves that the
    // builder writes the gaps.
    TestBytes expected(76 + sizeof body);
    expected.local(0x1503, 0, 0x400, 0).le32(12, 1).le32(16, 0).text(20, "plindar-013897");
    expected.be16(52, 0xFFFF).be16(54, 24 + 1028).text(68, "Velocore");
    memcpy(expected.bytes.data() + 76, body, sizeof body);
    EXPECT_EQ(expected.bytes, std::vector<uint8_t>(buffer, buffer + expected.size()));
    EXPECT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(buffer, expected.size()));

    std::vector<uint8_t> big(1449);
    EXPECT_EQ(KIT_INVALIDPARAMETER, ctlmon_local_message_init_control(buffer, sizeof buffer, 0x1503, 0, 0, 0, 0, "x",
                                                                      0xFFFF, &k_velocore, big.data(), big.size()));
    // A refused body still changes the buffer: the 1104-byte message built before is replaced by a
    // bare header of 10 bytes.
    EXPECT_EQ(10, ctlmon_local_header_get_length(buffer));
}

// A connect response of the newer form, written from the table.
TestBytes connect_response(uint16_t version, uint16_t count, uint16_t entry_size, uint16_t offset, size_t size)
{
    TestBytes b(size);
    b.local(version, 3, 0x100, 1).le16(10, 1).text(12, "local-velo").text(44, "some text");
    b.text(300, "DEV-ID01").le16(308, 0x4242).le16(310, count).le16(312, entry_size).le16(314, offset);
    b.le32(316, 0x11111111).le32(320, 0x22222222);
    return b;
}

TEST(CtlmonLocalRead, ConnectResponseNewForm)
{
    // Entries are 40 bytes apart although the known fields take 36. The reader must step by the
    // size given in the message, which puts entry 1 at 364 and not at 360.
    TestBytes b = connect_response(0x1503, 2, 40, 324, 324 + 80);
    // Entry 0: index 7, state 1, address 192.168.1.20; entry 1: index 9.
    b.le32(324, 7).le32(328, 0xAB).le16(332, 1).text(334, "KEPT!!").le32(340, 5).fill(344, 1, 192).fill(345, 1, 168);
    b.fill(346, 1, 1).fill(347, 1, 20).le32(348, 6).le32(352, 7).le32(356, 8);
    b.le32(364, 9);
    ASSERT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(b.data(), b.size()));

    ctlmon_connect_response r;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_connect_response_read(b.data(), b.size(), &r));
    EXPECT_EQ(1, r.service_flags);
    EXPECT_STREQ("local-velo", r.device_name);
    EXPECT_STREQ("some text", r.text);
    EXPECT_EQ(0, memcmp("DEV-ID01", r.own_source.device_id.bytes, 8));
    EXPECT_EQ(0x4242, r.own_source.process);
    EXPECT_EQ(0x11111111u, r.kept_values[0]);
    EXPECT_EQ(0x22222222u, r.kept_values[1]);
    ASSERT_EQ(2, r.networks.count);
    EXPECT_EQ(7u, r.networks.entries[0].interface_index);
    EXPECT_EQ(0xABu, r.networks.entries[0].kept);
    EXPECT_EQ(1u, r.networks.entries[0].state);
    EXPECT_EQ(0, memcmp("KEPT!!", r.networks.entries[0].kept_bytes, 6));
    EXPECT_EQ(5u, r.networks.entries[0].kept_word);
    // The address keeps the byte order of the datagram, hence the comparison of bytes rather than
    // of a number.
    const uint8_t address[4] = {192, 168, 1, 20};
    EXPECT_EQ(0, memcmp(address, &r.networks.entries[0].ipv4_address, 4));
    EXPECT_EQ(8u, r.networks.entries[0].kept_words[2]);
    EXPECT_EQ(9u, r.networks.entries[1].interface_index);

    // Below 0x1400 the two values are not carried.
    TestBytes older = connect_response(0x1300, 0, 36, 324, 324);
    // The datagram does hold nonzero bytes at 316 and 320, and r still holds the previous result.
    // The zeros below show that the reader goes by the version and resets what it does not read.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_connect_response_read(older.data(), older.size(), &r));
    EXPECT_EQ(0u, r.kept_values[0]);
    EXPECT_EQ(0, r.networks.count);
}

TEST(CtlmonLocalRead, ConnectResponseOldForm)
{
    TestBytes b(56 + 88);
    // Within an old 88-byte entry the index comes at 64, six address bytes at 68, the state at 74,
    // a kept word at 76 and the IPv4 address at 80. Fields without an old counterpart read as zero
    // or empty.
    b.local(0x1100, 3, 0x100, 1).text(12, "old-velo").text(44, "OLDID").le16(52, 12).le16(54, 1);
    b.le32(56 + 64, 4).text(56 + 68, "MACMAC").le16(56 + 74, 1).le32(56 + 76, 77).fill(56 + 80, 1, 10);
    ASSERT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(b.data(), b.size()));
    ctlmon_connect_response r;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_connect_response_read(b.data(), b.size(), &r));
    EXPECT_EQ(0, r.service_flags);
    EXPECT_STREQ("", r.text);
    EXPECT_STREQ("old-velo", r.device_name);
    EXPECT_EQ(12, r.own_source.process);
    ASSERT_EQ(1, r.networks.count);
    EXPECT_EQ(4u, r.networks.entries[0].interface_index);
    EXPECT_EQ(0u, r.networks.entries[0].kept);
    EXPECT_EQ(1u, r.networks.entries[0].state);
    EXPECT_EQ(77u, r.networks.entries[0].kept_word);
    EXPECT_EQ(10, ((const uint8_t*)&r.networks.entries[0].ipv4_address)[0]);
}

TEST(CtlmonLocalRead, UnterminatedNamesStayInsideTheirField)
{
    TestBytes b = connect_response(0x1503, 0, 36, 324, 324);
    // The name field ends at 44, exactly where the text begins, so an unbounded copy would run
    // from one into the other. The last byte of each result is kept for the terminator, giving 31
    // and 255.
    b.fill(12, 32, 'N').fill(44, 256, 'T');
    ctlmon_connect_response r;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_connect_response_read(b.data(), b.size(), &r));
    EXPECT_EQ(31u, strlen(r.device_name));
    EXPECT_EQ(255u, strlen(r.text));
}

TEST(CtlmonLocalRead, InterfaceEntriesAreBoundedByTheDatagram)
{
    // Valid by its count (16 + 36), but its entry size and offset point far away.
    TestBytes b(16 + 36);
    b.local(0x1503, 1, 0x500, 2).le16(10, 1).le16(12, 1000).le16(14, 60000);
    ASSERT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(b.data(), b.size()));
    ctlmon_networks networks;
    // The validator checks the size by the count alone, so the reader has to refuse the offset of
    // 60000 itself.
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_local_interfaces_event_read(b.data(), b.size(), &networks));

    b.le16(12, 36).le16(14, 16).le32(16, 3).le16(24, 1);
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_interfaces_event_read(b.data(), b.size(), &networks));
    ASSERT_EQ(1, networks.count);
    EXPECT_EQ(3u, networks.entries[0].interface_index);
    EXPECT_EQ(1u, networks.entries[0].state);

    TestBytes old(12 + 2 * 88);
    // Old entries start at 12, which places the index of entry 1 at 12 + 88 + 64 = 164.
    old.local(0x1100, 1, 0x500, 2).le16(10, 2).le32(12 + 88 + 64, 5);
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_interfaces_event_read(old.data(), old.size(), &networks));
    ASSERT_EQ(2, networks.count);
    EXPECT_EQ(5u, networks.entries[1].interface_index);
}

} // namespace
