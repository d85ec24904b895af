// The 24-byte CtlMon message header that heads every message of a CtlMon
// channel (status, metering, control, ...), in network byte order, followed by
// its body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"
#include "kit/id64.h"

enum
{
    CTLMON_MESSAGE_HEADER_SIZE = 24,
    CTLMON_MESSAGE_MAX_BODY = 1448,
    CTLMON_ID_SIZE = 8,
};

// Header fields (byte offsets, network order).
enum
{
    CTLMON_MESSAGE_AT_TYPE = 0,
    CTLMON_MESSAGE_AT_LENGTH = 2,
    CTLMON_MESSAGE_AT_SEQNUM = 4,
    CTLMON_MESSAGE_AT_PROCESS = 6,
    CTLMON_MESSAGE_AT_SOURCE_ID = 8,
    CTLMON_MESSAGE_AT_VENDOR_ID = 16,
};

// The header as it lies in a buffer; the body follows it directly.
typedef struct ctlmon_message_header
{
    uint8_t bytes[CTLMON_MESSAGE_HEADER_SIZE];
} ctlmon_message_header;

// A message's source: one process on one device.
typedef struct ctlmon_source
{
    kit_id64 device_id;
    uint16_t process;
} ctlmon_source;

// Writes type, total length (body + 24) and vendor id, and copies the body
// behind the header (the buffer must hold 24 + body_length bytes). Sequence
// number, process number and source id stay as the buffer holds them.
// INVALIDPARAMETER for a body over 1,448 bytes.
kit_error ctlmon_client_init_control_header(ctlmon_message_header* header, uint16_t type, const kit_id64* vendor_id,
                                            const void* body, size_t body_length);

uint16_t ctlmon_message_header_get_type(const ctlmon_message_header* header);
uint16_t ctlmon_message_header_get_length(const ctlmon_message_header* header);
uint16_t ctlmon_message_header_get_seqnum(const ctlmon_message_header* header);
// Total length less 24; 0 for a header whose total length is below 24 (the
// receive paths drop such messages before anyone asks).
uint16_t ctlmon_message_header_get_body_length(const ctlmon_message_header* header);
// Stores device id and process number (host order); returns the process number.
uint16_t ctlmon_message_header_get_source(const ctlmon_message_header* header, ctlmon_source* source);
const kit_id64* ctlmon_message_header_get_vendor_id(const ctlmon_message_header* header);

int ctlmon_source_equal(const ctlmon_source* a, const ctlmon_source* b);
