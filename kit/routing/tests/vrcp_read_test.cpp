// Readers of answers: every field, offset, count and string is checked against
// the message; answers are written out byte by byte here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_bytes.h"
#include "vrcp_answers.h"

namespace
{
// An answer under construction: a header with the given protocol word and
// status, fields poked in at offsets; the length field follows the size.
struct Answer : AnswerBytes
{
    explicit Answer(uint16_t opcode, uint16_t status = 0x0001, uint16_t protocol = 0x280D, size_t size = 10)
        : AnswerBytes(size)
    {
        u16(0, protocol);
        u16(6, opcode);
        u16(8, status);
    }
    vrcp_view view()
    {
        u16(2, (uint16_t)bytes.size());
        vrcp_view v;
        EXPECT_EQ(vrcp_view_init(&v, bytes.data(), bytes.size()), KIT_SUCCESS);
        return v;
    }
};
} // namespace

TEST(VrcpView, LengthIsTheSmallerOfHeaderAndDatagram)
{
    Answer a(VRCP_OP_PING, 1, 0x280D, 30);
    vrcp_view v;
    EXPECT_EQ(vrcp_view_init(&v, a.bytes.data(), 9), KIT_INVALIDDATA);
    a.u16(2, 9);
    EXPECT_EQ(vrcp_view_init(&v, a.bytes.data(), 30), KIT_INVALIDDATA);
    a.u16(2, 20);
    ASSERT_EQ(vrcp_view_init(&v, a.bytes.data(), 30), KIT_SUCCESS);
    EXPECT_EQ(v.length, 20);
    a.u16(2, 60); // claims more than arrived
    ASSERT_EQ(vrcp_view_init(&v, a.bytes.data(), 30), KIT_SUCCESS);
    EXPECT_EQ(v.length, 30);
    EXPECT_EQ(vrcp_view_bytes(&v, 28, 2), a.bytes.data() + 28);
    EXPECT_EQ(vrcp_view_bytes(&v, 29, 2), nullptr);
    EXPECT_EQ(vrcp_view_bytes(&v, SIZE_MAX, 2), nullptr);
    EXPECT_EQ(vrcp_view_u32(&v, 28), 0u);
}

TEST(VrcpView, OffsetResolution)
{
    Answer a(VRCP_OP_PING, 1, 0x280D, 40);
    vrcp_view v = a.view();
    struct
    {
        uint16_t offset, lower, upper;
        unsigned align;
        uint16_t size, expected;
    } cases[] = {
        {0, 0, 0, 0, 1, 0},                           // absent
        {9, 0, 0, 0, 1, 0},                           // inside the header
        {10, 0, 0, 0, 1, 10},  {12, 14, 0, 0, 1, 0},  // below the lower bound
        {39, 0, 0, 0, 1, 39},  {39, 0, 0, 0, 2, 0},   // too little room before the end
        {40, 0, 0, 0, 1, 0},                          // at the end
        {14, 0, 0, 2, 4, 0},                          // misaligned for 4
        {16, 0, 0, 2, 4, 16},  {20, 0, 20, 0, 1, 0},  // not below the upper bound
        {18, 0, 20, 0, 1, 18}, {18, 20, 12, 0, 1, 0}, // upper bound below the lower one
    };
    for (const auto& c : cases)
        EXPECT_EQ(vgcp_offset_resolve_sized(&v, c.offset, c.lower, c.upper, c.align, c.size), c.expected)
            << "offset " << c.offset;

    a.text(20, "abc");
    a.u8(39, 'x'); // a string that runs to the end without a terminator
    v = a.view();
    size_t length = 99;
    EXPECT_EQ(vgcp_offset_resolve_str_len(&v, 20, 0, &length), 20);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(vgcp_offset_resolve_str_len(&v, 39, 0, &length), 0);
    char field[3];
    EXPECT_EQ(vrcp_view_copy_string(&v, 20, 0, field, sizeof field), 1);
    EXPECT_STREQ(field, "ab"); // cut to the field
}

TEST(VrcpRead, ShortListCountNeverPassesTheMessage)
{
    Answer a(VRCP_OP_PROPERTY_AVAILABILITY);
    a.u8(11, 200);
    a.u16(12, 0x8204);
    a.u16(14, 1);
    a.u16(16, 0x0211);
    a.u16(18, 3);
    a.u16(20, 0x9999); // unknown id
    a.u16(22, 1);
    a.u16(24, 0x8219); // half an entry
    vrcp_view v = a.view();
    EXPECT_EQ(vrcp_short_list_count(&v, 4), 3);
    EXPECT_EQ(vrcp_short_list_entry(&v, 4, 3), 0);
    uint32_t available = 0, second = 0;
    vrcp_property_masks(&v, &available, &second);
    EXPECT_EQ(available, (1u << 0) | (1u << 3));
    EXPECT_EQ(second, 1u << 3);
}

TEST(VrcpRead, CapabilityFieldsNeedTheirVersionAndTheirBytes)
{
    Answer older(VRCP_OP_CAPABILITIES, 1, 0x25FF, 48);
    for (size_t at = 10; at < 48; at += 2)
        older.u16(at, 7);
    vrcp_view v = older.view();
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_TX_CHANNELS), 7u);
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_TX_FLOWS), 0u);
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_TX_LABELS), 0u);
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_L0), 0u);

    Answer shorter(VRCP_OP_CAPABILITIES, 1, 0x280D, 32);
    shorter.u16(30, 5);
    v = shorter.view();
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_L0), 5u);
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_IDENTITY_BITS), 0u); // beyond the message
    EXPECT_EQ(vrcp_caps_read(&v, VRCP_CAPS_DG_COUNT), 0u);

    Answer empty(VRCP_OP_CAPABILITIES, 0x0601);
    v = empty.view();
    EXPECT_TRUE(vrcp_caps_is_empty_answer(&v));
    empty.u16(10, 0);
    v = empty.view();
    EXPECT_FALSE(vrcp_caps_is_empty_answer(&v));
}

TEST(VrcpRead, ChainsStayInsideTheirStatedLengthAndTheMessage)
{
    Answer a(VRCP_OP_CAPABILITIES, 1, 0x280D, 48);
    // Two 32-byte records at 48 and 80, chain length 32 words.
    a.u8(48, 16);
    a.u8(49, 32);
    a.u16(50, 3);
    a.u16(56, 8); // L1
    a.u8(80, 16);
    a.u16(82, 5);
    a.u16(88, 2);
    a.grow(112);
    vrcp_view v = a.view();
    vrcp_chain chain;
    ASSERT_TRUE(vrcp_chain_first(&v, 48, 1, &chain));
    vrcp_caps_type_record record;
    ASSERT_TRUE(vrcp_caps_type_record_read(&v, &chain, &record));
    EXPECT_EQ(record.type, 3);
    EXPECT_EQ(record.limits[1], 8);
    ASSERT_TRUE(vrcp_chain_next(&v, &chain));
    ASSERT_TRUE(vrcp_caps_type_record_read(&v, &chain, &record));
    EXPECT_EQ(record.type, 5);
    EXPECT_FALSE(vrcp_chain_next(&v, &chain));

    // A chain that claims to run past the message is not used at all.
    a.u8(49, 40);
    v = a.view();
    EXPECT_FALSE(vrcp_chain_first(&v, 48, 1, &chain));
    // A next record longer than what is left of the chain ends it.
    a.u8(49, 24);
    v = a.view();
    ASSERT_TRUE(vrcp_chain_first(&v, 48, 1, &chain));
    EXPECT_FALSE(vrcp_chain_next(&v, &chain));
    // A record of zero words ends it too.
    a.u8(49, 32);
    a.u8(80, 0);
    v = a.view();
    ASSERT_TRUE(vrcp_chain_first(&v, 48, 1, &chain));
    EXPECT_FALSE(vrcp_chain_next(&v, &chain));
}

TEST(VrcpRead, FormatRecordReadsOnlyItsOwnBytes)
{
    Answer a(VRCP_OP_TXCHANNELS, 1, 0x280D, 12);
    a.u32(12, 48000);
    a.u8(16, 0); // k
    a.u8(17, 3); // n
    a.u16(18, 24);
    a.u16(20, 32);
    a.u16(22, 16);
    vrcp_view v = a.view();
    dr_format format;
    ASSERT_TRUE(vrcp_format_read(&v, 12, &format));
    EXPECT_EQ(format.sample_rate, 48000u);
    EXPECT_EQ(format.default_encoding, 24);
    EXPECT_EQ(format.first_pcm_width, 24);
    EXPECT_EQ(format.pcm_width_mask, 0x0E);
    EXPECT_EQ(format.count, 0);

    // A count of 200 encodings in a record that ends with the message.
    a.u8(17, 200);
    a.u16(24, 100);
    v = a.view();
    ASSERT_TRUE(vrcp_format_read(&v, 12, &format));
    EXPECT_EQ(format.count, 1);
    EXPECT_EQ(format.encodings[0], 100);
    // With k set, the three words after the encodings come from the record.
    a.u8(16, 4);
    a.u8(17, 0);
    a.u16(12 + 16, 24);
    a.u16(12 + 18, 24);
    a.u16(12 + 20, 0x04);
    v = a.view();
    ASSERT_TRUE(vrcp_format_read(&v, 12, &format));
    EXPECT_EQ(format.default_encoding, 24);
    EXPECT_EQ(format.pcm_width_mask, 0x04);
}

TEST(VrcpRead, LongChannelEntries)
{
    Answer a(VRCP_OP_TXCHANNELS_LONG);
    a.u8(17, 3); // three slots claimed, two fit
    a.u16(18, 24);
    a.u16(20, 64);
    a.grow(24);
    // Entry at 24: 40 bytes (w = 20).
    a.u8(24, 20);
    a.u16(26, 2); // id
    a.u16(30, 3); // type
    a.u16(32, 2); // number
    a.u32(36, 0x112);
    a.u16(44, 100); // canonical name
    a.u16(46, 88);  // format
    a.u16(54, 110); // label
    a.u8(58, 1);    // selector
    a.u16(60, 9);   // extra
    a.u32(88, 44100);
    a.u8(93, 1);
    a.u16(94, 24);
    a.text(100, "02");
    a.text(110, std::string(40, 'L'));
    // Entry at 64: only 24 bytes, so label, pair and extra read as absent.
    a.u8(64, 12);
    a.u16(66, 3);
    a.u16(70, 3);
    a.u16(84, 100);
    a.u16(94 - 0, 24);
    vrcp_view v = a.view();
    EXPECT_EQ(vrcp_txchannel_long_count(&v), 3);

    vrcp_txchannel_entry e;
    ASSERT_TRUE(vrcp_txchannel_long_entry(&v, 0, &e));
    EXPECT_EQ(e.id, 2);
    EXPECT_EQ(e.type, 3);
    EXPECT_EQ(e.number, 2);
    EXPECT_EQ(e.flags, 0x112u);
    EXPECT_STREQ(e.canonical_name, "02");
    EXPECT_TRUE(e.has_label);
    EXPECT_EQ(std::string(e.label), std::string(31, 'L')); // cut to the field
    EXPECT_EQ(e.selector, 1);
    EXPECT_EQ(e.extra, 9);
    EXPECT_EQ(e.format_offset, 88);

    ASSERT_TRUE(vrcp_txchannel_long_entry(&v, 1, &e));
    EXPECT_EQ(e.id, 3);
    EXPECT_FALSE(e.has_label);
    EXPECT_EQ(e.extra, 0);

    // The third slot holds an offset (0 here): missing.
    EXPECT_FALSE(vrcp_txchannel_long_entry(&v, 2, &e));
    EXPECT_FALSE(vrcp_txchannel_long_entry(&v, 3, &e));
}

TEST(VrcpRead, ShortChannelEntryOffsetsMustFollowTheList)
{
    Answer a(VRCP_OP_TXCHANNELS);
    a.u8(11, 1);
    a.u16(12, 1);
    a.u16(14, 0x102);
    a.u16(16, 12); // format offset inside the list: refused
    a.u16(18, 24);
    a.text(24, "01");
    vrcp_view v = a.view();
    vrcp_txchannel_entry e;
    ASSERT_TRUE(vrcp_txchannel_short_entry(&v, 0, &e));
    EXPECT_EQ(e.format_offset, 0);
    EXPECT_STREQ(e.canonical_name, "01");
    EXPECT_FALSE(vrcp_txchannel_short_entry(&v, 1, &e));
}

TEST(VrcpRead, IdentityRecords)
{
    Answer a(VRCP_OP_IDENTITY);
    a.u16(10, 20);
    a.u16(12, 20); // name record
    a.u16(14, 36); // version record
    a.u16(22, 52);
    a.u16(26, 60);
    a.u32(40, 0x04020100);
    a.u16(44, 0x2809);
    a.text(52, "mic");
    a.text(60, std::string(50, 'n'));
    vrcp_view v = a.view();
    vrcp_identity id;
    vrcp_identity_read(&v, &id);
    ASSERT_TRUE(id.has_names);
    EXPECT_STREQ(id.name1, "mic");
    EXPECT_STREQ(id.name2, "mic"); // absent: name 1
    EXPECT_EQ(std::string(id.name3).size(), (size_t)VRCP_NAME_FIELD_SIZE - 1);
    ASSERT_TRUE(id.has_version);
    EXPECT_EQ(id.router_major, 4);
    EXPECT_EQ(id.router_minor, 2);
    EXPECT_EQ(id.router_bugfix, 1);
    EXPECT_EQ(id.vrcp_version, 0x2809);

    // Records inside the fixed part are refused.
    a.u16(10, 40);
    v = a.view();
    vrcp_identity_read(&v, &id);
    EXPECT_FALSE(id.has_names);
    EXPECT_FALSE(id.has_version);
}
