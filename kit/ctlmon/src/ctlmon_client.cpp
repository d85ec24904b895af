// The CtlMon client: configuration, life cycle, queries, requests, and what the
// connection tells it (connect response, lost connection, state changes).
#include <cstdlib>
#include <cstring>

#include "ctlmon_client_internal.h"
#include "kit/name.h"

// Builds a client around a local connection to the service, a set of own channel sockets and a
// component that knows the domain. Requests are built in one shared send buffer, go out through
// the local connection and wait in a fixed table of slots, each with its own expiry timer. A
// connect response fills in the networks, interfaces and own source that the channels work from,
// and a lost connection clears them again. The domain decides the body limit, which requests are
// allowed and which availability events are reported. Calls into the application run between enter
// and leave, so a callback may delete the client it is called with.
static const char k_service_host[] = "127.0.0.1";
// Used only when the configured address is empty and has to be resolved. The usual path takes
// CTLMON_CLIENT_DEFAULT_PORT instead, so the two have to be changed together.
static const char k_service_port[] = "8900";
static const kit_time k_control_grace = {1, 0};

static kit_log* client_log(const ctlmon_client* client)
{
    return client->env != nullptr ? client->env->log : nullptr;
}

// Falls back to the monotonic clock when the client is null or has no clock of its own, so callers
// need not check for either.
kit_error ctlmon__client_now(const ctlmon_client* client, kit_time* now)
{
    return client != nullptr && client->clock != nullptr ? client->clock(now) : kit_time_monotonic(now);
}

// ---------------------------------------------------------------------------
// Configuration

kit_error ctlmon_client_config_init(ctlmon_client_config* config, const char* name)
{
    if (config == nullptr)
        return KIT_INVALIDPARAMETER;
    // Zeroing the whole block also ends client_name: strncpy below copies at most one byte less
    // than the field holds and writes no terminator for a longer name.
    memset(config, 0, sizeof *config);
    if (name != nullptr)
        strncpy(config->client_name, name, sizeof config->client_name - 1);
    config->channel_mask = CTLMON_CLIENT_CHANNEL_MASK;
    config->protocol_version = CTLMON_LOCAL_PROTOCOL_VERSION;
    config->timing = CTLMON_CLIENT_DEFAULT_TIMING;
    return kit_sockaddr_set_from_string(&config->service_address, AF_INET, k_service_host, CTLMON_CLIENT_DEFAULT_PORT);
}

// The result of the initialisation is dropped here. Should the address stay empty,
// ctlmon__client_pre_connect resolves it before connecting.
ctlmon_client_config* ctlmon_client_config_new(const char* name)
{
    auto* config = (ctlmon_client_config*)calloc(1, sizeof(ctlmon_client_config));
    if (config != nullptr)
        ctlmon_client_config_init(config, name);
    return config;
}

void ctlmon_client_config_delete(ctlmon_client_config* config)
{
    free(config);
}

// Takes effect only before ctlmon_client_new, which copies the configuration into the client and
// creates the channels from that copy.
void ctlmon_client_config_enable_metering(ctlmon_client_config* config, int enable)
{
    if (config == nullptr)
        return;
    if (enable)
        config->channel_mask |= CTLMON_CLIENT_METERING_BIT;
    else
        config->channel_mask &= ~(uint32_t)CTLMON_CLIENT_METERING_BIT;
}

// ---------------------------------------------------------------------------
// Domain, limits and availability

static bool uuid_all(const velo_domain_uuid* uuid, uint8_t value)
{
    // The two uniform patterns carry meaning here: every byte 0xFF stands for an ad hoc domain,
    // every byte 0 for a domain that is not known yet. One differing byte makes it neither.
    for (uint8_t b : uuid->bytes)
        if (b != value)
            return false;
    return true;
}

// Without a component the answer is the ad hoc pattern, not an error. That holds while
// build_client runs, and again after delete_component, so code still running in those phases sees
// an ad hoc domain.
kit_error ctlmon_client_get_domain_id(const ctlmon_client* client, velo_domain_uuid* uuid)
{
    if (client == nullptr || uuid == nullptr)
        return KIT_INVALIDPARAMETER;
    if (client->component == nullptr)
        memset(uuid->bytes, 0xFF, sizeof uuid->bytes);
    else
        vapi_component_get_domain_id(client->component, uuid);
    return KIT_SUCCESS;
}

int ctlmon_client_is_adhoc(const ctlmon_client* client)
{
    velo_domain_uuid uuid;
    return ctlmon_client_get_domain_id(client, &uuid) == KIT_SUCCESS && uuid_all(&uuid, 0xFF);
}

// A null client counts as unknown, because the lookup fails. With ctlmon_client_is_adhoc answering
// 0 for null as well, ctlmon_client_is_managed also comes out as 0.
int ctlmon_client_domain_unknown(const ctlmon_client* client)
{
    velo_domain_uuid uuid;
    return ctlmon_client_get_domain_id(client, &uuid) != KIT_SUCCESS || uuid_all(&uuid, 0);
}

int ctlmon_client_is_managed(const ctlmon_client* client)
{
    return !ctlmon_client_is_adhoc(client) && !ctlmon_client_domain_unknown(client);
}

// Derives the body limit from the domain and returns the event bit to report, or 0. Only a changed
// limit counts: going from unknown to ad hoc moves domain_state from 0 to 1, but both use
// CTLMON_MESSAGE_MAX_BODY, so nothing is reported.
static uint32_t update_limits(ctlmon_client* client)
{
    uint8_t state = 2;
    uint16_t max_body = CTLMON_CLIENT_MANAGED_MAX_BODY;
    if (ctlmon_client_domain_unknown(client))
    {
        state = 0;
        max_body = CTLMON_MESSAGE_MAX_BODY;
    }
    else if (ctlmon_client_is_adhoc(client))
    {
        state = 1;
        max_body = CTLMON_MESSAGE_MAX_BODY;
    }
    client->domain_state = state;
    if (client->max_body == max_body)
        return 0;
    client->max_body = max_body;
    return CTLMON_CLIENT_EVENT_MAX_BODY_SIZE_CHANGED;
}

// Recomputes both availability flags, stores them and returns bits for those that changed. The new
// values are in place before the caller reports, so an event callback that asks for them gets the
// current state.
static uint32_t update_availability(ctlmon_client* client)
{
    // Holds exactly 0 or 1, which lets the comparison with the stored flag below detect a real
    // change.
    const uint32_t control =
        ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED && !ctlmon_client_domain_unknown(client);
    uint32_t monitoring = 0;
    // In an ad hoc domain monitoring depends on the service connection, and on the component's
    // status being 0 if there is one. Otherwise only the component's mode counts, so monitoring
    // can be available while control is not.
    if (ctlmon_client_is_adhoc(client))
        monitoring = control && (client->component == nullptr || vapi_component_get_status(client->component) == 0);
    else if (client->component != nullptr)
        monitoring = vapi_component_get_mode(client->component) == VAPI_MODE_MANAGED;
    uint32_t changes = 0;
    if (control != client->control_available)
        changes |= CTLMON_CLIENT_EVENT_LOCAL_READY_CHANGED;
    if (monitoring != client->monitoring_available)
        changes |= CTLMON_CLIENT_EVENT_REMOTE_READY_CHANGED;
    client->control_available = control;
    client->monitoring_available = monitoring;
    return changes;
}

static void report(ctlmon_client* client, uint32_t changes)
{
    // Callers may pass the result of the update methods straight in, since a value of 0 means
    // there is nothing to tell.
    if (changes == 0 || client->event_callback == nullptr)
        return;
    // The event lives on the stack, so the callback must not keep the pointer after it returns.
    // The client is not touched after the callback either.
    ctlmon_client_event event;
    event.client = client;
    event.flags = changes;
    client->event_callback(&event);
}

// The caller has to hold the client with ctlmon__client_enter. The state callback may delete the
// client, and the lines after it still use its memory; by then ctlmon_client_delete has cleared
// event_callback, so report does nothing.
void ctlmon__client_on_local_connection_changed(ctlmon_client* client, uint32_t value)
{
    if (value == 0 && client->connection_state_callback != nullptr)
        client->connection_state_callback(client, 0);
    // Availability is worked out before the callback runs, so one event carries the connection
    // change together with the readiness changes it caused.
    report(client, CTLMON_CLIENT_EVENT_LOCAL_CONNECTION_CHANGED | update_availability(client));
}

// The domain never changes in this system once a component exists; should it,
// the client follows it.
static void on_component_event(void* context, vapi_component*, const vapi_domain_event*)
{
    auto* client = (ctlmon_client*)context;
    ctlmon__client_enter(client);
    // Neither update reads what the other writes, because availability asks the component for the
    // domain and does not use domain_state. The order of the two calls therefore does not matter.
    report(client, update_limits(client) | update_availability(client));
    ctlmon__client_leave(client);
}

// ---------------------------------------------------------------------------
// Request slots

static void request_expired(uint32_t cause, kit_timer* timer)
{
    auto* slot = (ctlmon_client_request*)kit_timer_get_context(timer);
    // A cause other than a firing, or a slot already released, must not complete a request: its
    // callback would run for something no longer pending.
    if (cause != KIT_TIMER_FIRED || !slot->in_use)
        return;
    ctlmon_client* client = slot->client;
    kit_log_printf(client_log(client), KIT_LOG_WARNING,
                   "%s: no response to seqnum=0x%04x opcode=0x%04x, releasing its slot\n", __func__, slot->seqnum,
                   slot->opcode);
    // The response callback may delete the client. Holding it keeps the memory valid until
    // ctlmon__request_complete has returned.
    ctlmon__client_enter(client);
    ctlmon__request_complete(client, slot, KIT_TIMEDOUT);
    ctlmon__client_leave(client);
}

// Returns a slot to the table without telling the requester; ctlmon__request_complete is the way
// to do both. Releasing a free slot does nothing, so requests_in_use is counted down once per
// request.
void ctlmon__request_release(ctlmon_client* client, ctlmon_client_request* slot)
{
    // The local connection keeps one slot of its own for which requests_in_use is not counted, so
    // it is cleared there and the table count stays as it is.
    if (slot == ctlmon__client_local_get_own_slot(client->local))
    {
        ctlmon__client_local_clear_own_slot(client->local);
        return;
    }
    if (!slot->in_use)
        return;
    // Stops a timer still pending from an answered request, which could otherwise fire after the
    // slot has been handed to a new one. The timer itself is kept, as are the slot's client
    // pointer and place in the table.
    if (slot->expiry != nullptr)
        kit_timer_cancel(slot->expiry);
    slot->in_use = 0;
    slot->kind = 0;
    slot->seqnum = 0;
    slot->opcode = 0;
    slot->callback = nullptr;
    slot->user = 0;
    client->requests_in_use--;
}

// The slot is free before the callback runs, so the callback may send the next
// request at once.
void ctlmon__request_complete(ctlmon_client* client, ctlmon_client_request* slot, kit_error result)
{
    // Has to be read before the release, which sets the field to null in a table slot.
    ctlmon_client_response_callback callback = slot->callback;
    ctlmon__request_release(client, slot);
    if (callback != nullptr)
        callback(client, slot, result);
}

// Also cleans up a half-built table: calloc leaves expiry null in slots that never got a timer.
// Resetting the pointer lets a later ctlmon__client_pre_connect start afresh.
static void free_requests(ctlmon_client* client)
{
    if (client->requests == nullptr)
        return;
    for (uint32_t i = 0; i < CTLMON_CLIENT_REQUEST_SLOTS; ++i)
        if (client->requests[i].expiry != nullptr)
            kit_timer_delete(client->requests[i].expiry);
    free(client->requests);
    client->requests = nullptr;
    client->requests_in_use = 0;
}

// Prepares what a connection needs and may be called before each attempt. The slot table is made
// on the first call and kept for later connections; the address is only touched where it is
// incomplete.
kit_error ctlmon__client_pre_connect(ctlmon_client* client)
{
    if (client->requests == nullptr)
    {
        client->requests = (ctlmon_client_request*)calloc(CTLMON_CLIENT_REQUEST_SLOTS, sizeof(ctlmon_client_request));
        if (client->requests == nullptr)
            return KIT_NOMEMORY;
        client->requests_in_use = 0;
        client->next_request = 0;
        for (uint32_t i = 0; i < CTLMON_CLIENT_REQUEST_SLOTS; ++i)
        {
            client->requests[i].client = client;
            const kit_error error =
                kit_timer_new(client->env->loop, request_expired, &client->requests[i], &client->requests[i].expiry);
            if (error != KIT_SUCCESS)
            {
                // All or nothing: a table with timers missing would pass the null check on the
                // next call and be taken as complete.
                free_requests(client);
                return error;
            }
        }
    }
    kit_sockaddr* address = &client->config.service_address;
    // An address set by ctlmon_client_config_init is already filled in. This serves a
    // configuration that was zeroed by hand or whose default address could not be set.
    if (kit_sockaddr_is_empty(address))
    {
        const kit_error error = kit_sockaddr_resolve(address, AF_INET, k_service_host, k_service_port);
        if (error != KIT_SUCCESS)
        {
            kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: Unknown address %s port %s\n", __func__,
                           k_service_host, k_service_port);
            return error;
        }
    }
    // Covers an address that was configured without a port, which is kept and only completed.
    if (kit_sockaddr_get_port(address) == 0)
        kit_sockaddr_set_port(address, CTLMON_CLIENT_DEFAULT_PORT);
    return KIT_SUCCESS;
}

// ---------------------------------------------------------------------------
// Connect response and lost connection

static kit_error find_interfaces(ctlmon_client* client)
{
    // Entry i of the table belongs to network i. Clearing it first drops interfaces of an earlier
    // connection, and leaves a zeroed entry for a network whose interface index is 0.
    memset(client->interfaces, 0, sizeof client->interfaces);
    // The count comes from the service's response, so the loop is also bounded by the size of the
    // fixed table.
    for (uint16_t i = 0; i < client->networks.count && i < CTLMON_MAX_NETWORKS; ++i)
    {
        const uint32_t index = client->networks.entries[i].interface_index;
        if (index == 0)
            continue;
        const kit_error error = kit_interface_find_by_index(&client->interfaces[i], index);
        if (error != KIT_SUCCESS)
            return error;
    }
    return KIT_SUCCESS;
}

// The order matters: the networks and interfaces must be in place before the channels are
// initialised and updated, since the channel set was created with pointers to both and reads them
// there. On a failed interface lookup the copied values stay in the client, and the channels are
// not updated.
kit_error ctlmon__client_set_ipc_connect_response_data(ctlmon_client* client, const ctlmon_connect_response* response)
{
    client->service_flags = response->service_flags;
    memcpy(client->kept_values, response->kept_values, sizeof client->kept_values);
    memcpy(client->device_name, response->device_name, sizeof client->device_name);
    memcpy(client->text, response->text, sizeof client->text);
    client->own_source = response->own_source;
    client->networks = response->networks;
    ctlmon_channels_set_own_source(client->channels, &client->own_source);
    kit_error error = find_interfaces(client);
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: Error initialising interfaces: %s\n", __func__,
                       kit_error_to_string(error, client->error_text));
        return error;
    }
    // A failure here is logged but does not end the set-up. The channels' addresses still have to
    // follow the new networks, and the result of that update is what the caller gets.
    error = ctlmon_channels_initialise(client->channels);
    if (error != KIT_SUCCESS)
        kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: Error initialising channel sockets: %s\n", __func__,
                       kit_error_to_string(error, client->error_text));
    return ctlmon_channels_update(client->channels);
}

// Puts the client back to a state from which it can connect again. What was registered or
// subscribed in an ad hoc domain is forgotten and has to be requested again; in other domains the
// handlers for others' messages and the global marks survive. The control handler for others
// survives in both cases.
void ctlmon__client_reset_after_disconnect(ctlmon_client* client)
{
    client->resets++;
    if (ctlmon_client_is_adhoc(client))
    {
        for (uint16_t c = 1; c < CTLMON_CHANNEL_COUNT; ++c)
        {
            client->handlers[c][CTLMON_SCOPE_OTHERS] = nullptr;
            client->global_subscription[c] = 0;
        }
        ctlmon_subscription_table_clear(client->own_subscriptions);
    }
    ctlmon_channels_close_tx_multicast_sockets(client->channels);
    // Slots are released, not completed, so the callbacks of requests still waiting are not
    // called. An application learns of the loss through the connection callbacks.
    if (client->requests != nullptr)
        for (uint32_t i = 0; i < CTLMON_CLIENT_REQUEST_SLOTS; ++i)
            ctlmon__request_release(client, &client->requests[i]);
    // Handlers for the client's own messages go in every kind of domain, unlike those for others
    // above.
    for (uint16_t c = 0; c < CTLMON_CHANNEL_COUNT; ++c)
        client->handlers[c][CTLMON_SCOPE_OWN] = nullptr;
    client->control_handlers[CTLMON_SCOPE_OWN] = nullptr;
    memset(client->device_name, 0, sizeof client->device_name);
    memset(&client->networks, 0, sizeof client->networks);
    memset(&client->own_source, 0, sizeof client->own_source);
    // With the client's source zeroed, the channels must not go on comparing senders with the old
    // one.
    ctlmon_channels_set_own_source(client->channels, nullptr);
}

// ---------------------------------------------------------------------------
// Life cycle

static void client_on_channel_message(ctlmon_channel* channel, const ctlmon_message_header* header, void* context,
                                      uint32_t network);

// Hands the same clock to the channels, so the duplicate windows are measured on the time that
// ctlmon__client_now returns.
void ctlmon_client_set_clock(ctlmon_client* client, ctlmon_client_clock clock)
{
    if (client == nullptr)
        return;
    client->clock = clock;
    ctlmon_channels_set_clock(client->channels, clock);
}

// Creates the parts in turn and returns at the first failure without undoing anything.
// ctlmon_client_new then deletes the client, which releases whatever had been made.
static kit_error build_client(ctlmon_client* client)
{
    kit_error error = ctlmon__client_local_new(client, &client->local);
    if (error != KIT_SUCCESS)
        return error;
    // Matches what ctlmon_client_get_domain_id reports while there is no component, namely ad hoc.
    // ctlmon_client_new corrects both values once the component exists.
    client->domain_state = 1;
    client->max_body = CTLMON_MESSAGE_MAX_BODY;
    client->own_subscriptions = ctlmon_subscription_table_new(CTLMON_SUBSCRIPTION_TABLE_SIZE);
    client->other_subscriptions = ctlmon_subscription_table_new(CTLMON_SUBSCRIPTION_TABLE_SIZE);
    // The set keeps using the client's interface table and networks block, which is why later code
    // changes them in place. The mask 0xA2 lets through bits 1, 5 and 7 only: a configured mask of
    // 0x03 creates just channel 1.
    client->channels = ctlmon_channels_new(client->env, client->interfaces, &client->networks,
                                           client->config.channel_mask & CTLMON_CHANNELS_OWN_SOCKET_MASK, 0);
    if (client->own_subscriptions == nullptr || client->other_subscriptions == nullptr || client->channels == nullptr)
        return KIT_NOMEMORY;
    ctlmon_channels_set_own_source(client->channels, nullptr);
    ctlmon_channels_set_multi_network(client->channels, ctlmon_client_is_adhoc(client));
    if (client->config.channel_mask & CTLMON_CLIENT_METERING_BIT)
    {
        ctlmon_channel* metering = ctlmon_channels_get(client->channels, CTLMON_CHANNEL_METERING);
        error = ctlmon_channel_initialise_remote_unicast(metering, (uint16_t)client->config.metering_port,
                                                         client->own_subscriptions, client->other_subscriptions);
        // The callback is set only on a channel that opened. With tolerate_metering_failure the
        // client is built all the same, and ctlmon_client_metering_channel_is_ready tells the
        // application whether the channel is open.
        if (error == KIT_SUCCESS)
        {
            ctlmon_channel_set_max_per_pass(metering, client->config.per_pass[0]);
            ctlmon_channel_set_callback(metering, client_on_channel_message, client);
        }
        else if (!client->config.tolerate_metering_failure)
        {
            return error;
        }
    }
    return KIT_SUCCESS;
}

// On failure everything made so far is released and the caller's pointer is left as it was. The
// configuration is copied, so the caller may delete its own right after the call.
kit_error ctlmon_client_new(kit_env* env, const ctlmon_client_config* config, ctlmon_client** out)
{
    if (env == nullptr || config == nullptr || out == nullptr || env->loop == nullptr)
        return KIT_INVALIDPARAMETER;
    vapi_component_list* list = kit_env_get_component_list(env);
    if (list == nullptr)
        return KIT_INVALIDDATA;
    const int32_t support = vapi_component_list_get_domain_support(list);
    if (support != 1 && support != 2)
        return KIT_INVALIDDATA;

    // The zeroed block matters for a failed build: members not reached yet are null when the
    // client is deleted.
    auto* client = (ctlmon_client*)calloc(1, sizeof(ctlmon_client));
    if (client == nullptr)
        return KIT_NOMEMORY;
    client->env = env;
    client->config = *config;
    // Ends the name even if the caller filled in the configuration without
    // ctlmon_client_config_init.
    client->config.client_name[CTLMON_NAME_SIZE - 1] = 0;
    kit_error error = build_client(client);
    if (error == KIT_SUCCESS)
    {
        // Made last, because its events arrive in on_component_event with this client as context
        // and work on the parts built before.
        client->component = vapi_core_component_new(list, client, on_component_event, nullptr);
        if (client->component == nullptr)
            error = KIT_NOMEMORY;
    }
    if (error != KIT_SUCCESS)
    {
        ctlmon_client_delete(client);
        return error;
    }
    client->owns_component = 1;
    vapi_component_set_active(client->component, 1);
    // Replaces the ad hoc defaults with the limits of the real domain. The returned event bit is
    // dropped, as no event callback can have been set yet.
    update_limits(client);
    *out = client;
    return KIT_SUCCESS;
}

static void delete_component(ctlmon_client* client)
{
    if (client->component != nullptr && client->owns_component)
        vapi_core_component_delete(client->component);
    // Setting the pointer to null makes a second call harmless. A deferred deletion makes one:
    // first in ctlmon_client_delete, then in free_client.
    client->component = nullptr;
}

static void free_client(ctlmon_client* client)
{
    free_requests(client);
    ctlmon_subscription_table_delete(client->own_subscriptions);
    ctlmon_subscription_table_delete(client->other_subscriptions);
    ctlmon_channels_delete(client->channels);
    ctlmon__client_local_delete(client->local);
    delete_component(client);
    free(client);
}

// Adapts free_client to the untyped function that the reentry guard takes.
static void free_client_object(void* client)
{
    free_client(static_cast<ctlmon_client*>(client));
}

// Pairs with ctlmon__client_leave around each stretch that may call the application. While a pair
// is open, a deletion is put off instead of freeing memory in use.
void ctlmon__client_enter(ctlmon_client* client)
{
    kit_reentry_enter(&client->guard);
}

// May free the client if it was deleted since the matching enter, so it has to be the last use of
// the client in a method.
int ctlmon__client_leave(ctlmon_client* client)
{
    return kit_reentry_leave(&client->guard, client, free_client_object);
}

// Works from inside a callback as well as outside. A repeated call on a client whose deletion is
// still pending succeeds without doing anything.
kit_error ctlmon_client_delete(ctlmon_client* client)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    if (kit_reentry_is_deleted(&client->guard))
        return KIT_SUCCESS;
    // The connection goes down while the callbacks are still set, so what it reports can still
    // reach the application.
    if (client->local != nullptr)
        ctlmon__client_local_disconnect(client->local);
    // True means that no call is holding the client and it can be freed at once.
    if (kit_reentry_delete(&client->guard))
    {
        free_client(client);
        return KIT_SUCCESS;
    }
    // Deleted from inside a callback: the calls that led there still hold the
    // client. Nothing reaches the application any more, and the memory goes
    // when those calls have returned.
    client->context = nullptr;
    client->event_callback = nullptr;
    client->connection_state_callback = nullptr;
    client->networks_changed_callback = nullptr;
    client->device_name_changed_callback = nullptr;
    client->subscriptions_changed_callback = nullptr;
    memset(client->handlers, 0, sizeof client->handlers);
    memset(client->control_handlers, 0, sizeof client->control_handlers);
    // The component goes now, not with the memory, so that it brings no further domain events to a
    // client already deleted.
    delete_component(client);
    return KIT_SUCCESS;
}

kit_error ctlmon_client_auto_connect(ctlmon_client* client)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    return ctlmon__client_local_auto_connect(client->local);
}

kit_error ctlmon_client_disconnect(ctlmon_client* client)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    return ctlmon__client_local_disconnect(client->local);
}

// Also answers for a null client and for one whose local connection is not made yet, so the
// methods built on it need no checks of their own.
ctlmon_client_state ctlmon_client_get_connection_state(const ctlmon_client* client)
{
    return client != nullptr && client->local != nullptr ? client->local->state
                                                         : (ctlmon_client_state)CTLMON_CLIENT_NO_CONNECTION;
}

// ---------------------------------------------------------------------------
// Callbacks, context and queries

void ctlmon_client_set_context(ctlmon_client* client, void* context)
{
    client->context = context;
}
void* ctlmon_client_get_context(const ctlmon_client* client)
{
    return client != nullptr ? client->context : nullptr;
}
void ctlmon_client_set_event_callback(ctlmon_client* client, ctlmon_client_event_callback callback)
{
    // Replaces any earlier callback; null switches the reports off, since report checks for it.
    client->event_callback = callback;
}
void ctlmon_client_set_connection_state_callback(ctlmon_client* client,
                                                 ctlmon_client_connection_state_callback callback)
{
    client->connection_state_callback = callback;
}
void ctlmon_client_set_networks_changed_callback(ctlmon_client* client, ctlmon_client_changed_callback callback)
{
    client->networks_changed_callback = callback;
}
void ctlmon_client_set_velo_device_name_changed_callback(ctlmon_client* client, ctlmon_client_changed_callback callback)
{
    client->device_name_changed_callback = callback;
}
void ctlmon_client_set_subscriptions_changed_callback(ctlmon_client* client,
                                                      ctlmon_client_subscriptions_changed_callback callback)
{
    client->subscriptions_changed_callback = callback;
}
uint32_t ctlmon_client_event_get_flags(const ctlmon_client_event* event)
{
    return event != nullptr ? event->flags : 0;
}

int ctlmon_client_is_control_available(const ctlmon_client* client)
{
    return client != nullptr && client->control_available;
}
int ctlmon_client_is_monitoring_available(const ctlmon_client* client)
{
    return client != nullptr && client->monitoring_available;
}

int ctlmon_client_metering_channel_is_ready(const ctlmon_client* client)
{
    if (client == nullptr)
        return 0;
    const ctlmon_channel* metering = ctlmon_channels_get(client->channels, CTLMON_CHANNEL_METERING);
    return metering != nullptr && ctlmon_channel_is_open(metering);
}

// The name is part of the client, not a copy: a later connect response overwrites it and
// ctlmon__client_reset_after_disconnect clears it.
const char* ctlmon_client_get_velo_device_name(const ctlmon_client* client)
{
    return ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED ? client->device_name : nullptr;
}

const ctlmon_networks* ctlmon_client_get_networks(const ctlmon_client* client)
{
    return ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED ? &client->networks : nullptr;
}

// Looks in three places in turn: the client itself, its own subscriptions, then the sender of the
// message being handled. The result points into memory held by the client or its subscription
// table, so a caller that needs it for longer has to copy it.
const char* ctlmon_client_get_device_name_by_id(const ctlmon_client* client, const ctlmon_source* source)
{
    if (client == nullptr || source == nullptr)
        return nullptr;
    if (ctlmon_source_equal(source, &client->own_source))
        return client->device_name;
    const ctlmon_subscription_table* table = client->own_subscriptions;
    for (uint16_t i = 0; table != nullptr && i < table->count; ++i)
    {
        const ctlmon_subscription* r = &table->records[i];
        // Only records with a valid identity can match, and only the device id is compared here,
        // while the other two places compare the whole source.
        if (r->flags != 0 && (r->flags & CTLMON_SUBSCRIPTION_IDENTITY_VALID) &&
            kit_id64_equal(&r->identity.device_id, &source->device_id))
            return r->device_name;
    }
    if (client->current_header != nullptr && client->current_sender != nullptr)
    {
        ctlmon_source sender;
        ctlmon_message_header_get_source(client->current_header, &sender);
        if (ctlmon_source_equal(&sender, source))
            return client->current_sender;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Requests

static uint16_t metering_port(const ctlmon_client* client)
{
    const ctlmon_channel* metering = ctlmon_channels_get(client->channels, CTLMON_CHANNEL_METERING);
    return metering != nullptr ? ctlmon_channel_get_port(metering) : 0;
}

// The range check comes first, so the shift is not made for a channel number beyond the known
// ones.
static bool in_mask(const ctlmon_client* client, uint16_t channel)
{
    return channel < CTLMON_CHANNEL_COUNT && (client->config.channel_mask & (1u << channel)) != 0;
}

// Logs the start of a request on one channel; false (logged too) when the
// client was not set up for that channel.
static bool begin_channel_request(ctlmon_client* client, uint16_t channel, const char* caller)
{
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: starting\n", caller);
    if (in_mask(client, channel))
        return true;
    kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: not initialised\n", caller);
    return false;
}

// Sends the request built in the send buffer, logging a failure.
static kit_error send_adhoc(ctlmon_client* client, ctlmon_client_response_callback callback,
                            ctlmon_client_request** request, const kit_time* timeout, const char* caller)
{
    // Uses the request left in send_buffer by the init call just before, so nothing else may build
    // a message in between. Despite its name it also serves requests outside an ad hoc domain,
    // such as registrations.
    const kit_error error = ctlmon__client_local_send_request(client->local, callback, request, timeout);
    if (error != KIT_SUCCESS)
        kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: error sending message: %s\n", caller,
                       kit_error_to_string(error, client->error_text));
    return error;
}

// A null handler turns the registration off: the same message goes out with its enable value at 0.
// Unlike the monitoring requests, this one does not look at channel_mask.
kit_error ctlmon_client_register_control_messages(ctlmon_client* client, ctlmon_client_response_callback callback,
                                                  ctlmon_client_request** request,
                                                  ctlmon_client_control_handler handler)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: starting\n", __func__);
    // Set before the request is sent, so it is in place for whatever follows the registration. It
    // stays set if sending fails.
    client->control_handlers[CTLMON_SCOPE_OTHERS] = handler;
    kit_error error = ctlmon_local_message_init_register(client->send_buffer, sizeof client->send_buffer,
                                                         client->config.protocol_version, 0, handler != nullptr,
                                                         CTLMON_CHANNEL_CONTROL, CTLMON_SCOPE_OTHERS, 0);
    if (error == KIT_SUCCESS)
        error = send_adhoc(client, callback, request, nullptr, __func__);
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: finished\n", __func__);
    return error;
}

// Stores the handler that client_on_channel_message looks up by channel and scope, then tells the
// service where that is needed. A null handler unregisters. The control channel is refused, as it
// has its own method and handler type.
kit_error ctlmon_client_register_monitoring_messages(ctlmon_client* client, ctlmon_client_response_callback callback,
                                                     ctlmon_client_request** request, uint16_t channel, uint16_t scope,
                                                     ctlmon_client_message_handler handler)
{
    if (client == nullptr || channel == CTLMON_CHANNEL_CONTROL || channel >= CTLMON_CHANNEL_COUNT ||
        scope >= CTLMON_SCOPE_COUNT)
        return KIT_INVALIDPARAMETER;
    if (!begin_channel_request(client, channel, __func__))
        return KIT_NOTINITIALISED;
    // Only others' messages depend on the domain; the client's own can be registered while it is
    // still unknown.
    if (scope == CTLMON_SCOPE_OTHERS && ctlmon_client_domain_unknown(client))
        return KIT_INVALIDSTATE;
    client->handlers[channel][scope] = handler;
    if (channel == CTLMON_CHANNEL_SERIAL || channel == CTLMON_CHANNEL_VENDOR_BROADCAST)
    {
        // Their messages come to the client's own sockets: nothing to tell the service.
        if (request != nullptr)
            *request = nullptr;
        return KIT_SUCCESS;
    }
    // The service needs the port of the client's own socket for metering messages only, and only
    // when registering. When unregistering, and for other channels, it is 0.
    const uint16_t port = handler != nullptr && channel == CTLMON_CHANNEL_METERING ? metering_port(client) : 0;
    kit_error error = ctlmon_local_message_init_register(client->send_buffer, sizeof client->send_buffer,
                                                         client->config.protocol_version, 0, handler != nullptr,
                                                         channel, scope, port);
    if (error == KIT_SUCCESS)
        error = send_adhoc(client, callback, request, nullptr, __func__);
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: finished\n", __func__);
    return error;
}

kit_error ctlmon_client_subscribe(ctlmon_client* client, ctlmon_client_response_callback callback,
                                  ctlmon_client_request** request, uint16_t channel, const char* device_name)
{
    if (client == nullptr || channel >= CTLMON_CHANNEL_COUNT)
        return KIT_INVALIDPARAMETER;
    if (!begin_channel_request(client, channel, __func__))
        return KIT_NOTINITIALISED;
    // Subscribing to single devices belongs to ad hoc domains. An unknown domain gives
    // KIT_INVALIDSTATE, which may pass; a managed one gives KIT_NOTSUPPORTED.
    if (!ctlmon_client_is_adhoc(client))
        return ctlmon_client_domain_unknown(client) ? KIT_INVALIDSTATE : KIT_NOTSUPPORTED;
    const uint16_t port = channel == CTLMON_CHANNEL_METERING ? metering_port(client) : 0;
    kit_error error =
        ctlmon_local_message_init_subscribe(client->send_buffer, sizeof client->send_buffer,
                                            client->config.protocol_version, 0, channel, device_name, port);
    if (error == KIT_SUCCESS)
        error = send_adhoc(client, callback, request, nullptr, __func__);
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: finished\n", __func__);
    return error;
}

// A subscription to all devices of a channel, expressed as a null device name. Outside an ad hoc
// domain nothing is sent: the call only sets the mark and succeeds, the response callback does not
// run and the request pointer is left alone.
kit_error ctlmon_client_subscribe_global(ctlmon_client* client, ctlmon_client_response_callback callback,
                                         ctlmon_client_request** request, uint16_t channel)
{
    if (client == nullptr || channel >= CTLMON_CHANNEL_COUNT)
        return KIT_INVALIDPARAMETER;
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: starting\n", __func__);
    kit_error error = KIT_SUCCESS;
    if (ctlmon_client_is_adhoc(client))
    {
        error = ctlmon_local_message_init_subscribe(client->send_buffer, sizeof client->send_buffer,
                                                    client->config.protocol_version, 0, channel, nullptr, 0);
        if (error == KIT_SUCCESS)
            error = send_adhoc(client, callback, request, nullptr, __func__);
    }
    // Set whatever the sending returned. In an ad hoc domain a lost connection clears it for
    // channels from 1 up.
    client->global_subscription[channel] = 1;
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: finished\n", __func__);
    return error;
}

kit_error ctlmon_client_unsubscribe(ctlmon_client* client, ctlmon_client_response_callback callback,
                                    ctlmon_client_request** request, uint16_t channel, const char* device_name)
{
    if (client == nullptr || channel >= CTLMON_CHANNEL_COUNT)
        return KIT_INVALIDPARAMETER;
    if (!begin_channel_request(client, channel, __func__))
        return KIT_NOTINITIALISED;
    // The result outside an ad hoc domain, where no request is sent. The local record is removed
    // even then.
    kit_error error = KIT_INVALIDSTATE;
    if (ctlmon_client_is_adhoc(client))
    {
        error = ctlmon_local_message_init_unsubscribe(client->send_buffer, sizeof client->send_buffer,
                                                      client->config.protocol_version, 0, channel, device_name);
        if (error == KIT_SUCCESS)
            error = send_adhoc(client, callback, request, nullptr, __func__);
    }
    // The record goes at once, without waiting for the service's answer and even if sending
    // failed. A subscription without a device name is looked up under the empty name.
    ctlmon_subscription* record =
        ctlmon_subscription_table_find(client->own_subscriptions, channel, device_name != nullptr ? device_name : "");
    if (record != nullptr)
        ctlmon_subscription_table_remove(client->own_subscriptions, record);
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: finished\n", __func__);
    return error;
}

// Exactly the eight bytes of an id, with no terminator, so it is compared with kit_id64_equal and
// must not be printed as a string.
static const kit_id64 k_velocore = {{'V', 'e', 'l', 'o', 'c', 'o', 'r', 'e'}};

// Checks the message against the domain and the current body limit before building it, so a body
// that is too long is refused and not cut. The body may be null only if its length is 0.
kit_error ctlmon_client_send_control_message(ctlmon_client* client, ctlmon_client_response_callback callback,
                                             ctlmon_client_request** request, const char* device_name,
                                             uint16_t message_type, const kit_id64* vendor_id, const void* body,
                                             size_t body_length, const kit_time* timeout)
{
    if (client == nullptr || vendor_id == nullptr || (body == nullptr && body_length != 0))
        return KIT_INVALIDPARAMETER;
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: starting\n", __func__);
    if (ctlmon_client_domain_unknown(client))
        return KIT_INVALIDSTATE;
    // The limit follows the domain through update_limits, so a body accepted in an ad hoc domain
    // can be refused in a managed one.
    if (body_length > client->max_body)
        return KIT_TRUNCATED;
    // Bodies under this vendor id need at least 8 bytes: 7 are refused with KIT_MSGSIZE. Other
    // vendors' bodies may be shorter, or empty.
    if (kit_id64_equal(vendor_id, &k_velocore) && body_length < 8)
    {
        kit_log_printf(client_log(client), KIT_LOG_ERROR, "%s: message (body) size too small %u\n", __func__,
                       (unsigned)body_length);
        return KIT_MSGSIZE;
    }
    // The service is given the caller's own time-out without the grace; no time-out is sent as
    // zeros.
    const uint32_t seconds = timeout != nullptr ? (uint32_t)timeout->seconds : 0;
    const uint32_t microseconds = timeout != nullptr ? (uint32_t)timeout->microseconds : 0;
    kit_error error = ctlmon_local_message_init_control(
        client->send_buffer, sizeof client->send_buffer, client->config.protocol_version, 0, CTLMON_CHANNEL_CONTROL,
        seconds, microseconds, device_name, message_type, vendor_id, body, body_length);
    if (error == KIT_SUCCESS)
    {
        // The service answers within the time-out it was given; a little grace
        // covers an answer that says it timed out.
        kit_time wait = {0, 0};
        if (timeout != nullptr && (timeout->seconds != 0 || timeout->microseconds != 0))
        {
            // Works on a copy, leaving the caller's value alone. With the grace of one second, a
            // time-out of 2 s 500000 us makes the client wait 3 s 500000 us.
            wait = *timeout;
            kit_time_add(&wait, &k_control_grace);
        }
        // Without a time-out, or with one of zero, null is passed on, just as the other requests
        // do.
        error = send_adhoc(client, callback, request, wait.seconds != 0 || wait.microseconds != 0 ? &wait : nullptr,
                           __func__);
    }
    kit_log_printf(client_log(client), KIT_LOG_DEBUG, "%s: finished\n", __func__);
    return error;
}

// ---------------------------------------------------------------------------
// Messages of the client's own channels

static void client_on_channel_message(ctlmon_channel* channel, const ctlmon_message_header* header, void* context,
                                      uint32_t)
{
    auto* client = (ctlmon_client*)context;
    const uint16_t id = ctlmon_channel_get_id(channel);
    if (id >= CTLMON_CHANNEL_COUNT)
        return;
    ctlmon_source source;
    ctlmon_message_header_get_source(header, &source);
    // The sender decides the scope: a message from the client's own source goes to the handler for
    // its own messages, everything else to the one for others. After a lost connection own_source
    // is zeroed until the next connect response.
    const uint16_t scope = ctlmon_source_equal(&source, &client->own_source) ? CTLMON_SCOPE_OWN : CTLMON_SCOPE_OTHERS;
    ctlmon_client_message_handler handler = client->handlers[id][scope];
    if (handler == nullptr)
        return;
    // The handler may delete the client. The memory then stays until the outermost leave, and
    // nothing here uses the client after that.
    ctlmon__client_enter(client);
    // The body lies directly behind the header in the same buffer, so its address is derived from
    // the header and no copy is made.
    handler(client, id, scope, header, header->bytes + CTLMON_MESSAGE_HEADER_SIZE);
    ctlmon__client_leave(client);
}
