// Audio formats of transmit channels: PCM widths fold into a mask, every other
// encoding is kept in a short sorted list.
#include <cstring>

#include "routing/dr_format.h"

static int dr__is_pcm_width(uint16_t value)
{
    return value >= 1 && value <= 64;
}

// Widths share one bit per byte of storage: 20 and 24 both give bit 2, since (24 + 7) / 8 - 1 = 2,
// and 64 gives bit 7. Check the width first, because 0 would shift by a negative count.
static uint16_t dr__width_bit(uint16_t value)
{
    return (uint16_t)(1u << ((value + 7) / 8 - 1));
}

kit_error dr_format_add_encoding(dr_format* format, uint16_t value)
{
    if (format == NULL)
        return KIT_INVALIDPARAMETER;
    // A width whose byte size is already in the mask adds nothing: after 24, a 20 maps to the same
    // bit and first_pcm_width stays 24.
    if (format->pcm_width_mask != 0 && dr__is_pcm_width(value) && (format->pcm_width_mask & dr__width_bit(value)))
        return KIT_SUCCESS;

    // The stored count is clamped before use, so a larger one cannot carry the search past the
    // array.
    uint16_t count = format->count < DR_FORMAT_MAX_ENCODINGS ? format->count : (uint16_t)DR_FORMAT_MAX_ENCODINGS;
    uint16_t position = 0;
    // The list ascends, so the search stops at the insertion point, and a duplicate can only be
    // right there.
    while (position < count && format->encodings[position] < value)
        ++position;
    if (position < count && format->encodings[position] == value)
        return KIT_SUCCESS;

    // The first value accepted, PCM or not, stays the default; later ones leave it alone.
    if (format->default_encoding == 0)
        format->default_encoding = value;

    if (dr__is_pcm_width(value))
    {
        format->pcm_width_mask |= dr__width_bit(value);
        if (format->first_pcm_width == 0)
            format->first_pcm_width = value;
        return KIT_SUCCESS;
    }

    if (count >= DR_FORMAT_MAX_ENCODINGS)
        return KIT_TRUNCATED;
    // The tail moves up one slot to keep the order: adding 5 to 3, 7, 9 moves 7 and 9. The ranges
    // overlap, hence memmove, and the check above guarantees the spare slot.
    memmove(&format->encodings[position + 1], &format->encodings[position],
            (size_t)(count - position) * sizeof(format->encodings[0]));
    format->encodings[position] = value;
    format->count = (uint16_t)(count + 1);
    return KIT_SUCCESS;
}

void dr_format_get_encodings(const dr_format* format, dr_encodings* out)
{
    memset(out, 0, sizeof(*out));
    if (format == NULL)
        return;
    // The PCM entry comes first and counts towards the limit that ends the loop below.
    if (format->first_pcm_width != 0)
        out->values[out->count++] = 24; // stands for every PCM width
    uint16_t count = format->count < DR_FORMAT_MAX_ENCODINGS ? format->count : (uint16_t)DR_FORMAT_MAX_ENCODINGS;
    for (uint16_t i = 0; i < count && out->count < DR_FORMAT_MAX_ENCODINGS; ++i)
        out->values[out->count++] = format->encodings[i];
}

int dr_format_equal(const dr_format* a, const dr_format* b)
{
    if (a->count != b->count || a->sample_rate != b->sample_rate || a->default_encoding != b->default_encoding ||
        a->first_pcm_width != b->first_pcm_width || a->pcm_width_mask != b->pcm_width_mask)
        return 0;
    // The counts are equal by now, so one clamped count serves both sides; slots past it are not
    // compared.
    uint16_t count = a->count < DR_FORMAT_MAX_ENCODINGS ? a->count : (uint16_t)DR_FORMAT_MAX_ENCODINGS;
    return memcmp(a->encodings, b->encodings, count * sizeof(a->encodings[0])) == 0;
}

void dr_format_copy(dr_format* destination, const dr_format* source)
{
    memcpy(destination, source, sizeof(*destination));
}

int dr_format_pair_equal(const dr_format_pair* a, const dr_format_pair* b)
{
    return a->first == b->first && a->second == b->second;
}

void dr_format_pair_clear(dr_format_pair* pair)
{
    memset(pair, 0, sizeof(*pair));
}

void dr_format_pair_copy(dr_format_pair* destination, const dr_format_pair* source)
{
    memcpy(destination, source, sizeof(*destination));
}
