/*
 * Checks how address lists are ordered and printed, and how a limit is negotiated against an
 * optional minimum. The address tests build their input with make_list, which can claim more
 * entries than the two it stores, so they also show that an oversized count is not followed. The
 * limit test works on copies of each row, because the function under test changes both values in
 * place.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

#include "kit/address_list.h"
#include "kit/limit.h"

namespace
{

kit_address_list make_list(uint16_t count, uint16_t mask, uint32_t a0 = 0, uint16_t p0 = 0, uint32_t a1 = 0,
                           uint16_t p1 = 0)
{
    kit_address_list list = {};
    list.count = count;
    list.mask = mask;
    // Addresses are stored in network order, but ports are stored just as given.
    list.entries[0] = {htonl(a0), p0, 0};
    list.entries[1] = {htonl(a1), p1, 0};
    return list;
}

TEST(AddressList, RecordLayoutIsTwentyBytes)
{
    EXPECT_EQ(sizeof(kit_address_list), 20u);
}

TEST(AddressList, Compare)
{
    // The count decides first and its difference is returned: 2 against 0 gives 2, not 1. A port
    // difference gives only a sign: 65535 against 1 gives 1. In the row with ports 10 and 5 the
    // address decides, so the larger port does not matter.
    const struct
    {
        kit_address_list a;
        kit_address_list b;
        int result;
    } cases[] = {
        {make_list(1, 1), make_list(2, 3), -1},
        {make_list(2, 3), make_list(0, 0), 2},
        {make_list(0, 0), make_list(0, 0), 0},
        {make_list(2, 3, 0x0A000001, 10, 0x0A000002, 20), make_list(2, 3, 0x0A000001, 10, 0x0A000002, 20), 0},
        // A clear mask bit sorts first.
        {make_list(1, 0, 0x0A000001, 10), make_list(1, 1, 0x0A000001, 10), -1},
        {make_list(1, 1, 0x0A000001, 10), make_list(1, 0, 0x0A000001, 10), 1},
        // Addresses compare as stored (network order), then ports.
        {make_list(1, 1, 0x0A000001, 10), make_list(1, 1, 0x0A000002, 5),
         htonl(0x0A000001) < htonl(0x0A000002) ? -1 : 1},
        {make_list(1, 1, 0x0A000001, 10), make_list(1, 1, 0x0A000001, 9), 1},
        {make_list(2, 3, 1, 1, 0x0A000001, 65535), make_list(2, 3, 1, 1, 0x0A000001, 1), 1},
        // A count read from a message beyond the storage is not followed.
        {make_list(9, 0xFFFF, 1, 1, 2, 2), make_list(9, 0xFFFF, 1, 1, 2, 2), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(kit_address_list_compare(&cases[i].a, &cases[i].b), cases[i].result) << i;
}

TEST(AddressList, Text)
{
    char text[64];
    kit_address_list empty = make_list(0, 0);
    EXPECT_STREQ(kit_address_list_to_string(&empty, text, sizeof text), "[]");
    kit_address_list one = make_list(1, 1, 0xC0A80114, 8700);
    EXPECT_STREQ(kit_address_list_to_string(&one, text, sizeof text), "[192.168.1.20:8700]");
    kit_address_list two = make_list(2, 3, 0xC0A80114, 8700, 0x0A000001, 65535);
    EXPECT_STREQ(kit_address_list_to_string(&two, text, sizeof text), "[192.168.1.20:8700,10.0.0.1:65535]");
    // Ten bytes hold nine characters and the terminator, so the text is cut in the middle of the
    // address.
    EXPECT_STREQ(kit_address_list_to_string(&two, text, 10), "[192.168.");
    kit_address_list oversized = make_list(300, 0xFFFF, 0x01020304, 1, 0x05060708, 2);
    EXPECT_STREQ(kit_address_list_to_string(&oversized, text, sizeof text), "[1.2.3.4:1,5.6.7.8:2]");
}

TEST(LimitUpdate, Cases)
{
    // A current value of 0 means none is set yet, so with a minimum the offer of 1400 is taken as
    // it is. An offer of 50 against a minimum of 100 returns 0, yet current still becomes 50.
    // Without a minimum, an offer at or above a nonzero current succeeds and current becomes the
    // minimum; otherwise both stay unchanged.
    const struct
    {
        uint16_t minimum;
        uint16_t current;
        uint16_t offered;
        int result;
        uint16_t minimum_after;
        uint16_t current_after;
    } cases[] = {
        // With a minimum: the smaller offer is taken, then checked against it.
        {100, 0, 1400, 1, 100, 1400},
        {100, 1400, 1200, 1, 100, 1200},
        {100, 1200, 1400, 1, 100, 1200},
        {100, 1200, 50, 0, 100, 50},
        {100, 0, 99, 0, 100, 99},
        // Without a minimum.
        {0, 0, 1400, 0, 0, 0},
        {0, 1400, 1200, 0, 0, 1400},
        {0, 1200, 1400, 1, 1200, 1200},
        {0, 1200, 1200, 1, 1200, 1200},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        uint16_t minimum = cases[i].minimum;
        uint16_t current = cases[i].current;
        EXPECT_EQ(kit_limit_update(&minimum, &current, cases[i].offered), cases[i].result) << i;
        EXPECT_EQ(minimum, cases[i].minimum_after) << i;
        EXPECT_EQ(current, cases[i].current_after) << i;
    }
}

} // namespace
