/*
 * Checks the velocore body codec, the metering body reader and the message header helpers against
 * bytes laid out by hand. Builders run over a buffer filled with a marker value, so both the bytes
 * they clear and the first byte past their end can be checked. Readers get a complete body and
 * then the same bytes with a shorter size, which they must refuse with KIT_INVALIDDATA or a null
 * pointer. Each test makes its own buffers, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ctlmon/ctlmon_message.h"
#include "ctlmon/ctlmon_velocore.h"
#include "ctlmon_test_bytes.h"

namespace
{

TEST(CtlmonVelocore, QueryBuildersWriteHeaderAndClearTheirFields)
{
    struct Case
    {
        size_t (*init)(uint8_t*, size_t, uint32_t);
        uint16_t type;
        size_t size;
    };
    // Each row holds the builder, the message type it must write and the exact size it must
    // return.
    const Case cases[] = {
        {ctlmon_velocore_message_init_interface_query, 0x13, 16},
        {ctlmon_velocore_message_init_clocking_query, 0x21, 64},
        {ctlmon_velocore_message_init_srate_query, 0x81, 16},
        {ctlmon_velocore_message_init_encoding_query, 0x83, 12},
        {ctlmon_velocore_message_init_pullup_query, 0x85, 32},
    };
    for (const auto& c : cases)
    {
        // The 0xEE filling must be gone at byte 8, the first after the eight-byte header, and
        // still there at body[c.size]. The buffer is longer than the largest size here, 64, so
        // that index is valid.
        std::vector<uint8_t> body(1028, 0xEE);
        ASSERT_EQ(c.size, c.init(body.data(), body.size(), 0x01020304)) << c.type;
        EXPECT_EQ(0x07, body[0]);
        EXPECT_EQ(0x39, body[1]);
        EXPECT_EQ(c.type >> 8, body[2]);
        EXPECT_EQ(c.type & 0xFF, body[3]);
        // 0x01020304 goes out big-endian: 01 at offset 4, 04 at offset 7.
        EXPECT_EQ(0x01, body[4]);
        EXPECT_EQ(0x04, body[7]);
        EXPECT_EQ(0, body[8]) << c.type;
        EXPECT_EQ(0xEE, body[c.size]) << c.type;
        // One byte less than the message needs gives size 0, not a shortened message.
        EXPECT_EQ(0u, c.init(body.data(), c.size - 1, 0)) << "too small for " << c.type;
    }
    uint8_t plain[8];
    // Eight bytes are just enough for a bare header. Type 0x1008 has a non-zero high byte, unlike
    // the types in the table, so swapped bytes would show.
    EXPECT_EQ(8u, ctlmon_velocore_message_init(plain, sizeof plain, 0x1008, 0));
    EXPECT_EQ(0x10, plain[2]);
    EXPECT_EQ(0x08, plain[3]);
}

TEST(CtlmonVelocore, ReadersStayInsideTheBody)
{
    TestBytes b(16);
    b.be16(0, 0x0739).be16(2, 0x80).be16(8, 3).be32(12, 48000);
    uint32_t value = 0;
    uint16_t word = 0, type = 0;
    // Starts at neither 0 nor 1, so a reader that left it alone would fail the test.
    int locked = -1;
    EXPECT_EQ(KIT_SUCCESS, ctlmon_velocore_message_get_type(b.data(), b.size(), &type));
    EXPECT_EQ(0x80, type);
    EXPECT_EQ(KIT_SUCCESS, ctlmon_velocore_message_get_value(b.data(), b.size(), &value));
    EXPECT_EQ(48000u, value);
    // The value fills bytes 12 to 15, so a size of 15 cuts off its last byte.
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_velocore_message_get_value(b.data(), 15, &value));
    EXPECT_EQ(KIT_SUCCESS, ctlmon_velocore_message_get_result(b.data(), b.size(), &word));
    EXPECT_EQ(3, word);
    // The result fills bytes 8 and 9, so a size of 9 holds only half of it.
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_velocore_message_get_result(b.data(), 9, &word));
    EXPECT_EQ(KIT_SUCCESS, ctlmon_velocore_lock_status_is_locked(b.data(), b.size(), &locked));
    EXPECT_EQ(1, locked);
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_velocore_lock_status_is_locked(b.data(), 8, &locked));
}

TEST(CtlmonVelocore, InterfaceStatusEntries)
{
    // Twelve bytes come before the entries, which take 28 each: entry 0 starts at 12, entry 1 at
    // 12 + 28 = 40, and the body is 68 bytes long.
    TestBytes b(12 + 2 * 28);
    b.be16(8, 2).text(12 + 6, "\x01\x02\x03\x04\x05\x06").fill(12 + 12, 1, 192).fill(12 + 13, 1, 168);
    b.fill(12 + 14, 1, 1).fill(12 + 15, 1, 20);
    const uint8_t* first = ctlmon_velocore_interface_status_get_entry(b.data(), b.size(), 0);
    ASSERT_EQ(b.data() + 12, first);
    EXPECT_EQ(b.data() + 40, ctlmon_velocore_interface_status_get_entry(b.data(), b.size(), 1));
    // Index 2 equals the count at offset 8, so it is already one too far.
    EXPECT_EQ(nullptr, ctlmon_velocore_interface_status_get_entry(b.data(), b.size(), 2));
    // A count that promises more than the body holds gives no entry.
    EXPECT_EQ(nullptr, ctlmon_velocore_interface_status_get_entry(b.data(), b.size() - 1, 1));
    EXPECT_EQ(first + 6, ctlmon_velocore_interface_entry_get_mac(first));
    // The address comes back in network order. Looking at its bytes in memory gives 192 first on
    // any host, whatever its byte order.
    const uint32_t ip = ctlmon_velocore_interface_entry_get_ip(first);
    EXPECT_EQ(192, ((const uint8_t*)&ip)[0]);
    EXPECT_EQ(20, ((const uint8_t*)&ip)[3]);
}

TEST(CtlmonMetering, FormatsAndBounds)
{
    uint8_t format = 0;
    uint16_t first = 0, second = 0;

    // Format 2 has one-byte counts at offsets 1 and 2 and its levels from offset 3. Eight levels
    // put the second array at 3 + 8 = 11, and its two levels end at 13.
    TestBytes small(3 + 8 + 2);
    small.fill(0, 1, 2).fill(1, 1, 8).fill(2, 1, 2).fill(3, 1, 0x11).fill(11, 1, 0x22);
    ASSERT_EQ(KIT_SUCCESS, ctlmon_metering_body_get_info(small.data(), small.size(), &format, &first, &second));
    EXPECT_EQ(2, format);
    EXPECT_EQ(8, first);
    EXPECT_EQ(2, second);
    EXPECT_EQ(small.data() + 3, ctlmon_metering_body_get_levels(small.data(), small.size(), 0));
    EXPECT_EQ(small.data() + 11, ctlmon_metering_body_get_levels(small.data(), small.size(), 1));
    EXPECT_EQ(KIT_SUCCESS, ctlmon_metering_body_get_info(small.data(), small.size(), nullptr, nullptr, nullptr));

    // Format 3 has big-endian 16-bit counts at 2 and 4 and its levels from 6. 0x0102 is 258, so
    // the second array starts at 264; a reader that took one byte of the count would land
    // elsewhere.
    TestBytes wide(6 + 0x0102 + 4);
    wide.fill(0, 1, 3).be16(2, 0x0102).be16(4, 4);
    ASSERT_EQ(KIT_SUCCESS, ctlmon_metering_body_get_info(wide.data(), wide.size(), &format, &first, &second));
    EXPECT_EQ(0x0102, first);
    EXPECT_EQ(4, second);
    EXPECT_EQ(wide.data() + 6 + 258, ctlmon_metering_body_get_levels(wide.data(), wide.size(), 1));

    // Arrays that run past the body, unknown formats and a body too short for its counts.
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_metering_body_get_info(wide.data(), wide.size() - 1, &format, &first, &second));
    // The first array still lies wholly inside the shortened body, yet it is refused, because both
    // arrays must fit before either is handed out.
    EXPECT_EQ(nullptr, ctlmon_metering_body_get_levels(wide.data(), wide.size() - 1, 0));
    for (uint8_t bad : {0, 4, 0xFF})
    {
        // All other bytes are zero, so both counts are too and only the format can be the reason
        // to refuse.
        TestBytes b(16);
        b.fill(0, 1, bad);
        EXPECT_EQ(KIT_INVALIDDATA, ctlmon_metering_body_get_info(b.data(), b.size(), &format, &first, &second));
        EXPECT_EQ(nullptr, ctlmon_metering_body_get_levels(b.data(), b.size(), 0));
    }
    // Format 3 needs six bytes for its counts; five end inside the second one.
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_metering_body_get_info(wide.data(), 5, &format, &first, &second));
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_metering_body_get_info(wide.data(), 0, &format, &first, &second));
}

TEST(CtlmonMessageHeader, ControlHeaderAndSource)
{
    uint8_t buffer[24 + 8];
    memset(buffer, 0, sizeof buffer);
    auto* header = (ctlmon_message_header*)buffer;
    buffer[4] = 0x12; // sequence number and source stay as they are
    const kit_id64 vendor = {{'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'}};
    const uint8_t body[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_init_control_header(header, 0xFFFF, &vendor, body, sizeof body));
    EXPECT_EQ(0xFFFF, ctlmon_message_header_get_type(header));
    EXPECT_EQ(32, ctlmon_message_header_get_length(header));
    EXPECT_EQ(8, ctlmon_message_header_get_body_length(header));
    EXPECT_EQ(0x1200, ctlmon_message_header_get_seqnum(header));
    EXPECT_EQ(0, memcmp(vendor.bytes, ctlmon_message_header_get_vendor_id(header)->bytes, 8));
    EXPECT_EQ(0, memcmp(body, buffer + 24, 8));

    // The buffer has room for everything, so the refusal is about the body length: 24 + 1449 =
    // 1473, one more than the 1472 bytes of UDP payload in a 1500-byte IPv4 packet.
    std::vector<uint8_t> big(24 + 1449);
    EXPECT_EQ(KIT_INVALIDPARAMETER,
              ctlmon_client_init_control_header((ctlmon_message_header*)big.data(), 1, &vendor, big.data(), 1449));

    // The length field says 20, less than the 24-byte header. The body length must then be 0, not
    // 20 - 24 wrapped round to a huge number.
    TestBytes h(24);
    h.be16(2, 20).be16(6, 0x0102).text(8, "ABCDEFGH");
    ctlmon_source source;
    EXPECT_EQ(0x0102, ctlmon_message_header_get_source((const ctlmon_message_header*)h.data(), &source));
    EXPECT_EQ(0, memcmp("ABCDEFGH", source.device_id.bytes, 8));
    EXPECT_EQ(0, ctlmon_message_header_get_body_length((const ctlmon_message_header*)h.data()));
}

} // namespace
