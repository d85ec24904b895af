// The local protocol's header, request builders, status tables and the readers
// of connect responses and interfaces events.
#include "ctlmon/ctlmon_local_message.h"

#include <cstring>

#include "ctlmon_wire.h"

static const size_t k_connect_length = 44;        // from version 0x1400
static const size_t k_subscription_padding = 10;  // counted by the service after the name
static const size_t k_control_header_offset = 52;
static const size_t k_interface_entry_min = 36;
static const size_t k_old_interface_entry = 88;

// One field of the local header, host (little-endian) order.
static uint16_t local_header_field(const uint8_t* message, size_t offset)
{
    uint16_t value = 0;
    ctlmon__get_u16le(message, CTLMON_LOCAL_HEADER_SIZE, offset, &value);
    return value;
}

uint16_t ctlmon_local_header_get_version(const uint8_t* message)
{
    return local_header_field(message, 0);
}

uint16_t ctlmon_local_header_get_length(const uint8_t* message)
{
    return local_header_field(message, 2);
}

uint16_t ctlmon_local_header_get_seqnum(const uint8_t* message)
{
    return local_header_field(message, 4);
}

uint16_t ctlmon_local_header_get_opcode(const uint8_t* message)
{
    return local_header_field(message, 6);
}

uint16_t ctlmon_local_header_get_status(const uint8_t* message)
{
    return local_header_field(message, 8);
}

void ctlmon_local_header_set_seqnum(uint8_t* message, uint16_t seqnum)
{
    ctlmon__put_u16le(message, 4, seqnum);
}

void ctlmon_local_header_set_status(uint8_t* message, uint16_t status)
{
    ctlmon__put_u16le(message, 8, status);
}

static void set_length(uint8_t* message, size_t length)
{
    ctlmon__put_u16le(message, 2, (uint16_t)length);
}

// The length of a name as the requests carry it: at most 31 characters.
static size_t bounded_name_length(const char* name)
{
    if (name == nullptr)
        return 0;
    size_t n = 0;
    while (n < CTLMON_NAME_SIZE - 1 && name[n] != 0)
        ++n;
    return n;
}

kit_error ctlmon_local_message_init_header(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                           uint16_t opcode)
{
    if (buffer == nullptr)
        return KIT_INVALIDPARAMETER;
    if (capacity < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_TRUNCATED;
    ctlmon__put_u16le(buffer, 0, version);
    set_length(buffer, CTLMON_LOCAL_HEADER_SIZE);
    ctlmon__put_u16le(buffer, 4, seqnum);
    ctlmon__put_u16le(buffer, 6, opcode);
    ctlmon__put_u16le(buffer, 8, CTLMON_LOCAL_STATUS_REQUEST);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_connect(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            const char* client_name, uint16_t auto_value)
{
    const size_t name_length = bounded_name_length(client_name);
    const size_t length = version >= CTLMON_LOCAL_VERSION_1400 ? k_connect_length : 11 + name_length;
    if (buffer != nullptr && capacity < length)
        return KIT_TRUNCATED;
    const kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_CONNECT);
    if (error != KIT_SUCCESS)
        return error;
    if (version >= CTLMON_LOCAL_VERSION_1400)
    {
        memset(buffer + 10, 0, CTLMON_NAME_SIZE);
        ctlmon__put_u16le(buffer, 42, auto_value);
    }
    buffer[10 + name_length] = 0;
    if (name_length != 0)
        memcpy(buffer + 10, client_name, name_length);
    set_length(buffer, length);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_register(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                             int with_handler, uint16_t channel, uint16_t source_scope, uint16_t port)
{
    const bool has_port = version >= CTLMON_LOCAL_VERSION_1100;
    const size_t length = has_port ? 16 : 14;
    if (buffer != nullptr && capacity < length)
        return KIT_TRUNCATED;
    const uint16_t opcode = with_handler ? CTLMON_LOCAL_OP_REGISTER : CTLMON_LOCAL_OP_REGISTER_NO_HANDLER;
    const kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, opcode);
    if (error != KIT_SUCCESS)
        return error;
    ctlmon__put_u16le(buffer, 10, channel);
    ctlmon__put_u16le(buffer, 12, source_scope);
    if (has_port)
        ctlmon__put_u16le(buffer, 14, port);
    set_length(buffer, length);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_subscription(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                 uint16_t opcode, uint16_t channel, const char* device_name,
                                                 uint16_t port)
{
    const bool has_port = version >= CTLMON_LOCAL_VERSION_1100;
    const size_t name_offset = has_port ? 14 : 12;
    const size_t name_length = bounded_name_length(device_name);
    const size_t length = name_offset + name_length + 1 + k_subscription_padding;
    if (buffer != nullptr && capacity < length)
        return KIT_TRUNCATED;
    const kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, opcode);
    if (error != KIT_SUCCESS)
        return error;
    ctlmon__put_u16le(buffer, 10, channel);
    if (has_port)
        ctlmon__put_u16le(buffer, 12, port);
    // The terminator and the padding the service counts: zero.
    memset(buffer + name_offset, 0, name_length + 1 + k_subscription_padding);
    if (name_length != 0)
        memcpy(buffer + name_offset, device_name, name_length);
    set_length(buffer, length);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_subscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                              uint16_t channel, const char* device_name, uint16_t port)
{
    return ctlmon_local_message_init_subscription(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_SUBSCRIBE,
                                                  channel, device_name, port);
}

kit_error ctlmon_local_message_init_unsubscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                uint16_t channel, const char* device_name)
{
    return ctlmon_local_message_init_subscription(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_UNSUBSCRIBE,
                                                  channel, device_name, 0);
}

kit_error ctlmon_local_message_init_control(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            uint16_t channel, uint32_t timeout_seconds, uint32_t timeout_microseconds,
                                            const char* device_name, uint16_t type,
                                            const kit_id64* vendor_id, const void* body,
                                            size_t body_length)
{
    if (buffer == nullptr || vendor_id == nullptr)
        return KIT_INVALIDPARAMETER;
    if (capacity < k_control_header_offset + CTLMON_MESSAGE_HEADER_SIZE)
        return KIT_TRUNCATED;
    kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_CONTROL);
    if (error != KIT_SUCCESS)
        return error;
    ctlmon__put_u16le(buffer, 10, channel);
    ctlmon__put_u32le(buffer, 12, timeout_seconds);
    ctlmon__put_u32le(buffer, 16, timeout_microseconds);
    memset(buffer + 20, 0, CTLMON_NAME_SIZE);
    const size_t name_length = bounded_name_length(device_name);
    if (name_length != 0)
        memcpy(buffer + 20, device_name, name_length);
    // The CtlMon header of a message the client sends carries no sequence,
    // process or source: the service fills in what it needs.
    memset(buffer + k_control_header_offset, 0, CTLMON_MESSAGE_HEADER_SIZE);
    if (body_length > CTLMON_MESSAGE_MAX_BODY)
        return KIT_INVALIDPARAMETER;
    if (capacity < k_control_header_offset + CTLMON_MESSAGE_HEADER_SIZE + body_length)
        return KIT_TRUNCATED;
    error = ctlmon_client_init_control_header((ctlmon_message_header*)(buffer + k_control_header_offset), type,
                                              vendor_id, body, body_length);
    if (error != KIT_SUCCESS)
        return error;
    set_length(buffer, k_control_header_offset + CTLMON_MESSAGE_HEADER_SIZE + body_length);
    return KIT_SUCCESS;
}

// ---------------------------------------------------------------------------
// Validation

static const uint16_t VALID = 0;
static const uint16_t BAD_VERSION = CTLMON_LOCAL_STATUS_INVALID_VERSION;
static const uint16_t BAD_SIZE = CTLMON_LOCAL_STATUS_INVALID_SIZE;
static const uint16_t BAD_STATUS = CTLMON_LOCAL_STATUS_INVALID_STATUS;
static const uint16_t BAD_DATA = CTLMON_LOCAL_STATUS_INVALID_DATA;
static const uint16_t UNSUPPORTED = CTLMON_LOCAL_STATUS_NOT_SUPPORTED;

// u16 reads that fail inside validation count as a short datagram.
static bool le16(const uint8_t* m, size_t n, size_t offset, uint32_t* out)
{
    uint16_t v = 0;
    if (!ctlmon__get_u16le(m, n, offset, &v))
        return false;
    *out = v;
    return true;
}

static bool be16(const uint8_t* m, size_t n, size_t offset, uint32_t* out)
{
    uint16_t v = 0;
    if (!ctlmon__get_u16be(m, n, offset, &v))
        return false;
    *out = v;
    return true;
}

// A name field: 32 bytes at offset holding a terminator. A datagram that ends
// inside the field must hold the terminator in the part it has.
static bool name_ok(const uint8_t* m, size_t n, size_t offset)
{
    return ctlmon__has_terminator(m, n, offset, CTLMON_NAME_SIZE);
}

// An inner CtlMon message at inner_offset whose length field sits at
// length_offset: it must fit the datagram and hold at least its own header.
static uint16_t inner_message_ok(const uint8_t* m, size_t n, size_t length_offset, size_t inner_offset)
{
    uint32_t inner = 0;
    if (!be16(m, n, length_offset, &inner))
        return BAD_SIZE;
    if (n < inner + inner_offset || inner < CTLMON_MESSAGE_HEADER_SIZE)
        return BAD_DATA;
    return VALID;
}

static uint16_t validate_subscription_list(const uint8_t* m, size_t n, uint16_t version)
{
    if (n <= CTLMON_LOCAL_HEADER_SIZE)
        return VALID; // no list
    uint32_t count = 0;
    if (!le16(m, n, 10, &count))
        return BAD_SIZE;
    const size_t needed = version < CTLMON_LOCAL_VERSION_1100 ? 12 + 48 * (size_t)count : 16 + 72 * (size_t)count;
    return n >= needed ? VALID : BAD_SIZE;
}

static uint16_t validate_connect(const uint8_t* m, size_t n, uint16_t version, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_REQUEST)
    {
        if (!name_ok(m, n, 10))
            return BAD_DATA;
        const size_t name_length = strnlen((const char*)m + 10, n - 10);
        return n >= name_length + 11 ? VALID : BAD_SIZE;
    }
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    uint32_t count = 0, size = 0, offset = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (n < 324)
            return BAD_SIZE;
        le16(m, n, 310, &count);
        le16(m, n, 312, &size);
        le16(m, n, 314, &offset);
        return n == (size_t)count * size + offset ? VALID : BAD_DATA;
    }
    if (n < 56)
        return BAD_SIZE;
    le16(m, n, 54, &count);
    return n == 56 + k_old_interface_entry * count ? VALID : BAD_DATA;
}

static uint16_t validate_register(const uint8_t* m, size_t n, uint16_t version, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return VALID;
    if (n < (version < CTLMON_LOCAL_VERSION_1100 ? 14u : 16u))
        return BAD_SIZE;
    uint32_t channel = 0, scope = 0;
    le16(m, n, 10, &channel);
    le16(m, n, 12, &scope);
    return channel > 8 || scope > 1 ? BAD_DATA : VALID;
}

static uint16_t validate_subscription(const uint8_t* m, size_t n, uint16_t version, uint16_t opcode, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return opcode == CTLMON_LOCAL_OP_SUBSCRIBE ? validate_subscription_list(m, n, version) : VALID;
    const bool old = version < CTLMON_LOCAL_VERSION_1100;
    if (n < (old ? 14u : 16u))
        return BAD_SIZE;
    uint32_t channel = 0;
    le16(m, n, 10, &channel);
    if (channel < 1 || channel > 8)
        return BAD_DATA;
    return name_ok(m, n, old ? 12 : 14) ? VALID : BAD_DATA;
}

static uint16_t validate_control(const uint8_t* m, size_t n, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return VALID;
    if (n < 36)
        return BAD_SIZE;
    uint32_t channel = 0;
    le16(m, n, 10, &channel);
    if (channel == 0)
    {
        if (!name_ok(m, n, 20) || n < 76)
            return BAD_DATA;
        return inner_message_ok(m, n, 54, 52);
    }
    if (channel <= 8)
        return inner_message_ok(m, n, 14, 12);
    return BAD_DATA;
}

static uint16_t validate_control_401(const uint8_t* m, size_t n, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return VALID;
    if (n < 40)
        return BAD_SIZE;
    uint32_t channel = 0;
    le16(m, n, 10, &channel);
    if (channel < 1 || channel > 8)
        return BAD_DATA;
    return inner_message_ok(m, n, 18, 16);
}

static uint16_t validate_interfaces(const uint8_t* m, size_t n, uint16_t version)
{
    uint32_t count = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (n < 16)
            return BAD_SIZE;
        le16(m, n, 10, &count);
        return n == 16 + k_interface_entry_min * count ? VALID : BAD_DATA;
    }
    if (n < 12)
        return BAD_SIZE;
    le16(m, n, 10, &count);
    return n == 12 + k_old_interface_entry * count ? VALID : BAD_DATA;
}

static uint16_t validate_520(const uint8_t* m, size_t n)
{
    if (n < 20)
        return BAD_SIZE;
    uint32_t a = 0, b = 0;
    le16(m, n, 14, &a);
    le16(m, n, 16, &b);
    return n == (a * 2 + b) * 8 + 20 ? VALID : BAD_DATA;
}

uint16_t ctlmon_local_message_validate(const uint8_t* m, size_t n)
{
    if (m == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return BAD_SIZE;
    const uint16_t version = ctlmon_local_header_get_version(m);
    if ((version >> 12) != 0x1)
        return BAD_VERSION;
    if (ctlmon_local_header_get_length(m) != n)
        return BAD_SIZE;
    const uint16_t status = ctlmon_local_header_get_status(m) & CTLMON_LOCAL_STATUS_MASK;
    if (status >= CTLMON_LOCAL_STATUS_INVALID_VERSION)
        return VALID; // an error response carries no body
    const bool event = status == CTLMON_LOCAL_STATUS_EVENT;
    const uint16_t opcode = ctlmon_local_header_get_opcode(m);
    switch (opcode)
    {
        case CTLMON_LOCAL_OP_KEEPALIVE:
        case CTLMON_LOCAL_OP_DISCONNECT:
        case CTLMON_LOCAL_OP_320:
        case CTLMON_LOCAL_OP_321:
        case CTLMON_LOCAL_OP_330:
            return VALID;
        case CTLMON_LOCAL_OP_CONNECT:
            return validate_connect(m, n, version, status);
        case CTLMON_LOCAL_OP_DEVICE_NAME:
            return n >= 42 ? VALID : BAD_SIZE;
        case CTLMON_LOCAL_OP_210:
            return n >= 12 ? VALID : BAD_SIZE;
        case CTLMON_LOCAL_OP_REGISTER:
        case CTLMON_LOCAL_OP_REGISTER_NO_HANDLER:
            return validate_register(m, n, version, status);
        case CTLMON_LOCAL_OP_SUBSCRIBE:
        case CTLMON_LOCAL_OP_UNSUBSCRIBE:
            return validate_subscription(m, n, version, opcode, status);
        case CTLMON_LOCAL_OP_CONTROL:
            return validate_control(m, n, status);
        case CTLMON_LOCAL_OP_401:
            return validate_control_401(m, n, status);
        case CTLMON_LOCAL_EVENT_INTERFACES:
            return event ? validate_interfaces(m, n, version) : BAD_STATUS;
        case CTLMON_LOCAL_EVENT_DEVICE_NAME:
            return n >= 42 ? VALID : BAD_SIZE;
        case CTLMON_LOCAL_EVENT_TEXT:
            return n >= 266 ? VALID : BAD_SIZE;
        case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE:
            if (!event)
                return BAD_STATUS;
            return n < 40 ? BAD_SIZE : inner_message_ok(m, n, 18, 16);
        case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE_NAMED:
            if (!event)
                return BAD_STATUS;
            return n < 72 ? BAD_SIZE : inner_message_ok(m, n, 50, 48);
        case CTLMON_LOCAL_EVENT_520:
            return event ? validate_520(m, n) : BAD_STATUS;
        case CTLMON_LOCAL_EVENT_SUBSCRIPTIONS:
            return event ? validate_subscription_list(m, n, version) : BAD_STATUS;
        default:
            return UNSUPPORTED;
    }
}

// ---------------------------------------------------------------------------
// Status tables

kit_error ctlmon_local_status_to_error(uint16_t status)
{
    switch (status)
    {
        case CTLMON_LOCAL_STATUS_REQUEST:
        case CTLMON_LOCAL_STATUS_RESPONSE:
        case CTLMON_LOCAL_STATUS_EVENT:
            return KIT_SUCCESS;
        case CTLMON_LOCAL_STATUS_INVALID_VERSION:
            return KIT_VERSION;
        case CTLMON_LOCAL_STATUS_INVALID_SIZE:
        case CTLMON_LOCAL_STATUS_INVALID_OPCODE:
        case CTLMON_LOCAL_STATUS_INVALID_STATUS:
        case CTLMON_LOCAL_STATUS_INVALID_DATA:
            return KIT_INVALIDDATA;
        case CTLMON_LOCAL_STATUS_NOT_SUPPORTED:
            return KIT_NOTSUPPORTED;
        case CTLMON_LOCAL_STATUS_TIMEOUT:
            return KIT_TIMEDOUT;
        case CTLMON_LOCAL_STATUS_INVALID_STATE:
            return KIT_INVALIDSTATE;
        case CTLMON_LOCAL_STATUS_NO_BUFFERS:
            return KIT_NOBUFS;
        case CTLMON_LOCAL_STATUS_NOT_FOUND:
            return KIT_NOTFOUND;
        default:
            return KIT_SYSTEM;
    }
}

const char* ctlmon_local_status_to_string(uint16_t status)
{
    static const char* const names[] = {
        "Request",      "Response",       "Event",         "Invalid version", "Invalid size",
        "Invalid opcode", "Invalid status", "Invalid data", "Internal error",  "Not Supported",
        "Timeout",      "Invalid State",  "No Buffers",    "Not Found",
    };
    const uint16_t value = status & CTLMON_LOCAL_STATUS_MASK;
    return value < sizeof names / sizeof names[0] ? names[value] : nullptr;
}

// ---------------------------------------------------------------------------
// Connect response and interfaces event

// An interface entry of the newer form (36 bytes or more) at offset.
static bool read_entry(const uint8_t* m, size_t n, size_t offset, ctlmon_network* out)
{
    if (!ctlmon__wire_fits(n, offset, k_interface_entry_min))
        return false;
    uint16_t state = 0;
    memset(out, 0, sizeof *out);
    ctlmon__get_u32le(m, n, offset + 0, &out->interface_index);
    ctlmon__get_u32le(m, n, offset + 4, &out->kept);
    ctlmon__get_u16le(m, n, offset + 8, &state);
    out->state = state;
    ctlmon__get_bytes(m, n, offset + 10, out->kept_bytes, sizeof out->kept_bytes);
    ctlmon__get_u32le(m, n, offset + 16, &out->kept_word);
    ctlmon__get_bytes(m, n, offset + 20, &out->ipv4_address, 4);
    for (size_t i = 0; i < 3; ++i)
        ctlmon__get_u32le(m, n, offset + 24 + 4 * i, &out->kept_words[i]);
    return true;
}

// An 88-byte interface entry of the versions below 0x1200 at offset.
static bool read_old_entry(const uint8_t* m, size_t n, size_t offset, ctlmon_network* out)
{
    if (!ctlmon__wire_fits(n, offset, k_old_interface_entry))
        return false;
    uint16_t state = 0;
    memset(out, 0, sizeof *out);
    ctlmon__get_u32le(m, n, offset + 64, &out->interface_index);
    ctlmon__get_bytes(m, n, offset + 68, out->kept_bytes, sizeof out->kept_bytes);
    ctlmon__get_u16le(m, n, offset + 74, &state);
    out->state = state;
    ctlmon__get_u32le(m, n, offset + 76, &out->kept_word);
    ctlmon__get_bytes(m, n, offset + 80, &out->ipv4_address, 4);
    ctlmon__get_u32le(m, n, offset + 84, &out->kept_words[0]);
    return true;
}

// Entries of the newer form; each is bounded by the datagram whatever the
// count, size and offset fields say.
static kit_error read_entries(const uint8_t* m, size_t n, uint16_t count, uint16_t size, uint16_t offset,
                              ctlmon_networks* out)
{
    memset(out, 0, sizeof *out);
    out->count = count < CTLMON_MAX_NETWORKS ? count : (uint16_t)CTLMON_MAX_NETWORKS;
    if (size < k_interface_entry_min)
        return KIT_SUCCESS;
    for (uint16_t i = 0; i < out->count; ++i)
        if (!read_entry(m, n, (size_t)offset + (size_t)size * i, &out->entries[i]))
            return KIT_INVALIDDATA;
    return KIT_SUCCESS;
}

static kit_error read_old_entries(const uint8_t* m, size_t n, uint16_t count, size_t offset, ctlmon_networks* out)
{
    memset(out, 0, sizeof *out);
    out->count = count < CTLMON_MAX_NETWORKS ? count : (uint16_t)CTLMON_MAX_NETWORKS;
    for (uint16_t i = 0; i < out->count; ++i)
        if (!read_old_entry(m, n, offset + k_old_interface_entry * i, &out->entries[i]))
            return KIT_INVALIDDATA;
    return KIT_SUCCESS;
}

kit_error ctlmon_local_connect_response_read(const uint8_t* m, size_t n, ctlmon_connect_response* out)
{
    if (m == nullptr || out == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    memset(out, 0, sizeof *out);
    const uint16_t version = ctlmon_local_header_get_version(m);
    uint16_t count = 0, size = 0, offset = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (!ctlmon__get_u16le(m, n, 10, &out->service_flags)
            || !ctlmon__get_string(m, n, 12, CTLMON_NAME_SIZE, out->device_name, sizeof out->device_name)
            || !ctlmon__get_string(m, n, 44, CTLMON_TEXT_SIZE, out->text, sizeof out->text)
            || !ctlmon__get_bytes(m, n, 300, out->own_source.device_id.bytes, CTLMON_ID_SIZE)
            || !ctlmon__get_u16le(m, n, 308, &out->own_source.process) || !ctlmon__get_u16le(m, n, 310, &count)
            || !ctlmon__get_u16le(m, n, 312, &size) || !ctlmon__get_u16le(m, n, 314, &offset))
            return KIT_INVALIDDATA;
        if (version >= CTLMON_LOCAL_VERSION_1400
            && (!ctlmon__get_u32le(m, n, 316, &out->value_316) || !ctlmon__get_u32le(m, n, 320, &out->value_320)))
            return KIT_INVALIDDATA;
        return read_entries(m, n, count, size, offset, &out->networks);
    }
    if (!ctlmon__get_string(m, n, 12, CTLMON_NAME_SIZE, out->device_name, sizeof out->device_name)
        || !ctlmon__get_bytes(m, n, 44, out->own_source.device_id.bytes, CTLMON_ID_SIZE)
        || !ctlmon__get_u16le(m, n, 52, &out->own_source.process) || !ctlmon__get_u16le(m, n, 54, &count))
        return KIT_INVALIDDATA;
    return read_old_entries(m, n, count, 56, &out->networks);
}

kit_error ctlmon_local_interfaces_event_read(const uint8_t* m, size_t n, ctlmon_networks* out)
{
    if (m == nullptr || out == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    const uint16_t version = ctlmon_local_header_get_version(m);
    uint16_t count = 0, size = 0, offset = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (!ctlmon__get_u16le(m, n, 10, &count) || !ctlmon__get_u16le(m, n, 12, &size)
            || !ctlmon__get_u16le(m, n, 14, &offset))
            return KIT_INVALIDDATA;
        return read_entries(m, n, count, size, offset, out);
    }
    if (!ctlmon__get_u16le(m, n, 10, &count))
        return KIT_INVALIDDATA;
    return read_old_entries(m, n, count, 12, out);
}

static bool network_equal(const ctlmon_network* a, const ctlmon_network* b)
{
    return strncmp(a->name, b->name, sizeof a->name) == 0 && a->interface_index == b->interface_index
        && a->kept == b->kept && a->state == b->state && memcmp(a->kept_bytes, b->kept_bytes, sizeof a->kept_bytes) == 0
        && a->kept_word == b->kept_word && a->ipv4_address == b->ipv4_address
        && memcmp(a->kept_words, b->kept_words, sizeof a->kept_words) == 0;
}

int ctlmon_networks_equal(const ctlmon_networks* a, const ctlmon_networks* b)
{
    if (a == nullptr || b == nullptr || a->count != b->count)
        return 0;
    for (uint16_t i = 0; i < CTLMON_MAX_NETWORKS; ++i)
        if (!network_equal(&a->entries[i], &b->entries[i]))
            return 0;
    return 1;
}
