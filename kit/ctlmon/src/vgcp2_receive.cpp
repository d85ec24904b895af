// The vgcp2 client: receiving datagrams and handling responses and events.
#include "vgcp2_client_internal.h"

// Scans the slots in order and returns the first one in use whose stored header carries seqnum.
// The in_use test comes first, so a number left in a free slot is not compared. Null is an
// ordinary result: keepalive responses and late answers have no slot.
static vgcp2_request* vgcp2__find_request(vgcp2_client* client, uint16_t seqnum)
{
    for (uint32_t i = 0; i < client->slot_count; ++i)
    {
        vgcp2_request* slot = &client->slots[i];
        if (slot->in_use && vgcp_header_get_seqnum(vgcp_message_get_header(&slot->message)) == seqnum)
            return slot;
    }
    return nullptr;
}

// Releases the slot only while it still holds the request this response
// answered: an owner's callback may already have freed it and sent another.
static void vgcp2__release_answered(vgcp2_request* request, uint16_t seqnum)
{
    if (request->in_use && vgcp_header_get_seqnum(vgcp_message_get_header(&request->message)) == seqnum)
        vgcp2__release(request);
}

// Returns 0 when the owner deleted the client.
static int vgcp2__handle_response(vgcp2_client* client, vgcp2_request* request)
{
    vgcp_message* message = &client->receive;
    const uint8_t* header = vgcp_message_get_header(message);
    uint16_t opcode = vgcp_header_get_opcode(header);
    uint16_t result = vgcp_header_get_result(header);
    // Copied out before the owner's callback runs, because vgcp2__release_answered compares it
    // with the slot afterwards.
    uint16_t seqnum = vgcp_header_get_seqnum(header);
    uint32_t kind = VGCP2_EVENT_RESPONSE;

    // In connection mode, answers other than those to CONNECT and DISCONNECT count only while
    // connected. The return comes before the timer is stopped, so the request keeps its slot and
    // its reply timer.
    if (opcode != VGCP2_OPCODE_CONNECT && opcode != VGCP2_OPCODE_DISCONNECT && client->connection_mode &&
        client->state != VGCP2_STATE_CONNECTED)
    {
        kit_log_printf(vgcp2__log(client), KIT_LOG_WARNING,
                       "%s: response (seqnum=0x%04x) while not connected: ignoring message\n", __func__, seqnum);
        return 1;
    }
    vgcp2__stop_reply_timer(request);
    if (opcode == VGCP2_OPCODE_CONNECT)
    {
        // A CONNECT response moves the state only out of CONNECTING. One that arrives in another
        // state is reported without the STATE bit.
        if (client->state == VGCP2_STATE_CONNECTING)
        {
            // A result code other than RESPONSE means the server turned the connection down.
            client->state = result == VGCP2_RESULT_RESPONSE ? VGCP2_STATE_CONNECTED : VGCP2_STATE_DISCONNECTED;
            kind |= VGCP2_EVENT_STATE;
        }
        // After a zero the client is gone and its slots with it, so neither client nor request may
        // be touched on the way out.
        if (!vgcp2__notify(client, kind, request, message, KIT_SUCCESS))
            return 0;
    }
    else if (opcode == VGCP2_OPCODE_DISCONNECT)
    {
        // The result code is not looked at here: an answered DISCONNECT ends the connection. The
        // STATE bit is added only for a real change, so an already disconnected client reports
        // just the response.
        if (client->state != VGCP2_STATE_DISCONNECTED)
        {
            client->state = VGCP2_STATE_DISCONNECTED;
            kind |= VGCP2_EVENT_STATE;
        }
        if (!vgcp2__notify(client, kind, request, message, KIT_SUCCESS))
            return 0;
    }
    vgcp2__release_answered(request, seqnum);
    return vgcp2__notify(client, kind, request, message, KIT_SUCCESS);
}

// Handles the datagram of size bytes in the receive buffer. Returns 0 when the
// owner deleted the client.
static int vgcp2__handle_datagram(vgcp2_client* client, size_t size)
{
    vgcp_message* message = &client->receive;
    const uint8_t* header = vgcp_message_get_header(message);
    kit_log* log = vgcp2__log(client);
    // The receive buffer is reused, so in a datagram shorter than the header some fields would
    // still hold bytes of an earlier one. This check must come before a field is read.
    if (size < message->header_size)
    {
        kit_log_printf(log, KIT_LOG_WARNING, "%s: message too small (%u < %u)\n", __func__, static_cast<unsigned>(size),
                       static_cast<unsigned>(message->header_size));
        return 1;
    }
    // The announced length must equal the received size exactly: a header that says 40 is dropped
    // whether 32 or 48 bytes came. The body readers bound themselves by that length, so they rely
    // on this check.
    if (vgcp_header_get_length(header) != size)
    {
        kit_log_printf(log, KIT_LOG_WARNING, "%s: invalid size in message (msg=%u, recved=%u)\n", __func__,
                       vgcp_header_get_length(header), static_cast<unsigned>(size));
        return 1;
    }
    uint16_t result = vgcp_header_get_result(header);
    // Runs before the message is matched to anything, so events, responses and unmatched messages
    // count as signs of life. A server that answers NOT_CONNECTED does not keep the connection
    // alive.
    if ((client->flags & VGCP2_FLAG_KEEPALIVES) && result != VGCP2_RESULT_NOT_CONNECTED)
    {
        kit_log_printf(log, KIT_LOG_VERBOSE, "%s: Got a server message, updating keepalives...\n", __func__);
        vgcp2__client_update_recv_keepalive_timer(client);
    }
    // Events are sorted out before the lookup by seqnum, so an event whose number equals that of a
    // pending request is not taken for its answer.
    if (result == VGCP2_RESULT_EVENT)
    {
        if (client->state == VGCP2_STATE_CONNECTED)
            return vgcp2__notify(client, VGCP2_EVENT_MESSAGE, nullptr, message, KIT_SUCCESS);
        kit_log_printf(log, KIT_LOG_INFO, "%s: event while not connected (state %u): ignoring message\n", __func__,
                       client->state);
        return 1;
    }
    uint16_t seqnum = vgcp_header_get_seqnum(header);
    vgcp2_request* request = vgcp2__find_request(client, seqnum);
    if (request != nullptr)
        return vgcp2__handle_response(client, request);
    // The keepalive message lives outside the slots, so its response is recognised by number here.
    // The timer was already updated above.
    if ((client->flags & VGCP2_FLAG_KEEPALIVES) &&
        seqnum == vgcp_header_get_seqnum(vgcp_message_get_header(&client->keepalive)))
    {
        kit_log_printf(log, KIT_LOG_VERBOSE, "%s: Got a keepalive response\n", __func__);
        return 1;
    }
    kit_log_printf(log, KIT_LOG_INFO,
                   "%s: No active request for non-event message with seqnum 0x%04x: ignoring message\n", __func__,
                   seqnum);
    return 1;
}

// Reads datagrams until the socket has no more, handling each before the next is received. A
// receive error, a closed socket or the deletion of the client ends the loop early.
kit_error vgcp2_client_process(vgcp2_client* client, kit_time* next_check)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    if (next_check != nullptr)
        *next_check = kit_time{0, 0};
    kit_log* log = vgcp2__log(client);
    for (;;)
    {
        if (!kit_socket_is_valid(client->socket))
            return KIT_SUCCESS; // closed by an owner's callback
        uint8_t* datagram = vgcp_message_get_header(&client->receive);
        // Capacity on entry and received size on return, so it has to be set again on each turn.
        size_t size = VGCP_DATAGRAM_SIZE;
        kit_sockaddr from;
        kit_sockaddr_clear(&from);
        // With VGCP2_FLAG_SERVER_ADDRESS the sender is needed for the comparison below. Without
        // it, from stays cleared and is not looked at.
        kit_error error = (client->flags & VGCP2_FLAG_SERVER_ADDRESS)
                              ? kit_socket_recvfrom(client->socket, datagram, &size, &from)
                              : kit_socket_recv(client->socket, datagram, &size);
        if (error == KIT_TIMEDOUT)
        {
            kit_log_printf(log, KIT_LOG_VERBOSE, "%s: timed out\n", __func__);
            return KIT_SUCCESS;
        }
        // A connected socket learns of a closed server port as a refused or
        // reset connection.
        if (error == KIT_CONNRESET || error == KIT_CONNREFUSED)
        {
            kit_log_printf(log, KIT_LOG_WARNING, "%s: error recving (CONNRESET): disconnecting\n", __func__);
            // Set before the notification, so the callback already sees the client as
            // disconnected. The result of vgcp2__notify can be dropped because the client is not
            // used again.
            client->state = VGCP2_STATE_DISCONNECTED;
            vgcp2__notify(client, VGCP2_EVENT_STATE, nullptr, nullptr, KIT_CONNRESET);
            return KIT_CONNRESET;
        }
        if (error != KIT_SUCCESS)
        {
            char text[KIT_ERROR_TEXT_SIZE];
            kit_log_printf(log, KIT_LOG_WARNING, "%s: error recving: %s\n", __func__, kit_error_to_string(error, text));
            return error;
        }
        // A datagram from elsewhere is skipped, not treated as an error, so those queued behind it
        // are still read.
        if ((client->flags & VGCP2_FLAG_SERVER_ADDRESS) && !kit_sockaddr_equal(&client->server, &from))
        {
            char server[KIT_SOCKADDR_TEXT_SIZE];
            char address[KIT_SOCKADDR_TEXT_SIZE];
            kit_log_printf(log, KIT_LOG_WARNING, "%s: not from server (server=%s address=%s)\n", __func__,
                           kit_sockaddr_to_string(&client->server, server, sizeof server),
                           kit_sockaddr_to_string(&from, address, sizeof address));
            continue;
        }
        if (!vgcp2__handle_datagram(client, size))
            return KIT_SUCCESS; // deleted by its owner
    }
}
