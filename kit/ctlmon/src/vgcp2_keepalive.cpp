// The vgcp2 client's timers: sending keepalives, noticing a server that went
// quiet, and the time limit of a request's answer. Due times come from the
// client's clock so that lateness is measured on the same clock.
#include "vgcp2_client_internal.h"

// A receive timer that fires this late is not trusted: the host slept or the
// loop stalled, and the server may well be there.
static const kit_time VGCP2_UNRELIABLE_DELAY = {6, 0};

// Turns a delay into an absolute due time on the client's clock: at 100.0 a delay of 2.5 seconds
// gives 102.5.
static kit_time vgcp2__after(const vgcp2_client* client, const kit_time* delay)
{
    kit_time due = vgcp2__now(client);
    kit_time_add(&due, delay);
    return due;
}

// The state is 0 before the owner is told, so it may send CONNECT from the callback. The owner may
// also delete the client there, so callers must return without touching it.
static void vgcp2__disconnect_lost(vgcp2_client* client)
{
    client->state = VGCP2_STATE_DISCONNECTED;
    vgcp2__notify(client, VGCP2_EVENT_STATE | VGCP2_EVENT_LOST, nullptr, nullptr, KIT_TIMEDOUT);
}

static void vgcp2_client_keepalive_send_timer(uint32_t cause, kit_timer* timer)
{
    (void)cause;
    vgcp2_client* client = static_cast<vgcp2_client*>(kit_timer_get_context(timer));
    kit_time now = vgcp2__now(client);
    // Lateness must be taken before send_due is overwritten below. With an interval of 10 and a
    // due time of 100, firing at 103 gives 3 and a keepalive is sent; firing at 111 gives 11 and
    // it is skipped.
    kit_time late = kit_time_subtract(&now, &client->send_due);
    // Re-armed first, so keepalives go on whether this one is skipped, fails or is sent. The new
    // due time counts from now, so a delay isn't followed by a burst of catching up.
    client->send_due = vgcp2__after(client, &client->send_interval);
    kit_timer_start_once(timer, &client->send_due, nullptr);

    if (kit_time_compare(&late, &client->send_interval) > 0)
    {
        kit_log_printf(
            vgcp2__log(client), KIT_LOG_WARNING,
            "%s: keepalive transmit interval expiry was excessively delayed:%d.%06d > %d.%06d. NOT firing.\n", __func__,
            late.seconds, late.microseconds, client->send_interval.seconds, client->send_interval.microseconds);
        return;
    }
    kit_log_printf(vgcp2__log(client), KIT_LOG_DEBUG, "%s: keepalive interval has expired, sending keepalive!\n",
                   __func__);
    // Sent directly, without a slot, so it works while a request is outstanding. A failure is only
    // logged and leaves the connection state alone.
    kit_error error = vgcp2_client_send_message(client, &client->keepalive);
    if (error != KIT_SUCCESS)
    {
        char text[KIT_ERROR_TEXT_SIZE];
        kit_log_printf(vgcp2__log(client), KIT_LOG_WARNING, "%s: error sending keepalive: %s\n", __func__,
                       kit_error_to_string(error, text));
    }
}

static void vgcp2_client_keepalive_recv_timer(uint32_t cause, kit_timer* timer)
{
    (void)cause;
    vgcp2_client* client = static_cast<vgcp2_client*>(kit_timer_get_context(timer));
    kit_time now = vgcp2__now(client);
    kit_time late = kit_time_subtract(&now, &client->recv_due);
    // Decides between a silent server and a stalled host. With a due time of 30, firing at 31 is 1
    // second late and counts as a loss; firing at 36 is 6 seconds late, not below the limit, and
    // the server gets another chance.
    if (kit_time_compare(&late, &VGCP2_UNRELIABLE_DELAY) < 0)
    {
        kit_log_printf(vgcp2__log(client), KIT_LOG_WARNING, "%s: server has disappeared, disconnecting!\n", __func__);
        vgcp2__disconnect_lost(client);
        return;
    }
    kit_log_printf(vgcp2__log(client), KIT_LOG_WARNING,
                   "%s: keepalive timer was excessively delayed and therefore unreliable. Not disconnecting.\n",
                   __func__);
    // Gives the server a whole new timeout from now, since datagrams that arrived during the stall
    // may still be waiting to be read.
    client->recv_due = vgcp2__after(client, &client->server_timeout);
    kit_error error = kit_timer_start_once(timer, &client->recv_due, nullptr);
    if (error != KIT_SUCCESS)
    {
        char text[KIT_ERROR_TEXT_SIZE];
        kit_log_printf(vgcp2__log(client), KIT_LOG_ERROR, "%s: error resetting keepalive, disconnecting: %s\n",
                       __func__, kit_error_to_string(error, text));
        // Without a running timer a vanished server would go unnoticed, so failing to re-arm is
        // treated as a loss.
        vgcp2__disconnect_lost(client);
    }
}

// Creates whichever timer is missing and starts both, so calling it again applies new intervals to
// the existing timers. On an error, timers already made stay with the client until it is closed.
kit_error vgcp2__keepalive_create(vgcp2_client* client)
{
    kit_event_loop* loop = client->env->loop;
    if (client->send_timer == nullptr)
    {
        kit_error error = kit_timer_new(loop, vgcp2_client_keepalive_send_timer, client, &client->send_timer);
        if (error != KIT_SUCCESS)
            return error;
    }
    if (client->recv_timer == nullptr)
    {
        kit_error error = kit_timer_new(loop, vgcp2_client_keepalive_recv_timer, client, &client->recv_timer);
        if (error != KIT_SUCCESS)
            return error;
    }
    client->send_due = vgcp2__after(client, &client->send_interval);
    kit_error error = kit_timer_start_once(client->send_timer, &client->send_due, nullptr);
    if (error != KIT_SUCCESS)
        return error;
    client->recv_due = vgcp2__after(client, &client->server_timeout);
    return kit_timer_start_once(client->recv_timer, &client->recv_due, nullptr);
}

void vgcp2__keepalive_delete(vgcp2_client* client)
{
    if (client->send_timer != nullptr)
        kit_timer_delete(client->send_timer);
    if (client->recv_timer != nullptr)
        kit_timer_delete(client->recv_timer);
    // Cleared so that a repeated close deletes nothing twice and the restart and stop functions
    // see that no timer exists.
    client->send_timer = nullptr;
    client->recv_timer = nullptr;
}

void vgcp2__restart_send_timer(vgcp2_client* client)
{
    // There is no send timer outside event-loop mode, nor after a close.
    if (client->send_timer == nullptr)
        return;
    client->send_due = vgcp2__after(client, &client->send_interval);
    kit_timer_start_once(client->send_timer, &client->send_due, nullptr);
}

// Pushes the moment at which the server counts as lost a full server timeout away from now.
void vgcp2__client_update_recv_keepalive_timer(vgcp2_client* client)
{
    // A client closed meanwhile (by its owner's callback) keeps no timers.
    if (!client->event_loop_mode || !(client->flags & VGCP2_FLAG_KEEPALIVES) || !kit_socket_is_valid(client->socket))
        return;
    // Closing deletes the timer but keeps the keepalive flag, so a client that is initialised
    // again gets its receive timer back here.
    if (client->recv_timer == nullptr)
    {
        kit_error error =
            kit_timer_new(client->env->loop, vgcp2_client_keepalive_recv_timer, client, &client->recv_timer);
        if (error != KIT_SUCCESS)
        {
            char text[KIT_ERROR_TEXT_SIZE];
            kit_log_printf(vgcp2__log(client), KIT_LOG_ERROR, "%s: error creating recv keepalive timer: %s\n", __func__,
                           kit_error_to_string(error, text));
            return;
        }
    }
    client->recv_due = vgcp2__after(client, &client->server_timeout);
    kit_timer_start_once(client->recv_timer, &client->recv_due, nullptr);
}

void vgcp2__stop_recv_timer(vgcp2_client* client)
{
    // Cancelled but kept, so the next update can start the same timer again.
    if (client->recv_timer != nullptr)
        kit_timer_cancel(client->recv_timer);
}

static void vgcp2_client_reply_timer(uint32_t cause, kit_timer* timer)
{
    (void)cause;
    vgcp2_request* request = static_cast<vgcp2_request*>(kit_timer_get_context(timer));
    // A slot released in the meantime has no answer to wait for.
    if (!request->in_use)
        return;
    vgcp2_client* client = request->client;
    const uint8_t* header = vgcp_message_get_header(&request->message);
    kit_log_printf(vgcp2__log(client), KIT_LOG_WARNING,
                   "%s: no response to request (seqnum=0x%04x, opcode=0x%04x): giving up\n", __func__,
                   vgcp_header_get_seqnum(header), vgcp_header_get_opcode(header));
    // Released before the owner hears of it, so the owner may send again at once.
    vgcp2__release(request);
    // Last statement on purpose: the owner may delete the client in this callback, and the slot's
    // memory goes with it.
    vgcp2__notify(client, VGCP2_EVENT_RESPONSE, request, nullptr, KIT_TIMEDOUT);
}

void vgcp2__start_reply_timer(vgcp2_request* request)
{
    vgcp2_client* client = request->client;
    // The timeout was normalised when set, so zero in both fields means no limit.
    if (!client->event_loop_mode || (client->request_timeout.seconds <= 0 && client->request_timeout.microseconds <= 0))
        return;
    // Created on first use and then kept for the slot's later requests. If creation fails, the
    // request still stands but has no time limit.
    if (request->reply_timer == nullptr &&
        kit_timer_new(client->env->loop, vgcp2_client_reply_timer, request, &request->reply_timer) != KIT_SUCCESS)
        return;
    // The due time isn't stored, because unlike the keepalive timers this one doesn't check how
    // late it fires.
    kit_time due = vgcp2__after(client, &client->request_timeout);
    kit_timer_start_once(request->reply_timer, &due, nullptr);
}

void vgcp2__stop_reply_timer(vgcp2_request* request)
{
    if (request->reply_timer != nullptr)
        kit_timer_cancel(request->reply_timer);
}

void vgcp2__delete_reply_timers(vgcp2_client* client)
{
    for (uint32_t i = 0; i < client->slot_count; ++i)
    {
        if (client->slots[i].reply_timer != nullptr)
            kit_timer_delete(client->slots[i].reply_timer);
        // Releasing the slot after this must not cancel a deleted timer, and the next request with
        // a limit creates a new one.
        client->slots[i].reply_timer = nullptr;
    }
}
