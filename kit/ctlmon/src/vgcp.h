// VGCP framing, shared by the CtlMon manager protocol and the routing protocol:
// one UDP datagram of at most 1,472 bytes, a big-endian header (10 bytes for
// type 1, 20 for type 2) and a body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"
#include "kit/id64.h"

enum
{
    VGCP_DATAGRAM_SIZE = 1472,
    VGCP_HEADER1_SIZE = 10,
    VGCP_HEADER2_SIZE = 20,
    VGCP_MAX_BODY1_SIZE = VGCP_DATAGRAM_SIZE - VGCP_HEADER1_SIZE,
    VGCP_MAX_BODY2_SIZE = VGCP_DATAGRAM_SIZE - VGCP_HEADER2_SIZE
};

// Byte offsets of the header fields.
enum
{
    VGCP_HEADER_PROTOCOL = 0,
    VGCP_HEADER_LENGTH = 2,
    VGCP_HEADER_SEQNUM = 4,
    VGCP_HEADER_OPCODE = 6,
    VGCP_HEADER_RESULT = 8,
    VGCP_HEADER_PROCESS = 10, // type 2 only
    VGCP_HEADER_SOURCE = 12   // type 2 only, eight bytes
};

// Result field values of the VGCP2 protocol.
enum
{
    VGCP2_RESULT_REQUEST = 0,
    VGCP2_RESULT_RESPONSE = 1,
    VGCP2_RESULT_EVENT = 2,
    VGCP2_RESULT_OPCODE_ERROR = 48,
    VGCP2_RESULT_UNRECOGNISED_OPCODE = 49,
    VGCP2_RESULT_UNSUPPORTED_OPCODE = 50,
    VGCP2_RESULT_SERVER_ERROR = 128,
    VGCP2_RESULT_NOT_CONNECTED = 129,
    VGCP2_RESULT_TOO_MANY_CLIENTS = 130,
    VGCP2_RESULT_INVALID_API = 256,
    VGCP2_RESULT_INVALID_DATA = 257,
    VGCP2_RESULT_INVALID_STATE = 258,
    VGCP2_RESULT_SYSTEM_ERROR = 259
};

// Opcodes the vgcp2 client handles itself; all others belong to the protocol
// running over it.
enum
{
    VGCP2_OPCODE_KEEPALIVE = 0,
    VGCP2_OPCODE_CONNECT = 1,
    VGCP2_OPCODE_DISCONNECT = 2
};

// The identity a client writes as the source of a type-2 header.
typedef struct vgcp_client_id
{
    kit_id64 id;
    uint16_t process;
} vgcp_client_id;

// "%02x" x 8 ":" decimal process number, and its terminator.
enum
{
    VGCP_CLIENT_ID_TEXT_SIZE = 23
};

// A message buffer: the datagram with its header, then the body. The body
// length is always the header's total length less the header size.
typedef struct vgcp_message
{
    uint8_t header_type; // 1 or 2; 0 leaves the buffer without a header
    uint16_t header_size;
    uint16_t max_body_size;
    uint8_t datagram[VGCP_DATAGRAM_SIZE];
} vgcp_message;

// Sets the sizes for header type 0, 1 or 2 (INVALIDPARAMETER for others).
kit_error vgcp_message_init(vgcp_message* message, uint8_t header_type);
// Writes an empty-body header: protocol id, total length = header size,
// sequence number 0, opcode, result 0.
kit_error vgcp_message_init_header(vgcp_message* message, uint16_t protocol_id, uint16_t opcode);

uint8_t* vgcp_message_get_header(vgcp_message* message);
const uint8_t* vgcp_message_get_header_const(const vgcp_message* message);
uint8_t* vgcp_message_get_body(vgcp_message* message);
const uint8_t* vgcp_message_get_body_const(const vgcp_message* message);
size_t vgcp_message_get_header_size(const vgcp_message* message);
size_t vgcp_message_get_max_body_size(const vgcp_message* message);
// The header's total length less the header size, bounded by the maximum body
// (0 when the length field is smaller than the header).
size_t vgcp_message_get_body_length(const vgcp_message* message);

// Header fields in host order. The header is the start of a datagram of at
// least the header's size.
uint16_t vgcp_header_get_protocol(const uint8_t* header);
uint16_t vgcp_header_get_length(const uint8_t* header);
uint16_t vgcp_header_get_seqnum(const uint8_t* header);
uint16_t vgcp_header_get_opcode(const uint8_t* header);
uint16_t vgcp_header_get_result(const uint8_t* header);
void vgcp_header_set_seqnum(uint8_t* header, uint16_t seqnum);
void vgcp_header_set_result(uint8_t* header, uint16_t result);
void vgcp_header_add_length(uint8_t* header, uint16_t n);
// Process number and source id of a type-2 header; zeros for null.
void vgcp_header_set_source(uint8_t* header, const vgcp_client_id* client_id);
void vgcp_header_get_source(const uint8_t* header, vgcp_client_id* client_id);

kit_error vgcp2_result_to_error(uint16_t result);
const char* vgcp2_result_name(uint16_t result);

// The id in hexadecimal, a colon and the process number; returns the text.
char* vgcp_client_id_to_string(const vgcp_client_id* client_id, char text[VGCP_CLIENT_ID_TEXT_SIZE]);
