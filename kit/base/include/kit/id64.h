// Eight-byte identifiers (device, process source, vendor) and their texts.
// The plain text form is the significant bytes (up to the last nonzero one)
// when they are letters, digits, '-' or '_' and the first is not '_';
// otherwise '_' and two lower-case hexadecimal digits per significant byte.
// Eight zero bytes read "_00".
#pragma once

#include <cstdint>

#include "kit/error.h"

typedef struct kit_id64
{
    uint8_t bytes[8];
} kit_id64;

// Room for the longest text form and its terminator.
enum
{
    KIT_ID64_TEXT_SIZE = 18
};

char* kit_id64_to_string(const kit_id64* id, char* text);
// A nonzero force_hex gives the hexadecimal form in every case.
char* kit_id64_to_string_ex(const kit_id64* id, char* text, int force_hex);

// Parses either text form into id (cleared first); 1 on success, 0 on failure.
int kit_id64_from_string(kit_id64* id, const char* text);

// Exactly eight two-digit hexadecimal bytes, after optional blanks and "0x":
// INVALIDDATA for fewer, INVALIDPARAMETER for a null argument.
kit_error kit_id64_from_hex(kit_id64* id, const char* text);

// 1 when all eight bytes are equal.
int kit_id64_equal(const kit_id64* a, const kit_id64* b);
