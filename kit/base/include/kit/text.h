// Text utilities: case-insensitive compare, list concatenation, UTF-16
// conversions and IPv4 texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"

// Difference of the first pair of ASCII-lower-cased bytes that differ; 0 when
// equal.
int kit_strcasecmp(const char* a, const char* b);

// Appends the null-ended list of texts to the text in buffer (size bytes),
// always terminating, and returns the length the whole result would have.
// With size 0 the summed length of the texts; 0 for a null buffer with a
// nonzero size or a buffer without a terminator within size bytes.
size_t kit_strlcat_list(char* buffer, size_t size, ...);

// UTF-16 to UTF-8, whole characters only, always terminated (size > 0);
// returns the length the whole conversion would have.
size_t kit_wcs_to_mbs(char* text, size_t size, const char16_t* wide);
// UTF-8 to at most count UTF-16 units including the terminator; returns the
// number of units the whole conversion would have.
size_t kit_mbs_to_wcs(char16_t* wide, size_t count, const char* text);

// A UTF-16 name as plain text for logs: the low bytes when all characters are
// ASCII, else each unit as four hexadecimal digits separated by blanks.
char* kit_utf16_to_text(const char16_t* wide, char* text, size_t size);

// A dotted IPv4 text to a network-order address.
kit_error kit_inet_addr_parse(const char* text, uint32_t* address);
// The dotted text of a network-order address; null when it does not fit.
char* kit_inet_addr_to_string(uint32_t address, char* text, size_t size);

// Unsigned conversions: decimal for the 16-bit form, hexadecimal (optional "0x")
// for the 32-bit form. RANGE when the text is out of range, NODATA for a failed
// conversion that yields nothing; the out value is written only on SUCCESS.
kit_error kit_parse_u16(const char* text, uint16_t* value);
kit_error kit_parse_u32(const char* text, uint32_t* value);
