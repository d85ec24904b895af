// Request writers. The header's length field is the running length of the
// message; every writer checks the room first and leaves the message as it was
// when something does not fit.
#include <cstring>

#include "vrcp.h"

// Builds request messages in a buffer the caller owns, with the message's own length field as the
// record of how much is written. vrcp_header_write comes first; the body writers then either lay
// out a zeroed body of known size or append at the current end. Lists keep their count in a
// one-byte field inside the message, so adding an entry needs no state besides the buffer. Names
// go behind the entries, and an entry refers to its name by the offset from the start of the
// message.
static size_t vrcp__limit(size_t capacity)
{
    return capacity < (size_t)VRCP_MESSAGE_MAX ? capacity : (size_t)VRCP_MESSAGE_MAX;
}

// 1 when the message may grow from its current length to new_length.
static int vrcp__fits(const uint8_t* message, size_t capacity, size_t new_length)
{
    return message != NULL && new_length >= VRCP_HEADER_SIZE && new_length <= vrcp__limit(capacity);
}

static void vrcp__set_length(uint8_t* message, size_t length)
{
    kit_store_u16be(message + VRCP_HEADER_LENGTH, (uint16_t)length);
}

// The lower of the two versions goes into the header, so an older device is addressed in its own
// version and a newer one in the default.
kit_error vrcp_header_write(uint8_t* message, size_t capacity, uint16_t device_version, uint16_t opcode)
{
    if (message == NULL || capacity < VRCP_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    uint16_t protocol = device_version < VRCP_VERSION_DEFAULT ? device_version : (uint16_t)VRCP_VERSION_DEFAULT;
    memset(message, 0, VRCP_HEADER_SIZE);
    kit_store_u16be(message + VRCP_HEADER_PROTOCOL, protocol);
    vrcp__set_length(message, VRCP_HEADER_SIZE);
    kit_store_u16be(message + VRCP_HEADER_OPCODE, opcode);
    return KIT_SUCCESS;
}

uint16_t vrcp_message_length(const uint8_t* message)
{
    return kit_load_u16be(message + VRCP_HEADER_LENGTH);
}

void vrcp_header_set_seqnum(uint8_t* message, uint16_t seqnum)
{
    kit_store_u16be(message + VRCP_HEADER_SEQNUM, seqnum);
}

// Counts from the header and not from the current length, so a second call replaces the whole body
// with n zero bytes. A null message comes back as KIT_MSGSIZE, from vrcp__fits.
kit_error vrcp_body_set_fixed(uint8_t* message, size_t capacity, uint16_t n)
{
    size_t length = (size_t)VRCP_HEADER_SIZE + n;
    if (!vrcp__fits(message, capacity, length))
        return KIT_MSGSIZE;
    memset(message + VRCP_HEADER_SIZE, 0, n);
    vrcp__set_length(message, length);
    return KIT_SUCCESS;
}

kit_error vrcp_body_grow(uint8_t* message, size_t capacity, uint16_t n)
{
    if (message == NULL)
        return KIT_INVALIDPARAMETER;
    size_t length = vrcp_message_length(message);
    if (!vrcp__fits(message, capacity, length + n))
        return KIT_MSGSIZE;
    memset(message + length, 0, n);
    vrcp__set_length(message, length + n);
    return KIT_SUCCESS;
}

// Alignment is a power of two, up to 1 << 4 = 16, and counts from the start of the message, not
// from the buffer's address. On failure *offset is left untouched.
kit_error vrcp_body_reserve(uint8_t* message, size_t capacity, uint16_t n, unsigned align_log2, uint16_t* offset)
{
    if (message == NULL || offset == NULL || align_log2 > 4)
        return KIT_INVALIDPARAMETER;
    size_t length = vrcp_message_length(message);
    size_t alignment = (size_t)1 << align_log2;
    // Rounds up to the next multiple: length 13 with align_log2 2 gives (13 + 3) & ~3 = 16, and an
    // aligned length stays as it is.
    size_t start = (length + alignment - 1) & ~(alignment - 1);
    if (!vrcp__fits(message, capacity, start + n))
        return KIT_MSGSIZE;
    memset(message + length, 0, start + n - length);
    vrcp__set_length(message, start + n);
    *offset = (uint16_t)start;
    return KIT_SUCCESS;
}

// A null or empty text adds nothing and succeeds with offset 0. That value cannot be mistaken for
// a string's place, because offset 0 lies in the header.
kit_error vrcp_body_add_string(uint8_t* message, size_t capacity, const char* text, uint16_t* offset)
{
    if (message == NULL || offset == NULL)
        return KIT_INVALIDPARAMETER;
    *offset = 0;
    if (text == NULL || text[0] == '\0')
        return KIT_SUCCESS;
    size_t size = strlen(text) + 1;
    // Must come before the cast to uint16_t: a size of 65540 would become 4, and the memcpy would
    // run past the reserved bytes.
    if (size > VRCP_MESSAGE_MAX)
        return KIT_MSGSIZE;
    uint16_t at = 0;
    kit_error result = vrcp_body_reserve(message, capacity, (uint16_t)size, 0, &at);
    if (result != KIT_SUCCESS)
        return result;
    memcpy(message + at, text, size);
    *offset = at;
    return KIT_SUCCESS;
}

enum
{
    VRCP_SHORT_ROOM = 10,
    VRCP_SHORT_COUNT = 11,
    VRCP_SHORT_ENTRIES = 12,
    VRCP_LONG_COUNT = 17,
    VRCP_LONG_ENTRIES = 18,
    VRCP_LONG_TRAILER = 10,
    VRCP_LONG_ENTRY = 6,
    VRCP_LABEL_SIZE = 16,
    VRCP_LABEL_ROOM = 18,
    VRCP_LABEL_COUNT = 19,
    VRCP_LABEL_ENTRIES = 20
};

// Room 0 starts a list that grows with each entry; any other room sets the space aside now, so
// that strings may follow it before the entries are filled in.
kit_error vrcp_short_list_start(uint8_t* message, size_t capacity, uint8_t room, uint16_t entry_size)
{
    if (message == NULL || entry_size == 0)
        return KIT_INVALIDPARAMETER;
    size_t body = 2 + (size_t)room * entry_size;
    // Checked here in size_t because the cast below keeps 16 bits: room 200 with entries of 400
    // gives 80002, which would pass as 14466.
    if (!vrcp__fits(message, capacity, VRCP_HEADER_SIZE + body))
        return KIT_MSGSIZE;
    kit_error result = vrcp_body_set_fixed(message, capacity, (uint16_t)body);
    if (result != KIT_SUCCESS)
        return result;
    message[VRCP_SHORT_ROOM] = room;
    return KIT_SUCCESS;
}

// The entry size is not stored in the list, so it must be the one given to vrcp_short_list_start.
kit_error vrcp_short_list_add_entry(uint8_t* message, size_t capacity, uint16_t entry_size, uint16_t* offset)
{
    if (message == NULL || offset == NULL || entry_size == 0)
        return KIT_INVALIDPARAMETER;
    uint8_t room = message[VRCP_SHORT_ROOM];
    uint8_t count = message[VRCP_SHORT_COUNT];
    size_t at = VRCP_SHORT_ENTRIES + (size_t)count * entry_size;
    if (room != 0)
    {
        // The room was made at the start: an entry must lie inside it.
        if (count >= room || at + entry_size > vrcp_message_length(message))
            return KIT_NOBUFS;
    }
    else
    {
        // A growing list must be the last thing in the message. Once a string has been appended
        // behind it, the next entry no longer starts at the end and is refused.
        if (count == 0xFF || at != vrcp_message_length(message))
            return KIT_NOBUFS;
        kit_error result = vrcp_body_grow(message, capacity, entry_size);
        if (result != KIT_SUCCESS)
            return result;
    }
    message[VRCP_SHORT_COUNT] = (uint8_t)(count + 1);
    *offset = (uint16_t)at;
    return KIT_SUCCESS;
}

kit_error vrcp_short_list_add_range(uint8_t* message, size_t capacity, uint16_t first, uint16_t last)
{
    if (first == 0 && last == 0)
        return KIT_SUCCESS;
    uint16_t at = 0;
    kit_error result = vrcp_short_list_add_entry(message, capacity, 4, &at);
    if (result != KIT_SUCCESS)
        return result;
    kit_store_u16be(message + at, first);
    kit_store_u16be(message + at + 2, last);
    return KIT_SUCCESS;
}

kit_error vrcp_txchannels_long_start(uint8_t* message, size_t capacity)
{
    return vrcp_body_set_fixed(message, capacity, VRCP_LONG_ENTRIES + VRCP_LONG_TRAILER - VRCP_HEADER_SIZE);
}

kit_error vrcp_txchannels_long_add(uint8_t* message, size_t capacity, uint16_t selector, uint16_t first_id,
                                   uint16_t third)
{
    if (message == NULL)
        return KIT_INVALIDPARAMETER;
    if (first_id == 0 && third == 0)
        return KIT_SUCCESS;
    uint8_t count = message[VRCP_LONG_COUNT];
    if (count == 0xFF)
        return KIT_NOBUFS;
    size_t at = VRCP_LONG_ENTRIES + (size_t)count * VRCP_LONG_ENTRY;
    // Six more bytes at the end let the trailer move back: the first entry takes 18 to 23, the
    // trailer 24 to 33, and the length becomes 34.
    kit_error result = vrcp_body_grow(message, capacity, VRCP_LONG_ENTRY);
    if (result != KIT_SUCCESS)
        return result;
    // The trailer of zero bytes stays after the entries: the new entry takes
    // the place where the trailer began.
    kit_store_u16be(message + at, selector);
    kit_store_u16be(message + at + 2, first_id);
    kit_store_u16be(message + at + 4, third);
    memset(message + at + VRCP_LONG_ENTRY, 0, VRCP_LONG_TRAILER);
    message[VRCP_LONG_COUNT] = (uint8_t)(count + 1);
    return KIT_SUCCESS;
}

// The entries are made now because vrcp_set_label_long_add appends the names behind them. Six
// bytes is the least that holds the three 16-bit fields of an entry.
kit_error vrcp_set_label_long_start(uint8_t* message, size_t capacity, uint8_t room, uint8_t entry_size)
{
    if (message == NULL || entry_size < 6)
        return KIT_INVALIDPARAMETER;
    size_t length = VRCP_LABEL_ENTRIES + (size_t)entry_size * room;
    length = (length + 1) & ~(size_t)1;
    if (!vrcp__fits(message, capacity, length))
        return KIT_MSGSIZE;
    kit_error result = vrcp_body_set_fixed(message, capacity, (uint16_t)(length - VRCP_HEADER_SIZE));
    if (result != KIT_SUCCESS)
        return result;
    message[VRCP_LABEL_SIZE] = entry_size;
    message[VRCP_LABEL_ROOM] = room;
    return KIT_SUCCESS;
}

kit_error vrcp_set_label_long_add(uint8_t* message, size_t capacity, uint16_t channel_number, uint16_t channel_type,
                                  const char* name)
{
    if (message == NULL)
        return KIT_INVALIDPARAMETER;
    uint8_t size = message[VRCP_LABEL_SIZE];
    uint8_t room = message[VRCP_LABEL_ROOM];
    uint8_t count = message[VRCP_LABEL_COUNT];
    if (size < 6 || count >= room)
        return KIT_NOBUFS;
    uint16_t name_offset = 0;
    kit_error result = vrcp_body_add_string(message, capacity, name, &name_offset);
    if (result != KIT_SUCCESS)
        return result; // nothing was written: the entry is not taken
    // Steps by the stored size, so with 8-byte entries the third starts at 36 and its last two
    // bytes stay zero.
    uint8_t* entry = message + VRCP_LABEL_ENTRIES + (size_t)count * size;
    kit_store_u16be(entry, channel_number);
    kit_store_u16be(entry + 2, channel_type);
    kit_store_u16be(entry + 4, name_offset);
    message[VRCP_LABEL_COUNT] = (uint8_t)(count + 1);
    return KIT_SUCCESS;
}

kit_error vrcp_set_label_short_write(uint8_t* message, size_t capacity, uint16_t label_number, uint16_t channel_number,
                                     const char* name)
{
    // The one entry is set aside at 12 to 17 first, so the name lands at 18. With room 0 the name
    // would block vrcp_short_list_add_entry.
    kit_error result = vrcp_short_list_start(message, capacity, 1, 6);
    if (result != KIT_SUCCESS)
        return result;
    uint16_t name_offset = 0;
    result = vrcp_body_add_string(message, capacity, name, &name_offset);
    if (result != KIT_SUCCESS)
        return result;
    uint16_t at = 0;
    result = vrcp_short_list_add_entry(message, capacity, 6, &at);
    if (result != KIT_SUCCESS)
        return result;
    kit_store_u16be(message + at, label_number);
    kit_store_u16be(message + at + 2, channel_number);
    kit_store_u16be(message + at + 4, name_offset);
    return KIT_SUCCESS;
}
