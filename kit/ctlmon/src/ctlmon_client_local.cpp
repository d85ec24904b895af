// The connection to the local CtlMon service: one connected UDP socket, the
// connect request and its answer, keepalives, the connection time-out and
// reconnection, sequence numbers and the table of requests awaiting answers.
#include <cstdlib>
#include <cstring>

#include "ctlmon_client_internal.h"

// In seconds. Both time-outs apply only in automatic mode, since to_state_inner sets no interval
// for a manual connection.
static const int32_t k_connecting_timeout = 2;
static const int32_t k_reconnect_timeout = 5;
// Goes into the connect request when auto_mode is set; otherwise that field is 0.
static const uint16_t k_auto_connect_value = 10;

static void ccl_handle_connection_timeout(uint32_t cause, kit_timer* timer);
static void ccl_handle_send_keepalive(uint32_t cause, kit_timer* timer);
static void ccl_handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context);

// Gives a static string for unknown values too, so the log calls can pass the result straight to
// %s.
const char* ctlmon_client_state_to_string(uint32_t state)
{
    switch (state)
    {
    case CTLMON_CLIENT_NO_CONNECTION:
        return "NO_CONNECTION";
    case CTLMON_CLIENT_CONNECTING:
        return "CONNECTING";
    case CTLMON_CLIENT_CONNECTED:
        return "CONNECTED";
    case CTLMON_CLIENT_RECONNECT_PENDING:
        return "RECONNECT_PENDING";
    default:
        return "???";
    }
}

static kit_time seconds(int32_t s)
{
    kit_time t;
    t.seconds = s;
    t.microseconds = 0;
    return t;
}

// A zero interval means "no timer" to the functions that start timers, and "use the configured
// time-out" when a request's wait is worked out.
static bool is_zero(const kit_time* t)
{
    return t->seconds == 0 && t->microseconds == 0;
}

static kit_log* log_of(ctlmon_client_local* c)
{
    return c->env != nullptr ? c->env->log : nullptr;
}

// On failure *connection is left untouched and nothing stays allocated. The new connection is
// idle: no socket, no timer started, manual mode until ctlmon__client_local_auto_connect sets
// auto_mode.
kit_error ctlmon__client_local_new(ctlmon_client* client, ctlmon_client_local** connection)
{
    if (client == nullptr || connection == nullptr)
        return KIT_INVALIDPARAMETER;
    // The zeroed record matters: null timers let ctlmon__client_local_delete clean up a half-built
    // connection, and next_seqnum 0 makes the first number 1.
    auto* c = (ctlmon_client_local*)calloc(1, sizeof(ctlmon_client_local));
    if (c == nullptr)
        return KIT_NOMEMORY;
    c->env = client->env;
    c->client = client;
    c->socket = KIT_SOCKET_NONE;
    c->state = CTLMON_CLIENT_NO_CONNECTION;
    kit_error error = kit_timer_new(c->env->loop, ccl_handle_send_keepalive, c, &c->keepalive_timer);
    if (error == KIT_SUCCESS)
        error = kit_timer_new(c->env->loop, ccl_handle_connection_timeout, c, &c->timeout_timer);
    if (error != KIT_SUCCESS)
    {
        ctlmon__client_local_delete(c);
        return error;
    }
    *connection = c;
    return KIT_SUCCESS;
}

// Frees the timers and the record only. The socket, and its event-loop registration that carries
// this record as context, are ended by close_socket, so an open connection has to be disconnected
// before this call.
void ctlmon__client_local_delete(ctlmon_client_local* c)
{
    if (c == nullptr)
        return;
    if (c->keepalive_timer != nullptr)
        kit_timer_delete(c->keepalive_timer);
    if (c->timeout_timer != nullptr)
        kit_timer_delete(c->timeout_timer);
    free(c);
}

// ---------------------------------------------------------------------------
// Timers

// Starts a recurring timer whose first expiry is one interval from the
// client's now (read here unless the caller has it); the loop then re-arms it
// from each timer step's time.
static void start_recurring(ctlmon_client_local* c, kit_timer* timer, const kit_time* interval, const kit_time* now)
{
    kit_time first;
    // When the clock cannot be read, the function returns without touching the timer.
    if (now != nullptr)
        first = *now;
    else if (ctlmon__client_now(c->client, &first) != KIT_SUCCESS)
        return;
    kit_time_add(&first, interval);
    kit_timer_start_recurring(timer, &first, interval);
}

// Pushes the next keepalive a full interval past a request just sent, so keepalives fill only the
// quiet stretches. With a 20 s interval and a request at second 15, the next keepalive is due at
// second 35. Messages sent without a slot do not push it back.
static void restart_keepalive(ctlmon_client_local* c, const kit_time* now)
{
    if (!c->auto_mode)
    {
        kit_log_printf(log_of(c), KIT_LOG_DEBUG, "%s: finished (manually connected)\n", __func__);
        return;
    }
    if (!is_zero(&c->keepalive_interval))
        start_recurring(c, c->keepalive_timer, &c->keepalive_interval, now);
}

// Grants the connection another full time-out from now. Unless this is called again within the
// interval, ccl_handle_connection_timeout fires and ends the connection.
void ctlmon__client_local_update_connection_timeout(ctlmon_client_local* c)
{
    if (!c->auto_mode)
    {
        kit_log_printf(log_of(c), KIT_LOG_DEBUG, "%s: finished (manually connected)\n", __func__);
        return;
    }
    if (!is_zero(&c->timeout_interval))
        start_recurring(c, c->timeout_timer, &c->timeout_interval, nullptr);
}

// The one place where the state changes. In automatic mode it also replaces both timers with those
// of the new state. A manual connection has no timers and reports only the change to CONNECTED,
// whatever notify says.
static void to_state_inner(ctlmon_client_local* c, ctlmon_client_state state, int notify, const char* caller,
                           const char* reason)
{
    // Entering the current state again is a no-op that leaves running timers alone.
    if (c->state == state)
        return;
    kit_log_printf(log_of(c), KIT_LOG_INFO, "%s(%s): %s->%s (%s)\n", __func__, caller,
                   ctlmon_client_state_to_string(c->state), ctlmon_client_state_to_string(state), reason);
    if (!c->auto_mode)
    {
        c->state = state;
        if (state == CTLMON_CLIENT_CONNECTED)
            ctlmon__client_on_local_connection_changed(c->client, 1);
        return;
    }
    // Both timers and intervals are cleared before the new state picks its own, so a state without
    // a case below, such as NO_CONNECTION, ends with nothing running.
    kit_timer_cancel(c->keepalive_timer);
    kit_timer_cancel(c->timeout_timer);
    c->keepalive_interval = seconds(0);
    c->timeout_interval = seconds(0);
    c->state = state;
    const uint32_t timing = c->client->config.timing;
    switch (state)
    {
    case CTLMON_CLIENT_CONNECTING:
        c->timeout_interval = seconds(k_connecting_timeout);
        break;
    case CTLMON_CLIENT_CONNECTED:
        // The configured timing packs two values in seconds: the time-out in the upper 16 bits and
        // the keepalive interval in the lower 16. For example, 0x003C0014 gives a time-out of 60 s
        // and a keepalive every 20 s. A zero half leaves that timer off.
        c->timeout_interval = seconds((int32_t)(timing >> 16));
        c->keepalive_interval = seconds((int32_t)(timing & 0xFFFF));
        break;
    case CTLMON_CLIENT_RECONNECT_PENDING:
        c->timeout_interval = seconds(k_reconnect_timeout);
        break;
    default:
        break;
    }
    if (!is_zero(&c->timeout_interval))
        start_recurring(c, c->timeout_timer, &c->timeout_interval, nullptr);
    if (!is_zero(&c->keepalive_interval))
        start_recurring(c, c->keepalive_timer, &c->keepalive_interval, nullptr);
    // Comes last, so that a callback reached from here finds the new state and its timers already
    // in place.
    if (notify)
        ctlmon__client_on_local_connection_changed(c->client, 0);
}

// ---------------------------------------------------------------------------
// Sending

static uint16_t take_seqnum(ctlmon_client_local* c)
{
    // 0 marks a message that has no number yet (see number_request), so it is skipped at the start
    // and on wrap-around: after 65535 the counter becomes 0 and the next number is 1.
    if (c->next_seqnum == 0)
        c->next_seqnum = 1;
    return c->next_seqnum++;
}

// Keeps a number the message already carries; only 0 is replaced.
static void number_request(ctlmon_client_local* c, uint8_t* message)
{
    if (ctlmon_local_header_get_seqnum(message) == 0)
        ctlmon_local_header_set_seqnum(message, take_seqnum(c));
}

static kit_error send_message(ctlmon_client_local* c, const uint8_t* message)
{
    // The size comes from the message's own header, so the header must be complete before sending.
    size_t size = ctlmon_local_header_get_length(message);
    return kit_socket_send(c->socket, message, &size);
}

ctlmon_client_request* ctlmon__client_local_get_own_slot(ctlmon_client_local* c)
{
    // This slot lies inside the connection and is not counted in requests_in_use.
    // ctlmon__client_local_on_connect_response recognises it by its address.
    return &c->own_slot;
}

void ctlmon__client_local_clear_own_slot(ctlmon_client_local* c)
{
    // Wipes the callback as well, so a caller that still has to call it must copy it first.
    memset(&c->own_slot, 0, sizeof c->own_slot);
}

// The connect request and the keepalive use the connection's own slot. A send
// error is not reported: the connection time-out ends an attempt whose request
// never left.
static kit_error send_with_own_slot(ctlmon_client_local* c, uint8_t* message, ctlmon_client_response_callback callback)
{
    // The slot holds one request at a time. Whoever sends a second one has to clear the slot
    // first, as the keepalive handler and the version fallback do.
    if (c->own_slot.in_use)
        return KIT_INVALIDSTATE;
    number_request(c, message);
    // The slot stays free here, although the caller sees success.
    if (send_message(c, message) != KIT_SUCCESS)
        return KIT_SUCCESS;
    // Has an effect only once an automatic connection is up; while connecting, the keepalive
    // interval is zero.
    restart_keepalive(c, nullptr);
    c->own_slot.in_use = 1;
    c->own_slot.kind = 1;
    c->own_slot.seqnum = ctlmon_local_header_get_seqnum(message);
    c->own_slot.opcode = ctlmon_local_header_get_opcode(message);
    c->own_slot.callback = callback;
    return KIT_SUCCESS;
}

// Searches round the table from the slot after the one given last. With next_request 3 and slots 3
// and 4 busy, slot 5 is tried next and, if free, next_request becomes 6. Apart from in_use and
// user, the fields keep old values until the caller fills them in after sending.
static ctlmon_client_request* take_slot(ctlmon_client* client)
{
    if (client->requests == nullptr || client->requests_in_use >= CTLMON_CLIENT_REQUEST_SLOTS)
        return nullptr;
    for (uint32_t n = 0; n < CTLMON_CLIENT_REQUEST_SLOTS; ++n)
    {
        const uint32_t i = (client->next_request + n) % CTLMON_CLIENT_REQUEST_SLOTS;
        ctlmon_client_request* slot = &client->requests[i];
        if (slot->in_use)
            continue;
        slot->in_use = 1;
        slot->user = 0;
        client->requests_in_use++;
        client->next_request = (i + 1) % CTLMON_CLIENT_REQUEST_SLOTS;
        return slot;
    }
    return nullptr;
}

kit_error ctlmon__client_local_send_request(ctlmon_client_local* c, ctlmon_client_response_callback callback,
                                            ctlmon_client_request** request, const kit_time* timeout)
{
    ctlmon_client* client = c->client;
    uint8_t* message = client->send_buffer;
    if (c->state == CTLMON_CLIENT_NO_CONNECTION)
        return KIT_NOTCONN;
    // Nobody wants the answer, so no slot is used. If bit 0 of the service's flags is set, the
    // message also asks for no response.
    if (callback == nullptr && request == nullptr)
    {
        if (client->service_flags & 1)
            ctlmon_local_header_set_status(
                message, (uint16_t)(ctlmon_local_header_get_status(message) | CTLMON_LOCAL_STATUS_FLAG_NO_RESPONSE));
        number_request(c, message);
        return send_message(c, message);
    }
    // Taken before sending, so that a full table fails with nothing sent: an answer to a request
    // without a slot could not be matched.
    ctlmon_client_request* slot = take_slot(client);
    if (slot == nullptr)
        return KIT_NOBUFS;
    number_request(c, message);
    const kit_error error = send_message(c, message);
    if (error != KIT_SUCCESS)
    {
        // The caller learns of the failure from the return value; its callback is not called.
        ctlmon__request_release(client, slot);
        return error;
    }
    // One reading of the clock for the keepalive and the request's expiry.
    kit_time now;
    // If the clock fails, the request still counts as sent, but its expiry timer is not started.
    const bool have_now = ctlmon__client_now(client, &now) == KIT_SUCCESS;
    restart_keepalive(c, have_now ? &now : nullptr);
    slot->kind = 1;
    slot->seqnum = ctlmon_local_header_get_seqnum(message);
    slot->opcode = ctlmon_local_header_get_opcode(message);
    slot->callback = callback;
    // The caller's timeout comes first, then the current state's time-out, then the configured one
    // if the choice so far is zero. A manual connection has no state time-out, so without a
    // timeout from the caller it uses the configured value; an automatic one still connecting
    // waits 2 s.
    kit_time wait = timeout != nullptr ? *timeout : c->timeout_interval;
    if (is_zero(&wait))
        wait = seconds((int32_t)(client->config.timing >> 16));
    if (slot->expiry != nullptr && have_now)
        kit_timer_start_once(slot->expiry, &now, &wait);
    if (request != nullptr)
        *request = slot;
    return KIT_SUCCESS;
}

static int held_waiting(const ctlmon_client_local* c)
{
    return c->held_next < c->held_count;
}

// One system call takes what waits, up to the buffer and the held slots: a
// batch that comes back short shows the socket empty, so working off an answer
// and the reply behind it needs no further read that finds nothing.
kit_error ctlmon__client_local_recv(ctlmon_client_local* c, uint8_t* buffer, size_t* size, int* more)
{
    *more = 0;
    if (c->socket == KIT_SOCKET_NONE)
    {
        *size = 0;
        return KIT_SUCCESS;
    }
    // Held datagrams go out before the socket is read again. This keeps the order of arrival, and
    // the next batch may then overwrite the held buffers.
    if (held_waiting(c))
    {
        // The entry counts as taken from here on, whatever its result. A datagram larger than the
        // caller's buffer is cut to the size given in *size.
        const ctlmon_local_held* held = &c->held[c->held_next++];
        *size = held->size <= *size ? held->size : *size;
        memcpy(buffer, held->bytes, *size);
        *more = held_waiting(c) || c->held_full;
        return held->result;
    }
    // The first datagram lands directly in the caller's buffer and the others in the held slots,
    // so the usual single datagram needs no copy.
    kit_recv_datagram datagrams[1 + CTLMON_LOCAL_HELD];
    memset(datagrams, 0, sizeof datagrams);
    datagrams[0].buffer = buffer;
    datagrams[0].size = *size;
    for (uint32_t i = 0; i < CTLMON_LOCAL_HELD; i++)
    {
        datagrams[1 + i].buffer = c->held[i].bytes;
        datagrams[1 + i].size = sizeof c->held[i].bytes;
    }
    uint32_t received = 0;
    const kit_error error = kit_socket_recvmsg_batch(c->socket, datagrams, 1 + CTLMON_LOCAL_HELD, &received);
    // *more is still 0 here, which ends the loop in ccl_handle_socket_event.
    if (error != KIT_SUCCESS)
    {
        *size = 0;
        return error;
    }
    for (uint32_t i = 1; i < received; i++)
    {
        c->held[i - 1].size = datagrams[i].size;
        c->held[i - 1].result = datagrams[i].result;
    }
    // With 3 received, two are held and held_full is 1, so *more stays 1 even after the last held
    // one and the socket is read again. With 1 received, nothing is held and *more is 0, which
    // ends the pass.
    c->held_count = received - 1;
    c->held_next = 0;
    c->held_full = received == 1 + CTLMON_LOCAL_HELD;
    *size = datagrams[0].size;
    *more = received > 1 || c->held_full;
    return datagrams[0].result;
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting

static void close_socket(ctlmon_client_local* c, int send_disconnect)
{
    if (c->socket == KIT_SOCKET_NONE)
        return;
    // Removes the handler while the descriptor is still open, so the loop does not go on watching
    // a closed one.
    kit_event_loop_set_socket(c->env->loop, c->socket, KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_EXISTING);
    // The message is built on the stack, which leaves the client's send buffer as it is. The
    // result of sending does not matter, as the socket is closed either way.
    if (send_disconnect)
    {
        uint8_t message[CTLMON_LOCAL_HEADER_SIZE];
        ctlmon_local_message_init_header(message, sizeof message, c->client->config.protocol_version, 0,
                                         CTLMON_LOCAL_OP_DISCONNECT);
        number_request(c, message);
        send_message(c, message);
    }
    kit_socket_close(&c->socket);
    // What the old socket had delivered is not for the next one.
    c->held_count = 0;
    c->held_next = 0;
    c->held_full = 0;
}

static kit_error open_socket(ctlmon_client_local* c)
{
    if (c->socket != KIT_SOCKET_NONE)
    {
        kit_log_printf(log_of(c), KIT_LOG_ERROR, "%s: Already connected\n", __func__);
        return KIT_ISCONN;
    }
    kit_error error = kit_socket_open_connected(&c->socket, &c->client->config.service_address);
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(log_of(c), KIT_LOG_ERROR, "%s: Error initialising socket\n", __func__);
        return error;
    }
    // A failure here is only logged and the connection attempt goes on.
    if (kit_socket_set_blocking(c->socket, 0) != KIT_SUCCESS)
        kit_log_printf(log_of(c), KIT_LOG_WARNING, "%s: Could not set ctlmon socket %d to blocking\n", __func__,
                       c->socket);
    error = kit_event_loop_set_socket(c->env->loop, c->socket, KIT_SOCKET_READ, ccl_handle_socket_event, c,
                                      KIT_SET_SOCKET_NEW);
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(log_of(c), KIT_LOG_ERROR, "%s: Could not add CtlMon socket %d to event loop: %s (%d)\n",
                       __func__, c->socket, kit_error_to_string(error, c->error_text), error);
        // Without this, the next attempt would find a socket in place and fail with KIT_ISCONN.
        kit_socket_close(&c->socket);
    }
    return error;
}

// Overwrites the client's send buffer and needs the own slot to be free. No callback is set; the
// answer is handled by ctlmon__client_local_on_connect_response.
static kit_error send_connect_request(ctlmon_client_local* c)
{
    ctlmon_client* client = c->client;
    memset(client->send_buffer, 0, sizeof client->send_buffer);
    const kit_error error = ctlmon_local_message_init_connect(
        client->send_buffer, sizeof client->send_buffer, client->config.protocol_version, 0, client->config.client_name,
        c->auto_mode ? k_auto_connect_value : 0);
    if (error != KIT_SUCCESS)
        return error;
    return send_with_own_slot(c, client->send_buffer, nullptr);
}

// Changes the state only after every step has succeeded. On failure no socket stays open and the
// state is as before, so the caller decides: the first automatic attempt moves to
// RECONNECT_PENDING, a later one is already there.
static kit_error connect_inner(ctlmon_client_local* c, int notify)
{
    kit_error error = ctlmon__client_pre_connect(c->client);
    if (error == KIT_SUCCESS)
        error = open_socket(c);
    if (error != KIT_SUCCESS)
        return error;
    error = send_connect_request(c);
    if (error != KIT_SUCCESS)
    {
        // No disconnect message is sent, because no connect request went out. A failed send does
        // not lead here, since send_with_own_slot reports it as success.
        close_socket(c, 0);
        return error;
    }
    to_state_inner(c, CTLMON_CLIENT_CONNECTING, notify, __func__, "Connecting");
    return KIT_SUCCESS;
}

// Ends a connection that was lost or timed out. Automatic mode drops the pending request silently
// and waits to reconnect; a manual connection hands the error to the callback in the own slot.
static void disconnect_inner(ctlmon_client_local* c, int send_disconnect, kit_error error, int notify)
{
    close_socket(c, send_disconnect);
    ctlmon__client_reset_after_disconnect(c->client);
    if (c->auto_mode)
    {
        ctlmon__client_local_clear_own_slot(c);
        to_state_inner(c, CTLMON_CLIENT_RECONNECT_PENDING, notify, __func__, "auto-connection disconnected");
        return;
    }
    to_state_inner(c, CTLMON_CLIENT_NO_CONNECTION, notify, __func__, "manual connection disconnected");
    // Copied before the slot is wiped. The callback therefore gets an empty slot, which it may use
    // again at once, and cannot read the old request from it.
    ctlmon_client_response_callback callback = c->own_slot.callback;
    ctlmon__client_local_clear_own_slot(c);
    if (callback != nullptr)
        callback(c->client, &c->own_slot, error);
}

// Reports success even if the first attempt fails, because the reconnect timer then tries again
// every 5 s. A manual connection that is not idle gives KIT_INVALIDSTATE.
kit_error ctlmon__client_local_auto_connect(ctlmon_client_local* c)
{
    if (c->auto_mode)
        return KIT_SUCCESS;
    if (c->state != CTLMON_CLIENT_NO_CONNECTION)
        return KIT_INVALIDSTATE;
    // Must be set before connecting: the connect request carries it, and to_state_inner starts
    // timers only when it is set.
    c->auto_mode = 1;
    if (connect_inner(c, 0) != KIT_SUCCESS)
        to_state_inner(c, CTLMON_CLIENT_RECONNECT_PENDING, 0, __func__, "Connection attempt failed");
    return KIT_SUCCESS;
}

// Ends the connection at the caller's wish: no state notification is given and a pending connect
// callback is dropped without a call.
kit_error ctlmon__client_local_disconnect(ctlmon_client_local* c)
{
    kit_log_printf(log_of(c), KIT_LOG_INFO, "%s: disconnecting\n", __func__);
    close_socket(c, 1);
    ctlmon__client_reset_after_disconnect(c->client);
    if (c->auto_mode)
    {
        ctlmon__client_local_clear_own_slot(c);
        to_state_inner(c, CTLMON_CLIENT_RECONNECT_PENDING, 0, __func__, "auto-connection disconnected");
        to_state_inner(c, CTLMON_CLIENT_NO_CONNECTION, 0, __func__, "disabling auto-connection");
        // Cleared last, because to_state_inner cancels the timers only in automatic mode. Cleared
        // any earlier, the reconnect timer would keep running.
        c->auto_mode = 0;
        return KIT_SUCCESS;
    }
    to_state_inner(c, CTLMON_CLIENT_NO_CONNECTION, 0, __func__, "manual connection disconnected");
    ctlmon__client_local_clear_own_slot(c);
    return KIT_SUCCESS;
}

int ctlmon__client_local_on_connect_response(ctlmon_client_local* c, const uint8_t* message, size_t length,
                                             ctlmon_client_request* slot)
{
    ctlmon_client* client = c->client;
    uint16_t status = ctlmon_local_header_get_status(message) & CTLMON_LOCAL_STATUS_MASK;
    const uint16_t version = ctlmon_local_header_get_version(message);

    // Can succeed only once per client: afterwards the configured version is below
    // CTLMON_LOCAL_VERSION_1400, so the same answer no longer matches.
    if (status == CTLMON_LOCAL_STATUS_INVALID_SIZE && client->config.protocol_version >= CTLMON_LOCAL_VERSION_1400 &&
        version < CTLMON_LOCAL_VERSION_1400)
    {
        // An older service: speak its version from now on.
        kit_log_printf(log_of(c), KIT_LOG_NOTICE, "%s: service speaks version 0x%04x\n", __func__, version);
        client->config.protocol_version = version;
        // The slot still holds the refused request, and the new one would fail with
        // KIT_INVALIDSTATE. The state stays CONNECTING, so the running time-out covers this
        // attempt too. If it cannot be sent, the code below treats the answer as a refusal.
        ctlmon__client_local_clear_own_slot(c);
        if (send_connect_request(c) == KIT_SUCCESS)
            return 1;
    }
    else if (status == CTLMON_LOCAL_STATUS_RESPONSE)
    {
        if (slot != &c->own_slot)
        {
            kit_log_printf(log_of(c), KIT_LOG_WARNING, "%s: connection handle mismatch, ignoring message!\n", __func__);
            return KIT_INVALIDDATA;
        }
        ctlmon_connect_response response;
        // The response data is stored before the state changes, so the notification finds it in
        // place. An unreadable response is turned into an error status and handled below like a
        // refusal.
        if (ctlmon_local_connect_response_read(message, length, &response) == KIT_SUCCESS)
            ctlmon__client_set_ipc_connect_response_data(client, &response);
        else
            status = CTLMON_LOCAL_STATUS_INVALID_DATA;
    }

    if (!c->auto_mode)
    {
        // The connection is announced as up before the connect callback runs.
        if (status == CTLMON_LOCAL_STATUS_RESPONSE)
            to_state_inner(c, CTLMON_CLIENT_CONNECTED, 1, __func__, "manual connection completed");
        ctlmon_client_response_callback callback = c->own_slot.callback;
        ctlmon__client_local_clear_own_slot(c);
        if (callback != nullptr)
            callback(client, &c->own_slot, ctlmon_local_status_to_error(status));
        return 0;
    }
    ctlmon__client_local_clear_own_slot(c);
    if (status == CTLMON_LOCAL_STATUS_RESPONSE)
    {
        to_state_inner(c, CTLMON_CLIENT_CONNECTED, 1, __func__, "auto-connection completed");
        return 0;
    }
    // A refused connect closes the socket, so that the attempt after the
    // reconnect time-out opens a fresh one instead of failing on the old.
    kit_log_printf(log_of(c), KIT_LOG_WARNING, "%s: connect refused: %s\n", __func__,
                   ctlmon_local_status_to_string(status) ? ctlmon_local_status_to_string(status) : "?");
    close_socket(c, 0);
    ctlmon__client_reset_after_disconnect(client);
    to_state_inner(c, CTLMON_CLIENT_RECONNECT_PENDING, 1, __func__, "auto-connection failed");
    return 0;
}

// Gives 1 when the error ended the connection and 0 when it was ignored, as for a manual
// connection that is already up. No disconnect message is sent in either case.
int ctlmon__client_local_on_socket_error(ctlmon_client_local* c, kit_error error)
{
    if (c->state == CTLMON_CLIENT_CONNECTING)
    {
        kit_log_printf(log_of(c), KIT_LOG_WARNING,
                       "%s: Got a CONNREFUSED while waiting for a connect response, aborting connect\n", __func__);
        disconnect_inner(c, 0, error, 1);
        return 1;
    }
    if (c->state == CTLMON_CLIENT_CONNECTED && c->auto_mode)
    {
        ctlmon__client_local_clear_own_slot(c);
        disconnect_inner(c, 0, error, 1);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Timer and socket callbacks

static void ccl_handle_send_keepalive(uint32_t cause, kit_timer* timer)
{
    auto* c = (ctlmon_client_local*)kit_timer_get_context(timer);
    // Calls for another cause than expiry must not act on the connection.
    if (cause != KIT_TIMER_FIRED)
    {
        kit_log_printf(log_of(c), KIT_LOG_DEBUG, "%s: finished (cause != FIRED)\n", __func__);
        return;
    }
    if (c->state != CTLMON_CLIENT_CONNECTED)
    {
        kit_log_printf(log_of(c), KIT_LOG_DEBUG, "%s: finished (not connected)\n", __func__);
        return;
    }
    uint8_t* message = c->client->send_buffer;
    ctlmon_local_message_init_header(message, sizeof c->client->send_buffer, c->client->config.protocol_version, 0,
                                     CTLMON_LOCAL_OP_KEEPALIVE);
    // A keepalive that was never answered still occupies the slot. Without clearing it, this one
    // would be refused and no later keepalive would go out.
    ctlmon__client_local_clear_own_slot(c);
    send_with_own_slot(c, message, nullptr);
}

// One timer serves two purposes: it ends a connection or an attempt that has gone quiet, and it
// starts the next attempt while a reconnect is pending.
static void ccl_handle_connection_timeout(uint32_t cause, kit_timer* timer)
{
    auto* c = (ctlmon_client_local*)kit_timer_get_context(timer);
    if (cause != KIT_TIMER_FIRED)
    {
        kit_log_printf(log_of(c), KIT_LOG_DEBUG, "%s: finished (cause != FIRED)\n", __func__);
        return;
    }
    kit_log_printf(log_of(c), KIT_LOG_NOTICE, "%s: connection timed out\n", __func__);
    ctlmon_client* client = c->client;
    // Callbacks reached below may delete the client, which also owns this connection; the bracket
    // delays the freeing until leave.
    ctlmon__client_enter(client);
    switch (c->state)
    {
    case CTLMON_CLIENT_CONNECTING:
    case CTLMON_CLIENT_CONNECTED:
        // Sends a disconnect message, since a service that is merely slow may still keep the
        // connection.
        disconnect_inner(c, 1, KIT_TIMEDOUT, 1);
        break;
    case CTLMON_CLIENT_RECONNECT_PENDING:
        // A failed attempt leaves the state as it is; the recurring
        // reconnect time-out tries again.
        connect_inner(c, 1);
        break;
    default:
        kit_log_printf(log_of(c), KIT_LOG_WARNING, "%s: Ignoring event in unexpected state %s\n", __func__,
                       ctlmon_client_state_to_string(c->state));
        break;
    }
    // The result can be ignored because nothing of the client is used afterwards.
    ctlmon__client_leave(client);
}

static void ccl_handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context)
{
    auto* c = (ctlmon_client_local*)context;
    if (status != KIT_SUCCESS || c == nullptr)
        return;
    if (kind != KIT_SOCKET_READ)
    {
        kit_log_printf(log_of(c), KIT_LOG_WARNING, "%s: unhandled event type %u for socket %d\n", __func__, kind,
                       socket);
        return;
    }
    // Works off what waits (an answer and the status reply behind it come
    // together) up to a limit, and always what a batch already took off the
    // socket, while the connection keeps this socket.
    ctlmon_client* client = c->client;
    ctlmon__client_enter(client);
    // Held datagrams are already off the socket, so no readiness event would announce them; they
    // are worked off even past the limit. What still waits in the socket is left for the next
    // pass.
    for (uint32_t i = 0; i < CTLMON_LOCAL_READS_PER_PASS || held_waiting(c); i++)
    {
        int received = 0, more = 0;
        ctlmon__client_process_sockets_inner(client, &received, &more);
        // The deletion check comes first. A changed socket means that handling the datagram closed
        // or replaced the connection, and this event belongs to the old one.
        if (kit_reentry_is_deleted(&client->guard) || c->socket != socket || !more)
            break;
    }
    ctlmon__client_leave(client);
}
