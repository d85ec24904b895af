// Readers of the VRCP answers the client understands. All of them work on a
// vrcp_view and treat anything that does not lie wholly inside the message as
// absent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "routing/dr_format.h"
#include "vrcp.h"

// --- capabilities (0x1000) -------------------------------------------------

// The fields of the capabilities answer. Each reads as 0 when the answer's
// protocol word is below the field's version or the field lies beyond the
// message.
typedef enum vrcp_caps_field
{
    VRCP_CAPS_FLAGS,         // [10] u16
    VRCP_CAPS_TX_CHANNELS,   // [12] u16  L1 of type 3
    VRCP_CAPS_RX_CHANNELS,   // [14] u16  L7 of type 3
    VRCP_CAPS_L4,            // [18] u16
    VRCP_CAPS_L6,            // [20] u16
    VRCP_CAPS_TX_FLOWS,      // [22] u16  L3, from 0x2600
    VRCP_CAPS_RX_FLOWS,      // [24] u16  L8, from 0x2600
    VRCP_CAPS_TX_LABELS,     // [26] u16  L2, from 0x2600
    VRCP_CAPS_L0,            // [30] u16  from 0x2600
    VRCP_CAPS_IDENTITY_BITS, // [32] u32  from 0x2703
    VRCP_CAPS_FLAG_WORDS,    // [36] u16  from 0x2711
    VRCP_CAPS_VALUE_MASK,    // [38] u16  from 0x2711
    VRCP_CAPS_SUBRECORDS,    // [44] u16  offset of the first per-type sub-record, from 0x2802
    VRCP_CAPS_DG_COUNT,      // [46] u16  from 0x2807
    VRCP_CAPS_FIELD_COUNT
} vrcp_caps_field;

// Bytes an answer must hold for the fields that every version has (up to L6).
enum
{
    VRCP_CAPS_MIN_LENGTH = 22
};

uint32_t vrcp_caps_read(const vrcp_view* view, vrcp_caps_field field);

// 1 for the 10-byte answer with status 0x000F or 0x0601: the device has no
// capabilities record.
int vrcp_caps_is_empty_answer(const vrcp_view* view);

// --- tagged sub-record chains ---------------------------------------------

// [0] u8 length in words, [1] u8 chain length in words (0: this one alone).
typedef struct vrcp_chain
{
    uint16_t offset;    // of the current sub-record; 0 when the chain ended
    uint16_t words;     // its length in 16-bit words
    uint16_t remaining; // words from the current sub-record to the end of the chain
} vrcp_chain;

// Starts at the sub-record an offset field names (resolved with the given
// alignment); 0 when there is none or its chain does not end inside the
// message.
int vrcp_chain_first(const vrcp_view* view, uint16_t offset, unsigned align_log2, vrcp_chain* chain);
// Moves to the next sub-record; 0 at the end of the chain.
int vrcp_chain_next(const vrcp_view* view, vrcp_chain* chain);

// One per-type sub-record of the capabilities answer (at least 32 bytes).
typedef struct vrcp_caps_type_record
{
    uint16_t type;
    uint16_t limits[10]; // L0 .. L9 as the sub-record gives them
} vrcp_caps_type_record;

enum
{
    VRCP_CAPS_TYPE_RECORD_MIN = 32
};

// Reads the sub-record at the chain's position; 0 when it is too short.
int vrcp_caps_type_record_read(const vrcp_view* view, const vrcp_chain* chain, vrcp_caps_type_record* record);

// --- short lists -----------------------------------------------------------

// The number of entries of entry_size bytes that the count byte names and the
// message holds.
uint16_t vrcp_short_list_count(const vrcp_view* view, uint16_t entry_size);
// The offset of entry i, or 0 at or beyond the count or outside the message.
uint16_t vrcp_short_list_entry(const vrcp_view* view, uint16_t entry_size, uint16_t index);

// --- property availability (0x1102) ----------------------------------------

// The bit a property id selects, or -1 for an unknown id.
int vrcp_property_bit(uint16_t property_id);
// Folds the answer's entries into the two masks (flags bit 0 -> available,
// bit 1 -> second).
void vrcp_property_masks(const vrcp_view* view, uint32_t* available, uint32_t* second);

// --- identity names (0x1003) -------------------------------------------------

enum
{
    VRCP_NAME_FIELD_SIZE = 40
};

typedef struct vrcp_identity
{
    int has_names;
    char name1[VRCP_NAME_FIELD_SIZE];
    char name2[VRCP_NAME_FIELD_SIZE]; // name 1 when absent
    char name3[VRCP_NAME_FIELD_SIZE]; // name 1 when absent
    int has_version;
    uint8_t router_major;
    uint8_t router_minor;
    uint16_t router_bugfix;
    uint16_t vrcp_version;
} vrcp_identity;

// Reads the name and version records; names are cut to their fields.
void vrcp_identity_read(const vrcp_view* view, vrcp_identity* identity);

// --- transmit channels -----------------------------------------------------

enum
{
    VRCP_TXCHANNEL_SHORT_ENTRY = 8,
    VRCP_TXCHANNEL_LONG_MIN = 24,
    VRCP_FORMAT_RECORD_MIN = 8,
    VRCP_CHANNEL_NAME_SIZE = 32 // names are cut to the size of the channel's fields
};

// What a channel entry of either form says; fields an entry does not carry
// read as 0 or empty.
typedef struct vrcp_txchannel_entry
{
    uint16_t id;
    uint16_t type;
    uint16_t number;
    uint32_t flags;
    char canonical_name[VRCP_CHANNEL_NAME_SIZE];
    int has_label;
    char label[VRCP_CHANNEL_NAME_SIZE];
    uint16_t pair_first;
    uint16_t pair_second;
    uint8_t selector;
    uint16_t extra;
    uint16_t format_offset; // 0 when absent
} vrcp_txchannel_entry;

// Entry i of a 0x2000 answer; 0 when it is missing.
int vrcp_txchannel_short_entry(const vrcp_view* view, uint16_t index, vrcp_txchannel_entry* entry);
// The entry count byte of a 0x2400 answer, bounded by the offset slots the
// message holds.
uint16_t vrcp_txchannel_long_count(const vrcp_view* view);
// Entry i of a 0x2400 answer; 0 when it is missing.
int vrcp_txchannel_long_entry(const vrcp_view* view, uint16_t index, vrcp_txchannel_entry* entry);

// Decodes the format record at an offset (already resolved for 8 bytes,
// alignment 4). Only the record's own bytes are read: encodings beyond the
// message or the record's end are not taken. 0 when it cannot be read.
int vrcp_format_read(const vrcp_view* view, uint16_t offset, dr_format* format);
// Type 4: the two u32 values of the second item of a tagged list.
int vrcp_format_pair_read(const vrcp_view* view, uint16_t offset, dr_format_pair* pair);
// Type 5: one u32 at an offset with alignment 4.
int vrcp_format_value_read(const vrcp_view* view, uint16_t offset, uint32_t* value);

// --- transmit-channel levels (0x2032) -------------------------------------

enum
{
    VRCP_LEVEL_ENTRY = 6
};
