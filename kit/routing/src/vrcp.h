// The routing protocol's messages (VRCP): a 10-byte big-endian header (the
// VGCP type-1 header) and a body, one UDP datagram of at most 1400 bytes.
//
// Writers build requests in a caller's buffer and keep the header's length
// field as the running length; they refuse, leaving the message unchanged,
// anything that would pass the buffer or 1400 bytes. Readers work on a view
// of a received message and never read outside it: every read goes through
// vrcp_view_bytes, and a field outside the message reads as 0 or absent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/bytes.h"
#include "kit/error.h"

enum
{
    VRCP_HEADER_SIZE = 10,
    VRCP_MESSAGE_MAX = 1400,
    VRCP_DEVICE_PORT = 4440,
    // The version a device is assumed to speak until it says otherwise, and the
    // highest protocol word the client writes.
    VRCP_VERSION_DEFAULT = 0x280D
};

// Header fields (byte offsets).
enum
{
    VRCP_HEADER_PROTOCOL = 0,
    VRCP_HEADER_LENGTH = 2,
    VRCP_HEADER_SEQNUM = 4,
    VRCP_HEADER_OPCODE = 6,
    VRCP_HEADER_STATUS = 8
};

// The opcodes the client sends.
enum
{
    VRCP_OP_PING = 0x0000,
    VRCP_OP_CAPABILITIES = 0x1000,
    VRCP_OP_DEVICE_NAME = 0x1002,
    VRCP_OP_IDENTITY = 0x1003,
    VRCP_OP_PROPERTY_AVAILABILITY = 0x1102,
    VRCP_OP_TXCHANNELS = 0x2000,
    VRCP_OP_SET_TXLABEL = 0x2013,
    VRCP_OP_TXLEVELS = 0x2032,
    VRCP_OP_TXCHANNELS_LONG = 0x2400,
    VRCP_OP_SET_TXLABEL_LONG = 0x2438
};

// Status word of an answer.
enum
{
    VRCP_STATUS_CODE_MASK = 0x0FFF,
    VRCP_STATUS_SUCCESS = 0x0001,
    VRCP_STATUS_HAS_DATA = 0x8000, // the answer carries data whatever the code says
    VRCP_STATUS_MORE = 0x0112,     // with HAS_DATA on channel answers: more follow
    VRCP_STATUS_NO_CAPABILITIES = 0x000F,
    VRCP_STATUS_NO_CAPABILITIES_POLICY = 0x0601
};

// Capability flags (the u16 at offset 10 of the capabilities answer).
enum
{
    VRCP_CAP_IDENTITY_NAMES = 1u << 8, // names by 0x1003 instead of 0x1002
    VRCP_CAP_LEVELS = 1u << 9,         // levels query after the channel queries
    VRCP_CAP_LONG_FORM = 1u << 12      // per-type sub-records, 0x2400 and 0x2438
};

// Channel types the client knows.
enum
{
    VRCP_CHANNEL_TYPE_AUDIO = 3,
    VRCP_CHANNEL_TYPE_PAIR = 4,
    VRCP_CHANNEL_TYPE_VALUE = 5,
    VRCP_CHANNEL_TYPE_FIRST = 3,
    VRCP_CHANNEL_TYPE_COUNT = 3
};

// --- writing requests ------------------------------------------------------

// Writes the header of an empty request: protocol word min(version, 0x280D),
// length 10, sequence 0 (stamped when sending), the opcode, status 0.
// INVALIDPARAMETER for a null message or a capacity below 10.
kit_error vrcp_header_write(uint8_t* message, size_t capacity, uint16_t device_version, uint16_t opcode);
uint16_t vrcp_message_length(const uint8_t* message);
void vrcp_header_set_seqnum(uint8_t* message, uint16_t seqnum);

// Body of n fixed bytes (zeroed): the length becomes 10 + n.
kit_error vrcp_body_set_fixed(uint8_t* message, size_t capacity, uint16_t n);
// n more zero bytes at the end.
kit_error vrcp_body_grow(uint8_t* message, size_t capacity, uint16_t n);
// Pads the length to a multiple of 2^align_log2, then adds n zero bytes and
// gives their offset.
kit_error vrcp_body_reserve(uint8_t* message, size_t capacity, uint16_t n, unsigned align_log2, uint16_t* offset);
// Appends the text and its terminator; offset 0 and nothing added for a null
// or empty text.
kit_error vrcp_body_add_string(uint8_t* message, size_t capacity, const char* text, uint16_t* offset);

// Short list: [10] u8 room, [11] u8 count, entries of one size from 12. A
// room of 0 lets the list grow by each entry; otherwise the body is sized for
// room entries at the start and an entry past the room is refused (NOBUFS).
kit_error vrcp_short_list_start(uint8_t* message, size_t capacity, uint8_t room, uint16_t entry_size);
kit_error vrcp_short_list_add_entry(uint8_t* message, size_t capacity, uint16_t entry_size, uint16_t* offset);
// A (first, last) entry of the 0x2000 and 0x2032 requests; nothing for (0, 0).
kit_error vrcp_short_list_add_range(uint8_t* message, size_t capacity, uint16_t first, uint16_t last);

// The 0x2400 request: [17] u8 entry count, from 18 entries of three u16, and
// ten zero bytes after them (length 28 + 6n). An entry whose second and third
// values are both 0 adds nothing.
kit_error vrcp_txchannels_long_start(uint8_t* message, size_t capacity);
kit_error vrcp_txchannels_long_add(uint8_t* message, size_t capacity, uint16_t selector, uint16_t first_id,
                                   uint16_t third);

// The 0x2438 request: [16] u8 entry size, [18] u8 room, [19] u8 count, entries
// from 20 (length 20 + size * room, rounded up to even).
kit_error vrcp_set_label_long_start(uint8_t* message, size_t capacity, uint8_t room, uint8_t entry_size);
// An entry (channel number, channel type, name offset) and the name; without a
// name the offset is 0 and the device restores the canonical name. An entry
// whose name does not fit is taken back.
kit_error vrcp_set_label_long_add(uint8_t* message, size_t capacity, uint16_t channel_number, uint16_t channel_type,
                                  const char* name);
// The whole 0x2013 body: a short list of room 1 with the entry (existing label
// number or 0, channel number, name offset) and the name.
kit_error vrcp_set_label_short_write(uint8_t* message, size_t capacity, uint16_t label_number, uint16_t channel_number,
                                     const char* name);

// --- reading answers -------------------------------------------------------

typedef struct vrcp_view
{
    const uint8_t* data;
    uint16_t length; // the bytes that belong to the message
} vrcp_view;

// A view of a received datagram: its length is the smaller of the header's
// length field and the bytes received. INVALIDDATA when either is below the
// header size; INVALIDPARAMETER for null arguments.
kit_error vrcp_view_init(vrcp_view* view, const uint8_t* data, size_t received);

// The one bounds check: the bytes at offset when offset + size lies inside the
// message, else null.
const uint8_t* vrcp_view_bytes(const vrcp_view* view, size_t offset, size_t size);
// Fields outside the message read as 0.
uint8_t vrcp_view_u8(const vrcp_view* view, size_t offset);
uint16_t vrcp_view_u16(const vrcp_view* view, size_t offset);
uint32_t vrcp_view_u32(const vrcp_view* view, size_t offset);

uint16_t vrcp_view_protocol(const vrcp_view* view);
uint16_t vrcp_view_seqnum(const vrcp_view* view);
uint16_t vrcp_view_opcode(const vrcp_view* view);
uint16_t vrcp_view_status(const vrcp_view* view);

// 1 when the status says success (code 0x001) or carries data (bit 15).
int vrcp_status_is_success(uint16_t status);
// The kit error of a status's low 12 bits.
kit_error vrcp_status_to_error(uint16_t status);

// An offset field accepted when it is at least max(lower, 10), below the
// message length (and below upper when upper is not 0; upper must exceed
// lower), a multiple of 2^align_log2, and leaves size bytes before the end;
// otherwise 0 (absent). Rejections go to the default log settings.
uint16_t vgcp_offset_resolve_sized(const vrcp_view* view, uint16_t offset, uint16_t lower, uint16_t upper,
                                   unsigned align_log2, uint16_t size);
// A string offset accepted when it is at least max(lower, 10) and a zero byte
// follows inside the message; *length (optional) gets the string's length.
uint16_t vgcp_offset_resolve_str_len(const vrcp_view* view, uint16_t offset, uint16_t lower, size_t* length);
// Copies the string at an offset into a field of size bytes, cut to fit and
// always terminated; an absent string leaves the field empty. Returns 1 when a
// string was found.
int vrcp_view_copy_string(const vrcp_view* view, uint16_t offset, uint16_t lower, char* field, size_t size);
