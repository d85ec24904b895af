// Requests built by the writers, compared with bytes written out by hand from
// the protocol tables.
#include <gtest/gtest.h>

#include <vector>

#include "vrcp.h"

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes message(const uint8_t* data)
{
    return Bytes(data, data + vrcp_message_length(data));
}

// Header bytes for a request of the given length and opcode, version 0x280D.
Bytes header(uint16_t length, uint16_t opcode)
{
    return {0x28, 0x0D, (uint8_t)(length >> 8), (uint8_t)length, 0, 0, (uint8_t)(opcode >> 8), (uint8_t)opcode, 0, 0};
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST(VrcpWrite, HeaderCarriesTheSmallerOfTheDeviceVersionAndTheClientsOwn)
{
    uint8_t buffer[VRCP_MESSAGE_MAX];
    struct
    {
        uint16_t device;
        uint16_t written;
    } cases[] = {{0x280D, 0x280D}, {0x2900, 0x280D}, {0x2600, 0x2600}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(vrcp_header_write(buffer, sizeof buffer, c.device, VRCP_OP_PING), KIT_SUCCESS);
        EXPECT_EQ(kit_load_u16be(buffer), c.written);
        EXPECT_EQ(vrcp_message_length(buffer), 10);
    }
    EXPECT_EQ(vrcp_header_write(buffer, 9, 0x280D, VRCP_OP_PING), KIT_INVALIDPARAMETER);
}

TEST(VrcpWrite, RequestsMatchTheirTables)
{
    uint8_t b[VRCP_MESSAGE_MAX];
    const size_t n = sizeof b;

    // 0x2000 from channel 5: [10] 0, [11] 1, [12] 5, [14] 0.
    vrcp_header_write(b, n, 0x280D, VRCP_OP_TXCHANNELS);
    ASSERT_EQ(vrcp_short_list_start(b, n, 0, 4), KIT_SUCCESS);
    ASSERT_EQ(vrcp_short_list_add_range(b, n, 5, 0), KIT_SUCCESS);
    EXPECT_EQ(message(b), concat(header(16, 0x2000), {0, 1, 0, 5, 0, 0}));

    // (0, 0) adds nothing.
    ASSERT_EQ(vrcp_short_list_add_range(b, n, 0, 0), KIT_SUCCESS);
    EXPECT_EQ(vrcp_message_length(b), 16);

    // 0x2400 with one entry (1, 3, 0): 28 + 6 bytes, zeros after the entries.
    vrcp_header_write(b, n, 0x280D, VRCP_OP_TXCHANNELS_LONG);
    ASSERT_EQ(vrcp_txchannels_long_start(b, n), KIT_SUCCESS);
    ASSERT_EQ(vrcp_txchannels_long_add(b, n, 1, 3, 0), KIT_SUCCESS);
    EXPECT_EQ(message(b),
              concat(header(34, 0x2400), {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(vrcp_txchannels_long_add(b, n, 3, 0, 0), KIT_SUCCESS); // nothing
    EXPECT_EQ(vrcp_message_length(b), 34);

    // 0x2013 renaming channel 2 to "Vox", and restoring it (18 bytes, offset 0).
    vrcp_header_write(b, n, 0x280D, VRCP_OP_SET_TXLABEL);
    ASSERT_EQ(vrcp_set_label_short_write(b, n, 0, 2, "Vox"), KIT_SUCCESS);
    EXPECT_EQ(message(b), concat(header(22, 0x2013), {1, 1, 0, 0, 0, 2, 0, 18, 'V', 'o', 'x', 0}));
    vrcp_header_write(b, n, 0x280D, VRCP_OP_SET_TXLABEL);
    ASSERT_EQ(vrcp_set_label_short_write(b, n, 0, 2, nullptr), KIT_SUCCESS);
    EXPECT_EQ(message(b), concat(header(18, 0x2013), {1, 1, 0, 0, 0, 2, 0, 0}));

    // 0x2438 renaming channel 4 of type 3 to "Gtr".
    vrcp_header_write(b, n, 0x280D, VRCP_OP_SET_TXLABEL_LONG);
    ASSERT_EQ(vrcp_set_label_long_start(b, n, 1, 6), KIT_SUCCESS);
    ASSERT_EQ(vrcp_set_label_long_add(b, n, 4, 3, "Gtr"), KIT_SUCCESS);
    EXPECT_EQ(message(b),
              concat(header(30, 0x2438), {0, 0, 0, 0, 0, 0, 6, 0, 1, 1, 0, 4, 0, 3, 0, 26, 'G', 't', 'r', 0}));
    EXPECT_EQ(vrcp_set_label_long_add(b, n, 5, 3, "x"), KIT_NOBUFS); // room used up
}

TEST(VrcpWrite, ReserveAlignsAndWritersRefuseWhatDoesNotFit)
{
    uint8_t b[VRCP_MESSAGE_MAX];
    vrcp_header_write(b, sizeof b, 0x280D, VRCP_OP_PING);
    ASSERT_EQ(vrcp_body_grow(b, sizeof b, 1), KIT_SUCCESS);
    uint16_t offset = 0;
    ASSERT_EQ(vrcp_body_reserve(b, sizeof b, 4, 2, &offset), KIT_SUCCESS);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(vrcp_message_length(b), 16);

    std::string longName(1390, 'a');
    EXPECT_EQ(vrcp_body_add_string(b, sizeof b, longName.c_str(), &offset), KIT_MSGSIZE);
    EXPECT_EQ(vrcp_message_length(b), 16);
    EXPECT_EQ(vrcp_body_grow(b, sizeof b, 1400 - 16), KIT_SUCCESS);
    EXPECT_EQ(vrcp_body_grow(b, sizeof b, 1), KIT_MSGSIZE);

    // A small caller buffer bounds the message too.
    uint8_t small[12];
    vrcp_header_write(small, sizeof small, 0x280D, VRCP_OP_PING);
    EXPECT_EQ(vrcp_body_set_fixed(small, sizeof small, 4), KIT_MSGSIZE);
    EXPECT_EQ(vrcp_message_length(small), 10);

    // A list sized at its start takes only entries that fit the room it made.
    vrcp_header_write(b, sizeof b, 0x280D, VRCP_OP_SET_TXLABEL);
    ASSERT_EQ(vrcp_short_list_start(b, sizeof b, 2, 4), KIT_SUCCESS);
    EXPECT_EQ(vrcp_short_list_add_entry(b, sizeof b, 12, &offset), KIT_NOBUFS);
    EXPECT_EQ(vrcp_short_list_add_entry(b, sizeof b, 4000, &offset), KIT_NOBUFS);
    EXPECT_EQ(b[11], 0);
    ASSERT_EQ(vrcp_short_list_add_entry(b, sizeof b, 4, &offset), KIT_SUCCESS);
    ASSERT_EQ(vrcp_short_list_add_entry(b, sizeof b, 4, &offset), KIT_SUCCESS);
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(vrcp_message_length(b), 20);

    // The label request refuses a room that passes the message.
    vrcp_header_write(b, sizeof b, 0x280D, VRCP_OP_SET_TXLABEL_LONG);
    EXPECT_EQ(vrcp_set_label_long_start(b, sizeof b, 200, 6), KIT_SUCCESS);
    EXPECT_EQ(vrcp_set_label_long_start(b, sizeof b, 231, 6), KIT_MSGSIZE);
}
