// Readers of the answers: capabilities fields and sub-record chains, short
// lists, property availability, identity names, channel entries and format
// values. Everything is read through the view's bounds check.
#include <cstring>

#include "kit/format.h"
#include "vrcp_answers.h"

// Decodes capability, property, name, channel and format answers into plain structs, masks and
// numbers. The list readers clamp the count a message claims to what fits in it, and the entry
// readers test their index against that clamped count first. Sub-record chains are walked with a
// cursor the caller holds: vrcp_chain_first sets it, vrcp_chain_next moves it, and the
// capability-record and pair readers work from its position. A channel entry stores a resolved
// format offset, which is decoded in a second step by the format reader that suits the entry's
// type.
typedef struct vrcp__caps_layout
{
    // Byte position counted from the start of the message, header included.
    uint16_t offset;
    // Bytes to read: 4 selects a u32, anything else a u16.
    uint16_t width;
    // Lowest protocol word for which the field is read; 0 lets every version pass.
    uint16_t version;
} vrcp__caps_layout;

// Indexed by vrcp_caps_field, so the rows must stay in the order of that enum: VRCP_CAPS_TX_FLOWS
// is 5 and picks {22, 2, 0x2600}.
static const vrcp__caps_layout vrcp__caps_fields[VRCP_CAPS_FIELD_COUNT] = {
    {10, 2, 0},      {12, 2, 0},      {14, 2, 0},      {18, 2, 0},      {20, 2, 0},
    {22, 2, 0x2600}, {24, 2, 0x2600}, {26, 2, 0x2600}, {30, 2, 0x2600}, {32, 4, 0x2703},
    {36, 2, 0x2711}, {38, 2, 0x2711}, {44, 2, 0x2802}, {46, 2, 0x2807},
};

uint32_t vrcp_caps_read(const vrcp_view* view, vrcp_caps_field field)
{
    // The unsigned cast makes a negative value fail this test too, before it can index the table.
    if ((unsigned)field >= VRCP_CAPS_FIELD_COUNT)
        return 0;
    const vrcp__caps_layout* layout = &vrcp__caps_fields[field];
    // An older device may have other bytes at this position: with protocol 0x2602 the field at 32
    // reads as 0 even when the message is long enough.
    if (vrcp_view_protocol(view) < layout->version)
        return 0;
    return layout->width == 4 ? vrcp_view_u32(view, layout->offset) : vrcp_view_u16(view, layout->offset);
}

int vrcp_caps_is_empty_answer(const vrcp_view* view)
{
    uint16_t status = vrcp_view_status(view);
    // Both status words are compared whole, so a status with bit 15 set does not match, nor does
    // an answer that has a body.
    return view->length == VRCP_HEADER_SIZE &&
           (status == VRCP_STATUS_NO_CAPABILITIES || status == VRCP_STATUS_NO_CAPABILITIES_POLICY);
}

// --- chains ---------------------------------------------------------------------

int vrcp_chain_first(const vrcp_view* view, uint16_t offset, unsigned align_log2, vrcp_chain* chain)
{
    memset(chain, 0, sizeof(*chain));
    // Two bytes are asked for because both length bytes are read before the size of the chain is
    // known.
    uint16_t at = vgcp_offset_resolve_sized(view, offset, 0, 0, align_log2, 2);
    if (at == 0)
        return 0;
    uint16_t words = vrcp_view_u8(view, at);
    uint16_t total = vrcp_view_u8(view, at + 1u);
    // A sub-record of zero words would never move the cursor forward.
    if (words == 0)
        return 0;
    if (total < words)
        total = words; // 0 (or too short) names this sub-record alone
    // The whole chain has to fit, not just its first sub-record: 48 words at offset 44 need 96
    // bytes, so a message of at least 140.
    if (vrcp_view_bytes(view, at, (size_t)total * 2) == NULL)
        return 0;
    chain->offset = at;
    chain->words = words;
    chain->remaining = total;
    return 1;
}

int vrcp_chain_next(const vrcp_view* view, vrcp_chain* chain)
{
    // Equality ends the chain as well: with 16 of 16 words remaining, the current sub-record is
    // the last. Clearing the offset makes further calls return 0 too.
    if (chain->offset == 0 || chain->words == 0 || chain->remaining <= chain->words)
    {
        chain->offset = 0;
        return 0;
    }
    // With offset 44, 16 words and 48 remaining, the next sub-record is at 76 with 32 remaining,
    // then at 108 with 16. Only the length byte is read there; the chain length comes from the
    // first sub-record.
    size_t next = (size_t)chain->offset + (size_t)chain->words * 2;
    uint16_t remaining = (uint16_t)(chain->remaining - chain->words);
    uint16_t words = vrcp_view_u8(view, next);
    // The chain must cover the next sub-record wholly.
    if (words == 0 || words > remaining || vrcp_view_bytes(view, next, (size_t)words * 2) == NULL)
    {
        chain->offset = 0;
        return 0;
    }
    chain->offset = (uint16_t)next;
    chain->words = words;
    chain->remaining = remaining;
    return 1;
}

int vrcp_caps_type_record_read(const vrcp_view* view, const vrcp_chain* chain, vrcp_caps_type_record* record)
{
    memset(record, 0, sizeof(*record));
    size_t bytes = (size_t)chain->words * 2;
    // The minimum of 32 bytes covers the reads up to limits[6] at +30. An ended chain has offset 0
    // and is refused here.
    if (chain->offset == 0 || bytes < VRCP_CAPS_TYPE_RECORD_MIN || vrcp_view_bytes(view, chain->offset, bytes) == NULL)
        return 0;
    size_t at = chain->offset;
    record->type = vrcp_view_u16(view, at + 2);
    // The indexes follow the L numbers, not the order of the bytes. limits[2] and limits[5] are
    // not filled from the record and stay 0.
    record->limits[0] = vrcp_view_u16(view, at + 4);
    record->limits[1] = vrcp_view_u16(view, at + 8);
    record->limits[7] = vrcp_view_u16(view, at + 12);
    record->limits[3] = vrcp_view_u16(view, at + 16);
    record->limits[8] = vrcp_view_u16(view, at + 20);
    record->limits[4] = vrcp_view_u16(view, at + 26);
    record->limits[6] = vrcp_view_u16(view, at + 30);
    // limits[9] occupies bytes 38 and 39, so a record of 32 to 38 bytes leaves it 0.
    if (bytes >= 40)
        record->limits[9] = vrcp_view_u16(view, at + 38);
    return 1;
}

// --- short lists --------------------------------------------------------------------

enum
{
    VRCP__SHORT_COUNT = 11,
    VRCP__SHORT_ENTRIES = 12,
    VRCP__LONG_COUNT = 17,
    VRCP__LONG_SLOTS = 18
};

uint16_t vrcp_short_list_count(const vrcp_view* view, uint16_t entry_size)
{
    // The length test also keeps the subtraction below from going negative.
    if (entry_size == 0 || view->length < VRCP__SHORT_ENTRIES)
        return 0;
    uint16_t count = vrcp_view_u8(view, VRCP__SHORT_COUNT);
    // Only whole entries count: a message of 30 bytes with entries of 8 has room for (30 - 12) / 8
    // = 2, so a count byte of 5 gives 2.
    uint16_t fit = (uint16_t)((view->length - VRCP__SHORT_ENTRIES) / entry_size);
    return count < fit ? count : fit;
}

uint16_t vrcp_short_list_entry(const vrcp_view* view, uint16_t entry_size, uint16_t index)
{
    // Returning 0 is unambiguous, since entries start at 12: with a size of 8, entry 1 is at 20.
    if (index >= vrcp_short_list_count(view, entry_size))
        return 0;
    size_t at = VRCP__SHORT_ENTRIES + (size_t)index * entry_size;
    return vrcp_view_bytes(view, at, entry_size) != NULL ? (uint16_t)at : 0;
}

// --- property availability -------------------------------------------------

static const uint16_t vrcp__property_ids[] = {
    0x8204, 0x8205, 0x0210, 0x0211, 0x8301, 0x8302, 0x8306, 0x8304, 0x0310, 0x0311,
    0x0303, 0x8021, 0x00F0, 0x0022, 0x0201, 0x8060, 0x0063, 0x0064, 0x8218, 0x8219,
};

// The bit is the id's position in the table, so reordering or inserting ids changes the meaning of
// stored masks. 0x8301 is at position 4 and selects mask 0x10. The masks are 32 bits wide, which
// limits the table to 32 ids.
int vrcp_property_bit(uint16_t property_id)
{
    for (size_t i = 0; i < sizeof(vrcp__property_ids) / sizeof(vrcp__property_ids[0]); ++i)
        if (vrcp__property_ids[i] == property_id)
            return (int)i;
    return -1;
}

void vrcp_property_masks(const vrcp_view* view, uint32_t* available, uint32_t* second)
{
    *available = 0;
    *second = 0;
    uint16_t count = vrcp_short_list_count(view, 4);
    for (uint16_t i = 0; i < count; ++i)
    {
        uint16_t at = vrcp_short_list_entry(view, 4, i);
        int bit = vrcp_property_bit(vrcp_view_u16(view, at));
        // Unknown ids are passed over, so new properties do not disturb the rest; a negative bit
        // must not reach the shifts below.
        if (at == 0 || bit < 0)
            continue;
        uint16_t flags = vrcp_view_u16(view, at + 2u);
        // The two flags are independent, so one entry can set its bit in both masks. Repeated ids
        // add up, as bits are only ever set.
        if (flags & 1)
            *available |= 1u << bit;
        if (flags & 2)
            *second |= 1u << bit;
    }
}

// --- identity names ------------------------------------------------------------------

enum
{
    VRCP__IDENTITY_FIXED_DEFAULT = 20,
    VRCP__IDENTITY_RECORD_MIN = 16,
    VRCP__IDENTITY_NAMES_LOWER = 28
};

void vrcp_identity_read(const vrcp_view* view, vrcp_identity* identity)
{
    memset(identity, 0, sizeof(*identity));
    uint16_t fixed = VRCP__IDENTITY_FIXED_DEFAULT;
    if (vrcp_view_protocol(view) >= 0x2809)
    {
        // From 0x2809 on, the answer states the size of its fixed part. That size decides which
        // offset fields exist and is the lower bound for the records they point to.
        fixed = vrcp_view_u16(view, 10);
        if (fixed == 0)
            fixed = VRCP__IDENTITY_FIXED_DEFAULT;
    }

    uint16_t names = 0;
    // The names offset occupies bytes 12 and 13, so a fixed part below 14 does not hold it.
    if (fixed >= 14)
        names = vgcp_offset_resolve_sized(view, vrcp_view_u16(view, 12), fixed, 0, 1, VRCP__IDENTITY_RECORD_MIN);
    // Name 1 is required: without it has_names stays 0 and names 2 and 3 are not looked at, as
    // they fall back on it.
    if (names != 0 && vrcp_view_copy_string(view, vrcp_view_u16(view, names + 2u), VRCP__IDENTITY_NAMES_LOWER,
                                            identity->name1, sizeof(identity->name1)))
    {
        identity->has_names = 1;
        if (!vrcp_view_copy_string(view, vrcp_view_u16(view, names + 4u), VRCP__IDENTITY_NAMES_LOWER, identity->name2,
                                   sizeof(identity->name2)))
            kit_strlcpy(identity->name2, identity->name1, sizeof(identity->name2));
        if (!vrcp_view_copy_string(view, vrcp_view_u16(view, names + 6u), VRCP__IDENTITY_NAMES_LOWER, identity->name3,
                                   sizeof(identity->name3)))
            kit_strlcpy(identity->name3, identity->name1, sizeof(identity->name3));
    }

    uint16_t version = 0;
    // The version offset ends at byte 16, so a fixed part of 14 can give names but no version.
    // This record is read whether or not names were found.
    if (fixed >= 16)
        version = vgcp_offset_resolve_sized(view, vrcp_view_u16(view, 14), fixed, 0, 1, VRCP__IDENTITY_RECORD_MIN);
    if (version != 0)
    {
        identity->has_version = 1;
        identity->router_major = vrcp_view_u8(view, version + 4u);
        identity->router_minor = vrcp_view_u8(view, version + 5u);
        identity->router_bugfix = vrcp_view_u8(view, version + 6u);
        identity->vrcp_version = vrcp_view_u16(view, version + 8u);
    }
}

// --- transmit channels ----------------------------------------------------------------

int vrcp_txchannel_short_entry(const vrcp_view* view, uint16_t index, vrcp_txchannel_entry* entry)
{
    memset(entry, 0, sizeof(*entry));
    uint16_t at = vrcp_short_list_entry(view, VRCP_TXCHANNEL_SHORT_ENTRY, index);
    if (at == 0)
        return 0;
    // Offsets must point past the whole entry list.
    uint16_t lower = (uint16_t)(VRCP__SHORT_ENTRIES +
                                vrcp_short_list_count(view, VRCP_TXCHANNEL_SHORT_ENTRY) * VRCP_TXCHANNEL_SHORT_ENTRY);
    // A missing format or name still leaves a valid entry, with offset 0 or an empty name.
    entry->id = vrcp_view_u16(view, at);
    entry->type = VRCP_CHANNEL_TYPE_AUDIO;
    entry->flags = vrcp_view_u16(view, at + 2u);
    entry->format_offset =
        vgcp_offset_resolve_sized(view, vrcp_view_u16(view, at + 4u), lower, 0, 2, VRCP_FORMAT_RECORD_MIN);
    vrcp_view_copy_string(view, vrcp_view_u16(view, at + 6u), lower, entry->canonical_name,
                          sizeof(entry->canonical_name));
    return 1;
}

uint16_t vrcp_txchannel_long_count(const vrcp_view* view)
{
    if (view->length < VRCP__LONG_SLOTS)
        return 0;
    uint16_t count = vrcp_view_u8(view, VRCP__LONG_COUNT);
    // Each slot is a u16 offset to an entry, so a message of 24 bytes has room for (24 - 18) / 2 =
    // 3.
    uint16_t fit = (uint16_t)((view->length - VRCP__LONG_SLOTS) / 2);
    return count < fit ? count : fit;
}

// A field of an entry; 0 when it lies beyond the entry's own length.
static uint16_t vrcp__entry_u16(const vrcp_view* view, uint16_t entry, uint16_t words, uint16_t field)
{
    // Keeps a short entry from picking up bytes of whatever follows it: with 12 words, field 22
    // ends at 24 and is read, field 28 gives 0.
    return (size_t)field + 2 <= (size_t)words * 2 ? vrcp_view_u16(view, (size_t)entry + field) : 0;
}

int vrcp_txchannel_long_entry(const vrcp_view* view, uint16_t index, vrcp_txchannel_entry* entry)
{
    memset(entry, 0, sizeof(*entry));
    if (index >= vrcp_txchannel_long_count(view))
        return 0;
    uint16_t at = vgcp_offset_resolve_sized(view, vrcp_view_u16(view, VRCP__LONG_SLOTS + (size_t)index * 2),
                                            VRCP__LONG_SLOTS, 0, 2, VRCP_TXCHANNEL_LONG_MIN);
    if (at == 0)
        return 0;
    uint16_t words = vrcp_view_u8(view, at);
    // The entry's own length byte is checked against the minimum and the message, because the
    // resolver only vouched for the first 24 bytes.
    if ((size_t)words * 2 < VRCP_TXCHANNEL_LONG_MIN || vrcp_view_bytes(view, at, (size_t)words * 2) == NULL)
        return 0;

    entry->id = vrcp__entry_u16(view, at, words, 2);
    entry->type = vrcp__entry_u16(view, at, words, 6);
    entry->number = vrcp__entry_u16(view, at, words, 8);
    entry->flags = ((uint32_t)vrcp__entry_u16(view, at, words, 12) << 16) | vrcp__entry_u16(view, at, words, 14);
    vrcp_view_copy_string(view, vrcp__entry_u16(view, at, words, 20), 0, entry->canonical_name,
                          sizeof(entry->canonical_name));
    uint16_t format = vrcp__entry_u16(view, at, words, 22);
    // Each optional field needs enough words to reach its end: 15 words are 30 bytes, which just
    // covers the u16 at 28.
    if (words >= 15)
        entry->pair_first = vrcp__entry_u16(view, at, words, 28);
    if (words >= 16)
        entry->has_label =
            vrcp_view_copy_string(view, vrcp__entry_u16(view, at, words, 30), 0, entry->label, sizeof(entry->label));
    if (words >= 17)
        entry->pair_second = vrcp__entry_u16(view, at, words, 32);
    if (words >= 18)
        entry->selector = vrcp_view_u8(view, (size_t)at + 34);
    if (words >= 19)
        entry->extra = vrcp__entry_u16(view, at, words, 36);

    // The size and alignment asked for depend on the type, since the three format records differ.
    // An unknown type keeps its entry but gets no format.
    switch (entry->type)
    {
    case VRCP_CHANNEL_TYPE_AUDIO:
        entry->format_offset = vgcp_offset_resolve_sized(view, format, 0, 0, 2, VRCP_FORMAT_RECORD_MIN);
        break;
    case VRCP_CHANNEL_TYPE_PAIR:
        entry->format_offset = vgcp_offset_resolve_sized(view, format, 0, 0, 1, 2);
        break;
    case VRCP_CHANNEL_TYPE_VALUE:
        entry->format_offset = vgcp_offset_resolve_sized(view, format, 0, 0, 2, 4);
        break;
    default:
        entry->format_offset = 0;
        break;
    }
    return 1;
}

int vrcp_format_read(const vrcp_view* view, uint16_t offset, dr_format* format)
{
    memset(format, 0, sizeof(*format));
    if (vrcp_view_bytes(view, offset, VRCP_FORMAT_RECORD_MIN) == NULL || offset == 0)
        return 0;
    format->sample_rate = vrcp_view_u32(view, offset);
    // k places the three words after the encodings: with k = 2 they are at +12, +14 and +16. n is
    // the number of encodings to take from +6 on.
    uint8_t k = vrcp_view_u8(view, offset + 4u);
    uint8_t n = vrcp_view_u8(view, offset + 5u);
    if (k != 0)
    {
        // Each of the three words only when the record's bytes reach it.
        format->default_encoding = vrcp_view_u16(view, (size_t)offset + 2u * k + 8);
        format->first_pcm_width = vrcp_view_u16(view, (size_t)offset + 2u * k + 10);
        format->pcm_width_mask = vrcp_view_u16(view, (size_t)offset + 2u * k + 12);
    }
    for (uint16_t i = 0; i < n; ++i)
    {
        const uint8_t* bytes = vrcp_view_bytes(view, (size_t)offset + 6 + 2u * i, 2);
        // Later encodings lie further out still, so the loop can stop at the first one that does
        // not fit.
        if (bytes == NULL)
            break;
        dr_format_add_encoding(format, kit_load_u16be(bytes));
    }
    return 1;
}

int vrcp_format_pair_read(const vrcp_view* view, uint16_t offset, dr_format_pair* pair)
{
    dr_format_pair_clear(pair);
    vrcp_chain chain;
    // The first item is skipped. Six words are 12 bytes, just enough for the u32 values at +4 and
    // +8.
    if (!vrcp_chain_first(view, offset, 1, &chain) || !vrcp_chain_next(view, &chain) || chain.words < 6)
        return 0;
    pair->first = vrcp_view_u32(view, (size_t)chain.offset + 4);
    pair->second = vrcp_view_u32(view, (size_t)chain.offset + 8);
    return 1;
}

// The return value tells a stored 0 from an absent one; *value is 0 in both cases.
int vrcp_format_value_read(const vrcp_view* view, uint16_t offset, uint32_t* value)
{
    *value = 0;
    uint16_t at = vgcp_offset_resolve_sized(view, offset, 0, 0, 2, 4);
    if (at == 0)
        return 0;
    *value = vrcp_view_u32(view, at);
    return 1;
}
