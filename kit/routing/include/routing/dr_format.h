// The audio format of a transmit channel (dr_format) and the values that the
// other channel types carry in its place.
#pragma once

#include <cstdint>

#include "kit/error.h"

enum
{
    DR_FORMAT_MAX_ENCODINGS = 8
};

typedef struct dr_format
{
    uint32_t sample_rate;
    uint16_t default_encoding; // the first value added
    uint16_t count;            // of the other encodings
    uint16_t first_pcm_width;
    uint16_t pcm_width_mask;                     // bit n: a PCM width of n + 1 bytes
    uint16_t encodings[DR_FORMAT_MAX_ENCODINGS]; // sorted ascending
} dr_format;

// Type 4 channels: a pair of values.
typedef struct dr_format_pair
{
    uint32_t first;
    uint32_t second;
} dr_format_pair;

// What a channel's format value is.
enum
{
    DR_FORMAT_KIND_NONE = 0,
    DR_FORMAT_KIND_AUDIO = 3,
    DR_FORMAT_KIND_PAIR = 4,
    DR_FORMAT_KIND_VALUE = 5
};

// The list a channel shows: 24 first when any PCM width is present (standing
// for all of them), then the other encodings.
typedef struct dr_encodings
{
    uint16_t count;
    uint16_t values[DR_FORMAT_MAX_ENCODINGS];
} dr_encodings;

// Values 1 to 64 are PCM widths in bits and set the width mask; others go into
// the sorted list. TRUNCATED when the list is full; a value already present
// (or a width already in the mask) changes nothing.
kit_error dr_format_add_encoding(dr_format* format, uint16_t value);
void dr_format_get_encodings(const dr_format* format, dr_encodings* out);
int dr_format_equal(const dr_format* a, const dr_format* b);
void dr_format_copy(dr_format* destination, const dr_format* source);

int dr_format_pair_equal(const dr_format_pair* a, const dr_format_pair* b);
void dr_format_pair_clear(dr_format_pair* pair);
void dr_format_pair_copy(dr_format_pair* destination, const dr_format_pair* source);
