/*
 * Exercises bounds-checked reads from a byte buffer, along with the raw loads and stores in both
 * byte orders. The tests that read at an offset share one eight-byte array, so the offsets and
 * sizes in them are measured against a length of 8. Requests that reach past it must fail, with no
 * wrap-around in the arithmetic and no change to the caller's number.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kit/bytes.h"

namespace
{

// The first four bytes all differ, so a wrong byte order shows. The text at offset 4 ends at
// offset 6, and the last byte has no terminator after it.
const uint8_t k_bytes[] = {0x12, 0x34, 0x56, 0x78, 'a', 'b', 0, 'c'};

TEST(BytesSpan, RefusesWhatDoesNotLieInside)
{
    struct Case
    {
        size_t offset, size;
        bool inside;
    };
    // An empty span at the very end, offset 8, is inside, but at offset 9 it is not. With offset 1
    // and size SIZE_MAX the sum wraps to 0, so a check that merely adds the two would accept it.
    const Case cases[] = {
        {0, 8, true},  {8, 0, true},         {7, 1, true},         {7, 2, false},
        {9, 0, false}, {1, SIZE_MAX, false}, {SIZE_MAX, 1, false},
    };
    for (const Case& c : cases)
    {
        const uint8_t* span = kit_bytes_span(k_bytes, sizeof k_bytes, c.offset, c.size);
        EXPECT_EQ(span != nullptr, c.inside) << c.offset << "+" << c.size;
        if (c.inside)
        {
            EXPECT_EQ(span, k_bytes + c.offset);
        }
    }
    EXPECT_EQ(kit_bytes_span(nullptr, 0, 0, 0), nullptr);
}

TEST(BytesGet, ReadsBothOrdersAndLeavesTheOutputAloneOutside)
{
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint8_t u8 = 0;
    ASSERT_TRUE(kit_bytes_get_u16be(k_bytes, sizeof k_bytes, 0, &u16));
    EXPECT_EQ(u16, 0x1234);
    ASSERT_TRUE(kit_bytes_get_u16le(k_bytes, sizeof k_bytes, 0, &u16));
    EXPECT_EQ(u16, 0x3412);
    ASSERT_TRUE(kit_bytes_get_u32be(k_bytes, sizeof k_bytes, 0, &u32));
    EXPECT_EQ(u32, 0x12345678u);
    ASSERT_TRUE(kit_bytes_get_u32le(k_bytes, sizeof k_bytes, 0, &u32));
    EXPECT_EQ(u32, 0x78563412u);
    ASSERT_TRUE(kit_bytes_get_u8(k_bytes, sizeof k_bytes, 7, &u8));
    EXPECT_EQ(u8, 'c');

    // Marker values show that a failed read writes nothing. The 16-bit read at 7 has one byte
    // left, and the 32-bit read at 5 would end at 9.
    u16 = 0xAAAA;
    u32 = 0xAAAAAAAA;
    EXPECT_FALSE(kit_bytes_get_u16be(k_bytes, sizeof k_bytes, 7, &u16));
    EXPECT_FALSE(kit_bytes_get_u32le(k_bytes, sizeof k_bytes, 5, &u32));
    EXPECT_FALSE(kit_bytes_get_u8(k_bytes, sizeof k_bytes, 8, &u8));
    EXPECT_EQ(u16, 0xAAAA);
    EXPECT_EQ(u32, 0xAAAAAAAAu);
}

TEST(BytesStore, WritesWhatTheLoadsRead)
{
    uint8_t buffer[4] = {};
    kit_store_u16be(buffer, 0xBEEF);
    EXPECT_EQ(kit_load_u16be(buffer), 0xBEEF);
    // The round trip alone would also pass if store and load shared the same wrong order; the
    // first byte settles it.
    EXPECT_EQ(buffer[0], 0xBE);
    kit_store_u16le(buffer, 0xBEEF);
    EXPECT_EQ(kit_load_u16le(buffer), 0xBEEF);
    EXPECT_EQ(buffer[0], 0xEF);
    kit_store_u32be(buffer, 0x01020304);
    EXPECT_EQ(kit_load_u32be(buffer), 0x01020304u);
    EXPECT_EQ(buffer[0], 1);
    kit_store_u32le(buffer, 0x01020304);
    EXPECT_EQ(kit_load_u32le(buffer), 0x01020304u);
    EXPECT_EQ(buffer[0], 4);
}

TEST(BytesText, CutsAndTerminatesWithinTheField)
{
    char out[8];
    ASSERT_TRUE(kit_bytes_get_text(k_bytes, sizeof k_bytes, 4, 4, out, sizeof out));
    EXPECT_STREQ(out, "ab");
    ASSERT_TRUE(kit_bytes_get_text(k_bytes, sizeof k_bytes, 4, 2, out, sizeof out));
    EXPECT_STREQ(out, "ab") << "a field without a terminator ends with the field";
    ASSERT_TRUE(kit_bytes_get_text(k_bytes, sizeof k_bytes, 4, 4, out, 2));
    EXPECT_STREQ(out, "a") << "cut to the room";
    EXPECT_FALSE(kit_bytes_get_text(k_bytes, sizeof k_bytes, 6, 4, out, sizeof out)) << "field past the end";
    // With no room at all, not even the terminator fits, so the call fails instead of cutting.
    EXPECT_FALSE(kit_bytes_get_text(k_bytes, sizeof k_bytes, 0, 1, out, 0));

    EXPECT_TRUE(kit_bytes_has_terminator(k_bytes, sizeof k_bytes, 4, 32)) << "in the part the bytes hold";
    EXPECT_FALSE(kit_bytes_has_terminator(k_bytes, sizeof k_bytes, 4, 2));
    EXPECT_FALSE(kit_bytes_has_terminator(k_bytes, sizeof k_bytes, 7, 32));
    EXPECT_FALSE(kit_bytes_has_terminator(k_bytes, sizeof k_bytes, 8, 32));
}

} // namespace
