/*
 * Tests how an eight-byte identifier is turned into text and back. An identifier of plain
 * characters is written as it stands, and any other becomes an underscore followed by hexadecimal
 * digits. Parsing accepts both forms and clears the identifier when it refuses a text. A separate,
 * stricter reader takes exactly eight bytes of hexadecimal without the underscore.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/id64.h"

namespace
{

// Builds an identifier from up to eight bytes. The bytes not given stay zero, which is how a
// shorter identifier is padded.
kit_id64 make_id(std::initializer_list<uint8_t> bytes)
{
    kit_id64 id = {};
    size_t i = 0;
    for (uint8_t b : bytes)
        id.bytes[i++] = b;
    return id;
}

// The longest form is an underscore, 16 digits and the terminator, which makes 18 bytes.
std::string text_of(const kit_id64& id, int force_hex = 0)
{
    // One byte more than the longest form, set to a marker, catches a
    // terminator written beyond the 18 bytes.
    char text[KIT_ID64_TEXT_SIZE + 1];
    memset(text, 'X', sizeof text);
    kit_id64_to_string_ex(&id, text, force_hex);
    EXPECT_EQ(text[KIT_ID64_TEXT_SIZE], 'X');
    return text;
}

TEST(Id64Text, FormsOfTheText)
{
    // Zero bytes at the end are padding and are left out of both forms, so 5F 41 gives "_5f41".
    // Zeros followed by another byte are kept. An identifier of zeros alone still shows one byte,
    // "_00", since a lone underscore could not be parsed back.
    const struct
    {
        kit_id64 id;
        const char* text;
    } cases[] = {
        {make_id({'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e'}), "Velocore"},
        {make_id({'A'}), "A"},
        {make_id({'a', '-', '_', '9'}), "a-_9"},
        {make_id({0x5F, 0x41}), "_5f41"}, // a leading '_' forces the hexadecimal form
        {make_id({0x01, 0x02, 0, 0, 0, 0, 0, 0x03}), "_0102000000000003"},
        {make_id({'A', 0, 'B'}), "_410042"}, // an inner zero byte is not plain
        {make_id({'a', ' '}), "_6120"},
        {make_id({0xFF, 0xFE}), "_fffe"},
        {make_id({}), "_00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.id), c.text);
}

TEST(Id64Text, ForcedHexadecimal)
{
    EXPECT_EQ(text_of(make_id({'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e'}), 1), "_56656c6f636f7265");
    EXPECT_EQ(text_of(make_id({}), 1), "_00");
}

TEST(Id64Parse, AcceptedTexts)
{
    const struct
    {
        const char* text;
        kit_id64 id;
    } cases[] = {
        {"_546172726F774175", make_id({'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'})},
        {"_546172726f774175", make_id({'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'})},
        {"Velocore", make_id({'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e'})},
        {"A", make_id({'A'})},
        {"_00", make_id({})},
        {"_0a", make_id({0x0A})},
    };
    for (const auto& c : cases)
    {
        kit_id64 id;
        // The fill shows that a short text such as "A" also clears the bytes it does not supply.
        memset(&id, 0xAA, sizeof id);
        EXPECT_EQ(kit_id64_from_string(&id, c.text), 1) << c.text;
        EXPECT_TRUE(kit_id64_equal(&id, &c.id)) << c.text;
    }
}

TEST(Id64Parse, RefusedTextsLeaveTheIdentifierCleared)
{
    // Hexadecimal digits must come in pairs, one pair for each byte, with at least one pair and at
    // most eight. Plain text is limited to eight characters.
    const char* cases[] = {
        "_5",                  // a single digit
        "_",                   // a lone underscore
        "Velocores",           // nine plain characters
        "_546172726F77417500", // more than 16 digits
        "_5g",                 // not hexadecimal
        "_123",                // odd digit count
        "",
    };
    const kit_id64 zero = make_id({});
    for (const char* text : cases)
    {
        kit_id64 id;
        memset(&id, 0xAA, sizeof id);
        EXPECT_EQ(kit_id64_from_string(&id, text), 0) << text;
        EXPECT_TRUE(kit_id64_equal(&id, &zero)) << text;
    }
    kit_id64 id;
    EXPECT_EQ(kit_id64_from_string(&id, nullptr), 0);
    EXPECT_EQ(kit_id64_from_string(nullptr, "A"), 0);
}

TEST(Id64Parse, TextFormsRoundTrip)
{
    // The bytes '_' and 'x' are the delicate case. Written plainly as "_x" they would be read back
    // as hexadecimal and refused, so they have to become "_5f78".
    const kit_id64 ids[] = {
        make_id({'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'}),
        make_id({'_', 'x'}),
        make_id({0x01, 0x02, 0, 0, 0, 0, 0, 0x03}),
        make_id({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        make_id({}),
    };
    for (const kit_id64& original : ids)
    {
        for (int force_hex : {0, 1})
        {
            std::string text = text_of(original, force_hex);
            kit_id64 parsed;
            ASSERT_EQ(kit_id64_from_string(&parsed, text.c_str()), 1) << text;
            EXPECT_TRUE(kit_id64_equal(&parsed, &original)) << text;
        }
    }
}

TEST(Id64FromHex, EightBytesAfterBlanksAndPrefix)
{
    const kit_id64 maker = make_id({'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'});
    // Leading blanks and a 0x prefix in either case are skipped before the digits are counted.
    for (const char* text : {"546172726F774175", "  0x546172726f774175", "0X546172726F774175"})
    {
        kit_id64 id = {};
        EXPECT_EQ(kit_id64_from_hex(&id, text), KIT_SUCCESS) << text;
        EXPECT_TRUE(kit_id64_equal(&id, &maker)) << text;
    }
    kit_id64 id = {};
    // Eight digits are only four bytes. Unlike the underscore form, this reader does not pad a
    // short value with zeros but refuses it.
    EXPECT_EQ(kit_id64_from_hex(&id, "54617272"), KIT_INVALIDDATA);
    EXPECT_EQ(kit_id64_from_hex(&id, "0x"), KIT_INVALIDDATA);
    EXPECT_EQ(kit_id64_from_hex(&id, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_id64_from_hex(nullptr, "546172726F774175"), KIT_INVALIDPARAMETER);
}

} // namespace
