/*
 * Tests the kit's own printf-style formatter and its bounded string copies. Most formatter checks
 * go through a helper that prints into a large buffer and compares the returned length with the
 * text. Separate tests cover small buffers, where the return value still counts the whole text,
 * and the variant that allocates its result. The copy functions follow the same idea: they return
 * the length they wanted, so a caller can detect a cut.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "kit/format.h"
#include "kit/memory.h"

namespace
{

// Without a format attribute, so formats meant to be odd compile quietly.
std::string format(const char* text, ...)
{
    // Must be larger than the longest text in these tests, 5002 characters, or the length check
    // below would fail on a cut result.
    char buffer[8192];
    va_list arguments;
    va_start(arguments, text);
    uint32_t length = kit_vsnprintf(buffer, sizeof buffer, text, arguments);
    va_end(arguments);
    EXPECT_EQ(length, strlen(buffer)) << text;
    return buffer;
}

TEST(Formatter, IntegerConversions)
{
    EXPECT_EQ(format("%d", 42), "42");
    EXPECT_EQ(format("[%5d|%-5d|%+d|%05d]", 42, 42, 42, 42), "[   42|42   |+42|00042]");
    // The bits of -1 read as an unsigned 32-bit number give 4294967295.
    EXPECT_EQ(format("%i %u", -7, -1), "-7 4294967295");
    EXPECT_EQ(format("%x %X %o %#x", 255, 255, 8, 255), "ff FF 10 0xff");
    // The h modifier keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(format("%hd", 70000), "4464");
    EXPECT_EQ(format("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(format("0x%04x", 10054), "0x2746");
}

TEST(Formatter, SixtyFourBitModifiers)
{
    // The low 32 bits of this value are all zero, so a modifier that was ignored would show up as
    // a wrong number.
    const long long big = 1LL << 40;
    EXPECT_EQ(format("%I64d", big), "1099511627776");
    EXPECT_EQ(format("%lld", big), "1099511627776");
    EXPECT_EQ(format("%I64x", big), "10000000000");
    EXPECT_EQ(format("%Iu", (size_t)big), "1099511627776");
    EXPECT_EQ(format("%ld", (long)-5), "-5");
    // The argument after a 64-bit one is taken from the right place.
    EXPECT_EQ(format("%I64d %d", big, 7), "1099511627776 7");
}

TEST(Formatter, StarTakesArgumentsBeforeTheValue)
{
    EXPECT_EQ(format("%*d", 5, 42), "   42");
    EXPECT_EQ(format("%-*d|", 4, 1), "1   |");
    EXPECT_EQ(format("%.*s", 2, "abcdef"), "ab");
    // The arguments are taken in the order width, precision, value. The 9 at the end shows that
    // exactly three were used up before it.
    EXPECT_EQ(format("%*.*s|%d", 6, 2, "abcdef", 9), "    ab|9");
}

TEST(Formatter, TextConversions)
{
    EXPECT_EQ(format("%s-%.2s-%4s-%-4s|", "abc", "xyz", "a", "b"), "abc-xy-   a-b   |");
    EXPECT_EQ(format("%s", (const char*)nullptr), "(null)");
    // The wide conversions read 16-bit characters and write UTF-8, so U+00E9 comes out as the two
    // bytes C3 A9.
    EXPECT_EQ(format("%S", u"wide"), "wide");
    EXPECT_EQ(format("%ls", u"h\u00e9"), "h\xc3\xa9");
    EXPECT_EQ(format("%ws", u"w"), "w");
    EXPECT_EQ(format("%S", (const char16_t*)nullptr), "(null)");
    EXPECT_EQ(format("%lc", (int)u'\u00e9'), "\xc3\xa9");
}

TEST(Formatter, TextOfAnyLengthIsProducedWhole)
{
    // Long enough to expose a small fixed work buffer inside the formatter, as is the width of
    // 3000 below.
    const std::string long_text(5000, 'q');
    EXPECT_EQ(format("<%s>", long_text.c_str()), "<" + long_text + ">");
    EXPECT_EQ(format("%3000d", 1).size(), 3000u);
}

TEST(Formatter, FloatingConversions)
{
    EXPECT_EQ(format("%f", 1.5), "1.500000");
    EXPECT_EQ(format("%.2f|%8.3f", 3.14159, 2.5), "3.14|   2.500");
    EXPECT_EQ(format("%.2e %g %G", 12345.678, 0.0001, 1e20), "1.23e+04 0.0001 1E+20");
}

TEST(Formatter, PercentSignsAndIncompleteConversions)
{
    EXPECT_EQ(format("100%%"), "100%");
    // 'z' is no length modifier here: the '%' is dropped, no argument taken.
    EXPECT_EQ(format("%zu %d", 7), "zu 7");
    EXPECT_EQ(format("abc%"), "abc");
    // An unknown conversion loses its '%' and takes no argument, so the 3 is left for the %d.
    EXPECT_EQ(format("%q%d", 3), "q3");
    // The overlong run of h makes the conversion invalid, so its letters are copied and the 5 goes
    // to the second conversion.
    EXPECT_EQ(format("%hhhhd|%d", 5), "hhhhd|5");
}

TEST(Formatter, BackslashesAreCopiedAsTheyStand)
{
    // A backslash does not escape the '%' after it, and the conversion still takes its argument.
    EXPECT_EQ(format("a\\nb\\%d\\\\", 1), "a\\nb\\1\\\\");
}

TEST(Formatter, CountConversionWritesNothing)
{
    int count = 123;
    // The pointer is taken from the arguments but nothing is stored through it. Skipping it is
    // what lets %d find the 5.
    EXPECT_EQ(format("ab%ncd%d", &count, 5), "abcd5");
    EXPECT_EQ(count, 123);
}

TEST(Formatter, PointerConversion)
{
    int value = 0;
    char expected[64];
    // The form of a printed pointer is up to the platform, so the expected text comes from the C
    // library.
    snprintf(expected, sizeof expected, "%p", (void*)&value);
    EXPECT_EQ(format("%p", (void*)&value), expected);
}

TEST(Formatter, TruncationKeepsTheTerminatorAndCountsTheWholeText)
{
    const char* twenty = "abcdefghijklmnopqrst";
    char buffer[16];
    memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(kit_snprintf(buffer, 8, "%s", twenty), 20u);
    EXPECT_STREQ(buffer, "abcdefg");
    // Size 8 leaves room for seven characters and the terminator, so this byte is the first one
    // that must stay untouched.
    EXPECT_EQ(buffer[8], 'X');

    EXPECT_EQ(kit_snprintf(nullptr, 8, "%s", twenty), 20u);
    memset(buffer, 'X', sizeof buffer);
    // With size 0 not even a terminator may be written.
    EXPECT_EQ(kit_snprintf(buffer, 0, "%s", twenty), 20u);
    EXPECT_EQ(buffer[0], 'X');
    EXPECT_EQ(kit_snprintf(buffer, 1, "%s", twenty), 20u);
    EXPECT_STREQ(buffer, "");

    // A cut inside a conversion and literal text after it.
    EXPECT_EQ(kit_snprintf(buffer, 5, "%d-tail", 123456), 11u);
    EXPECT_STREQ(buffer, "1234");
}

std::string allocate(uint32_t* length, const char* text, ...)
{
    va_list arguments;
    va_start(arguments, text);
    char* result = nullptr;
    *length = kit_vasprintf(&result, text, arguments);
    va_end(arguments);
    std::string copy = result ? result : "<none>";
    // The text returned by kit_vasprintf belongs to the caller, who gives it back with kit_free.
    kit_free(result);
    return copy;
}

TEST(Formatter, AllocatingVariant)
{
    uint32_t length = 0;
    EXPECT_EQ(allocate(&length, "%s=%d", "x", 42), "x=42");
    EXPECT_EQ(length, 4u);
    const std::string long_text(3000, 'w');
    EXPECT_EQ(allocate(&length, "%s", long_text.c_str()), long_text);
    EXPECT_EQ(length, 3000u);

    va_list unused{};
    EXPECT_EQ(kit_vasprintf(nullptr, "x", unused), 0xFFFFFFFFu);
}

TEST(BoundedCopy, Strlcpy)
{
    // The result is the length of the source, so a result not below the size means a cut: "hello"
    // into 5 bytes returns 5 and leaves "hell".
    const struct
    {
        const char* source;
        size_t size;
        size_t result;
        const char* copied;
    } cases[] = {
        {"hello", 10, 5, "hello"}, {"hello", 6, 5, "hello"}, {"hello", 5, 5, "hell"},
        {"hello", 1, 5, ""},       {"", 4, 0, ""},
    };
    for (const auto& c : cases)
    {
        char buffer[16];
        memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(kit_strlcpy(buffer, c.source, c.size), c.result);
        EXPECT_STREQ(buffer, c.copied);
    }
    char untouched[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(kit_strlcpy(untouched, "abc", 0), 3u);
    EXPECT_EQ(untouched[0], 'X');
}

TEST(BoundedCopy, Strlcat)
{
    // The result is the length the joined text would have had. For "ab" and "cdef" that is 6,
    // while a size of 5 holds only "abcd" and the terminator.
    const struct
    {
        const char* start;
        const char* source;
        size_t size;
        size_t result;
        const char* text;
    } cases[] = {
        {"ab", "cd", 10, 4, "abcd"},
        {"ab", "cdef", 5, 6, "abcd"},
        {"abcd", "e", 5, 5, "abcd"},
        {"", "xyz", 3, 3, "xy"},
    };
    for (const auto& c : cases)
    {
        char buffer[16];
        strcpy(buffer, c.start);
        EXPECT_EQ(kit_strlcat(buffer, c.source, c.size), c.result);
        EXPECT_STREQ(buffer, c.text);
    }
    // No terminator within size: nothing written, size returned.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(kit_strlcat(full, "xy", sizeof full), sizeof full);
    EXPECT_EQ(memcmp(full, "abcd", 4), 0);
}

TEST(BoundedCopy, Wcslcpy)
{
    char16_t buffer[8];
    EXPECT_EQ(kit_wcslcpy(buffer, u"eth0", 8), 4u);
    EXPECT_EQ(std::u16string(buffer), u"eth0");
    // Sizes count 16-bit units and not bytes: 8 units hold seven characters and the terminator,
    // while 10 is returned.
    EXPECT_EQ(kit_wcslcpy(buffer, u"ethernet-1", 8), 10u);
    EXPECT_EQ(std::u16string(buffer), u"etherne");
    buffer[0] = u'Q';
    EXPECT_EQ(kit_wcslcpy(buffer, u"x", 0), 1u);
    EXPECT_EQ(buffer[0], u'Q');
}

} // namespace
