// The DNS message writer and the rediscovery query it builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adhoc_browse_internal.h"
#include "discovery/dns_msg.h"

namespace
{
// Checks the DNS message writer by reading its output back with a separate parser and by comparing
// exact bytes, lengths and error codes. Text is first turned into single labels, labels into
// questions appended to a caller's buffer, and questions into the rediscovery query, and the tests
// follow those layers upwards. Questions read back land in a list in message order. Refused input
// is tested as closely as accepted input, since a failed addition must leave the message as it
// was.
struct Question
{
    std::string name;
    uint16_t type;
    uint16_t record_class;
};

struct Parsed
{
    // Becomes true only when the whole message was read; after an early return the list may hold
    // the questions read until then.
    bool ok = false;
    // The ID and flags start non-zero, so a later check for zero can pass only if they were really
    // read.
    uint16_t id = 0xFFFF, flags = 0xFFFF, questions = 0, answers = 0, authorities = 0, additionals = 0;
    std::vector<Question> list;
};

// A reader of the question section, written from RFC 1035 on its own: every
// read is checked against the length, and the whole message must be used.
Parsed parse(const uint8_t* data, size_t length)
{
    Parsed parsed;
    size_t offset = 0;
    // Reads two bytes, high byte first, and moves on only if both lie within the message.
    auto u16 = [&](uint16_t* value) {
        if (offset + 2 > length)
            return false;
        *value = (uint16_t)((data[offset] << 8) | data[offset + 1]);
        offset += 2;
        return true;
    };
    // The short-circuit keeps the six header fields in wire order, 12 bytes in all, and stops at
    // the first that is missing.
    if (!u16(&parsed.id) || !u16(&parsed.flags) || !u16(&parsed.questions) || !u16(&parsed.answers) ||
        !u16(&parsed.authorities) || !u16(&parsed.additionals))
        return parsed;
    for (uint16_t q = 0; q < parsed.questions; q++)
    {
        Question question;
        for (;;)
        {
            if (offset + 1 > length)
                return parsed;
            const uint8_t label = data[offset++];
            // A zero length byte is the root label, which ends the name.
            if (label == 0)
                break;
            // Values above 63 include compression pointers, which have the top two bits set, so a
            // name using one is refused.
            if (label > 63 || offset + label > length)
                return parsed;
            question.name.append((const char*)data + offset, label);
            // Every label is followed by a dot, so parsed names end in one: "local" reads back as
            // "local." and the expected names are written that way.
            question.name.push_back('.');
            offset += label;
        }
        if (!u16(&question.type) || !u16(&question.record_class))
            return parsed;
        parsed.list.push_back(question);
    }
    // Bytes left over after the last question make the message invalid.
    parsed.ok = offset == length;
    return parsed;
}

class DnsMsg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(dns_msg_init(&msg, buffer, sizeof buffer), KIT_SUCCESS);
    }

    // The message writes into this buffer, so the tests parse it from here up to msg.used.
    uint8_t buffer[256];
    dns_msg msg {};
};
}  // namespace

TEST(DnsMsgInit, RefusesMissingBuffer)
{
    dns_msg msg;
    uint8_t buffer[16];
    EXPECT_EQ(dns_msg_init(&msg, nullptr, 16), KIT_INVALIDPARAMETER);
    EXPECT_EQ(dns_msg_init(&msg, buffer, 0), KIT_INVALIDPARAMETER);
    // The pattern shows that init clears all 16 bytes and not just the 12 of the header.
    memset(buffer, 0xAA, sizeof buffer);
    ASSERT_EQ(dns_msg_init(&msg, buffer, sizeof buffer), KIT_SUCCESS);
    EXPECT_EQ(msg.used, 12u);
    EXPECT_EQ(msg.section, 0u);
    EXPECT_EQ(msg.record_class, 1);
    for (uint8_t byte : buffer)
        EXPECT_EQ(byte, 0);
}

// The call moves the text pointer past what it used and stops at an unescaped dot. A backslash
// takes either three decimal digits or a character such as a dot or backslash: a\.b.c gives the
// label a.b after 4 characters, and \032 gives a space. \256 exceeds a byte, \25 lacks a digit,
// and a lone backslash or \x is refused.
TEST(DnsLabel, FromText)
{
    const std::string a63(63, 'a');
    const struct
    {
        const char* text;
        kit_error result;
        std::string label;
        size_t consumed;  // where the text stops
    } cases[] = {
        { "_velonet-cmc._udp", KIT_SUCCESS, "_velonet-cmc", 12 },
        { "local", KIT_SUCCESS, "local", 5 },
        { "a\\.b.c", KIT_SUCCESS, "a.b", 4 },
        { "back\\\\slash", KIT_SUCCESS, "back\\slash", 11 },
        { "x\\032y", KIT_SUCCESS, "x y", 6 },
        { "\\255", KIT_SUCCESS, "\xff", 4 },
        { "\\256", KIT_INVALIDDATA, "", 0 },
        { "\\25", KIT_INVALIDDATA, "", 0 },
        { "a\\", KIT_INVALIDDATA, "", 0 },
        { "\\x", KIT_INVALIDDATA, "", 0 },
        { "", KIT_SUCCESS, "", 0 },
        { a63.c_str(), KIT_SUCCESS, a63, 63 },
    };
    for (const auto& c : cases)
    {
        const char* text = c.text;
        uint8_t label[64];
        // Starts at a wrong value, so the empty text has to set the length to 0 itself.
        size_t length = 99;
        EXPECT_EQ(dns_label_from_text(&text, label, sizeof label, &length), c.result) << c.text;
        if (c.result != KIT_SUCCESS)
            continue;
        EXPECT_EQ(std::string((const char*)label, length), c.label) << c.text;
        // c.text still points at the start, so the difference is the number of characters
        // consumed, escapes included.
        EXPECT_EQ((size_t)(text - c.text), c.consumed) << c.text;
    }
}

// The first text breaks the 63-byte limit of a label although the buffer has room for it; the
// second is a legal label but too long for the 3 bytes offered.
TEST(DnsLabel, TooLongOrTooSmallABuffer)
{
    const std::string long_label(64, 'a');
    const char* text = long_label.c_str();
    uint8_t label[80];
    size_t length = 0;
    EXPECT_EQ(dns_label_from_text(&text, label, sizeof label, &length), KIT_RANGE);
    text = "abcdef";
    EXPECT_EQ(dns_label_from_text(&text, label, 3, &length), KIT_RANGE);
}

// The texts are joined into one name up to the null pointer, and a trailing dot adds no empty
// label.
TEST_F(DnsMsg, QuestionFromSeveralTexts)
{
    size_t added = 0;
    ASSERT_EQ(dns_msg_add_question(&msg, 12, &added, "_velonet-cmc._udp.", "local", (const char*)nullptr),
              KIT_SUCCESS);
    // Labels with their length bytes take 13 + 5 + 6, the root byte 1, and type and class 4: 29
    // bytes.
    EXPECT_EQ(added, 29u);
    ASSERT_EQ(dns_msg_add_question(&msg, 1, &added, "host.local.", (const char*)nullptr), KIT_SUCCESS);
    const Parsed parsed = parse(buffer, msg.used);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.questions, 2);
    EXPECT_EQ(parsed.list[0].name, "_velonet-cmc._udp.local.");
    EXPECT_EQ(parsed.list[0].type, 12);
    EXPECT_EQ(parsed.list[0].record_class, 1);
    EXPECT_EQ(parsed.list[1].name, "host.local.");
    EXPECT_EQ(parsed.list[1].type, 1);
}

TEST_F(DnsMsg, TextListEndsAtEmptyOrDotText)
{
    size_t added = 0;
    ASSERT_EQ(dns_msg_add_question(&msg, 12, &added, "a", "", "ignored", (const char*)nullptr), KIT_SUCCESS);
    ASSERT_EQ(dns_msg_add_question(&msg, 12, &added, "b", ".", "ignored", (const char*)nullptr), KIT_SUCCESS);
    const Parsed parsed = parse(buffer, msg.used);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.list[0].name, "a.");
    EXPECT_EQ(parsed.list[1].name, "b.");
}

TEST_F(DnsMsg, FailuresLeaveTheMessageUnchanged)
{
    size_t added = 0;
    ASSERT_EQ(dns_msg_add_question(&msg, 12, &added, "first", (const char*)nullptr), KIT_SUCCESS);
    const size_t used = msg.used;
    uint8_t before[sizeof buffer];
    // The whole buffer is kept, not just the used part, so that bytes left behind by a failed
    // addition show as well.
    memcpy(before, buffer, sizeof buffer);

    const std::string long_label(64, 'x');
    // Here and in the next call the first text is valid and the second fails, so the addition must
    // undo or hold back what it had already accepted.
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, "ok", long_label.c_str(), (const char*)nullptr), KIT_RANGE);
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, "ok", "bad\\q", (const char*)nullptr), KIT_INVALIDDATA);
    // An empty label inside a name is an error, and so is a question without any text.
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, "a..b", (const char*)nullptr), KIT_INVALIDDATA);
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, (const char*)nullptr), KIT_INVALIDDATA);

    // A question is refused once the message has moved past the question section, here simulated
    // by setting the field by hand.
    msg.section = 1;
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, "late", (const char*)nullptr), KIT_INVALIDSTATE);
    msg.section = 0;

    EXPECT_EQ(msg.used, used);
    EXPECT_EQ(memcmp(before, buffer, sizeof buffer), 0);
}

TEST(DnsMsgRoom, QuestionThatDoesNotFitChangesNothing)
{
    // The 25 bytes of the first name are its labels, 12 + 4 + 5, three length bytes and the root
    // byte. The second name's first label is one character shorter, which closes the gap.
    uint8_t buffer[40];
    dns_msg msg;
    ASSERT_EQ(dns_msg_init(&msg, buffer, sizeof buffer), KIT_SUCCESS);
    size_t added = 0;
    // 12 + 25 + 4 = 41 bytes: one too many.
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, "_velonet-cmc._udp.local", (const char*)nullptr),
              KIT_NOBUFS);
    EXPECT_EQ(msg.used, 12u);
    // The low byte of the question count, which must not have been raised.
    EXPECT_EQ(buffer[5], 0);
    // 12 + 24 + 4 = 40 fits exactly.
    EXPECT_EQ(dns_msg_add_question(&msg, 12, &added, "_velonet-cm._udp.local", (const char*)nullptr), KIT_SUCCESS);
    EXPECT_EQ(msg.used, 40u);
}

// The rediscovery query for both types, byte for byte: each 12-character type
// label has the length byte 0x0C, so the message is 70 bytes long.
TEST(RediscoveryQuery, BothTypesByteForByte)
{
    const uint8_t expected[] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x0C, '_', 'v', 'e', 'l', 'o', 'n', 'e', 't', '-', 'a', 'r', 'c',
        0x04, '_', 'u', 'd', 'p', 0x05, 'l', 'o', 'c', 'a', 'l', 0x00, 0x00, 0x0C, 0x00, 0x01,
        0x0C, '_', 'v', 'e', 'l', 'o', 'n', 'e', 't', '-', 'c', 'm', 'c',
        0x04, '_', 'u', 'd', 'p', 0x05, 'l', 'o', 'c', 'a', 'l', 0x00, 0x00, 0x0C, 0x00, 0x01,
    };
    static_assert(sizeof expected == 70, "two 29-byte questions after the header");
    uint8_t buffer[256];
    size_t length = 0;
    ASSERT_EQ(db_adhoc_browse_build_query(0, buffer, sizeof buffer, &length), KIT_SUCCESS);
    // Must hold before the comparison, which reads that many bytes from the expected array.
    ASSERT_EQ(length, sizeof expected);
    EXPECT_EQ(memcmp(buffer, expected, length), 0);
}

// No flags means the same as both, and the arc question comes before the cmc one in either case.
TEST(RediscoveryQuery, ParsesAsTheQuestionsTheFlagsAskFor)
{
    const struct
    {
        uint32_t flags;
        std::vector<std::string> names;
    } cases[] = {
        { 0, { "_velonet-arc._udp.local.", "_velonet-cmc._udp.local." } },
        { DB_ADHOC_QUERY_MEDIA_DEVICE, { "_velonet-arc._udp.local." } },
        { DB_ADHOC_QUERY_CTLMON_DEVICE, { "_velonet-cmc._udp.local." } },
        { DB_ADHOC_QUERY_MEDIA_DEVICE | DB_ADHOC_QUERY_CTLMON_DEVICE,
          { "_velonet-arc._udp.local.", "_velonet-cmc._udp.local." } },
    };
    for (const auto& c : cases)
    {
        uint8_t buffer[256];
        size_t length = 0;
        ASSERT_EQ(db_adhoc_browse_build_query(c.flags, buffer, sizeof buffer, &length), KIT_SUCCESS);
        const Parsed parsed = parse(buffer, length);
        ASSERT_TRUE(parsed.ok) << c.flags;
        EXPECT_EQ(parsed.id, 0);
        EXPECT_EQ(parsed.flags, 0);
        // The counts are added as int, so the sum cannot wrap and is zero only if all three are.
        EXPECT_EQ(parsed.answers + parsed.authorities + parsed.additionals, 0);
        // Stops the test here on a mismatch, since the loop indexes both lists by the expected
        // size.
        ASSERT_EQ(parsed.list.size(), c.names.size()) << c.flags;
        for (size_t i = 0; i < c.names.size(); i++)
        {
            EXPECT_EQ(parsed.list[i].name, c.names[i]);
            EXPECT_EQ(parsed.list[i].type, 12);
            EXPECT_EQ(parsed.list[i].record_class, 1);
        }
    }
}
