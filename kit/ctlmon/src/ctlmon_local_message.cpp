// The local protocol's header, request builders, status tables and the readers
// of connect responses and interfaces events.
#include "ctlmon/ctlmon_local_message.h"

#include <cstring>

#include "ctlmon_local_codec.h"
#include "ctlmon_local_layout.h"
#include "kit/bytes.h"

// One field of the local header, host (little-endian) order.
static uint16_t local_header_field(const uint8_t* message, size_t offset)
{
    uint16_t value = 0;
    // The bound passed is the header size, not the datagram's length, so message must point to at
    // least 10 readable bytes. ctlmon_local_message_validate and the two readers check that before
    // they call a getter.
    kit_bytes_get_u16le(message, CTLMON_LOCAL_HEADER_SIZE, offset, &value);
    return value;
}

uint16_t ctlmon_local_header_get_version(const uint8_t* message)
{
    return local_header_field(message, CTLMON_LOCAL_AT_VERSION);
}

// The stored length counts the whole datagram, header included; the validator requires it to equal
// the number of bytes received.
uint16_t ctlmon_local_header_get_length(const uint8_t* message)
{
    return local_header_field(message, CTLMON_LOCAL_AT_LENGTH);
}

uint16_t ctlmon_local_header_get_seqnum(const uint8_t* message)
{
    return local_header_field(message, CTLMON_LOCAL_AT_SEQNUM);
}

uint16_t ctlmon_local_header_get_opcode(const uint8_t* message)
{
    return local_header_field(message, CTLMON_LOCAL_AT_OPCODE);
}

// Returns the raw field. The validator masks it with CTLMON_LOCAL_STATUS_MASK before comparing,
// because the bits above the mask are not part of the status value.
uint16_t ctlmon_local_header_get_status(const uint8_t* message)
{
    return local_header_field(message, CTLMON_LOCAL_AT_STATUS);
}

// Both setters patch a header in place without any check, so the caller must own a writable buffer
// of at least 10 bytes.
void ctlmon_local_header_set_seqnum(uint8_t* message, uint16_t seqnum)
{
    kit_store_u16le(message + CTLMON_LOCAL_AT_SEQNUM, seqnum);
}

void ctlmon_local_header_set_status(uint8_t* message, uint16_t status)
{
    kit_store_u16le(message + CTLMON_LOCAL_AT_STATUS, status);
}

// The field is 16 bits wide, so a length over 65,535 would be cut. The builders stay far below:
// the largest request is a control request, whose body is limited before this is called.
static void set_length(uint8_t* message, size_t length)
{
    kit_store_u16le(message + CTLMON_LOCAL_AT_LENGTH, (uint16_t)length);
}

// The length of a name as the requests carry it: at most 31 characters.
static size_t bounded_name_length(const char* name)
{
    // A null name is treated as an empty one. The builders rely on that and skip the memcpy when
    // the length is 0, so they never copy from a null pointer.
    if (name == nullptr)
        return 0;
    size_t n = 0;
    // Stops one short of the field size so that a terminator fits after the longest name: a
    // 40-character name gives 31, and byte 32 of the field stays zero.
    while (n < CTLMON_NAME_SIZE - 1 && name[n] != 0)
        ++n;
    return n;
}

// Every builder calls this first. It writes a header that is complete by itself, with length 10,
// and the builder raises the length once its own fields are in place. A request without a body
// needs nothing more.
kit_error ctlmon_local_message_init_header(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                           uint16_t opcode)
{
    if (buffer == nullptr)
        return KIT_INVALIDPARAMETER;
    if (capacity < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_TRUNCATED;
    kit_store_u16le(buffer + CTLMON_LOCAL_AT_VERSION, version);
    set_length(buffer, CTLMON_LOCAL_HEADER_SIZE);
    kit_store_u16le(buffer + CTLMON_LOCAL_AT_SEQNUM, seqnum);
    kit_store_u16le(buffer + CTLMON_LOCAL_AT_OPCODE, opcode);
    kit_store_u16le(buffer + CTLMON_LOCAL_AT_STATUS, CTLMON_LOCAL_STATUS_REQUEST);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_connect(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            const char* client_name, uint16_t auto_value)
{
    const size_t name_length = bounded_name_length(client_name);
    // The newer form has a fixed size, while the older one ends right after the name. For version
    // 0x1300 and the name "abc" the length is 10 + 3 + 1 = 14; from 0x1400 it is 44 for any name.
    const size_t length = version >= CTLMON_LOCAL_VERSION_1400 ? (size_t)CTLMON_CONNECT_SIZE
                                                               : CTLMON_CONNECT_AT_CLIENT_NAME + name_length + 1;
    // A null buffer passes this test on purpose and is rejected by init_header, so a missing
    // buffer is reported as INVALIDPARAMETER whatever the capacity. Testing the size before the
    // first write leaves a buffer that is too small untouched.
    if (buffer != nullptr && capacity < length)
        return KIT_TRUNCATED;
    const kit_error error =
        ctlmon_local_message_init_header(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_CONNECT);
    if (error != KIT_SUCCESS)
        return error;
    if (version >= CTLMON_LOCAL_VERSION_1400)
    {
        // The caller's buffer may hold old bytes, and the whole 32-byte field is sent. Clearing it
        // keeps those bytes out of the datagram.
        memset(buffer + CTLMON_CONNECT_AT_CLIENT_NAME, 0, CTLMON_NAME_SIZE);
        kit_store_u16le(buffer + CTLMON_CONNECT_AT_AUTO, auto_value);
    }
    // In the older form nothing has been cleared, so this terminator is what ends the name. It
    // sits just behind the bytes copied next, so the order of the two writes does not matter.
    buffer[CTLMON_CONNECT_AT_CLIENT_NAME + name_length] = 0;
    if (name_length != 0)
        memcpy(buffer + CTLMON_CONNECT_AT_CLIENT_NAME, client_name, name_length);
    set_length(buffer, length);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_register(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                             int with_handler, uint16_t channel, uint16_t source_scope, uint16_t port)
{
    const bool has_port = version >= CTLMON_LOCAL_VERSION_1100;
    const size_t length = has_port ? CTLMON_REGISTER_SIZE : CTLMON_REGISTER_SIZE_BEFORE_1100;
    if (buffer != nullptr && capacity < length)
        return KIT_TRUNCATED;
    // The two register requests share one layout; whether the client has a handler is carried by
    // the opcode alone.
    const uint16_t opcode = with_handler ? CTLMON_LOCAL_OP_REGISTER : CTLMON_LOCAL_OP_REGISTER_NO_HANDLER;
    const kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, opcode);
    if (error != KIT_SUCCESS)
        return error;
    kit_store_u16le(buffer + CTLMON_REGISTER_AT_CHANNEL, channel);
    kit_store_u16le(buffer + CTLMON_REGISTER_AT_SCOPE, source_scope);
    // Below version 0x1100 the request ends at byte 14. Writing the port there would go past a
    // buffer that just met the size check above, so both must depend on has_port.
    if (has_port)
        kit_store_u16le(buffer + CTLMON_REGISTER_AT_PORT, port);
    set_length(buffer, length);
    return KIT_SUCCESS;
}

// Shared by subscribe and unsubscribe, which differ only in opcode and in the port they pass. The
// version moves the name: it starts at 14 behind the port, or at 12 where there is no port.
kit_error ctlmon_local_message_init_subscription(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                 uint16_t opcode, uint16_t channel, const char* device_name,
                                                 uint16_t port)
{
    const bool has_port = version >= CTLMON_LOCAL_VERSION_1100;
    const size_t name_offset = has_port ? CTLMON_SUBSCRIPTION_AT_NAME : CTLMON_SUBSCRIPTION_AT_NAME_BEFORE_1100;
    const size_t name_length = bounded_name_length(device_name);
    // For the name "mixer" from version 0x1100 this gives 14 + 5 + 1 + 10 = 30 bytes, and 28 below
    // it. The size check and the clearing below use the same parts, so a change to one must be
    // made in the others.
    const size_t length = name_offset + name_length + 1 + CTLMON_SUBSCRIPTION_PADDING;
    if (buffer != nullptr && capacity < length)
        return KIT_TRUNCATED;
    const kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, opcode);
    if (error != KIT_SUCCESS)
        return error;
    kit_store_u16le(buffer + CTLMON_SUBSCRIPTION_AT_CHANNEL, channel);
    if (has_port)
        kit_store_u16le(buffer + CTLMON_SUBSCRIPTION_AT_PORT, port);
    // The terminator and the padding the service counts: zero.
    memset(buffer + name_offset, 0, name_length + 1 + CTLMON_SUBSCRIPTION_PADDING);
    if (name_length != 0)
        memcpy(buffer + name_offset, device_name, name_length);
    set_length(buffer, length);
    return KIT_SUCCESS;
}

kit_error ctlmon_local_message_init_subscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                              uint16_t channel, const char* device_name, uint16_t port)
{
    return ctlmon_local_message_init_subscription(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_SUBSCRIBE, channel,
                                                  device_name, port);
}

kit_error ctlmon_local_message_init_unsubscribe(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                                uint16_t channel, const char* device_name)
{
    // The shared layout still has a port field from version 0x1100 on; an unsubscribe fills it
    // with 0.
    return ctlmon_local_message_init_subscription(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_UNSUBSCRIBE,
                                                  channel, device_name, 0);
}

kit_error ctlmon_local_message_init_control(uint8_t* buffer, size_t capacity, uint16_t version, uint16_t seqnum,
                                            uint16_t channel, uint32_t timeout_seconds, uint32_t timeout_microseconds,
                                            const char* device_name, uint16_t type, const kit_id64* vendor_id,
                                            const void* body, size_t body_length)
{
    // The null buffer is caught here rather than left to init_header, because the capacity test
    // that follows has no null check of its own.
    if (buffer == nullptr || vendor_id == nullptr)
        return KIT_INVALIDPARAMETER;
    // Covers the fixed part, up to the end of the CtlMon header. All writes before the second
    // capacity test stay inside it, so they need no further checks.
    if (capacity < CTLMON_CONTROL_AT_MESSAGE + CTLMON_MESSAGE_HEADER_SIZE)
        return KIT_TRUNCATED;
    // From here on the buffer is modified even if a later step fails. The local length is still 10
    // at that point and is raised only at the very end, so a caller must go by the returned error,
    // not by the buffer's contents.
    kit_error error = ctlmon_local_message_init_header(buffer, capacity, version, seqnum, CTLMON_LOCAL_OP_CONTROL);
    if (error != KIT_SUCCESS)
        return error;
    kit_store_u16le(buffer + CTLMON_CONTROL_AT_CHANNEL, channel);
    kit_store_u32le(buffer + CTLMON_CONTROL_AT_TIMEOUT_SECONDS, timeout_seconds);
    kit_store_u32le(buffer + CTLMON_CONTROL_AT_TIMEOUT_MICROSECONDS, timeout_microseconds);
    memset(buffer + CTLMON_CONTROL_AT_DEVICE_NAME, 0, CTLMON_NAME_SIZE);
    const size_t name_length = bounded_name_length(device_name);
    if (name_length != 0)
        memcpy(buffer + CTLMON_CONTROL_AT_DEVICE_NAME, device_name, name_length);
    // The CtlMon header of a message the client sends carries no sequence,
    // process or source: the service fills in what it needs.
    memset(buffer + CTLMON_CONTROL_AT_MESSAGE, 0, CTLMON_MESSAGE_HEADER_SIZE);
    // Testing the body against its maximum before adding it up keeps the sum below from
    // overflowing, and keeps the final total within the 16-bit length field.
    if (body_length > CTLMON_MESSAGE_MAX_BODY)
        return KIT_INVALIDPARAMETER;
    if (capacity < CTLMON_CONTROL_AT_MESSAGE + CTLMON_MESSAGE_HEADER_SIZE + body_length)
        return KIT_TRUNCATED;
    error = ctlmon_client_init_control_header((ctlmon_message_header*)(buffer + CTLMON_CONTROL_AT_MESSAGE), type,
                                              vendor_id, body, body_length);
    if (error != KIT_SUCCESS)
        return error;
    // The total covers the local prefix of 52 bytes, the CtlMon header and the body; only now does
    // the header describe the complete request.
    set_length(buffer, CTLMON_CONTROL_AT_MESSAGE + CTLMON_MESSAGE_HEADER_SIZE + body_length);
    return KIT_SUCCESS;
}

// ---------------------------------------------------------------------------
// Validation

static const uint16_t VALID = CTLMON_LOCAL_VALID;
// Together with VALID these are the only results of the validator. BAD_STATUS means a known opcode
// that may not carry this status; UNSUPPORTED means the opcode itself is unknown.
static const uint16_t BAD_VERSION = CTLMON_LOCAL_STATUS_INVALID_VERSION;
static const uint16_t BAD_SIZE = CTLMON_LOCAL_STATUS_INVALID_SIZE;
static const uint16_t BAD_STATUS = CTLMON_LOCAL_STATUS_INVALID_STATUS;
static const uint16_t BAD_DATA = CTLMON_LOCAL_STATUS_INVALID_DATA;
static const uint16_t UNSUPPORTED = CTLMON_LOCAL_STATUS_NOT_SUPPORTED;

// u16 reads that fail inside validation count as a short datagram.
static bool le16(const uint8_t* m, size_t n, size_t offset, uint32_t* out)
{
    // The result is widened to 32 bits so that the size sums of the callers do not wrap at 16
    // bits. On failure out is left alone, which is why the callers start their variables at 0.
    uint16_t v = 0;
    if (!kit_bytes_get_u16le(m, n, offset, &v))
        return false;
    *out = v;
    return true;
}

// A name field: 32 bytes at offset holding a terminator. A datagram that ends
// inside the field must hold the terminator in the part it has.
static bool name_ok(const uint8_t* m, size_t n, size_t offset)
{
    return kit_bytes_has_terminator(m, n, offset, CTLMON_NAME_SIZE);
}

// An inner CtlMon message at inner_offset: it must fit the datagram and hold at
// least its own header. Its length field is network order.
static uint16_t inner_message_ok(const uint8_t* m, size_t n, size_t inner_offset)
{
    uint16_t inner = 0;
    if (!kit_bytes_get_u16be(m, n, inner_offset + CTLMON_MESSAGE_AT_LENGTH, &inner))
        return BAD_SIZE;
    // For a 40-byte event 0x510 the inner message starts at 16, so its length may be at most 24:
    // 25 would reach past the end. Bytes left over behind the inner message are accepted.
    if (n < inner + inner_offset || inner < CTLMON_MESSAGE_HEADER_SIZE)
        return BAD_DATA;
    return VALID;
}

// Used for the response to a subscribe and for the subscription-list event. Extra bytes behind the
// entries are accepted, unlike in the interface lists, whose size must match exactly.
static uint16_t validate_subscription_list(const uint8_t* m, size_t n, uint16_t version)
{
    if (n <= CTLMON_LOCAL_HEADER_SIZE)
        return VALID; // no list
    uint32_t count = 0;
    if (!le16(m, n, CTLMON_SUBSCRIPTIONS_AT_COUNT, &count))
        return BAD_SIZE;
    // Two entries need 16 + 2 * 72 = 160 bytes, or 12 + 2 * 48 = 108 below version 0x1100. An
    // empty list in the newer form still needs its 16 bytes, because the entries start behind the
    // kind field.
    const size_t needed = version < CTLMON_LOCAL_VERSION_1100
                              ? CTLMON_SUBSCRIPTIONS_OLD_AT_ENTRIES + CTLMON_SUBSCRIPTION_OLD_ENTRY_SIZE * (size_t)count
                              : CTLMON_SUBSCRIPTIONS_AT_ENTRIES + CTLMON_SUBSCRIPTION_ENTRY_SIZE * (size_t)count;
    return n >= needed ? VALID : BAD_SIZE;
}

// One opcode serves two directions: a request carries the client's name, a response the service's
// data and interface entries. The caller must have checked that n is at least 10, as the
// subtraction for strnlen would wrap otherwise.
static uint16_t validate_connect(const uint8_t* m, size_t n, uint16_t version, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_REQUEST)
    {
        if (!name_ok(m, n, CTLMON_CONNECT_AT_CLIENT_NAME))
            return BAD_DATA;
        const size_t name_length =
            strnlen((const char*)m + CTLMON_CONNECT_AT_CLIENT_NAME, n - CTLMON_CONNECT_AT_CLIENT_NAME);
        return n >= CTLMON_CONNECT_AT_CLIENT_NAME + name_length + 1 ? VALID : BAD_SIZE;
    }
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    uint32_t count = 0, size = 0, offset = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (n < CTLMON_CONNECTED_SIZE_MIN)
            return BAD_SIZE;
        // These reads cannot fail after the size test, so their results are ignored.
        le16(m, n, CTLMON_CONNECTED_AT_ENTRY_COUNT, &count);
        le16(m, n, CTLMON_CONNECTED_AT_ENTRY_SIZE, &size);
        le16(m, n, CTLMON_CONNECTED_AT_FIRST_ENTRY, &offset);
        // The size must match to the byte: two entries of 36 bytes starting at 324 need exactly
        // 396. The entry size and offset come from the datagram and are not checked one by one
        // here; read_entries bounds each entry itself.
        return n == (size_t)count * size + offset ? VALID : BAD_DATA;
    }
    if (n < CTLMON_CONNECTED_OLD_AT_ENTRIES)
        return BAD_SIZE;
    le16(m, n, CTLMON_CONNECTED_OLD_AT_ENTRY_COUNT, &count);
    // One old entry makes 56 + 88 = 144 bytes, and no other size passes for a count of 1.
    return n == CTLMON_CONNECTED_OLD_AT_ENTRIES + CTLMON_OLD_ENTRY_SIZE * (size_t)count ? VALID : BAD_DATA;
}

static uint16_t validate_register(const uint8_t* m, size_t n, uint16_t version, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    // The response to a register request is accepted without looking at its body; only a request
    // has fields to check.
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return VALID;
    if (n < (version < CTLMON_LOCAL_VERSION_1100 ? CTLMON_REGISTER_SIZE_BEFORE_1100 : CTLMON_REGISTER_SIZE))
        return BAD_SIZE;
    uint32_t channel = 0, scope = 0;
    le16(m, n, CTLMON_REGISTER_AT_CHANNEL, &channel);
    le16(m, n, CTLMON_REGISTER_AT_SCOPE, &scope);
    // Channel 0 is allowed here, whereas subscriptions and control request 0x401 demand 1 to 8.
    // The port is not examined.
    return channel > 8 || scope > 1 ? BAD_DATA : VALID;
}

static uint16_t validate_subscription(const uint8_t* m, size_t n, uint16_t version, uint16_t opcode, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    // A subscribe response may bring the subscription list, so it goes through the list check; an
    // unsubscribe response has nothing to check.
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return opcode == CTLMON_LOCAL_OP_SUBSCRIBE ? validate_subscription_list(m, n, version) : VALID;
    const bool old = version < CTLMON_LOCAL_VERSION_1100;
    if (n < (old ? CTLMON_SUBSCRIPTION_SIZE_MIN_BEFORE_1100 : CTLMON_SUBSCRIPTION_SIZE_MIN))
        return BAD_SIZE;
    uint32_t channel = 0;
    le16(m, n, CTLMON_SUBSCRIPTION_AT_CHANNEL, &channel);
    if (channel < 1 || channel > 8)
        return BAD_DATA;
    // The name's position depends on the version exactly as in
    // ctlmon_local_message_init_subscription, so the two must change together.
    return name_ok(m, n, old ? CTLMON_SUBSCRIPTION_AT_NAME_BEFORE_1100 : CTLMON_SUBSCRIPTION_AT_NAME) ? VALID
                                                                                                      : BAD_DATA;
}

static uint16_t validate_control(const uint8_t* m, size_t n, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return VALID;
    // 36 bytes is the smaller minimum of the two forms, enough to read the channel that tells them
    // apart. The channel-0 form then has to meet its own minimum of 76.
    if (n < CTLMON_CONTROL_CHANNEL_SIZE_MIN)
        return BAD_SIZE;
    uint32_t channel = 0;
    le16(m, n, CTLMON_CONTROL_AT_CHANNEL, &channel);
    if (channel == 0)
    {
        if (!name_ok(m, n, CTLMON_CONTROL_AT_DEVICE_NAME) || n < CTLMON_CONTROL_SIZE_MIN)
            return BAD_DATA;
        return inner_message_ok(m, n, CTLMON_CONTROL_AT_MESSAGE);
    }
    if (channel <= 8)
        return inner_message_ok(m, n, CTLMON_CONTROL_CHANNEL_AT_MESSAGE);
    return BAD_DATA;
}

// Like the channel form of 0x400, but with 4 bytes of packet information between channel and
// CtlMon header, so the inner message starts at 16. There is no channel-0 form.
static uint16_t validate_control_401(const uint8_t* m, size_t n, uint16_t status)
{
    if (status == CTLMON_LOCAL_STATUS_EVENT)
        return BAD_STATUS;
    if (status != CTLMON_LOCAL_STATUS_REQUEST)
        return VALID;
    if (n < CTLMON_CHANNEL_MESSAGE_SIZE_MIN)
        return BAD_SIZE;
    uint32_t channel = 0;
    le16(m, n, CTLMON_CHANNEL_MESSAGE_AT_CHANNEL, &channel);
    if (channel < 1 || channel > 8)
        return BAD_DATA;
    return inner_message_ok(m, n, CTLMON_CHANNEL_MESSAGE_AT_MESSAGE);
}

static uint16_t validate_interfaces(const uint8_t* m, size_t n, uint16_t version)
{
    uint32_t count = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (n < CTLMON_INTERFACES_AT_ENTRIES)
            return BAD_SIZE;
        le16(m, n, CTLMON_INTERFACES_AT_COUNT, &count);
        // The expected size uses the fixed 36-byte entry, not the entry size the event states: two
        // entries make 16 + 72 = 88 bytes. ctlmon_local_interfaces_event_read does follow the
        // stated size and offset, and therefore has to bound every entry.
        return n == CTLMON_INTERFACES_AT_ENTRIES + CTLMON_ENTRY_SIZE_MIN * (size_t)count ? VALID : BAD_DATA;
    }
    if (n < CTLMON_INTERFACES_OLD_AT_ENTRIES)
        return BAD_SIZE;
    le16(m, n, CTLMON_INTERFACES_AT_COUNT, &count);
    return n == CTLMON_INTERFACES_OLD_AT_ENTRIES + CTLMON_OLD_ENTRY_SIZE * (size_t)count ? VALID : BAD_DATA;
}

static uint16_t validate_520(const uint8_t* m, size_t n)
{
    if (n < CTLMON_EVENT_520_SIZE_MIN)
        return BAD_SIZE;
    uint32_t pairs = 0, singles = 0;
    le16(m, n, CTLMON_EVENT_520_AT_PAIRS, &pairs);
    le16(m, n, CTLMON_EVENT_520_AT_SINGLES, &singles);
    // Each unit is 8 bytes and a pair counts as two: 3 pairs and 1 single give (6 + 1) * 8 + 20 =
    // 76. With both counts at 65,535 the product is still about 1.5 million, well within 32 bits.
    return n == (pairs * 2 + singles) * 8 + CTLMON_EVENT_520_SIZE_MIN ? VALID : BAD_DATA;
}

// The tests run from general to specific, and each relies on the one before: the header must be
// there before a getter reads it, and the length must match before an opcode's check trusts n. A
// new opcode needs a case here or its datagrams are turned down.
uint16_t ctlmon_local_message_validate(const uint8_t* m, size_t n)
{
    if (m == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return BAD_SIZE;
    const uint16_t version = ctlmon_local_header_get_version(m);
    // Only the top four bits are fixed, so 0x1000 to 0x1FFF all pass. The finer version
    // differences select layouts in the checks below.
    if ((version >> 12) != 0x1)
        return BAD_VERSION;
    if (ctlmon_local_header_get_length(m) != n)
        return BAD_SIZE;
    const uint16_t status = ctlmon_local_header_get_status(m) & CTLMON_LOCAL_STATUS_MASK;
    // This comes before the opcode switch, so an error response passes even with an opcode the
    // switch does not know, and a short one is not rejected for lacking the body of a successful
    // response.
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
        return n >= CTLMON_DEVICE_NAME_SIZE_MIN ? VALID : BAD_SIZE;
    case CTLMON_LOCAL_OP_210:
        return n >= CTLMON_OP_210_SIZE_MIN ? VALID : BAD_SIZE;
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
        return n >= CTLMON_DEVICE_NAME_SIZE_MIN ? VALID : BAD_SIZE;
    case CTLMON_LOCAL_EVENT_TEXT:
        return n >= CTLMON_TEXT_EVENT_SIZE_MIN ? VALID : BAD_SIZE;
    case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE:
        // The status is tested before the size, so a request or response with an event's opcode is
        // reported as BAD_STATUS however long it is.
        if (!event)
            return BAD_STATUS;
        return n < CTLMON_CHANNEL_MESSAGE_SIZE_MIN ? BAD_SIZE
                                                   : inner_message_ok(m, n, CTLMON_CHANNEL_MESSAGE_AT_MESSAGE);
    case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE_NAMED:
        if (!event)
            return BAD_STATUS;
        return n < CTLMON_NAMED_MESSAGE_SIZE_MIN ? BAD_SIZE : inner_message_ok(m, n, CTLMON_NAMED_MESSAGE_AT_MESSAGE);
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
    // The value is compared whole, without the mask that ctlmon_local_status_to_string applies, so
    // a caller holding a raw header field has to mask it first.
    switch (status)
    {
    // These three say what kind of datagram it is and are not failures.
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
    // Catches the internal-error status, which has no case of its own, along with every value that
    // is not known.
    default:
        return KIT_SYSTEM;
    }
}

const char* ctlmon_local_status_to_string(uint16_t status)
{
    // Indexed by the status value, so the order must follow the numbers: 3 is "Invalid version",
    // 13 is "Not Found". From 14 on there is no name and the result is null.
    static const char* const names[] = {
        "Request",        "Response",       "Event",        "Invalid version", "Invalid size",
        "Invalid opcode", "Invalid status", "Invalid data", "Internal error",  "Not Supported",
        "Timeout",        "Invalid State",  "No Buffers",   "Not Found",
    };
    const uint16_t value = status & CTLMON_LOCAL_STATUS_MASK;
    return value < sizeof names / sizeof names[0] ? names[value] : nullptr;
}

// ---------------------------------------------------------------------------
// Connect response and interfaces event

// An interface entry of the newer form (36 bytes or more) at offset.
static bool read_entry(const uint8_t* m, size_t n, size_t offset, ctlmon_network* out)
{
    // One test covers the whole 36 bytes, so the results of the reads below are ignored. A new
    // field beyond that range would need a larger minimum.
    if (!kit_bytes_fit(m, n, offset, CTLMON_ENTRY_SIZE_MIN))
        return false;
    uint16_t state = 0;
    // Clearing gives fields the entry does not carry, such as the name, a fixed value. Without it
    // ctlmon_networks_equal could see differences that are only leftover memory.
    memset(out, 0, sizeof *out);
    kit_bytes_get_u32le(m, n, offset + CTLMON_ENTRY_AT_INTERFACE_INDEX, &out->interface_index);
    kit_bytes_get_u32le(m, n, offset + CTLMON_ENTRY_AT_KEPT, &out->kept);
    kit_bytes_get_u16le(m, n, offset + CTLMON_ENTRY_AT_STATE, &state);
    out->state = state;
    kit_bytes_get_bytes(m, n, offset + CTLMON_ENTRY_AT_KEPT_BYTES, out->kept_bytes, sizeof out->kept_bytes);
    kit_bytes_get_u32le(m, n, offset + CTLMON_ENTRY_AT_KEPT_WORD, &out->kept_word);
    // The address is copied as bytes rather than read as a number, so it keeps the byte order it
    // has in the datagram.
    kit_bytes_get_bytes(m, n, offset + CTLMON_ENTRY_AT_IPV4_ADDRESS, &out->ipv4_address, 4);
    for (size_t i = 0; i < 3; ++i)
        kit_bytes_get_u32le(m, n, offset + CTLMON_ENTRY_AT_KEPT_WORDS + 4 * i, &out->kept_words[i]);
    return true;
}

// An 88-byte interface entry of the versions below 0x1200 at offset.
static bool read_old_entry(const uint8_t* m, size_t n, size_t offset, ctlmon_network* out)
{
    if (!kit_bytes_fit(m, n, offset, CTLMON_OLD_ENTRY_SIZE))
        return false;
    uint16_t state = 0;
    memset(out, 0, sizeof *out);
    // The first 64 bytes of an old entry are not copied, so out->name stays empty here as well.
    kit_bytes_get_u32le(m, n, offset + CTLMON_OLD_ENTRY_AT_INTERFACE_INDEX, &out->interface_index);
    kit_bytes_get_bytes(m, n, offset + CTLMON_OLD_ENTRY_AT_KEPT_BYTES, out->kept_bytes, sizeof out->kept_bytes);
    kit_bytes_get_u16le(m, n, offset + CTLMON_OLD_ENTRY_AT_STATE, &state);
    out->state = state;
    kit_bytes_get_u32le(m, n, offset + CTLMON_OLD_ENTRY_AT_KEPT_WORD, &out->kept_word);
    kit_bytes_get_bytes(m, n, offset + CTLMON_OLD_ENTRY_AT_IPV4_ADDRESS, &out->ipv4_address, 4);
    // The old form has only one of the three words; the other two stay zero from the memset.
    kit_bytes_get_u32le(m, n, offset + CTLMON_OLD_ENTRY_AT_LAST_WORD, &out->kept_words[0]);
    return true;
}

// Entries of the newer form; each is bounded by the datagram whatever the
// count, size and offset fields say.
static kit_error read_entries(const uint8_t* m, size_t n, uint16_t count, uint16_t size, uint16_t offset,
                              ctlmon_networks* out)
{
    // The unused slots have to be zero because ctlmon_networks_equal compares every slot, not just
    // the first count.
    memset(out, 0, sizeof *out);
    // Entries beyond the capacity are dropped without an error, which also keeps the loop inside
    // the array.
    out->count = count < CTLMON_MAX_NETWORKS ? count : (uint16_t)CTLMON_MAX_NETWORKS;
    // An entry size under 36 bytes cannot hold the fields, so nothing is read: the count is kept
    // and the entries stay zero.
    if (size < CTLMON_ENTRY_SIZE_MIN)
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
        if (!read_old_entry(m, n, offset + CTLMON_OLD_ENTRY_SIZE * (size_t)i, &out->entries[i]))
            return KIT_INVALIDDATA;
    return KIT_SUCCESS;
}

kit_error ctlmon_local_connect_response_read(const uint8_t* m, size_t n, ctlmon_connect_response* out)
{
    if (m == nullptr || out == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    // Fields that a version does not send keep this zero. A service below 0x1200 sends no flags,
    // so bit 0 reads as clear and the no-response flag counts as not honoured.
    memset(out, 0, sizeof *out);
    const uint16_t version = ctlmon_local_header_get_version(m);
    uint16_t count = 0, size = 0, offset = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        // The chain stops at the first field that does not fit, so out may be partly filled when
        // INVALIDDATA is returned and must not be used then.
        if (!kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_AT_SERVICE_FLAGS, &out->service_flags) ||
            !kit_bytes_get_text(m, n, CTLMON_CONNECTED_AT_DEVICE_NAME, CTLMON_NAME_SIZE, out->device_name,
                                sizeof out->device_name) ||
            !kit_bytes_get_text(m, n, CTLMON_CONNECTED_AT_TEXT, CTLMON_TEXT_SIZE, out->text, sizeof out->text) ||
            !kit_bytes_get_bytes(m, n, CTLMON_CONNECTED_AT_DEVICE_ID, out->own_source.device_id.bytes,
                                 CTLMON_ID_SIZE) ||
            !kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_AT_PROCESS, &out->own_source.process) ||
            !kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_AT_ENTRY_COUNT, &count) ||
            !kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_AT_ENTRY_SIZE, &size) ||
            !kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_AT_FIRST_ENTRY, &offset))
            return KIT_INVALIDDATA;
        // The two values lie at 316 and 320, in front of the usual start of entries; for versions
        // 0x1200 to 0x13FF they are left at zero instead of being read.
        if (version >= CTLMON_LOCAL_VERSION_1400)
            for (size_t i = 0; i < 2; ++i)
                if (!kit_bytes_get_u32le(m, n, CTLMON_CONNECTED_AT_KEPT_VALUES + 4 * i, &out->kept_values[i]))
                    return KIT_INVALIDDATA;
        return read_entries(m, n, count, size, offset, &out->networks);
    }
    if (!kit_bytes_get_text(m, n, CTLMON_CONNECTED_OLD_AT_DEVICE_NAME, CTLMON_NAME_SIZE, out->device_name,
                            sizeof out->device_name) ||
        !kit_bytes_get_bytes(m, n, CTLMON_CONNECTED_OLD_AT_DEVICE_ID, out->own_source.device_id.bytes,
                             CTLMON_ID_SIZE) ||
        !kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_OLD_AT_PROCESS, &out->own_source.process) ||
        !kit_bytes_get_u16le(m, n, CTLMON_CONNECTED_OLD_AT_ENTRY_COUNT, &count))
        return KIT_INVALIDDATA;
    return read_old_entries(m, n, count, CTLMON_CONNECTED_OLD_AT_ENTRIES, &out->networks);
}

// Takes the same two paths as the connect response, so both deliver the same ctlmon_networks form
// and can be compared with ctlmon_networks_equal.
kit_error ctlmon_local_interfaces_event_read(const uint8_t* m, size_t n, ctlmon_networks* out)
{
    if (m == nullptr || out == nullptr || n < CTLMON_LOCAL_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    const uint16_t version = ctlmon_local_header_get_version(m);
    uint16_t count = 0, size = 0, offset = 0;
    if (version >= CTLMON_LOCAL_VERSION_1200)
    {
        if (!kit_bytes_get_u16le(m, n, CTLMON_INTERFACES_AT_COUNT, &count) ||
            !kit_bytes_get_u16le(m, n, CTLMON_INTERFACES_AT_ENTRY_SIZE, &size) ||
            !kit_bytes_get_u16le(m, n, CTLMON_INTERFACES_AT_FIRST_ENTRY, &offset))
            return KIT_INVALIDDATA;
        return read_entries(m, n, count, size, offset, out);
    }
    if (!kit_bytes_get_u16le(m, n, CTLMON_INTERFACES_AT_COUNT, &count))
        return KIT_INVALIDDATA;
    return read_old_entries(m, n, count, CTLMON_INTERFACES_OLD_AT_ENTRIES, out);
}

static bool network_equal(const ctlmon_network* a, const ctlmon_network* b)
{
    // Compares field by field instead of the whole struct, so padding and bytes behind the name's
    // terminator cannot make equal networks look different.
    return strncmp(a->name, b->name, sizeof a->name) == 0 && a->interface_index == b->interface_index &&
           a->kept == b->kept && a->state == b->state &&
           memcmp(a->kept_bytes, b->kept_bytes, sizeof a->kept_bytes) == 0 && a->kept_word == b->kept_word &&
           a->ipv4_address == b->ipv4_address && memcmp(a->kept_words, b->kept_words, sizeof a->kept_words) == 0;
}

int ctlmon_networks_equal(const ctlmon_networks* a, const ctlmon_networks* b)
{
    // Two null pointers count as not equal, so a caller with no list yet sees a change.
    if (a == nullptr || b == nullptr || a->count != b->count)
        return 0;
    // Goes through all slots, so a list built by hand must have its unused slots cleared the way
    // read_entries and read_old_entries do. The order of the entries matters too: the same
    // networks in another order are not equal.
    for (uint16_t i = 0; i < CTLMON_MAX_NETWORKS; ++i)
        if (!network_equal(&a->entries[i], &b->entries[i]))
            return 0;
    return 1;
}
