/*
 * Exercises the name half of the codec: text to wire form and back, the size limits, comparison,
 * and access to labels and suffixes. Names are built with dnswire_name_from_text or label by
 * label, then examined through the public functions, and no state passes from one test to another.
 * wire() and bytes() bring both sides to byte vectors, so zero bytes inside a name take part in
 * the comparison. Steps that later checks depend on use ASSERT, which ends the test before an
 * unfilled name is read.
 */
#include "dnswire/dnswire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Takes the first `length` bytes and no more: what follows them in the fixed array is not part of
// the name and must not affect a comparison.
std::vector<uint8_t> wire(const dnswire_name& name)
{
    return std::vector<uint8_t>(name.bytes, name.bytes + name.length);
}

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct TextCase
{
    const char* text;
    // A std::string because wire names contain zero bytes, where a plain C string would end.
    std::string expected_wire; // as bytes
    const char* expected_text; // presentation form written back
};

TEST(DnswireName, TextToWireAndBack)
{
    // The explicit lengths keep the closing zero: "local" takes 1 + 5 + 1 = 7 bytes. Some literals
    // are split after the length byte because a hex escape swallows every hex digit that follows,
    // so "\x03a" would be read as one character.
    const TextCase cases[] = {
        {"local", std::string("\x05local\x00", 7), "local."},
        {"local.", std::string("\x05local\x00", 7), "local."},
        {"", std::string("\x00", 1), "."},
        {".", std::string("\x00", 1), "."},
        {"_velonet-cmc._udp.local.", std::string("\x0c_velonet-cmc\x04_udp\x05local\x00", 25),
         "_velonet-cmc._udp.local."},
        {"a\\.b.local",
         std::string("\x03"
                     "a.b\x05local\x00",
                     11),
         "a\\.b.local."},
        {"My\\032Dev.local", std::string("\x06My Dev\x05local\x00", 14), "My\\032Dev.local."},
        {"a\\\\b",
         std::string("\x03"
                     "a\\b\x00",
                     5),
         "a\\\\b."},
        {"caf\\195\\169",
         std::string("\x05"
                     "caf\xc3\xa9\x00",
                     7),
         "caf\\195\\169."},
        {"\\A",
         std::string("\x01"
                     "A\x00",
                     3),
         "A."},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        dnswire_name name;
        ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&name, c.text));
        EXPECT_EQ(bytes(c.expected_wire), wire(name));
        char text[DNSWIRE_MAX_TEXT];
        ASSERT_EQ(DNSWIRE_OK, dnswire_name_to_text(&name, text, sizeof text));
        EXPECT_STREQ(c.expected_text, text);
    }
}

TEST(DnswireName, RejectsBadText)
{
    const std::string label63(63, 'x');
    const std::string label64(64, 'x');
    // 4 labels of 63 bytes make 256 wire bytes with the root: one too many.
    const std::string too_long = label63 + "." + label63 + "." + label63 + "." + label63;
    // The last label is 61 bytes, giving 3 * 64 + 62 + 1 = 255 wire bytes, exactly
    // DNSWIRE_MAX_NAME.
    const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'y');
    struct Case
    {
        std::string text;
        // Broken syntax (an empty label, an unfinished escape, a value above 255) gives BADTEXT;
        // well-formed text that is too long gives BADNAME.
        int expected;
    } cases[] = {
        {"a..b", DNSWIRE_ERR_BADTEXT},   {".a", DNSWIRE_ERR_BADTEXT},     {"a\\", DNSWIRE_ERR_BADTEXT},
        {"a\\25", DNSWIRE_ERR_BADTEXT},  {"a\\256", DNSWIRE_ERR_BADTEXT}, {label64, DNSWIRE_ERR_BADNAME},
        {too_long, DNSWIRE_ERR_BADNAME}, {label63, DNSWIRE_OK},           {longest, DNSWIRE_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        dnswire_name name;
        EXPECT_EQ(c.expected, dnswire_name_from_text(&name, c.text.c_str()));
    }
}

TEST(DnswireName, EveryByteEscapedFitsTheTextLimit)
{
    // The longest name whose every byte needs "\DDD" must still fit.
    dnswire_name name;
    // Appending extends an existing name, so it has to start out as the root.
    dnswire_name_clear(&name);
    uint8_t label[63];
    for (size_t i = 0; i < sizeof label; i++)
        label[i] = 0x01;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(DNSWIRE_OK, dnswire_name_append_label(&name, label, 63));
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_append_label(&name, label, 61));
    ASSERT_EQ(DNSWIRE_MAX_NAME, name.length);
    // The text needs 250 escaped bytes * 4, four dots and the terminator: 1005 characters, within
    // DNSWIRE_MAX_TEXT.
    char text[DNSWIRE_MAX_TEXT];
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_to_text(&name, text, sizeof text));
    dnswire_name back;
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&back, text));
    EXPECT_EQ(wire(name), wire(back));
    EXPECT_EQ(DNSWIRE_ERR_BADNAME, dnswire_name_append_label(&name, label, 1));
}

TEST(DnswireName, ComparesIgnoringCaseOnly)
{
    dnswire_name a, b, c;
    // a and b differ in letter case and in the optional final dot; c differs from them in one
    // digit.
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&a, "Tandi-1._Velonet-CMC._udp.local"));
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&b, "tandi-1._velonet-cmc._UDP.LOCAL."));
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&c, "tandi-2._velonet-cmc._udp.local."));
    EXPECT_TRUE(dnswire_name_equal(&a, &b));
    EXPECT_FALSE(dnswire_name_equal(&a, &c));
}

TEST(DnswireName, LabelsAndSuffixes)
{
    dnswire_name name, suffix, expected;
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&name, "TarrowAu._sub._velonet-cmc._udp.local."));
    EXPECT_EQ(5u, dnswire_name_label_count(&name));
    const uint8_t* label;
    size_t length;
    ASSERT_TRUE(dnswire_name_label(&name, 1, &label, &length));
    EXPECT_TRUE(dnswire_label_equal_text(label, length, "_SUB"));
    // Five labels have indexes 0 to 4, so 5 is the first one refused.
    EXPECT_FALSE(dnswire_name_label(&name, 5, &label, &length));
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_suffix(&name, 2, &suffix));
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&expected, "_velonet-cmc._udp.local."));
    EXPECT_TRUE(dnswire_name_equal(&suffix, &expected));
    // Dropping more labels than the name has is a parameter error, not the root name.
    EXPECT_EQ(DNSWIRE_ERR_PARAM, dnswire_name_suffix(&name, 6, &suffix));
}

} // namespace
