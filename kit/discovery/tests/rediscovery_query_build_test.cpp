// The rediscovery query as built: byte for byte, and read back by a parser of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adhoc_browse_internal.h"

namespace
{
// A question as read back from the wire. The parser puts a dot after each label, so a name ends in
// a dot, as in "_velonet-arc._udp.local.", and both numbers are already in host byte order.
struct Question
{
    std::string name;
    uint16_t type;
    uint16_t record_class;
};

// The result stays not ok on every early return. The id and flags start at 0xFFFF because the
// expected value of both is 0, so a field that was never read cannot pass for a correct one.
struct Parsed
{
    bool ok = false;
    uint16_t id = 0xFFFF, flags = 0xFFFF, questions = 0, answers = 0, authorities = 0, additionals = 0;
    std::vector<Question> list;
};

// A reader of the question section, written from RFC 1035 on its own: every
// read is checked against the length, and the whole message must be used.
Parsed parse(const uint8_t* data, size_t length)
{
    Parsed parsed;
    size_t offset = 0;
    // Reads a big-endian number and moves the offset only on success. When fewer than two bytes
    // are left, the target keeps its initial value and the caller gives up.
    auto u16 = [&](uint16_t* value) {
        if (offset + 2 > length)
            return false;
        *value = (uint16_t)((data[offset] << 8) | data[offset + 1]);
        offset += 2;
        return true;
    };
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
            if (label == 0)
                break;
            // A plain label has at most 63 bytes. A compression pointer starts with both top bits
            // set, 0xC0 or more, so it is refused here too and names must be written out in full.
            if (label > 63 || offset + label > length)
                return parsed;
            question.name.append((const char*)data + offset, label);
            question.name.push_back('.');
            offset += label;
        }
        if (!u16(&question.type) || !u16(&question.record_class))
            return parsed;
        parsed.list.push_back(question);
    }
    // Bytes left over after the last question make the message invalid, so a length that is too
    // large is caught as well as one that is too small.
    parsed.ok = offset == length;
    return parsed;
}

} // namespace

// The rediscovery query for both types, byte for byte: each 12-character type
// label has the length byte 0x0C, so the message is 70 bytes long.
TEST(RediscoveryQuery, BothTypesByteForByte)
{
    const uint8_t expected[] = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, '_',  'v',  'e',  'l', 'o',
        'n',  'e',  't',  '-',  'a',  'r',  'c',  0x04, '_',  'u',  'd',  'p',  0x05, 'l',  'o',  'c',  'a', 'l',
        0x00, 0x00, 0x0C, 0x00, 0x01, 0x0C, '_',  'v',  'e',  'l',  'o',  'n',  'e',  't',  '-',  'c',  'm', 'c',
        0x04, '_',  'u',  'd',  'p',  0x05, 'l',  'o',  'c',  'a',  'l',  0x00, 0x00, 0x0C, 0x00, 0x01,
    };
    // Each name takes 13 + 5 + 6 + 1 = 25 bytes with its length bytes and the closing zero. Type
    // and class add 4, giving 29, and 12 + 2 * 29 = 70.
    static_assert(sizeof expected == 70, "two 29-byte questions after the header");
    uint8_t buffer[256];
    size_t length = 0;
    ASSERT_EQ(db__adhoc_browse_build_query(0, buffer, sizeof buffer, &length), KIT_SUCCESS);
    ASSERT_EQ(length, sizeof expected);
    EXPECT_EQ(memcmp(buffer, expected, length), 0);
}

TEST(RediscoveryQuery, ParsesAsTheQuestionsTheFlagsAskFor)
{
    // No flags at all asks for the same two questions as both flags together, with the arc type
    // first in both cases.
    const struct
    {
        uint32_t flags;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"_velonet-arc._udp.local.", "_velonet-cmc._udp.local."}},
        {DB_ADHOC_QUERY_MEDIA_DEVICE, {"_velonet-arc._udp.local."}},
        {DB_ADHOC_QUERY_CTLMON_DEVICE, {"_velonet-cmc._udp.local."}},
        {DB_ADHOC_QUERY_MEDIA_DEVICE | DB_ADHOC_QUERY_CTLMON_DEVICE,
         {"_velonet-arc._udp.local.", "_velonet-cmc._udp.local."}},
    };
    for (const auto& c : cases)
    {
        uint8_t buffer[256];
        size_t length = 0;
        ASSERT_EQ(db__adhoc_browse_build_query(c.flags, buffer, sizeof buffer, &length), KIT_SUCCESS);
        const Parsed parsed = parse(buffer, length);
        ASSERT_TRUE(parsed.ok) << c.flags;
        EXPECT_EQ(parsed.id, 0);
        EXPECT_EQ(parsed.flags, 0);
        EXPECT_EQ(parsed.answers + parsed.authorities + parsed.additionals, 0);
        ASSERT_EQ(parsed.list.size(), c.names.size()) << c.flags;
        for (size_t i = 0; i < c.names.size(); i++)
        {
            EXPECT_EQ(parsed.list[i].name, c.names[i]);
            // Type 12 is PTR and class 1 is IN. The exact comparison also requires the top bit of
            // the class, which mDNS uses to ask for a unicast reply, to be clear.
            EXPECT_EQ(parsed.list[i].type, 12);
            EXPECT_EQ(parsed.list[i].record_class, 1);
        }
    }
}
