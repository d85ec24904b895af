// The vgcp2 client: lifecycle, request slots and sending.
#include <cstdlib>
#include <cstring>

#include "vgcp2_client_internal.h"
#include "kit/event_loop.h"

// Runs in event-loop mode when the registered socket has something to read. The context is the
// client passed at registration, which is why closing the client has to unregister the socket
// first. No next-check time is asked for, since timers cover the waiting in this mode.
static void vgcp2__on_readable(kit_error status, kit_socket socket, uint32_t kind, void* context)
{
    (void)status;
    (void)socket;
    (void)kind;
    vgcp2_client_process(static_cast<vgcp2_client*>(context), nullptr);
}

kit_log* vgcp2__log(const vgcp2_client* client)
{
    return client->env != nullptr ? client->env->log : nullptr;
}

kit_time vgcp2__now(const vgcp2_client* client)
{
    // Starts at zero because the clock's error is ignored: a clock that fails without writing then
    // yields 0.0 instead of an uninitialised time.
    kit_time now = {0, 0};
    client->clock(&now);
    return now;
}

// Frees memory only. Timers hold raw pointers to the client and its slots, so they must have been
// deleted before this runs.
static void vgcp2__free(vgcp2_client* client)
{
    free(client->slots);
    free(client);
}

// Gives the re-entry guard a destructor of the type it expects, for a client deleted while its
// owner's callback was running.
static void vgcp2__free_object(void* client)
{
    vgcp2__free(static_cast<vgcp2_client*>(client));
}

int vgcp2__notify(vgcp2_client* client, uint32_t kind, vgcp2_request* request, vgcp_message* message, kit_error error)
{
    // With no callback nobody can have deleted the client during this call, so the caller is told
    // to carry on.
    if (client->callback == nullptr)
        return 1;
    // The event lives on this stack frame, so the owner may use the pointer only until its
    // callback returns.
    vgcp2_event event = {kind, request, message, error};
    // Entering the guard makes a delete from inside the callback wait. Leaving it may free the
    // client, which is why the result is returned directly and the client is not read again.
    kit_reentry_enter(&client->guard);
    client->callback(client, &event);
    return kit_reentry_leave(&client->guard, client, vgcp2__free_object);
}

void vgcp2__release(vgcp2_request* request)
{
    // Makes a second release harmless. Without this check the unsigned slots_in_use would be
    // decremented twice and wrap from 0 to 4294967295.
    if (!request->in_use)
        return;
    // A timer left running could fire after the slot was handed out again and give up on the wrong
    // request.
    vgcp2__stop_reply_timer(request);
    request->in_use = 0;
    request->client->slots_in_use--;
}

vgcp2_client* vgcp2_client_new(kit_env* env, int event_loop_mode, uint8_t header_type, int requests_enabled)
{
    // Event-loop mode needs a loop for the socket and timers. Header type 0 is refused here
    // although a bare message buffer accepts it, because every message sent needs a header to
    // stamp.
    if (env == nullptr || (event_loop_mode && env->loop == nullptr) || (header_type != 1 && header_type != 2))
        return nullptr;
    // Zeroed memory supplies the rest of the initial state: state 0, sequence number 0, no flags,
    // no timers, no callback and no slots.
    vgcp2_client* client = static_cast<vgcp2_client*>(calloc(1, sizeof(vgcp2_client)));
    if (client == nullptr)
        return nullptr;
    client->env = env;
    client->event_loop_mode = event_loop_mode ? 1 : 0;
    client->header_type = header_type;
    client->socket = KIT_SOCKET_NONE;
    client->clock = kit_time_monotonic;
    vgcp_message_init(&client->receive, header_type);
    vgcp_message_init(&client->keepalive, header_type);
    if (requests_enabled)
    {
        client->slots = static_cast<vgcp2_request*>(calloc(1, sizeof(vgcp2_request)));
        if (client->slots == nullptr)
        {
            free(client);
            return nullptr;
        }
        // A single slot means one outstanding request. With requests disabled the count stays 0,
        // so the loops over the slots do nothing and allocation reports KIT_NOBUFS.
        client->slot_count = 1;
        for (uint32_t i = 0; i < client->slot_count; ++i)
        {
            // The back pointer lets sending and the reply timer work from the request alone.
            client->slots[i].client = client;
            client->slots[i].index = i;
            vgcp_message_init(&client->slots[i].message, header_type);
        }
    }
    return client;
}

kit_error vgcp2_client_initialise(vgcp2_client* client, const vgcp_client_id* client_id, kit_socket socket,
                                  int connection_mode, int wait_for_disconnect, const kit_sockaddr* server)
{
    if (client == nullptr || !kit_socket_is_valid(socket))
        return KIT_INVALIDPARAMETER;
    if (client_id != nullptr)
        client->id = *client_id;
    else
    {
        // Clears an identity left by an earlier initialise. If the local address can't be read,
        // the process number simply stays 0.
        memset(&client->id, 0, sizeof client->id);
        kit_sockaddr local;
        if (kit_socket_get_local_address(socket, &local) == KIT_SUCCESS)
            client->id.process = kit_sockaddr_get_port(&local);
    }
    client->connection_mode = connection_mode ? 1 : 0;
    client->wait_for_disconnect = wait_for_disconnect ? 1 : 0;
    client->socket = socket;
    // The flag decides how messages leave: with a server address each goes out by sendto, without
    // one by send, which relies on the socket being connected already.
    if (server != nullptr && !kit_sockaddr_is_empty(server))
    {
        client->server = *server;
        client->flags |= VGCP2_FLAG_SERVER_ADDRESS;
    }
    else
    {
        kit_sockaddr_clear(&client->server);
        client->flags &= ~VGCP2_FLAG_SERVER_ADDRESS;
    }
    if (client->header_type == 2)
    {
        // The identity is written into the slot headers once, here, so a request built later needs
        // only its own fields.
        for (uint32_t i = 0; i < client->slot_count; ++i)
            vgcp_header_set_source(vgcp_message_get_header(&client->slots[i].message), &client->id);
    }
    if (client->event_loop_mode)
    {
        kit_error error = kit_event_loop_set_socket(client->env->loop, socket, KIT_SOCKET_READ, vgcp2__on_readable,
                                                    client, KIT_SET_SOCKET_NEW);
        if (error != KIT_SUCCESS)
        {
            // Forgets a socket the loop refused, so a later close won't try to unregister it.
            client->socket = KIT_SOCKET_NONE;
            return error;
        }
    }
    char text[VGCP_CLIENT_ID_TEXT_SIZE];
    kit_log_printf(vgcp2__log(client), KIT_LOG_INFO, "%s: Client id is now %s\n", __func__,
                   vgcp_client_id_to_string(&client->id, text));
    return KIT_SUCCESS;
}

// For header type 2 call this after initialise: the keepalive message takes a copy of the client
// id now and does not follow later changes.
kit_error vgcp2_client_set_keepalives(vgcp2_client* client, uint16_t protocol_id, const kit_time* send_interval,
                                      const kit_time* server_timeout)
{
    if (client == nullptr || send_interval == nullptr || server_timeout == nullptr || protocol_id == 0)
        return KIT_INVALIDPARAMETER;
    client->flags |= VGCP2_FLAG_KEEPALIVES;
    client->send_interval = *send_interval;
    client->server_timeout = *server_timeout;
    kit_time_normalise(&client->send_interval);
    kit_time_normalise(&client->server_timeout);
    vgcp_message_init(&client->keepalive, client->header_type);
    vgcp_message_init_header(&client->keepalive, protocol_id, VGCP2_OPCODE_KEEPALIVE);
    if (client->header_type == 2)
        vgcp_header_set_source(vgcp_message_get_header(&client->keepalive), &client->id);
    // Without an event loop no timers are created; the intervals and the message are only stored.
    if (!client->event_loop_mode)
        return KIT_SUCCESS;
    return vgcp2__keepalive_create(client);
}

kit_error vgcp2_client_set_request_timeout(vgcp2_client* client, const kit_time* timeout)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    // Takes effect when the next reply timer starts; one already running keeps its due time.
    client->request_timeout = timeout != nullptr ? *timeout : kit_time{0, 0};
    kit_time_normalise(&client->request_timeout);
    return KIT_SUCCESS;
}

void vgcp2_client_set_context(vgcp2_client* client, void* context)
{
    if (client != nullptr)
        client->context = context;
}

void* vgcp2_client_get_context(const vgcp2_client* client)
{
    return client == nullptr ? nullptr : client->context;
}

void vgcp2_client_set_event_callback(vgcp2_client* client, vgcp2_event_callback callback)
{
    if (client != nullptr)
        client->callback = callback;
}

uint32_t vgcp2_client_get_connection_state(const vgcp2_client* client)
{
    return client == nullptr ? static_cast<uint32_t>(VGCP2_STATE_DISCONNECTED) : client->state;
}

const vgcp_client_id* vgcp2_client_get_id(const vgcp2_client* client)
{
    return client == nullptr ? nullptr : &client->id;
}

void vgcp2_client_set_clock(vgcp2_client* client, vgcp2_clock clock)
{
    // The clock is never null, so vgcp2__now can call it unchecked.
    if (client != nullptr)
        client->clock = clock != nullptr ? clock : kit_time_monotonic;
}

// Hands out a slot without touching its message, so the bytes of the previous request are still
// there until the owner writes a new header. On KIT_NOBUFS the out pointer is left unchanged.
kit_error vgcp2_client_alloc_request(vgcp2_client* client, vgcp2_request** request)
{
    if (client == nullptr || request == nullptr)
        return KIT_INVALIDPARAMETER;
    for (uint32_t i = 0; i < client->slot_count; ++i)
    {
        vgcp2_request* slot = &client->slots[i];
        if (slot->in_use)
            continue;
        slot->in_use = 1;
        client->slots_in_use++;
        *request = slot;
        return KIT_SUCCESS;
    }
    return KIT_NOBUFS;
}

void vgcp2_client_free_request(vgcp2_request* request)
{
    if (request != nullptr)
        vgcp2__release(request);
}

vgcp_message* vgcp2_request_get_message(vgcp2_request* request)
{
    return request == nullptr ? nullptr : &request->message;
}

kit_error vgcp2_client_send_message(vgcp2_client* client, vgcp_message* message)
{
    if (client == nullptr || message == nullptr || message->header_type == 0)
        return KIT_INVALIDPARAMETER;
    uint8_t* header = vgcp_message_get_header(message);
    vgcp_header_set_seqnum(header, client->next_seqnum);
    // Wraps from 0xffff to 0. Requests and keepalives draw on this one counter, and a message
    // refused below for its length has already used its number.
    client->next_seqnum = static_cast<uint16_t>(client->next_seqnum + 1);
    size_t size = vgcp_header_get_length(header);
    kit_log_printf(vgcp2__log(client), KIT_LOG_DEBUG,
                   "%s: sending message (seqnum=0x%04x, opcode=0x%04x len=0x%04zx)\n", __func__,
                   vgcp_header_get_seqnum(header), vgcp_header_get_opcode(header), size);
    // The length comes from the message itself and may be up to 65535, so it is bounded before
    // that many bytes are read from the buffer. For type 2, 19 is refused, while 20 (an empty
    // body) and 1472 pass.
    if (size < message->header_size || size > VGCP_DATAGRAM_SIZE)
        return KIT_INVALIDDATA;
    if (client->flags & VGCP2_FLAG_SERVER_ADDRESS)
        return kit_socket_sendto(client->socket, header, &size, &client->server);
    return kit_socket_send(client->socket, header, &size);
}

// The state rule of sending: in state 0 only CONNECT, in states 1 and 3 only
// DISCONNECT, in state 2 anything but CONNECT.
static kit_error vgcp2__check_request(const vgcp2_client* client, uint16_t opcode)
{
    // Without connection mode there is no handshake, so CONNECT and DISCONNECT are invalid
    // parameters and every other opcode may go at any time.
    if (!client->connection_mode)
        return (opcode == VGCP2_OPCODE_CONNECT || opcode == VGCP2_OPCODE_DISCONNECT) ? KIT_INVALIDPARAMETER
                                                                                     : KIT_SUCCESS;
    switch (client->state)
    {
    case VGCP2_STATE_DISCONNECTED:
        return opcode == VGCP2_OPCODE_CONNECT ? KIT_SUCCESS : KIT_INVALIDSTATE;
    case VGCP2_STATE_CONNECTING:
    case VGCP2_STATE_DISCONNECTING:
        return opcode == VGCP2_OPCODE_DISCONNECT ? KIT_SUCCESS : KIT_INVALIDSTATE;
    default:
        return opcode != VGCP2_OPCODE_CONNECT ? KIT_SUCCESS : KIT_INVALIDSTATE;
    }
}

// Control runs from the state check through sending to the state change and its event. The state
// moves only after a successful send, apart from a DISCONNECT that the socket answers with refused
// or reset.
kit_error vgcp2_client_send_request(vgcp2_request* request)
{
    if (request == nullptr || !request->in_use)
        return KIT_INVALIDPARAMETER;
    vgcp2_client* client = request->client;
    // Read before anything is released or reported, because the owner may reuse the slot in its
    // callback.
    uint16_t opcode = vgcp_header_get_opcode(vgcp_message_get_header(&request->message));
    kit_error error = vgcp2__check_request(client, opcode);
    if (error != KIT_SUCCESS)
    {
        vgcp2__release(request);
        return error;
    }

    error = vgcp2_client_send_message(client, &request->message);
    if (error != KIT_SUCCESS)
    {
        if ((error == KIT_CONNREFUSED || error == KIT_CONNRESET) && opcode == VGCP2_OPCODE_DISCONNECT)
        {
            // The server is gone already: the disconnect is done.
            client->state = VGCP2_STATE_DISCONNECTED;
            vgcp2__release(request);
            // Stopped before the owner is told, so a CONNECT sent from that callback keeps the
            // receive timer it starts.
            vgcp2__stop_recv_timer(client);
            vgcp2__notify(client, VGCP2_EVENT_STATE, nullptr, nullptr, KIT_SUCCESS);
            return KIT_SUCCESS;
        }
        return error;
    }

    // Any request proves the client alive just as a keepalive would, so the next keepalive moves a
    // full interval away.
    if (client->flags & VGCP2_FLAG_KEEPALIVES)
        vgcp2__restart_send_timer(client);

    if (opcode == VGCP2_OPCODE_CONNECT && client->connection_mode)
    {
        client->state = VGCP2_STATE_CONNECTING;
        // The state is already 1 when the owner hears of it. A result of 0 means the client is
        // gone, and touching it for the timer below would read freed memory.
        if (!vgcp2__notify(client, VGCP2_EVENT_STATE, request, nullptr, KIT_SUCCESS))
            return KIT_SUCCESS;
        // CONNECT gets no reply timer; with keepalives on, the server timeout limits the wait for
        // its answer instead.
        if (client->flags & VGCP2_FLAG_KEEPALIVES)
            vgcp2__client_update_recv_keepalive_timer(client);
    }
    else if (opcode == VGCP2_OPCODE_DISCONNECT && client->connection_mode)
    {
        if (client->wait_for_disconnect)
            client->state = VGCP2_STATE_DISCONNECTING;
        else
        {
            // Nothing more is expected for this slot, so it is free before the event and the owner
            // can allocate again from its callback. The pointer passed on stays valid because
            // slots live as long as the client.
            vgcp2__release(request);
            client->state = VGCP2_STATE_DISCONNECTED;
        }
        if (!vgcp2__notify(client, VGCP2_EVENT_STATE, request, nullptr, KIT_SUCCESS))
            return KIT_SUCCESS;
        vgcp2__stop_recv_timer(client);
    }
    else
        vgcp2__start_reply_timer(request);
    return KIT_SUCCESS;
}

void vgcp2_client_close(vgcp2_client* client)
{
    if (client == nullptr)
        return;
    if (client->event_loop_mode && kit_socket_is_valid(client->socket))
        kit_event_loop_set_socket(client->env->loop, client->socket, KIT_SOCKET_READ, nullptr, nullptr,
                                  KIT_SET_SOCKET_EXISTING);
    // Timers go before the slots are released; release then finds null timer pointers and only
    // resets the use marks. The callback, server address and intervals are kept, and the owner
    // gets no event.
    vgcp2__keepalive_delete(client);
    vgcp2__delete_reply_timers(client);
    for (uint32_t i = 0; i < client->slot_count; ++i)
        vgcp2__release(&client->slots[i]);
    client->socket = KIT_SOCKET_NONE;
    client->next_seqnum = 0;
    client->state = VGCP2_STATE_DISCONNECTED;
}

void vgcp2_client_delete(vgcp2_client* client)
{
    if (client == nullptr)
        return;
    vgcp2_client_close(client);
    // Deleted from inside its own callback: the code that called the owner
    // still holds the client, so it is freed once that callback returns.
    if (!kit_reentry_delete(&client->guard))
    {
        // The guard will free the client later. Dropping the callback ensures that code still
        // unwinding cannot report to an owner that has let go.
        client->callback = nullptr;
        return;
    }
    vgcp2__free(client);
}
