// The local protocol between the CtlMon client and the local CtlMon service on
// 127.0.0.1: the 10-byte local header, the requests the client builds, the
// validation every datagram from the service passes, and readers of the
// responses and events the client acts on. Local fields are little-endian (the
// host's order); a CtlMon message header carried inside stays big-endian.
//
// Builders write into a caller buffer of the given capacity. Readers take the
// datagram's length and never read past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ctlmon/ctlmon_message.h"
#include "kit/error.h"

enum
{
    CTLMON_LOCAL_HEADER_SIZE = 10,
    CTLMON_LOCAL_PROTOCOL_VERSION = 0x1503,
    // The client's send and receive buffers.
    CTLMON_LOCAL_BUFFER_SIZE = 6940,
    CTLMON_NAME_SIZE = 32,
    CTLMON_TEXT_SIZE = 256,
    CTLMON_MAX_NETWORKS = 2,
    CTLMON_NETWORK_NAME_SIZE = 64,
};

// Protocol versions whose layouts differ.
enum
{
    CTLMON_LOCAL_VERSION_1100 = 0x1100,
    CTLMON_LOCAL_VERSION_1200 = 0x1200,
    CTLMON_LOCAL_VERSION_1300 = 0x1300,
    CTLMON_LOCAL_VERSION_1400 = 0x1400,
};

enum
{
    CTLMON_LOCAL_OP_KEEPALIVE = 0x000,
    CTLMON_LOCAL_OP_CONNECT = 0x100,
    CTLMON_LOCAL_OP_DISCONNECT = 0x101,
    CTLMON_LOCAL_OP_DEVICE_NAME = 0x200,
    CTLMON_LOCAL_OP_210 = 0x210,
    CTLMON_LOCAL_OP_REGISTER = 0x300,
    CTLMON_LOCAL_OP_REGISTER_NO_HANDLER = 0x301,
    CTLMON_LOCAL_OP_SUBSCRIBE = 0x310,
    CTLMON_LOCAL_OP_UNSUBSCRIBE = 0x311,
    CTLMON_LOCAL_OP_320 = 0x320,
    CTLMON_LOCAL_OP_321 = 0x321,
    CTLMON_LOCAL_OP_330 = 0x330,
    CTLMON_LOCAL_OP_CONTROL = 0x400,
    CTLMON_LOCAL_OP_401 = 0x401,
    CTLMON_LOCAL_EVENT_INTERFACES = 0x500,
    CTLMON_LOCAL_EVENT_DEVICE_NAME = 0x501,
    CTLMON_LOCAL_EVENT_TEXT = 0x502,
    CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE = 0x510,
    CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE_NAMED = 0x511,
    CTLMON_LOCAL_EVENT_520 = 0x520,
    CTLMON_LOCAL_EVENT_SUBSCRIPTIONS = 0x521,
};

// Status values: the low 12 bits of the status field.
enum
{
    // What ctlmon_local_message_validate gives for a datagram it accepts.
    CTLMON_LOCAL_VALID = 0,
    CTLMON_LOCAL_STATUS_REQUEST = 0,
    CTLMON_LOCAL_STATUS_RESPONSE = 1,
    CTLMON_LOCAL_STATUS_EVENT = 2,
    CTLMON_LOCAL_STATUS_INVALID_VERSION = 3,
    CTLMON_LOCAL_STATUS_INVALID_SIZE = 4,
    CTLMON_LOCAL_STATUS_INVALID_OPCODE = 5,
    CTLMON_LOCAL_STATUS_INVALID_STATUS = 6,
    CTLMON_LOCAL_STATUS_INVALID_DATA = 7,
    CTLMON_LOCAL_STATUS_INTERNAL_ERROR = 8,
    CTLMON_LOCAL_STATUS_NOT_SUPPORTED = 9,
    CTLMON_LOCAL_STATUS_TIMEOUT = 10,
    CTLMON_LOCAL_STATUS_INVALID_STATE = 11,
    CTLMON_LOCAL_STATUS_NO_BUFFERS = 12,
    CTLMON_LOCAL_STATUS_NOT_FOUND = 13,
    // In the top four bits: the request wants no response.
    CTLMON_LOCAL_STATUS_FLAG_NO_RESPONSE = 0xF000,
    CTLMON_LOCAL_STATUS_MASK = 0x0FFF,
};

// One Velo network of the service, as the client keeps it.
typedef struct ctlmon_network
{
    char name[CTLMON_NETWORK_NAME_SIZE]; // left empty
    uint32_t interface_index;
    uint32_t kept;
    uint32_t state;          // nonzero: the network's link is in use
    uint8_t kept_bytes[6];
    uint32_t kept_word;
    uint32_t ipv4_address;   // the host's address on this network, network order
    uint32_t kept_words[3];
} ctlmon_network;

typedef struct ctlmon_networks
{
    uint16_t count; // at most CTLMON_MAX_NETWORKS
    ctlmon_network entries[CTLMON_MAX_NETWORKS];
} ctlmon_networks;

typedef struct ctlmon_connect_response
{
    uint16_t service_flags;  // bit 0: the service honours the no-response flag
    uint32_t kept_values[2]; // from version 0x1400; kept, not used
    char device_name[CTLMON_NAME_SIZE];
    char text[CTLMON_TEXT_SIZE];
    ctlmon_source own_source;
    ctlmon_networks networks;
} ctlmon_connect_response;

// Header fields of a message that holds at least the 10 header bytes.
uint16_t ctlmon_local_header_get_version(const uint8_t* message);
uint16_t ctlmon_local_header_get_length(const uint8_t* message);
uint16_t ctlmon_local_header_get_seqnum(const uint8_t* message);
uint16_t ctlmon_local_header_get_opcode(const uint8_t* message);
uint16_t ctlmon_local_header_get_status(const uint8_t* message);
void ctlmon_local_header_set_seqnum(uint8_t* message, uint16_t seqnum);
void ctlmon_local_header_set_status(uint8_t* message, uint16_t status);

// Requests. Each writes a complete request (status 0) or fails with
// INVALIDPARAMETER (no buffer) or TRUNCATED (capacity too small). Names longer
// than 31 characters are cut to 31.
kit_error ctlmon_local_message_init_header(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                           uint16_t opcode);
kit_error ctlmon_local_message_init_connect(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            const char* client_name, uint16_t auto_value);
kit_error ctlmon_local_message_init_register(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                             int with_handler, uint16_t channel, uint16_t source_scope, uint16_t port);
kit_error ctlmon_local_message_init_subscription(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                 uint16_t opcode, uint16_t channel, const char* device_name,
                                                 uint16_t port);
kit_error ctlmon_local_message_init_subscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                              uint16_t channel, const char* device_name, uint16_t port);
kit_error ctlmon_local_message_init_unsubscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                uint16_t channel, const char* device_name);
// The channel-0 form: time-out, target name, then the CtlMon header and body.
// When the header cannot be written (body over 1,448 bytes) the error is
// returned and the total length stays 10.
kit_error ctlmon_local_message_init_control(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            uint16_t channel, uint32_t timeout_seconds, uint32_t timeout_microseconds,
                                            const char* device_name, uint16_t type,
                                            const kit_id64* vendor_id, const void* body,
                                            size_t body_length);

// 0 when the datagram may be acted on, else the status value (3 to 9) that
// names its fault.
uint16_t ctlmon_local_message_validate(const uint8_t* message, size_t size);

kit_error ctlmon_local_status_to_error(uint16_t status);
// The status's name (low 12 bits), or none for an unknown value.
const char* ctlmon_local_status_to_string(uint16_t status);

// Readers of validated datagrams. INVALIDDATA when a field or an interface
// entry lies outside the datagram.
kit_error ctlmon_local_connect_response_read(const uint8_t* message, size_t length, ctlmon_connect_response* out);
kit_error ctlmon_local_interfaces_event_read(const uint8_t* message, size_t length, ctlmon_networks* out);

int ctlmon_networks_equal(const ctlmon_networks* a, const ctlmon_networks* b);
