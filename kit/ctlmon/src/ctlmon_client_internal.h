// The CtlMon client's records and the calls between its parts: the local
// connection (ctlmon_client_local.cpp), the client (ctlmon_client.cpp) and its
// receive path (ctlmon_client_receive.cpp).
#pragma once

#include "ctlmon_channels.h"
#include "ctlmon/ctlmon_client.h"
#include "kit/component.h"
#include "kit/interface.h"
#include "kit/log.h"
#include "kit/reentry.h"
#include "kit/timer.h"
#include "ctlmon_local_codec.h"

// Datagrams of the local connection worked off per readiness; the rest wait
// for the next pass, so other sockets get their turn.
enum
{
    CTLMON_LOCAL_READS_PER_PASS = CTLMON_CHANNEL_DEFAULT_PER_PASS,
    // Datagrams a receive may take beyond the one it hands on (an answer and
    // the status reply behind it come together), held for the next receives.
    CTLMON_LOCAL_HELD = 2
};

// A datagram that came in a batch behind the one handed on.
typedef struct ctlmon_local_held
{
    size_t size;
    kit_error result;
    uint8_t bytes[CTLMON_LOCAL_BUFFER_SIZE];
} ctlmon_local_held;

struct ctlmon_client_request
{
    uint32_t in_use;
    uint32_t kind; // 1 for the client's requests
    uint16_t seqnum;
    uint16_t opcode;
    ctlmon_client_response_callback callback;
    uintptr_t user;
    // Releases a table slot whose answer never comes, so lost answers cannot
    // use up the table.
    kit_timer* expiry;
    ctlmon_client* client;
};

typedef struct ctlmon_client_local
{
    kit_env* env;
    char error_text[KIT_ERROR_TEXT_SIZE];
    ctlmon_client* client;
    uint32_t auto_mode;
    kit_socket socket;
    ctlmon_client_state state;
    uint16_t next_seqnum;
    kit_timer* keepalive_timer;
    kit_timer* timeout_timer;
    kit_time keepalive_interval;
    kit_time timeout_interval;
    ctlmon_client_request own_slot;
    // Datagrams of the socket's last batch not yet handed on, in order from
    // held_next; held_full says that batch came back full (more may wait).
    ctlmon_local_held held[CTLMON_LOCAL_HELD];
    uint32_t held_count;
    uint32_t held_next;
    uint32_t held_full;
} ctlmon_client_local;

struct ctlmon_client
{
    kit_env* env;
    char error_text[KIT_ERROR_TEXT_SIZE];
    vapi_core_component* component;
    uint32_t owns_component;
    ctlmon_client_config config;
    ctlmon_client_clock clock;

    ctlmon_channels* channels;
    ctlmon_client_local* local;

    // From the connect response.
    uint16_t service_flags;
    uint32_t kept_values[2];
    char device_name[CTLMON_NAME_SIZE];
    char text[CTLMON_TEXT_SIZE];
    ctlmon_source own_source;
    ctlmon_networks networks;
    kit_interface interfaces[CTLMON_MAX_NETWORKS];

    uint8_t domain_state; // 0 unknown, 1 ad hoc, 2 managed
    uint16_t max_body;
    uint32_t control_available;
    uint32_t monitoring_available;

    // During the handler call of a 0x511 event.
    const char* current_sender;
    const ctlmon_message_header* current_header;
    // During the call of a control-message handler.
    uint32_t delivery_valid;
    uint32_t delivery_scope;

    ctlmon_client_request* requests; // CTLMON_CLIENT_REQUEST_SLOTS, made on the first connection attempt
    uint32_t requests_in_use;
    uint32_t next_request;

    ctlmon_subscription_table* own_subscriptions;
    ctlmon_subscription_table* other_subscriptions;
    uint32_t others_lists;
    // Counts the resets after a lost connection, so a merge whose callback
    // ended the connection stops refilling the table that the reset cleared.
    uint32_t resets;
    uint32_t global_subscription[CTLMON_CHANNEL_COUNT];

    void* context;
    ctlmon_client_event_callback event_callback;
    ctlmon_client_connection_state_callback connection_state_callback;
    ctlmon_client_changed_callback networks_changed_callback;
    ctlmon_client_changed_callback device_name_changed_callback;
    ctlmon_client_subscriptions_changed_callback subscriptions_changed_callback;

    ctlmon_client_message_handler handlers[CTLMON_CHANNEL_COUNT][CTLMON_SCOPE_COUNT];
    ctlmon_client_control_handler control_handlers[CTLMON_SCOPE_COUNT];

    uint8_t send_buffer[CTLMON_LOCAL_BUFFER_SIZE];

    // Calls from the event loop that may reach the application: a client the
    // application deleted inside one is freed when the outermost returns.
    kit_reentry guard;
};

// The client's clock (monotonic unless a test gave another).
kit_error ctlmon__client_now(const ctlmon_client* client, kit_time* now);

// Brackets a call from the event loop that may reach the application's
// callbacks. leave gives 0 when the client was deleted meanwhile (and frees it
// once no such call is left): the caller must not touch it, nor anything the
// client owns, after that.
void ctlmon__client_enter(ctlmon_client* client);
int ctlmon__client_leave(ctlmon_client* client);

// ---- the local connection
kit_error ctlmon__client_local_new(ctlmon_client* client, ctlmon_client_local** connection);
void ctlmon__client_local_delete(ctlmon_client_local* connection);
kit_error ctlmon__client_local_auto_connect(ctlmon_client_local* connection);
kit_error ctlmon__client_local_disconnect(ctlmon_client_local* connection);
// Sends the request built in the client's send buffer. timeout (null: the
// connection time-out) bounds how long a slot waits for its answer.
kit_error ctlmon__client_local_send_request(ctlmon_client_local* connection, ctlmon_client_response_callback callback,
                                            ctlmon_client_request** request, const kit_time* timeout);
// Receives one datagram of the socket into the buffer: one held from the last
// batch, else the first of a new one. *more tells whether another may wait
// (held ones, or a batch that came back full); when it is 0 the socket was
// empty. Size 0 and SUCCESS while the socket is closed.
kit_error ctlmon__client_local_recv(ctlmon_client_local* connection, uint8_t* buffer, size_t* size, int* more);
// 1 when nothing more is to be done with the response.
int ctlmon__client_local_on_connect_response(ctlmon_client_local* connection, const uint8_t* message, size_t length,
                                             ctlmon_client_request* slot);
int ctlmon__client_local_on_socket_error(ctlmon_client_local* connection, kit_error error);
void ctlmon__client_local_update_connection_timeout(ctlmon_client_local* connection);
ctlmon_client_request* ctlmon__client_local_get_own_slot(ctlmon_client_local* connection);
void ctlmon__client_local_clear_own_slot(ctlmon_client_local* connection);

// ---- the client, called by the connection
kit_error ctlmon__client_pre_connect(ctlmon_client* client);
kit_error ctlmon__client_set_ipc_connect_response_data(ctlmon_client* client, const ctlmon_connect_response* response);
void ctlmon__client_reset_after_disconnect(ctlmon_client* client);
void ctlmon__client_on_local_connection_changed(ctlmon_client* client, uint32_t value);
// Reads and handles one datagram of the local connection; *received tells
// whether one was taken off the socket, *more whether another may wait.
kit_error ctlmon__client_process_sockets_inner(ctlmon_client* client, int* received, int* more);

// ---- request slots
// Calls the slot's callback with the result after freeing the slot.
void ctlmon__request_complete(ctlmon_client* client, ctlmon_client_request* slot, kit_error result);
// Frees the slot without a callback.
void ctlmon__request_release(ctlmon_client* client, ctlmon_client_request* slot);
