// Text utilities: case-insensitive compare, list concatenation, UTF-16
// conversions and IPv4 texts.
#include "kit/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

#include "kit/format.h"

// Folds only A to Z and ignores the locale, so UTF-8 bytes of 0x80 and above pass through
// unchanged.
static unsigned char ascii_lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// Orders texts by their lowered bytes, read as unsigned so that bytes above 0x7F sort after ASCII.
// The sign gives the order: "Ab" against "aC" yields 'b' - 'c' = -1. Neither pointer may be null.
int kit_strcasecmp(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (;; ++x, ++y)
    {
        int difference = (int)ascii_lower(*x) - (int)ascii_lower(*y);
        // A zero difference with *x at its terminator means both texts ended together. If only one
        // ended, the difference is already non-zero, so neither text is read past its end.
        if (difference != 0 || *x == '\0')
            return difference;
    }
}

// Appends the texts up to a null pointer, which must end the argument list, and returns the length
// the whole result needs without its terminator. A return of size or more means the text was cut:
// "ab" in 8 bytes plus "cde" and "fghi" leaves "abcdefg" and returns 9.
size_t kit_strlcat_list(char* buffer, size_t size, ...)
{
    va_list texts;
    va_start(texts, size);
    size_t total = 0;
    // With no room at all the buffer is not touched, not even read, and only the lengths of the
    // listed texts are summed.
    if (size == 0)
    {
        for (const char* text = va_arg(texts, const char*); text; text = va_arg(texts, const char*))
            total += strlen(text);
        va_end(texts);
        return total;
    }
    // The existing text must end within size bytes; memchr checks this before strlen may run over
    // it.
    if (buffer == nullptr || memchr(buffer, '\0', size) == nullptr)
    {
        va_end(texts);
        return 0;
    }
    size_t used = strlen(buffer);
    total = used;
    for (const char* text = va_arg(texts, const char*); text; text = va_arg(texts, const char*))
    {
        size_t length = strlen(text);
        // used never exceeds size - 1, so this cannot wrap and one byte stays free for the
        // terminator. Once room is 0, later texts only add to total.
        size_t room = size - 1 - used;
        size_t taken = length < room ? length : room;
        memcpy(buffer + used, text, taken);
        used += taken;
        total += length;
    }
    buffer[used] = '\0';
    va_end(texts);
    return total;
}

// Reads one character of a UTF-16 text; returns the number of units it takes,
// 0 at the terminator or at an unpaired surrogate.
static size_t utf16_decode(const char16_t* wide, uint32_t* character)
{
    uint32_t first = wide[0];
    if (first == 0)
        return 0;
    if (first >= 0xD800 && first <= 0xDBFF)
    {
        // The unit after a high surrogate can be read because the text has not ended yet; if it is
        // the terminator, the range check rejects it. The pair D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600.
        uint32_t second = wide[1];
        if (second < 0xDC00 || second > 0xDFFF)
            return 0;
        *character = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        return 2;
    }
    if (first >= 0xDC00 && first <= 0xDFFF)
        return 0;
    *character = first;
    return 1;
}

// Writes one to four bytes without a terminator, so bytes needs room for four. 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
static size_t utf8_encode(uint32_t character, char* bytes)
{
    if (character < 0x80)
    {
        bytes[0] = (char)character;
        return 1;
    }
    if (character < 0x800)
    {
        bytes[0] = (char)(0xC0 | (character >> 6));
        bytes[1] = (char)(0x80 | (character & 0x3F));
        return 2;
    }
    if (character < 0x10000)
    {
        bytes[0] = (char)(0xE0 | (character >> 12));
        bytes[1] = (char)(0x80 | ((character >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (character & 0x3F));
        return 3;
    }
    bytes[0] = (char)(0xF0 | (character >> 18));
    bytes[1] = (char)(0x80 | ((character >> 12) & 0x3F));
    bytes[2] = (char)(0x80 | ((character >> 6) & 0x3F));
    bytes[3] = (char)(0x80 | (character & 0x3F));
    return 4;
}

// Converts to UTF-8 and returns the bytes the whole conversion needs, without the terminator; a
// null text or zero size just measures. Conversion ends at the first unpaired surrogate as if the
// text ended there.
size_t kit_wcs_to_mbs(char* text, size_t size, const char16_t* wide)
{
    size_t total = 0;
    size_t stored = 0;
    bool full = text == nullptr || size == 0;
    if (wide != nullptr)
    {
        uint32_t character = 0;
        for (size_t units; (units = utf16_decode(wide, &character)) != 0; wide += units)
        {
            char bytes[4];
            size_t length = utf8_encode(character, bytes);
            // A character that does not fit with the terminator is not cut.
            if (!full && stored + length <= size - 1)
            {
                memcpy(text + stored, bytes, length);
                stored += length;
            }
            else
            {
                // Stays set, so a shorter character later on cannot slip in behind one that was
                // left out. With size 4, "a", U+20AC, "b" stores only "a" and returns 5.
                full = true;
            }
            total += length;
        }
    }
    if (text != nullptr && size > 0)
        text[stored] = '\0';
    return total;
}

// Reads one character of a UTF-8 text; returns its byte count, 0 at the
// terminator or at a malformed sequence.
static size_t utf8_decode(const unsigned char* text, uint32_t* character)
{
    unsigned char lead = text[0];
    if (lead == 0)
        return 0;
    if (lead < 0x80)
    {
        *character = lead;
        return 1;
    }
    size_t length;
    uint32_t value;
    // The smallest value that needs this many bytes; anything below it is an overlong form, such
    // as C0 80 for zero, and is refused further down.
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, minimum = 0x10000;
    else
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        // A terminator inside a sequence fails this test too, so a truncated text is not read
        // beyond its end.
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *character = value;
    return length;
}

// The reverse of kit_wcs_to_mbs under the same rules, but count and the result are in UTF-16
// units, not bytes.
size_t kit_mbs_to_wcs(char16_t* wide, size_t count, const char* text)
{
    size_t total = 0;
    size_t stored = 0;
    bool full = wide == nullptr || count == 0;
    if (text != nullptr)
    {
        const unsigned char* p = (const unsigned char*)text;
        uint32_t character = 0;
        for (size_t bytes; (bytes = utf8_decode(p, &character)) != 0; p += bytes)
        {
            char16_t units[2];
            size_t length = 1;
            if (character >= 0x10000)
            {
                // 0x1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D and its low ten
                // bits 0x200 give DE00. The pair is stored whole or not at all.
                units[0] = (char16_t)(0xD800 + ((character - 0x10000) >> 10));
                units[1] = (char16_t)(0xDC00 + ((character - 0x10000) & 0x3FF));
                length = 2;
            }
            else
            {
                units[0] = (char16_t)character;
            }
            if (!full && stored + length <= count - 1)
            {
                memcpy(wide + stored, units, length * sizeof(char16_t));
                stored += length;
            }
            else
            {
                full = true;
            }
            total += length;
        }
    }
    if (wide != nullptr && count > 0)
        wide[stored] = 0;
    return total;
}

// Copies a pure ASCII text as it is, and writes any other text entirely as hexadecimal units: "A"
// followed by U+00E9 becomes "0041 00e9". Returns text in every case.
char* kit_utf16_to_text(const char16_t* wide, char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return text;
    text[0] = '\0';
    if (wide == nullptr)
        return text;

    // The whole input decides the form, even the part that would not fit into the buffer.
    bool plain = true;
    for (const char16_t* p = wide; *p; ++p)
        plain = plain && *p < 128;
    size_t used = 0;
    if (plain)
    {
        for (; wide[used] != 0 && used + 1 < size; ++used)
            text[used] = (char)wide[used];
        text[used] = '\0';
        return text;
    }
    for (const char16_t* p = wide; *p; ++p)
    {
        char unit[8];
        kit_snprintf(unit, sizeof unit, "%s%04x", p == wide ? "" : " ", (unsigned)*p);
        kit_strlcat(text, unit, size);
    }
    return text;
}

// The address stays in network byte order, as inet_addr returns it and kit_inet_addr_to_string
// expects it. On failure *address is left unchanged.
kit_error kit_inet_addr_parse(const char* text, uint32_t* address)
{
    if (text == nullptr || address == nullptr)
        return KIT_INVALIDPARAMETER;
    in_addr_t value = inet_addr(text);
    // The all-ones address is also the refusal value of inet_addr.
    if (value == INADDR_NONE && strcmp(text, "255.255.255.255") != 0)
        return KIT_INVALIDPARAMETER;
    *address = (uint32_t)value;
    return KIT_SUCCESS;
}

char* kit_inet_addr_to_string(uint32_t address, char* text, size_t size)
{
    if (text == nullptr)
        return nullptr;
    struct in_addr value;
    value.s_addr = address;
    // The size is capped before the cast because socklen_t may be narrower than size_t. A buffer
    // too small for the text makes inet_ntop fail, and the result is then null.
    if (inet_ntop(AF_INET, &value, text, (socklen_t)(size > 0xFFFF ? 0xFFFF : size)) == nullptr)
        return nullptr;
    return text;
}

// --- unsigned numbers from text ---------------------------------------------

static kit_error parse_unsigned(const char* text, int base, unsigned long maximum, unsigned long* value)
{
    // strtoul does not clear errno on success, so a value left by an earlier call would be taken
    // for a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long converted = strtoul(text, &end, base);
    if (errno != 0 && converted == 0)
        return KIT_NODATA;
    // Where unsigned long is wider than the target, strtoul accepts 65536 without an error and
    // only the maximum refuses it for a 16-bit value.
    if (errno != 0 || converted > maximum)
        return KIT_RANGE;
    *value = converted;
    return KIT_SUCCESS;
}

kit_error kit_parse_u16(const char* text, uint16_t* value)
{
    if (!text || !value)
        return KIT_INVALIDPARAMETER;
    unsigned long converted = 0;
    const kit_error error = parse_unsigned(text, 10, 0xFFFF, &converted);
    if (error == KIT_SUCCESS)
        *value = (uint16_t)converted;
    return error;
}

// Reads base 16, so "10" gives 16, while kit_parse_u16 reads base 10. As there, *value is written
// only on success.
kit_error kit_parse_u32(const char* text, uint32_t* value)
{
    if (!text || !value)
        return KIT_INVALIDPARAMETER;
    unsigned long converted = 0;
    const kit_error error = parse_unsigned(text, 16, 0xFFFFFFFFul, &converted);
    if (error == KIT_SUCCESS)
        *value = (uint32_t)converted;
    return error;
}
