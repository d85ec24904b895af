// The local protocol between the CtlMon client and the local CtlMon service on
// 127.0.0.1: the 10-byte local header, the requests the client builds, the
// validation every datagram from the service passes, and readers of the
// responses and events the client acts on. Local fields are little-endian (the
// host's order); a CtlMon message header carried inside stays big-endian.
//
// This header holds what the client's users meet: the protocol's numbers, the
// networks block and the local header's accessors. The builders, the
// validator and the body readers are the client's own (ctlmon_local_codec.h).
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
    uint32_t state; // nonzero: the network's link is in use
    uint8_t kept_bytes[6];
    uint32_t kept_word;
    uint32_t ipv4_address; // the host's address on this network, network order
    uint32_t kept_words[3];
} ctlmon_network;

typedef struct ctlmon_networks
{
    uint16_t count; // at most CTLMON_MAX_NETWORKS
    ctlmon_network entries[CTLMON_MAX_NETWORKS];
} ctlmon_networks;

// Header fields of a message that holds at least the 10 header bytes.
uint16_t ctlmon_local_header_get_version(const uint8_t* message);
uint16_t ctlmon_local_header_get_length(const uint8_t* message);
uint16_t ctlmon_local_header_get_seqnum(const uint8_t* message);
uint16_t ctlmon_local_header_get_opcode(const uint8_t* message);
uint16_t ctlmon_local_header_get_status(const uint8_t* message);
void ctlmon_local_header_set_seqnum(uint8_t* message, uint16_t seqnum);
void ctlmon_local_header_set_status(uint8_t* message, uint16_t status);
