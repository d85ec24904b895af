// Eight-byte identifiers and their plain and hexadecimal texts.
#include "kit/id64.h"

#include <cstdio>
#include <cstring>

static const char k_hex_digits[] = "0123456789abcdef";

static bool is_plain_character(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char* kit_id64_to_string_ex(const kit_id64* id, char* text, int force_hex)
{
    if (id == nullptr || text == nullptr)
        return text;
    // Trailing zero bytes are left out of both text forms; kit_id64_from_string restores them by
    // clearing the id before it fills it.
    size_t significant = sizeof id->bytes;
    while (significant > 0 && id->bytes[significant - 1] == 0)
        --significant;
    // An id of all zeros would otherwise give an empty text, which kit_id64_from_string refuses.
    // The 4 bytes copied include the terminator.
    if (significant == 0)
    {
        memcpy(text, "_00", 4);
        return text;
    }

    // A leading '_' marks the hexadecimal form, so an id whose first byte is '_' has to be written
    // in hex. So does one with a zero byte before its last significant byte, because zero is not a
    // plain character.
    bool plain = !force_hex && id->bytes[0] != '_';
    for (size_t i = 0; plain && i < significant; ++i)
        plain = is_plain_character(id->bytes[i]);
    if (plain)
    {
        memcpy(text, id->bytes, significant);
        text[significant] = '\0';
        return text;
    }

    // The longest result is '_', 16 digits and the terminator, so text needs 18 bytes.
    size_t n = 0;
    text[n++] = '_';
    for (size_t i = 0; i < significant; ++i)
    {
        text[n++] = k_hex_digits[id->bytes[i] >> 4];
        text[n++] = k_hex_digits[id->bytes[i] & 0x0F];
    }
    text[n] = '\0';
    return text;
}

char* kit_id64_to_string(const kit_id64* id, char* text)
{
    return kit_id64_to_string_ex(id, text, 0);
}

int kit_id64_from_string(kit_id64* id, const char* text)
{
    if (id == nullptr)
        return 0;
    // Cleared first, so short texts are padded with zeros and a failed call leaves an all-zero id.
    memset(id->bytes, 0, sizeof id->bytes);
    if (text == nullptr || text[0] == '\0')
        return 0;

    size_t length = strlen(text);
    if (text[0] != '_')
    {
        if (length > sizeof id->bytes)
            return 0;
        memcpy(id->bytes, text, length);
        return 1;
    }

    const char* digits = text + 1;
    size_t digit_count = length - 1;
    // Digits must come in pairs, one pair per byte, up to 8 bytes. "_6162" gives the bytes 0x61
    // 0x62 and then zeros, the same id as "ab".
    if (digit_count == 0 || digit_count % 2 != 0 || digit_count > 2 * sizeof id->bytes)
        return 0;
    for (size_t i = 0; i < digit_count; i += 2)
    {
        int high = hex_value(digits[i]);
        int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0)
        {
            memset(id->bytes, 0, sizeof id->bytes);
            return 0;
        }
        id->bytes[i / 2] = (uint8_t)(high << 4 | low);
    }
    return 1;
}

kit_error kit_id64_from_hex(kit_id64* id, const char* text)
{
    if (id == nullptr || text == nullptr)
        return KIT_INVALIDPARAMETER;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // The prefix has to be skipped by hand: each %02x reads at most two characters and would spend
    // them on "0x".
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    unsigned values[8];
    int read = sscanf(text, "%02x%02x%02x%02x%02x%02x%02x%02x", &values[0], &values[1], &values[2], &values[3],
                      &values[4], &values[5], &values[6], &values[7]);
    // All 8 bytes are required, unlike in kit_id64_from_string: "0x0102" yields only 2 and is
    // refused. Text after the eighth byte is ignored.
    if (read != 8)
        return KIT_INVALIDDATA;
    // The id is written only once everything has been read, so a failed call leaves it unchanged.
    uint8_t bytes[8];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = (uint8_t)values[i];
    memcpy(id->bytes, bytes, sizeof bytes);
    return KIT_SUCCESS;
}

int kit_id64_equal(const kit_id64* a, const kit_id64* b)
{
    return memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0;
}
