/*
 * Checks text helpers: comparison without case, appending a list, conversion between UTF-8 and
 * UTF-16, and dotted IPv4 addresses. Many cases sit at the edge of the output size, which includes
 * the terminator. The append and conversion calls that return a length report what the whole
 * result needs, so a caller can detect a cut, while the address formatter returns null when the
 * text does not fit.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "kit/text.h"

namespace
{

// Reduces a comparison result to -1, 0 or 1, for cases where the size of the difference is not
// fixed: 99 gives 1 - 0 = 1.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(TextCompare, IgnoresAsciiCaseOnly)
{
    EXPECT_EQ(kit_strcasecmp("Tandi", "tANDI"), 0);
    EXPECT_EQ(kit_strcasecmp("", ""), 0);
    EXPECT_EQ(kit_strcasecmp("abc", "abd"), 'c' - 'd');
    EXPECT_EQ(kit_strcasecmp("ABC", "abd"), 'c' - 'd');
    EXPECT_EQ(sign(kit_strcasecmp("ab", "abc")), -1);
    EXPECT_EQ(sign(kit_strcasecmp("abc", "ab")), 1);
    // Bytes above 127 compare as unsigned and are not folded.
    EXPECT_EQ(sign(kit_strcasecmp("\xc3\xa9", "a")), 1);
    // These are the UTF-8 forms of a small and a capital e with acute; their second bytes differ
    // and stay different.
    EXPECT_NE(kit_strcasecmp("\xc3\xa9", "\xc3\x89"), 0);
}

TEST(TextConcatenate, AppendsAListAndReturnsTheWholeLength)
{
    char buffer[12] = "ab";
    // The null const char* ends the list.
    EXPECT_EQ(kit_strlcat_list(buffer, sizeof buffer, "cd", "ef", (const char*)nullptr), 6u);
    EXPECT_STREQ(buffer, "abcdef");

    // Six characters are present and six are added, so 12 is returned, but a size of 8 stores
    // seven and the terminator.
    EXPECT_EQ(kit_strlcat_list(buffer, 8, "ghij", "kl", (const char*)nullptr), 12u);
    EXPECT_STREQ(buffer, "abcdefg");

    // With size 0 the existing text is not counted: 3 + 2 = 5, and the buffer stays as it was.
    EXPECT_EQ(kit_strlcat_list(buffer, 0, "abc", "de", (const char*)nullptr), 5u);
    EXPECT_STREQ(buffer, "abcdefg");

    EXPECT_EQ(kit_strlcat_list(nullptr, 4, "abc", (const char*)nullptr), 0u);

    char unterminated[4] = {'w', 'x', 'y', 'z'};
    // With no terminator inside the given size there is no end to append at: the result is 0 and
    // nothing is written.
    EXPECT_EQ(kit_strlcat_list(unterminated, sizeof unterminated, "a", (const char*)nullptr), 0u);
    EXPECT_EQ(memcmp(unterminated, "wxyz", 4), 0);

    char empty[4] = "";
    EXPECT_EQ(kit_strlcat_list(empty, sizeof empty, (const char*)nullptr), 0u);
    EXPECT_STREQ(empty, "");
}

TEST(TextWide, Utf16ToUtf8KeepsWholeCharacters)
{
    char text[16];
    // "é" (two bytes) does not fit after "ab" in four bytes with the terminator.
    EXPECT_EQ(kit_wcs_to_mbs(text, 4, u"ab\u00e9"), 4u);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(kit_wcs_to_mbs(text, sizeof text, u"ab\u00e9"), 4u);
    EXPECT_STREQ(text, "ab\xc3\xa9");
    // One character outside the basic plane: a surrogate pair in UTF-16, four bytes in UTF-8.
    EXPECT_EQ(kit_wcs_to_mbs(text, sizeof text, u"\U0001F600"), 4u);
    EXPECT_STREQ(text, "\xf0\x9f\x98\x80");
    // An unpaired surrogate stops the conversion.
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(kit_wcs_to_mbs(text, sizeof text, broken), 1u);
    EXPECT_STREQ(text, "a");
    // A null destination of size 0 just measures.
    EXPECT_EQ(kit_wcs_to_mbs(nullptr, 0, u"eth0"), 4u);
}

TEST(TextWide, Utf8ToUtf16)
{
    char16_t wide[8];
    EXPECT_EQ(kit_mbs_to_wcs(wide, 8, "eth\xc3\xa9"), 4u);
    EXPECT_EQ(std::u16string(wide), u"eth\u00e9");
    // The size counts UTF-16 units, so 3 holds two characters and the terminator.
    EXPECT_EQ(kit_mbs_to_wcs(wide, 3, "eth0"), 4u);
    EXPECT_EQ(std::u16string(wide), u"et");
    EXPECT_EQ(kit_mbs_to_wcs(wide, 8, "\xf0\x9f\x98\x80"), 2u);
    EXPECT_EQ(std::u16string(wide), u"\U0001F600");
    // The byte 0xFF cannot occur in UTF-8, so conversion ends after the 'a'.
    EXPECT_EQ(kit_mbs_to_wcs(wide, 8, "a\xff"), 1u);
    EXPECT_EQ(std::u16string(wide), u"a");
}

TEST(TextWide, Utf16AsLogText)
{
    char text[32];
    EXPECT_STREQ(kit_utf16_to_text(u"Ethernet 2", text, sizeof text), "Ethernet 2");
    EXPECT_STREQ(kit_utf16_to_text(u"Ethernet 2", text, 5), "Ethe");
    // One character outside ASCII turns the whole text into hexadecimal units, the plain 'A'
    // included.
    EXPECT_STREQ(kit_utf16_to_text(u"A\u00e9", text, sizeof text), "0041 00e9");
    EXPECT_STREQ(kit_utf16_to_text(u"A\u00e9", text, 7), "0041 0");
    EXPECT_STREQ(kit_utf16_to_text(u"", text, sizeof text), "");
}

TEST(TextAddress, ParseDottedText)
{
    const struct
    {
        const char* text;
        kit_error result;
        uint32_t address; // in host order, for readability
    } cases[] = {
        {"127.0.0.1", KIT_SUCCESS, 0x7F000001},       {"192.168.1.20", KIT_SUCCESS, 0xC0A80114},
        {"255.255.255.255", KIT_SUCCESS, 0xFFFFFFFF}, {"0.0.0.0", KIT_SUCCESS, 0},
        {"256.1.1.1", KIT_INVALIDPARAMETER, 0},       {"not an address", KIT_INVALIDPARAMETER, 0},
    };
    for (const auto& c : cases)
    {
        uint32_t address = 0x12345678;
        EXPECT_EQ(kit_inet_addr_parse(c.text, &address), c.result) << c.text;
        if (c.result == KIT_SUCCESS)
        {
            // The parser delivers network byte order.
            EXPECT_EQ(ntohl(address), c.address) << c.text;
        }
    }
    uint32_t address;
    EXPECT_EQ(kit_inet_addr_parse(nullptr, &address), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_inet_addr_parse("1.2.3.4", nullptr), KIT_INVALIDPARAMETER);
}

TEST(TextAddress, DottedTextOfAnAddress)
{
    char text[16];
    EXPECT_STREQ(kit_inet_addr_to_string(htonl(0xC0A80114), text, sizeof text), "192.168.1.20");
    EXPECT_STREQ(kit_inet_addr_to_string(htonl(0xFFFFFFFF), text, 16), "255.255.255.255");
    // The text has 15 characters and needs a 16th byte for the terminator.
    EXPECT_EQ(kit_inet_addr_to_string(htonl(0xFFFFFFFF), text, 15), nullptr);
}

} // namespace
