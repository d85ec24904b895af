// VGCP message buffers and header fields.
#include "vgcp.h"

#include <cstring>

#include "kit/bytes.h"
#include "kit/format.h"

// Must run before the other message functions, which take header_size and header_type as given.
// Type 0 has no header, so the whole datagram is body. An unknown type returns before the message
// is changed.
kit_error vgcp_message_init(vgcp_message* message, uint8_t header_type)
{
    if (message == nullptr)
        return KIT_INVALIDPARAMETER;
    switch (header_type)
    {
    case 0:
        message->header_size = 0;
        break;
    case 1:
        message->header_size = VGCP_HEADER1_SIZE;
        break;
    case 2:
        message->header_size = VGCP_HEADER2_SIZE;
        break;
    default:
        return KIT_INVALIDPARAMETER;
    }
    message->header_type = header_type;
    // Header and body share one datagram, so a larger header leaves less room for the body.
    message->max_body_size = static_cast<uint16_t>(VGCP_DATAGRAM_SIZE - message->header_size);
    memset(message->datagram, 0, sizeof message->datagram);
    return KIT_SUCCESS;
}

// Fills in the fields the code shares between header types 1 and 2. The source fields are left
// alone; after vgcp_message_init they are zero until vgcp_header_set_source is called.
kit_error vgcp_message_init_header(vgcp_message* message, uint16_t protocol_id, uint16_t opcode)
{
    if (message == nullptr || message->header_type == 0)
        return KIT_INVALIDPARAMETER;
    uint8_t* header = message->datagram;
    kit_store_u16be(header + VGCP_HEADER_PROTOCOL, protocol_id);
    // The length counts the header too, so this stands for an empty body. Each element writer adds
    // to it, and calling this function again discards the body by resetting the length.
    kit_store_u16be(header + VGCP_HEADER_LENGTH, message->header_size);
    kit_store_u16be(header + VGCP_HEADER_SEQNUM, 0);
    kit_store_u16be(header + VGCP_HEADER_OPCODE, opcode);
    kit_store_u16be(header + VGCP_HEADER_RESULT, 0);
    return KIT_SUCCESS;
}

uint8_t* vgcp_message_get_header(vgcp_message* message)
{
    return message->datagram;
}

const uint8_t* vgcp_message_get_header_const(const vgcp_message* message)
{
    return message->datagram;
}

// Depends on the header size chosen in vgcp_message_init; for type 0 it is the same address as the
// header.
uint8_t* vgcp_message_get_body(vgcp_message* message)
{
    return message->datagram + message->header_size;
}

const uint8_t* vgcp_message_get_body_const(const vgcp_message* message)
{
    return message->datagram + message->header_size;
}

size_t vgcp_message_get_header_size(const vgcp_message* message)
{
    return message->header_size;
}

size_t vgcp_message_get_max_body_size(const vgcp_message* message)
{
    return message->max_body_size;
}

// Derives the body length from the header, which may come from the network, and so trusts neither
// end of the range. With a 20-byte header, a length of 28 gives 8 and a length of 12 gives 0.
size_t vgcp_message_get_body_length(const vgcp_message* message)
{
    if (message->header_type == 0)
        return 0;
    size_t length = vgcp_header_get_length(message->datagram);
    if (length < message->header_size)
        return 0;
    size_t body = length - message->header_size;
    // The cap holds readers inside the datagram buffer even if the header announces more.
    return body < message->max_body_size ? body : message->max_body_size;
}

uint16_t vgcp_header_get_protocol(const uint8_t* header)
{
    return kit_load_u16be(header + VGCP_HEADER_PROTOCOL);
}

// Total length of the message, header included; vgcp_message_get_body_length gives the checked
// length of the body alone.
uint16_t vgcp_header_get_length(const uint8_t* header)
{
    return kit_load_u16be(header + VGCP_HEADER_LENGTH);
}

uint16_t vgcp_header_get_seqnum(const uint8_t* header)
{
    return kit_load_u16be(header + VGCP_HEADER_SEQNUM);
}

uint16_t vgcp_header_get_opcode(const uint8_t* header)
{
    return kit_load_u16be(header + VGCP_HEADER_OPCODE);
}

uint16_t vgcp_header_get_result(const uint8_t* header)
{
    return kit_load_u16be(header + VGCP_HEADER_RESULT);
}

void vgcp_header_set_seqnum(uint8_t* header, uint16_t seqnum)
{
    kit_store_u16be(header + VGCP_HEADER_SEQNUM, seqnum);
}

void vgcp_header_set_result(uint8_t* header, uint16_t result)
{
    kit_store_u16be(header + VGCP_HEADER_RESULT, result);
}

// Changes the field alone, not the body bytes. The sum is cut to 16 bits, so the caller must have
// made sure that n fits, as body_append does.
void vgcp_header_add_length(uint8_t* header, uint16_t n)
{
    kit_store_u16be(header + VGCP_HEADER_LENGTH, static_cast<uint16_t>(vgcp_header_get_length(header) + n));
}

// Needs a header of type 2: the fields reach up to VGCP_HEADER2_SIZE. A null client_id clears the
// process number and everything after it in the header.
void vgcp_header_set_source(uint8_t* header, const vgcp_client_id* client_id)
{
    if (client_id == nullptr)
    {
        memset(header + VGCP_HEADER_PROCESS, 0, VGCP_HEADER2_SIZE - VGCP_HEADER_PROCESS);
        return;
    }
    kit_store_u16be(header + VGCP_HEADER_PROCESS, client_id->process);
    memcpy(header + VGCP_HEADER_SOURCE, client_id->id.bytes, sizeof client_id->id.bytes);
}

// Counterpart of vgcp_header_set_source, for a type 2 header as well. A source that was cleared
// reads back as process 0 with zero id bytes.
void vgcp_header_get_source(const uint8_t* header, vgcp_client_id* client_id)
{
    client_id->process = kit_load_u16be(header + VGCP_HEADER_PROCESS);
    memcpy(client_id->id.bytes, header + VGCP_HEADER_SOURCE, sizeof client_id->id.bytes);
}

// Folds many protocol codes into few kit errors, so the exact code cannot be recovered from the
// result; log it with vgcp2_result_name where it matters. REQUEST, RESPONSE and EVENT mark the
// kind of message and are not failures.
kit_error vgcp2_result_to_error(uint16_t result)
{
    switch (result)
    {
    case VGCP2_RESULT_REQUEST:
    case VGCP2_RESULT_RESPONSE:
    case VGCP2_RESULT_EVENT:
        return KIT_SUCCESS;
    case 16:
    case 20:
    case 21:
    case 22:
        return KIT_VERSION;
    case 32:
    case 33:
    case 34:
    case 35:
        return KIT_MSGSIZE;
    case VGCP2_RESULT_OPCODE_ERROR:
    case VGCP2_RESULT_UNRECOGNISED_OPCODE:
    case 64:
    case VGCP2_RESULT_INVALID_API:
    case VGCP2_RESULT_INVALID_DATA:
        return KIT_INVALIDDATA;
    case VGCP2_RESULT_UNSUPPORTED_OPCODE:
        return KIT_NOTSUPPORTED;
    case VGCP2_RESULT_NOT_CONNECTED:
        return KIT_NOTCONN;
    case VGCP2_RESULT_TOO_MANY_CLIENTS:
        return KIT_NOBUFS;
    case VGCP2_RESULT_INVALID_STATE:
        return KIT_INVALIDSTATE;
    // An unlisted code counts as a failure, so a code this client does not know is not mistaken
    // for success.
    default:
        return KIT_SYSTEM;
    }
}

// Returns string literals, which the caller must not free. An unlisted code gives "?" and not
// null, so the result can go straight into a log format.
const char* vgcp2_result_name(uint16_t result)
{
    switch (result)
    {
    case VGCP2_RESULT_REQUEST:
        return "Request";
    case VGCP2_RESULT_RESPONSE:
        return "Response";
    case VGCP2_RESULT_EVENT:
        return "Event";
    case VGCP2_RESULT_OPCODE_ERROR:
        return "Opcode error";
    case VGCP2_RESULT_UNRECOGNISED_OPCODE:
        return "Unrecognised opcode";
    case VGCP2_RESULT_UNSUPPORTED_OPCODE:
        return "Unsupported opcode";
    case VGCP2_RESULT_SERVER_ERROR:
        return "Server error";
    case VGCP2_RESULT_NOT_CONNECTED:
        return "Not connected";
    case VGCP2_RESULT_TOO_MANY_CLIENTS:
        return "Too many clients";
    case VGCP2_RESULT_INVALID_API:
        return "Invalid API";
    case VGCP2_RESULT_INVALID_DATA:
        return "Invalid Data";
    case VGCP2_RESULT_INVALID_STATE:
        return "Invalid State";
    case VGCP2_RESULT_SYSTEM_ERROR:
        return "System error";
    default:
        return "?";
    }
}

// Writes the eight id bytes in hex, a colon and the process number in decimal: bytes 01 to 08 with
// process 5 give "0102030405060708:5". The caller's buffer is returned so that the call can stand
// as a format argument.
char* vgcp_client_id_to_string(const vgcp_client_id* client_id, char text[VGCP_CLIENT_ID_TEXT_SIZE])
{
    const uint8_t* id = client_id->id.bytes;
    kit_snprintf(text, VGCP_CLIENT_ID_TEXT_SIZE, "%02x%02x%02x%02x%02x%02x%02x%02x:%d", id[0], id[1], id[2], id[3],
                 id[4], id[5], id[6], id[7], client_id->process);
    return text;
}
