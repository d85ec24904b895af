// The VGCP header and the element codec: layouts written by hand from the
// protocol tables, and every read bounded by the body.
#include "vgcp_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A type-2 message whose body is exactly these bytes.
vgcp_message messageWithBody(const std::vector<uint8_t>& body)
{
    // init_header starts the length at 20 and add_length then counts the body, so they must run in
    // that order. The copy goes straight into the buffer without a check: a body must fit the 1452
    // bytes of a type-2 message.
    vgcp_message message;
    vgcp_message_init(&message, 2);
    vgcp_message_init_header(&message, 0x1001, 0x101);
    if (!body.empty())
        memcpy(vgcp_message_get_body(&message), body.data(), body.size());
    vgcp_header_add_length(vgcp_message_get_header(&message), static_cast<uint16_t>(body.size()));
    return message;
}

// Takes the length from the header, so it returns what a receiver would see and not the whole
// buffer.
std::vector<uint8_t> bodyOf(const vgcp_message& message)
{
    const uint8_t* body = vgcp_message_get_body_const(&message);
    return std::vector<uint8_t>(body, body + vgcp_message_get_body_length(&message));
}

// The starting point for the writer tests: the writers append at the end of the body and raise the
// length in the header themselves.
vgcp_message emptyMessage()
{
    return messageWithBody({});
}

} // namespace

TEST(VgcpHeader, TypeTwoHeaderIsBigEndianWithSource)
{
    vgcp_message message;
    ASSERT_EQ(vgcp_message_init(&message, 2), KIT_SUCCESS);
    EXPECT_EQ(vgcp_message_get_header_size(&message), 20u);
    // 20 + 1452 = 1472, the UDP payload of a 1500-byte IPv4 packet: 1500 less 20 for IP and 8 for
    // UDP.
    EXPECT_EQ(vgcp_message_get_max_body_size(&message), 1452u);
    ASSERT_EQ(vgcp_message_init_header(&message, 0x1001, 0x0110), KIT_SUCCESS);
    vgcp_client_id id = {{{1, 2, 3, 4, 5, 6, 7, 8}}, 0xABCD};
    uint8_t* header = vgcp_message_get_header(&message);
    vgcp_header_set_source(header, &id);
    vgcp_header_set_seqnum(header, 0x1234);
    // In order: version, length 0x14 = 20, sequence number, opcode, result 0, process number
    // 0xABCD, and the eight bytes of the device id from offset 12.
    const uint8_t expected[20] = {0x10, 0x01, 0x00, 0x14, 0x12, 0x34, 0x01, 0x10, 0x00, 0x00,
                                  0xAB, 0xCD, 1,    2,    3,    4,    5,    6,    7,    8};
    EXPECT_EQ(0, memcmp(header, expected, sizeof expected));
    EXPECT_EQ(vgcp_header_get_opcode(header), 0x110);
    EXPECT_EQ(vgcp_header_get_length(header), 20);
    EXPECT_EQ(vgcp_message_get_body_length(&message), 0u);

    // A null source clears all ten bytes from 10 to 19, process number and device id alike.
    vgcp_header_set_source(header, nullptr);
    EXPECT_EQ(0, memcmp(header + 10, std::vector<uint8_t>(10, 0).data(), 10));

    char text[VGCP_CLIENT_ID_TEXT_SIZE];
    // The id is written in hex but the process number in decimal: 0xABCD is 43981.
    EXPECT_STREQ(vgcp_client_id_to_string(&id, text), "0102030405060708:43981");
}

TEST(VgcpHeader, TypeOneHeaderSizes)
{
    vgcp_message message;
    ASSERT_EQ(vgcp_message_init(&message, 1), KIT_SUCCESS);
    EXPECT_EQ(vgcp_message_get_header_size(&message), 10u);
    // The shorter header leaves ten bytes more for the body: 10 + 1462 is again 1472.
    EXPECT_EQ(vgcp_message_get_max_body_size(&message), 1462u);
    EXPECT_EQ(vgcp_message_init(&message, 3), KIT_INVALIDPARAMETER);
}

TEST(VgcpHeader, ResultTable)
{
    struct Case
    {
        uint16_t result;
        kit_error error;
        const char* name;
    };
    // Neighbouring codes need not share an error: 16 and 22 give KIT_VERSION but 17 gives
    // KIT_SYSTEM. A code can have an error of its own and still no name, shown as "?", and an
    // unknown one such as 1000 becomes KIT_SYSTEM.
    const Case cases[] = {
        {0, KIT_SUCCESS, "Request"},
        {1, KIT_SUCCESS, "Response"},
        {2, KIT_SUCCESS, "Event"},
        {16, KIT_VERSION, "?"},
        {22, KIT_VERSION, "?"},
        {17, KIT_SYSTEM, "?"},
        {32, KIT_MSGSIZE, "?"},
        {35, KIT_MSGSIZE, "?"},
        {48, KIT_INVALIDDATA, "Opcode error"},
        {49, KIT_INVALIDDATA, "Unrecognised opcode"},
        {50, KIT_NOTSUPPORTED, "Unsupported opcode"},
        {64, KIT_INVALIDDATA, "?"},
        {128, KIT_SYSTEM, "Server error"},
        {129, KIT_NOTCONN, "Not connected"},
        {130, KIT_NOBUFS, "Too many clients"},
        {256, KIT_INVALIDDATA, "Invalid API"},
        {257, KIT_INVALIDDATA, "Invalid Data"},
        {258, KIT_INVALIDSTATE, "Invalid State"},
        {259, KIT_SYSTEM, "System error"},
        {1000, KIT_SYSTEM, "?"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(vgcp2_result_to_error(c.result), c.error) << c.result;
        EXPECT_STREQ(vgcp2_result_name(c.result), c.name) << c.result;
    }
}

TEST(VgcpElement, WritersAlignAndPad)
{
    vgcp_message message = emptyMessage();
    vgcp2_element_list root;
    // A list takes two bytes for its count and two for each entry, here 8. It is written first
    // with its entries open, because the offsets are known only once the elements after it exist.
    ASSERT_EQ(vgcp2_element_list_write(&message, 3, &root), KIT_SUCCESS);
    uint16_t text = 0, number = 0, bytes = 0, wide = 0;
    ASSERT_EQ(vgcp2_element_text_write(&message, "abcd", &text), KIT_SUCCESS);
    ASSERT_EQ(vgcp2_element_u32_write(&message, 0x01020304, &number), KIT_SUCCESS);
    ASSERT_EQ(vgcp2_element_bytes_write(&message, 3, "xyz", &bytes), KIT_SUCCESS);
    ASSERT_EQ(vgcp2_element_wtext_write(&message, u"\u00e9", &wide), KIT_SUCCESS);
    vgcp2_element_list_set(&root, 0, text);
    vgcp2_element_list_set(&root, 1, number);
    // Entries are stored as given. 0x7777 points far outside the body and is still written.
    vgcp2_element_list_set(&root, 2, 0x7777);

    // Texts start at even offsets and numbers at multiples of 4. "abcd" with its terminator is 5
    // bytes, padded to 6; the three raw bytes are padded to 4.
    EXPECT_EQ(text, 8);
    EXPECT_EQ(number, 16); // 8 + 6 = 14, two alignment bytes
    EXPECT_EQ(bytes, 20);
    EXPECT_EQ(wide, 24); // 20 + 4 = 24, already aligned
    const std::vector<uint8_t> expected = {
        0x00, 0x03, 0x00, 0x08, 0x00, 0x10, 0x77, 0x77, // root list
        'a',  'b',  'c',  'd',  0x00, 0x00,             // text, terminator, pad
        0x00, 0x00,                                     // alignment
        0x01, 0x02, 0x03, 0x04,                         // u32
        'x',  'y',  'z',  0x00,                         // bytes, pad
        0x00, 0x00, 0x00, 0xE9, 0x00, 0x00, 0x00, 0x00, // wide text
    };
    EXPECT_EQ(bodyOf(message), expected);
    // 8 + 6 + 2 + 4 + 4 + 8 = 32 bytes of body, so the header says 52.
    EXPECT_EQ(vgcp_header_get_length(vgcp_message_get_header(&message)), 20 + expected.size());
}

TEST(VgcpElement, WriterRefusesWhatDoesNotFitAndWritesNothing)
{
    vgcp_message message = emptyMessage();
    vgcp2_element_list list;
    // 2 + 2 x 725 = 1452: exactly the maximum body.
    EXPECT_EQ(vgcp2_element_list_write(&message, 726, &list), KIT_MSGSIZE);
    EXPECT_EQ(vgcp_message_get_body_length(&message), 0u);
    ASSERT_EQ(vgcp2_element_list_write(&message, 725, &list), KIT_SUCCESS);
    EXPECT_EQ(vgcp_message_get_body_length(&message), 1452u);
    uint16_t offset = 0;
    EXPECT_EQ(vgcp2_element_u32_write(&message, 1, &offset), KIT_MSGSIZE);
    // Even an empty text needs room for its terminator, and the body is full.
    EXPECT_EQ(vgcp2_element_text_write(&message, "", &offset), KIT_MSGSIZE);
    EXPECT_EQ(vgcp_message_get_body_length(&message), 1452u);
}

TEST(VgcpElement, ReadsBackWhatWasWritten)
{
    vgcp_message message = emptyMessage();
    vgcp2_element_list root;
    ASSERT_EQ(vgcp2_element_list_write(&message, 2, &root), KIT_SUCCESS);
    uint16_t text = 0, wide = 0, number = 0, bytes = 0;
    ASSERT_EQ(vgcp2_element_text_write(&message, "hello", &text), KIT_SUCCESS);
    ASSERT_EQ(vgcp2_element_wtext_write(&message, u"w\u4e2d", &wide), KIT_SUCCESS);
    ASSERT_EQ(vgcp2_element_u32_write(&message, 0xDEADBEEF, &number), KIT_SUCCESS);
    // With no source given the writer puts in zeros, which the last check of this test reads back.
    ASSERT_EQ(vgcp2_element_bytes_write(&message, 6, nullptr, &bytes), KIT_SUCCESS);

    vgcp2_element_list read;
    ASSERT_EQ(vgcp2_element_list_read(&message, 0, &read), KIT_SUCCESS);
    EXPECT_EQ(read.count, 2);

    char buffer[16];
    // In: the size of the buffer. Out: the length of the text without its terminator, so it must
    // be set again before each read.
    size_t size = sizeof buffer;
    ASSERT_EQ(vgcp2_element_text_read(&message, text, buffer, &size), KIT_SUCCESS);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(size, 5u);
    size = 4; // bounded copy, always terminated
    ASSERT_EQ(vgcp2_element_text_read(&message, text, buffer, &size), KIT_SUCCESS);
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(size, 3u);

    char16_t units[8];
    size_t count = 8;
    ASSERT_EQ(vgcp2_element_wtext_read(&message, wide, units, &count), KIT_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(units), u"w\u4e2d");
    // Counts are in units, not bytes: room for two holds one character and the terminator. A
    // shortened copy still counts as success.
    count = 2;
    ASSERT_EQ(vgcp2_element_wtext_read(&message, wide, units, &count), KIT_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(units), u"w");

    uint32_t value = 0;
    ASSERT_EQ(vgcp2_element_u32_read(&message, number, &value), KIT_SUCCESS);
    EXPECT_EQ(value, 0xDEADBEEFu);
    // Filled with ones, so the zeros compared below must come from the message.
    uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_EQ(vgcp2_element_bytes_read(&message, bytes, 6, mac), KIT_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(6, 0));
}

TEST(VgcpElement, ReadersStayInsideTheBody)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> body;
        // A plain function pointer, so the readers below are lambdas that capture nothing; offset
        // and size are fixed inside each, as their names tell.
        kit_error (*read)(const vgcp_message*);
        kit_error expected;
    };
    // Three entries would need 2 + 2 x 3 = 8 bytes where the body has 6; two entries fill it
    // exactly.
    static const auto list0 = [](const vgcp_message* m) {
        vgcp2_element_list list;
        return vgcp2_element_list_read(m, 0, &list);
    };
    static const auto list1 = [](const vgcp_message* m) {
        vgcp2_element_list list;
        return vgcp2_element_list_read(m, 1, &list);
    };
    // The body has four bytes, so offset 4 is its end and not even the count can be read.
    static const auto list4 = [](const vgcp_message* m) {
        vgcp2_element_list list;
        return vgcp2_element_list_read(m, 4, &list);
    };
    static const auto text0 = [](const vgcp_message* m) {
        char buffer[8];
        size_t size = sizeof buffer;
        return vgcp2_element_text_read(m, 0, buffer, &size);
    };
    static const auto text4 = [](const vgcp_message* m) {
        char buffer[8];
        size_t size = sizeof buffer;
        return vgcp2_element_text_read(m, 4, buffer, &size);
    };
    // Offset 2 is even and well inside the eight-byte body, so only the missing 4-byte alignment
    // can be refused.
    static const auto u32at2 = [](const vgcp_message* m) {
        uint32_t value;
        return vgcp2_element_u32_read(m, 2, &value);
    };
    // Aligned this time, but 4 + 4 = 8 goes past a body of 6.
    static const auto u32at4 = [](const vgcp_message* m) {
        uint32_t value;
        return vgcp2_element_u32_read(m, 4, &value);
    };
    // 2 + 6 = 8 is one more than the seven bytes there are.
    static const auto bytes6at2 = [](const vgcp_message* m) {
        uint8_t buffer[6];
        return vgcp2_element_bytes_read(m, 2, 6, buffer);
    };
    // The offset is fine; asking for no bytes at all is what gets refused.
    static const auto bytes0 = [](const vgcp_message* m) {
        uint8_t buffer[1];
        return vgcp2_element_bytes_read(m, 0, 0, buffer);
    };
    // The unterminated body is ten bytes: two whole units of four and two zero bytes left over.
    // Those two are not a full unit and must not be taken for the end of the text.
    static const auto wide0 = [](const vgcp_message* m) {
        char16_t buffer[8];
        size_t count = 8;
        return vgcp2_element_wtext_read(m, 0, buffer, &count);
    };
    // The error tells where the mistake lies. KIT_INVALIDPARAMETER means the caller's offset or
    // size cannot be right for this body; KIT_INVALIDDATA means the offset is good but what stands
    // there, a count or an unterminated text, runs past the end.
    const Case cases[] = {
        {"list at an odd offset", {0, 0, 0, 0}, list1, KIT_INVALIDPARAMETER},
        {"list count field beyond the body", {0, 0, 0, 0}, list4, KIT_INVALIDPARAMETER},
        {"list entries past the body", {0, 3, 0, 1, 0, 2}, list0, KIT_INVALIDDATA},
        {"list that fits", {0, 2, 0, 1, 0, 2}, list0, KIT_SUCCESS},
        {"text without terminator in the body", {'a', 'b', 'c', 'd'}, text0, KIT_INVALIDDATA},
        {"text offset at the end of the body", {'a', 0, 0, 0}, text4, KIT_INVALIDPARAMETER},
        {"u32 not 4-aligned", {0, 0, 0, 0, 0, 0, 0, 0}, u32at2, KIT_INVALIDPARAMETER},
        {"u32 past the body", {0, 0, 0, 0, 0, 0}, u32at4, KIT_INVALIDPARAMETER},
        {"bytes past the body", {0, 0, 1, 2, 3, 4, 5}, bytes6at2, KIT_INVALIDPARAMETER},
        {"zero bytes", {0, 0}, bytes0, KIT_INVALIDPARAMETER},
        {"wide text without a zero unit", {0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0}, wide0, KIT_INVALIDDATA},
        {"wide text that ends", {0, 0, 0, 'a', 0, 0, 0, 0}, wide0, KIT_SUCCESS},
    };
    for (const Case& c : cases)
    {
        vgcp_message message = messageWithBody(c.body);
        EXPECT_EQ(c.read(&message), c.expected) << c.what;
    }
}

TEST(VgcpElement, BodyEndsWhereTheHeaderSaysEvenIfTheBufferHoldsMore)
{
    // A terminator that lies in the buffer but beyond the announced length must
    // not be found.
    vgcp_message message = messageWithBody({'a', 'b'});
    // Written straight into the buffer without raising the length, so the header still announces a
    // body of two bytes.
    vgcp_message_get_body(&message)[2] = 0;
    char buffer[8];
    size_t size = sizeof buffer;
    EXPECT_EQ(vgcp2_element_text_read(&message, 0, buffer, &size), KIT_INVALIDDATA);
}
