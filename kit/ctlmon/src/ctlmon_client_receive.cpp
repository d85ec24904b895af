// The client's receive path: one datagram from the local service per read
// event, validated, then matched to its request or handled as an event.
//
// Each receive reads into a buffer on the stack of that call (datagrams that
// came in the same batch wait in the connection and are copied out in order).
// A handler that runs a nested round of socket processing (an engine wait
// inside a callback) therefore receives into a buffer of its own, takes the
// waiting ones first, and the message it is still reading stays intact; the
// per-call state a handler may ask about (the sender's name, the delivery
// scope) is saved and restored around each call.
#include <cstring>

#include "ctlmon_client_internal.h"
#include "ctlmon_local_layout.h"
#include "kit/bytes.h"

// Turns one datagram from the service into client state, application callbacks or a completed
// request. ctlmon__client_process_sockets_inner reads it, then process_local_message validates it
// and splits on the status: events go to handle_local_event, everything else to handle_response.
// Both branches can end in merge_subscription_list, because a subscribe response is read as the
// same kind of list as a subscription event. An event that fails does not restart the connection
// time-out. Application callbacks run in the middle of this work, so code that follows one has to
// allow for a client that has changed meanwhile.
static kit_log* client_log(const ctlmon_client* client)
{
    return client->env != nullptr ? client->env->log : nullptr;
}

// ---------------------------------------------------------------------------
// Subscription lists

// Gives the changed records to the application, at most a table's worth at a
// time, so a list that reports more never overflows the collection.
static void flush_changed(ctlmon_client* client, ctlmon_subscription** changed, uint16_t* count)
{
    // The count returns to zero even when no callback is set, so the caller can refill the array
    // from index 0. With nothing changed the callback is not called at all.
    if (*count != 0 && client->subscriptions_changed_callback != nullptr)
        client->subscriptions_changed_callback(client, *count, changed);
    *count = 0;
}

// Rebuilds the table instead of merging into it: it is cleared first, so a record absent from the
// new list disappears. No differences are computed and no callback runs. An entry that fails ends
// the loop, and the ones before it stay in the table.
static kit_error merge_others(ctlmon_client* client, const uint8_t* m, size_t n, uint16_t count)
{
    ctlmon_subscription_table_clear(client->other_subscriptions);
    for (uint16_t i = 0; i < count; ++i)
    {
        ctlmon_subscription entry;
        kit_error error = ctlmon_local_subscription_list_get_entry(m, n, i, &entry);
        ctlmon_subscription* record = nullptr;
        // The add receives only the channel, device name and status; the assignment further down
        // then copies the whole entry over the record to bring in the remaining fields.
        if (error == KIT_SUCCESS)
            error = ctlmon_subscription_table_add(client->other_subscriptions, entry.channel, entry.device_name,
                                                  entry.status, &record);
        if (error != KIT_SUCCESS)
            return error;
        *record = entry;
    }
    return KIT_SUCCESS;
}

// Applies a list to the client's own subscriptions, adding unknown records and updating known
// ones, and reports just those that really changed. Own records missing from the list are left as
// they are. On a bad entry the changes made so far are still reported before the error is
// returned.
static kit_error merge_subscription_list(ctlmon_client* client, const uint8_t* m, size_t n)
{
    uint16_t kind = 0, count = 0;
    kit_error error = ctlmon_local_subscription_list_get_info(m, n, &kind, &count);
    if (error != KIT_SUCCESS)
        return error;
    // A list about others is taken only once handle_response has set others_lists; until then it
    // is dropped and counts as success.
    if (kind == CTLMON_SUBSCRIPTION_LIST_OTHERS)
        return client->others_lists ? merge_others(client, m, n, count) : KIT_SUCCESS;
    if (client->own_subscriptions == nullptr)
        return KIT_INVALIDSTATE;

    ctlmon_subscription* changed[CTLMON_SUBSCRIPTION_TABLE_SIZE];
    uint16_t changed_count = 0;
    // The callback inside the loop may reset the client, which would make the remaining entries
    // outdated. Comparing against this copy of the counter ends the loop in that case. The flush
    // has already set the count to zero by then, so the final flush hands out no old pointers.
    const uint32_t resets = client->resets;
    for (uint16_t i = 0; i < count && error == KIT_SUCCESS && client->resets == resets; ++i)
    {
        ctlmon_subscription entry;
        error = ctlmon_local_subscription_list_get_entry(m, n, i, &entry);
        if (error != KIT_SUCCESS)
            break;
        int is_changed = 0;
        ctlmon_subscription* record =
            ctlmon_subscription_table_find(client->own_subscriptions, entry.channel, entry.device_name);
        if (record == nullptr)
        {
            error = ctlmon_subscription_table_add(client->own_subscriptions, entry.channel, entry.device_name,
                                                  entry.status, &record);
            if (error != KIT_SUCCESS)
                break;
            // A new record counts as changed even if all the setters below find nothing to alter,
            // since the add already stored its status.
            is_changed = 1;
        }
        // The flags decide whether the optional parts of the entry mean anything. A part that is
        // not flagged is passed on as null instead of as the bytes found in the entry.
        const bool has_identity = (entry.flags & CTLMON_SUBSCRIPTION_IDENTITY_VALID) != 0;
        const bool has_addresses = (entry.flags & CTLMON_SUBSCRIPTION_ADDRESSES_VALID) != 0;
        // The results are joined with |= so that every setter runs; a short-circuiting || would
        // skip the later ones after the first change.
        is_changed |= ctlmon_subscription_set_identity(record, has_identity ? &entry.identity : nullptr);
        is_changed |= ctlmon_subscription_set_addresses(record, has_addresses ? &entry.addresses : nullptr);
        is_changed |= ctlmon_subscription_set_status(record, entry.status);
        is_changed |= ctlmon_subscription_set_status3(record, entry.status3);
        is_changed |= ctlmon_subscription_set_status2(record, entry.status2);
        if (!is_changed)
            continue;
        changed[changed_count++] = record;
        // Flushing as soon as the array is full keeps the next write within bounds. A list with
        // one change more than the table size therefore gives two callbacks, the second with a
        // single record.
        if (changed_count == CTLMON_SUBSCRIPTION_TABLE_SIZE)
            flush_changed(client, changed, &changed_count);
    }
    // Hands over the remainder, also after an error; a count of zero makes this do nothing.
    flush_changed(client, changed, &changed_count);
    return error;
}

// ---------------------------------------------------------------------------
// Events

static kit_error on_interfaces_event(ctlmon_client* client, const uint8_t* m, size_t n)
{
    ctlmon_networks networks;
    const kit_error error = ctlmon_local_interfaces_event_read(m, n, &networks);
    if (error != KIT_SUCCESS)
        return error;
    // A repeated event with the same networks ends here, so interfaces are not looked up again and
    // the application is not called.
    if (ctlmon_networks_equal(&networks, &client->networks))
        return KIT_SUCCESS;
    client->networks = networks;
    kit_error found = KIT_SUCCESS;
    // Clearing first leaves a blank interface for each network whose index is 0 and for those
    // after a failed lookup, instead of one from the previous set.
    memset(client->interfaces, 0, sizeof client->interfaces);
    for (uint16_t i = 0; i < networks.count && found == KIT_SUCCESS; ++i)
        if (networks.entries[i].interface_index != 0)
            found = kit_interface_find_by_index(&client->interfaces[i], networks.entries[i].interface_index);
    // A failed lookup is logged and skips the channel update, but the event still counts as
    // handled: the application is told about the new networks and the caller restarts the
    // time-out.
    if (found != KIT_SUCCESS)
        kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: Error initialising interfaces: %s\n", __func__,
                       kit_error_to_string(found, client->error_text));
    else
        ctlmon_channels_update(client->channels);
    if (client->networks_changed_callback != nullptr)
        client->networks_changed_callback(client);
    return KIT_SUCCESS;
}

static kit_error on_device_name_event(ctlmon_client* client, const uint8_t* m, size_t n)
{
    char name[CTLMON_NAME_SIZE];
    // The text is read into a local buffer first, so a malformed event leaves the stored name
    // untouched.
    if (!kit_bytes_get_text(m, n, CTLMON_DEVICE_NAME_AT_NAME, CTLMON_NAME_SIZE, name, sizeof name))
        return KIT_INVALIDDATA;
    if (strncmp(name, client->device_name, CTLMON_NAME_SIZE) == 0)
        return KIT_SUCCESS;
    // The new name is stored before the callback runs, so the application already sees it when it
    // asks from there.
    memcpy(client->device_name, name, sizeof name);
    if (client->device_name_changed_callback != nullptr)
        client->device_name_changed_callback(client);
    return KIT_SUCCESS;
}

// Works like the device name event, except that there is no callback: the new text is just kept
// for later reading.
static kit_error on_text_event(ctlmon_client* client, const uint8_t* m, size_t n)
{
    char text[CTLMON_TEXT_SIZE];
    if (!kit_bytes_get_text(m, n, CTLMON_TEXT_EVENT_AT_TEXT, CTLMON_TEXT_SIZE, text, sizeof text))
        return KIT_INVALIDDATA;
    if (strncmp(text, client->text, CTLMON_TEXT_SIZE) != 0)
        memcpy(client->text, text, sizeof text);
    return KIT_SUCCESS;
}

// Channel and scope of a channel-message event, checked before they index the
// handler table.
static kit_error read_channel_and_scope(ctlmon_client* client, const uint8_t* m, size_t n, uint16_t* channel,
                                        uint16_t* scope)
{
    // The named form keeps channel and scope where the plain one has them.
    static_assert((int)CTLMON_NAMED_MESSAGE_AT_CHANNEL == (int)CTLMON_CHANNEL_MESSAGE_AT_CHANNEL &&
                      (int)CTLMON_NAMED_MESSAGE_AT_SCOPE == (int)CTLMON_CHANNEL_MESSAGE_AT_SCOPE,
                  "one reader for both channel-message events");
    if (!kit_bytes_get_u16le(m, n, CTLMON_CHANNEL_MESSAGE_AT_CHANNEL, channel) ||
        !kit_bytes_get_u16le(m, n, CTLMON_CHANNEL_MESSAGE_AT_SCOPE, scope))
        return KIT_INVALIDDATA;
    // Both values index arrays in the callers, so the highest accepted ones are
    // CTLMON_CHANNEL_COUNT - 1 and CTLMON_SCOPE_COUNT - 1. Callers must return on failure before
    // touching a handler table.
    if (*channel >= CTLMON_CHANNEL_COUNT || *scope >= CTLMON_SCOPE_COUNT)
    {
        kit_log_printf(client_log(client), KIT_LOG_WARNING, "%s: dropping message of channel %u scope %u\n", __func__,
                       *channel, *scope);
        return KIT_INVALIDDATA;
    }
    return KIT_SUCCESS;
}

// Publishes the delivery values in the client for the duration of one handler call. Saving the old
// ones on the stack lets calls nest: when an inner message is finished, the outer handler finds
// its own values again.
static void call_control_handler(ctlmon_client* client, ctlmon_client_control_handler handler, uint32_t delivery_valid,
                                 uint32_t delivery_scope, const uint8_t* inner)
{
    const uint32_t saved_valid = client->delivery_valid, saved_scope = client->delivery_scope;
    client->delivery_valid = delivery_valid;
    client->delivery_scope = delivery_scope;
    handler(client, (const ctlmon_message_header*)inner, inner + CTLMON_MESSAGE_HEADER_SIZE);
    client->delivery_valid = saved_valid;
    client->delivery_scope = saved_scope;
}

static kit_error on_channel_message(ctlmon_client* client, const uint8_t* m, size_t n)
{
    uint16_t channel = 0, scope = 0;
    kit_error error = read_channel_and_scope(client, m, n, &channel, &scope);
    if (error != KIT_SUCCESS)
        return error;
    // The inner message is handed over in place, as a header and a payload pointer into the
    // receive buffer, so a handler must copy whatever it needs after it returns.
    const uint8_t* inner = m + CTLMON_CHANNEL_MESSAGE_AT_MESSAGE;
    if (channel != CTLMON_CHANNEL_CONTROL)
    {
        ctlmon_client_message_handler handler = client->handlers[channel][scope];
        if (handler != nullptr)
            handler(client, channel, scope, (const ctlmon_message_header*)inner, inner + CTLMON_MESSAGE_HEADER_SIZE);
        return KIT_SUCCESS;
    }
    ctlmon_client_control_handler handler = client->control_handlers[scope];
    if (handler == nullptr)
        return KIT_SUCCESS;
    // Only the low two bits carry the delivery scope, so a byte of 0x07 gives 3. The other bits
    // are ignored.
    const uint32_t delivery = m[CTLMON_CHANNEL_MESSAGE_AT_DELIVERY] & 3;
    // Scope 3 is delivered only while the client is managed and scope 2 only while it is ad hoc; 0
    // and 1 pass in either state. A message filtered out here is a success, so it still restarts
    // the time-out.
    if ((delivery == 3 && !ctlmon_client_is_managed(client)) || (delivery == 2 && !ctlmon_client_is_adhoc(client)))
        return KIT_SUCCESS;
    call_control_handler(client, handler, 1, delivery, inner);
    return KIT_SUCCESS;
}

// Delivers the form that carries a sender name. Unlike the plain form it has no delivery scope to
// filter on, so control handlers are called with both delivery values at 0, which marks the scope
// as not valid.
static kit_error on_named_channel_message(ctlmon_client* client, const uint8_t* m, size_t n)
{
    uint16_t channel = 0, scope = 0;
    kit_error error = read_channel_and_scope(client, m, n, &channel, &scope);
    if (error != KIT_SUCCESS)
        return error;
    char sender[CTLMON_NAME_SIZE];
    if (!kit_bytes_get_text(m, n, CTLMON_NAMED_MESSAGE_AT_SENDER, CTLMON_NAME_SIZE, sender, sizeof sender))
        return KIT_INVALIDDATA;
    const uint8_t* inner = m + CTLMON_NAMED_MESSAGE_AT_MESSAGE;

    const char* saved_sender = client->current_sender;
    const ctlmon_message_header* saved_header = client->current_header;
    // The pointer refers to this function's stack buffer and is good only until the handler
    // returns, which is why the old value must be put back below. An empty name is shown as null,
    // so that a handler can tell an unnamed sender.
    client->current_sender = sender[0] != 0 ? sender : nullptr;
    client->current_header = (const ctlmon_message_header*)inner;
    if (channel == CTLMON_CHANNEL_CONTROL)
    {
        // The control channel's handler has its own signature.
        if (client->control_handlers[scope] != nullptr)
            call_control_handler(client, client->control_handlers[scope], 0, 0, inner);
    }
    else if (client->handlers[channel][scope] != nullptr)
    {
        client->handlers[channel][scope](client, channel, scope, (const ctlmon_message_header*)inner,
                                         inner + CTLMON_MESSAGE_HEADER_SIZE);
    }
    client->current_sender = saved_sender;
    client->current_header = saved_header;
    return KIT_SUCCESS;
}

static kit_error handle_local_event(ctlmon_client* client, const uint8_t* m, size_t n)
{
    switch (ctlmon_local_header_get_opcode(m))
    {
    case CTLMON_LOCAL_EVENT_INTERFACES:
        return on_interfaces_event(client, m, n);
    case CTLMON_LOCAL_EVENT_DEVICE_NAME:
        return on_device_name_event(client, m, n);
    case CTLMON_LOCAL_EVENT_TEXT:
        return on_text_event(client, m, n);
    case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE:
        return on_channel_message(client, m, n);
    case CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE_NAMED:
        return on_named_channel_message(client, m, n);
    case CTLMON_LOCAL_EVENT_SUBSCRIPTIONS:
        // The merge result is dropped on purpose of flow: a list that fails part way still leaves
        // this event a success, and the time-out is restarted.
        merge_subscription_list(client, m, n);
        return KIT_SUCCESS;
    // Unknown events are accepted silently, so a service that sends further kinds still counts as
    // live.
    default:
        return KIT_SUCCESS;
    }
}

// ---------------------------------------------------------------------------
// Responses

static ctlmon_client_request* match_slot(ctlmon_client* client, uint16_t seqnum)
{
    // The connection's own slot lives apart from the request array and is tried first, so it is
    // found even while that array is not allocated.
    ctlmon_client_request* own = ctlmon__client_local_get_own_slot(client->local);
    if (own->in_use && own->seqnum == seqnum)
        return own;
    // The in_use test matters as much as the number, because a free slot may still hold the seqnum
    // of an earlier request.
    for (uint32_t i = 0; client->requests != nullptr && i < CTLMON_CLIENT_REQUEST_SLOTS; ++i)
        if (client->requests[i].in_use && client->requests[i].seqnum == seqnum)
            return &client->requests[i];
    return nullptr;
}

// Finds the request that a response belongs to and finishes it according to its kind. Apart from
// the early return for a connect response, each branch reaches the time-out restart at the end,
// even an unmatched response, since any valid one shows that the service is answering.
static kit_error handle_response(ctlmon_client* client, const uint8_t* m, size_t n)
{
    const uint16_t seqnum = ctlmon_local_header_get_seqnum(m);
    const uint16_t opcode = ctlmon_local_header_get_opcode(m);
    const uint16_t status = ctlmon_local_header_get_status(m) & CTLMON_LOCAL_STATUS_MASK;
    ctlmon_client_request* own = ctlmon__client_local_get_own_slot(client->local);
    ctlmon_client_request* slot = match_slot(client, seqnum);

    if (slot == nullptr)
    {
        kit_log_printf(client_log(client), KIT_LOG_NOTICE, "%s: Unhandled response seqnum=0x%04x opcode=0x%04x\n",
                       __func__, seqnum, opcode);
    }
    else if (slot->opcode != opcode)
    {
        kit_log_printf(client_log(client), KIT_LOG_WARNING,
                       "%s: Response seqnum=0x%04x has opcode 0x%04x, expected 0x%04x\n", __func__, seqnum, opcode,
                       slot->opcode);
        // The request is completed with an error instead of being left waiting, as its seqnum has
        // now been used up by this response.
        ctlmon__request_complete(client, slot, KIT_INVALIDDATA);
    }
    else if (opcode == CTLMON_LOCAL_OP_CONNECT)
    {
        // A result of 1 means the connect response has been dealt with completely, so the time-out
        // restart below is left out.
        if (ctlmon__client_local_on_connect_response(client->local, m, n, slot) == 1)
            return KIT_SUCCESS;
    }
    else if (slot == own)
    {
        // Only a keep-alive frees the own slot here; for other opcodes it stays in use.
        if (opcode == CTLMON_LOCAL_OP_KEEPALIVE)
            ctlmon__client_local_clear_own_slot(client->local);
    }
    else if (opcode == CTLMON_LOCAL_OP_SUBSCRIBE && status == CTLMON_LOCAL_STATUS_RESPONSE &&
             n > CTLMON_LOCAL_HEADER_SIZE)
    {
        // The slot completes whether or not the list merged cleanly.
        merge_subscription_list(client, m, n);
        ctlmon__request_complete(client, slot, KIT_SUCCESS);
    }
    else
    {
        // Client state is updated before the request completes, so whoever waits for it finds the
        // new name or flag in place. The name is stored here without the changed callback.
        if (status == CTLMON_LOCAL_STATUS_RESPONSE && opcode == CTLMON_LOCAL_OP_DEVICE_NAME)
            kit_bytes_get_text(m, n, CTLMON_DEVICE_NAME_AT_NAME, CTLMON_NAME_SIZE, client->device_name,
                               sizeof client->device_name);
        if (status == CTLMON_LOCAL_STATUS_RESPONSE && opcode == CTLMON_LOCAL_OP_320)
            client->others_lists = 1;
        // A subscribe response that failed or has no body after the header also ends here, and its
        // status is translated into the request's result.
        ctlmon__request_complete(client, slot, ctlmon_local_status_to_error(status));
    }
    ctlmon__client_local_update_connection_timeout(client->local);
    return KIT_SUCCESS;
}

static kit_error process_local_message(ctlmon_client* client, const uint8_t* m, size_t n)
{
    const uint16_t fault = ctlmon_local_message_validate(m, n);
    if (fault != 0)
    {
        // A malformed datagram is no sign of a live service: the connection
        // time-out is not restarted.
        kit_log_printf(client_log(client), KIT_LOG_WARNING, "%s: Error validating: %s!\n", __func__,
                       ctlmon_local_status_to_string(fault));
        return KIT_INVALIDDATA;
    }
    // The unmasked status is compared here, whereas handle_response masks it before use.
    if (ctlmon_local_header_get_status(m) == CTLMON_LOCAL_STATUS_EVENT)
    {
        const kit_error error = handle_local_event(client, m, n);
        if (error == KIT_SUCCESS)
            ctlmon__client_local_update_connection_timeout(client->local);
        return error;
    }
    return handle_response(client, m, n);
}

kit_error ctlmon__client_process_sockets_inner(ctlmon_client* client, int* received, int* more)
{
    *received = 0;
    uint8_t buffer[CTLMON_LOCAL_BUFFER_SIZE];
    size_t size = sizeof buffer;
    // The socket is noted before the receive, because handling inside that call may change the
    // connection's socket; the received flag is about the one that was read from.
    const kit_socket socket = client->local->socket;
    const kit_error error = ctlmon__client_local_recv(client->local, buffer, &size, more);
    switch (error)
    {
    case KIT_SUCCESS:
        break;
    case KIT_INTERRUPTED:
        return error;
    case KIT_TIMEDOUT:
        return KIT_SUCCESS; // nothing to read after all
    case KIT_CONNREFUSED:
    case KIT_CONNRESET:
        // A nonzero result means the lost connection was taken care of, so the caller sees success
        // with nothing received. Otherwise the error is logged and returned like any other.
        if (ctlmon__client_local_on_socket_error(client->local, error))
            return KIT_SUCCESS;
        [[fallthrough]];
    default:
        kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: Error reading local socket: %s\n", __func__,
                       kit_error_to_string(error, client->error_text));
        return error;
    }
    *received = socket != KIT_SOCKET_NONE;
    // An empty datagram is reported as received but holds no header to validate, so it stops here.
    if (size == 0)
        return KIT_SUCCESS;
    return process_local_message(client, buffer, size);
}
