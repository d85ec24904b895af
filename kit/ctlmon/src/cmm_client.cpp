// The CtlMon manager client: set-up, requests, and what the vgcp2 client's
// events change in the records it keeps.
#include "ctlmon/cmm_client.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

#include "cmm_codec.h"
#include "vgcp2_client.h"
#include "kit/component.h"
#include "kit/format.h"
#include "kit/platform.h"
#include "kit/reentry.h"
#include "kit/socket.h"

// Talks to the CtlMon manager over a loopback socket: requests go out through the vgcp2 client,
// and its events bring the answers and the manager's reports back into the records kept here. A
// client is created, initialised and then connected; closing it empties the manager's records so
// that it can be initialised again. CONNECT and SET_CONFIG share one pending slot, which is
// matched by slot and sequence number when an event arrives. cmm_client_on_event gathers what an
// event altered as change bits and makes at most one call to the application. That call may delete
// the client, so the paths leading to it run under the reentry guard.
enum
{
    CMM_VALID_SYSTEM_INFO = 0x1,
    CMM_VALID_OPTIONS = 0x2,
    CMM_VALID_STATE = 0x4
};

// The server timeout is just over three keepalive intervals: 3 x 10 is 30, below 31. Keep that
// relation when changing either value.
static const kit_time CMM_KEEPALIVE_INTERVAL = {10, 0};
static const kit_time CMM_SERVER_TIMEOUT = {31, 0};
// The manager answers a SET_CONFIG at once and applies it later; an answer
// this late will not come.
static const kit_time CMM_REPLY_TIMEOUT = {5, 0};

// The client owns the component, the socket and the vgcp2 client, and releases them in
// cmm_client_delete; env and context are borrowed. The pending request is a slot of the vgcp2
// client, not memory of its own.
struct cmm_client
{
    kit_env* env;
    vapi_core_component* component;
    uint16_t server_port;
    kit_socket socket;
    vgcp2_client* vgcp2;
    void* context;
    cmm_client_event_callback callback;

    // The one request sent and not yet answered, with what identifies it.
    vgcp2_request* pending;
    uint16_t pending_opcode;
    // Tells the pending request from a later one that reuses the same slot, which the slot's
    // pointer alone cannot do.
    uint16_t pending_seqnum;

    uint32_t state;
    cmm_client_info info;
    // CMM_VALID_ bits for the records received on this connection. The getters return null while a
    // record's bit is clear.
    uint32_t valid;
    cmm_system_info system_info;
    cmm_interface_list options;
    cmm_state manager_state;
    // The application's own list: it is handed out for writing, no event changes it, and it
    // outlives a close.
    cmm_interface_list config;

    // Calls into the client that may reach the application's callback, and
    // whether that callback deleted the client: it is then freed when the
    // outermost of those calls returns.
    kit_reentry guard;
};

static kit_log* cmm__log(const cmm_client* client)
{
    return client->env->log;
}

// Pair each call with cmm__leave, and take nothing from the client afterwards unless cmm__leave
// returned nonzero.
static void cmm__enter(cmm_client* client)
{
    kit_reentry_enter(&client->guard);
}

// Returns 0 when the client was deleted meanwhile (and is freed now unless an
// outer call still runs): the caller must leave it alone.
static int cmm__leave(cmm_client* client)
{
    // Plain free is enough here, because cmm_client_delete has already released the socket, the
    // vgcp2 client and the component.
    return kit_reentry_leave(&client->guard, client, free);
}

// Returns null without an environment or component list, for a domain support value other than 1
// or 2, or when an allocation fails. No socket is opened yet.
cmm_client* cmm_client_new(kit_env* env)
{
    if (env == nullptr)
        return nullptr;
    vapi_component_list* list = kit_env_get_component_list(env);
    if (list == nullptr)
        return nullptr;
    int32_t support = vapi_component_list_get_domain_support(list);
    if (support != 1 && support != 2)
        return nullptr;
    cmm_client* client = static_cast<cmm_client*>(calloc(1, sizeof(cmm_client)));
    if (client == nullptr)
        return nullptr;
    client->env = env;
    // Zeroed memory would read as descriptor 0, which can be a real one, so the empty value is set
    // before anything tests the socket.
    client->socket = KIT_SOCKET_NONE;
    client->component = vapi_core_component_new(list, client, nullptr, nullptr);
    client->vgcp2 = vgcp2_client_new(env, 1, 2, 1);
    if (client->component == nullptr || client->vgcp2 == nullptr)
    {
        // Either pointer may be null here, so both delete functions have to accept null.
        vapi_core_component_delete(client->component);
        vgcp2_client_delete(client->vgcp2);
        free(client);
        return nullptr;
    }
    // Zeroed lists are not ready for use: each needs its own maximum set, and
    // cmm__forget_everything has to repeat this after wiping the state.
    cmm_interface_list_init(&client->options, CMM_OPTIONS_MAX);
    cmm_interface_list_init(&client->config, CMM_CONFIG_MAX);
    cmm_interface_list_init(&client->manager_state.current, CMM_CONFIG_MAX);
    cmm_interface_list_init(&client->manager_state.pending, CMM_CONFIG_MAX);
    return client;
}

// The port is read only by cmm_client_init, so a change takes effect at the next init; 0 selects
// CMM_DEFAULT_PORT.
kit_error cmm_client_set_server_port(cmm_client* client, uint16_t port)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    client->server_port = port;
    return KIT_SUCCESS;
}

void cmm_client_set_context(cmm_client* client, void* context)
{
    if (client != nullptr)
        client->context = context;
}

void* cmm_client_get_context(const cmm_client* client)
{
    return client == nullptr ? nullptr : client->context;
}

// A null callback turns notification off, while the records are still updated.
void cmm_client_set_event_callback(cmm_client* client, cmm_client_event_callback callback)
{
    if (client != nullptr)
        client->callback = callback;
}

static void cmm_client_on_event(vgcp2_client* vgcp2, const vgcp2_event* event);
static void cmm__forget_everything(cmm_client* client, uint32_t* changes);

// Needs the open socket, since the client id is derived from its local address. On failure the
// caller closes both the vgcp2 client and the socket.
static kit_error cmm__setup_vgcp2(cmm_client* client)
{
    kit_sockaddr local;
    kit_error error = kit_socket_get_local_address(client->socket, &local);
    if (error != KIT_SUCCESS)
        return error;
    vgcp_client_id id;
    memset(&id, 0, sizeof id);
    // The local port serves as the process number; the rest of the id stays zero.
    id.process = kit_sockaddr_get_port(&local);
    error = vgcp2_client_initialise(client->vgcp2, &id, client->socket, 1, 0, nullptr);
    if (error != KIT_SUCCESS)
        return error;
    error = vgcp2_client_set_keepalives(client->vgcp2, CMM_PROTOCOL_ID, &CMM_KEEPALIVE_INTERVAL, &CMM_SERVER_TIMEOUT);
    if (error != KIT_SUCCESS)
        return error;
    vgcp2_client_set_request_timeout(client->vgcp2, &CMM_REPLY_TIMEOUT);
    // The context goes in before the callback, because cmm_client_on_event takes its client from
    // there without testing for null.
    vgcp2_client_set_context(client->vgcp2, client);
    vgcp2_client_set_event_callback(client->vgcp2, cmm_client_on_event);
    return KIT_SUCCESS;
}

// Opens the socket and readies the vgcp2 client, but leaves CONNECT to cmm_client_connect. Call it
// before connecting, as it also fills in the name and process id that CONNECT carries.
kit_error cmm_client_init(cmm_client* client, const char* name)
{
    if (client == nullptr || name == nullptr)
        return KIT_INVALIDPARAMETER;
    uint16_t port = client->server_port != 0 ? client->server_port : static_cast<uint16_t>(CMM_DEFAULT_PORT);
    kit_sockaddr server;
    // The address is passed in network order, the port in host order.
    kit_sockaddr_init_ipv4(&server, htonl(INADDR_LOOPBACK), port);
    kit_error error = kit_socket_open_connected(&client->socket, &server);
    if (error != KIT_SUCCESS)
        return error;
    kit_log_printf(cmm__log(client), KIT_LOG_INFO, "%s: opened cmm client socket %d\n", __func__, client->socket);
    error = kit_socket_set_blocking(client->socket, 0);
    if (error == KIT_SUCCESS)
        error = cmm__setup_vgcp2(client);
    if (error != KIT_SUCCESS)
    {
        // The vgcp2 client is closed while its socket is still open, the same order as in
        // cmm_client_close.
        vgcp2_client_close(client->vgcp2);
        kit_socket_close(&client->socket);
        return error;
    }
    // A name longer than the field is cut to fit, with its terminating zero kept.
    kit_strlcpy(client->info.name, name, sizeof client->info.name);
    kit_process_id_get(&client->info.process_id);
    client->info.flag = 0;
    return KIT_SUCCESS;
}

// Lets go of the pending request; its slot is freed unless the vgcp2 client
// already did (or has handed it out again).
static void cmm__drop_pending(cmm_client* client)
{
    vgcp2_request* request = client->pending;
    // Cleared whether or not the slot is freed, so a new request can be sent afterwards in either
    // case.
    client->pending = nullptr;
    // With 7 remembered, a slot in use that now holds 9 belongs to another request and is left
    // alone.
    if (request != nullptr && request->in_use &&
        vgcp_header_get_seqnum(vgcp_message_get_header(&request->message)) == client->pending_seqnum)
        vgcp2_client_free_request(request);
}

// Sends the request built in the slot and makes it the pending one.
static kit_error cmm__send_pending(cmm_client* client, vgcp2_request* request)
{
    const uint8_t* header = vgcp_message_get_header(&request->message);
    // Set before the send, because an event raised during the send is matched against this
    // pointer. From here on the slot is this function's to free, so callers must not free it on an
    // error.
    client->pending = request;
    client->pending_opcode = vgcp_header_get_opcode(header);
    cmm__enter(client);
    kit_error error = vgcp2_client_send_request(request);
    // The client may be gone at this point, so only the local error is used.
    if (!cmm__leave(client))
        return error;
    if (error != KIT_SUCCESS)
    {
        // An event during the send may have dropped this request already, or the callback may have
        // put another in its place; the slot is freed only while it is still the pending one.
        if (client->pending == request)
        {
            client->pending = nullptr;
            vgcp2_client_free_request(request);
        }
        return error;
    }
    // The number is known only after the send has stamped it. From now on an answer must carry it
    // to count.
    client->pending_seqnum = vgcp_header_get_seqnum(header);
    return KIT_SUCCESS;
}

// Success means only that CONNECT was sent; the outcome reaches the callback with
// CMM_CHANGE_REQUEST. Returns INVALIDSTATE while another request awaits its answer.
kit_error cmm_client_connect(cmm_client* client)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    if (client->pending != nullptr)
        return KIT_INVALIDSTATE;
    vgcp2_request* request = nullptr;
    kit_error error = vgcp2_client_alloc_request(client->vgcp2, &request);
    if (error != KIT_SUCCESS)
        return error;
    vgcp_message* message = vgcp2_request_get_message(request);
    vgcp_message_init_header(message, CMM_PROTOCOL_ID, VGCP2_OPCODE_CONNECT);
    uint16_t offset = 0;
    error = cmm_write_process(message, client->info.name, client->info.process_id, client->info.flag, &offset);
    if (error != KIT_SUCCESS)
    {
        vgcp2_client_free_request(request);
        return error;
    }
    return cmm__send_pending(client, request);
}

// Does nothing and succeeds when already disconnected. Otherwise an unanswered request is given up
// without a CMM_CHANGE_REQUEST for it, and DISCONNECT itself is not recorded as pending, so
// cmm_client_is_request_pending returns 0 after it.
kit_error cmm_client_disconnect(cmm_client* client)
{
    if (client == nullptr)
        return KIT_INVALIDPARAMETER;
    if (client->state == CMM_STATE_DISCONNECTED)
        return KIT_SUCCESS;
    cmm__drop_pending(client);
    vgcp2_request* request = nullptr;
    kit_error error = vgcp2_client_alloc_request(client->vgcp2, &request);
    if (error != KIT_SUCCESS)
        return error;
    vgcp_message_init_header(vgcp2_request_get_message(request), CMM_PROTOCOL_ID, VGCP2_OPCODE_DISCONNECT);
    cmm__enter(client);
    error = vgcp2_client_send_request(request);
    if (!cmm__leave(client))
        return error;
    // Only a failed send frees the slot here; after a successful one it is left to the vgcp2
    // client.
    if (error != KIT_SUCCESS)
        vgcp2_client_free_request(request);
    return error;
}

// Success means the request was sent, not applied. The manager's answer is handled by
// cmm__handle_set_config_answer, which stores the state it carries.
kit_error cmm_client_set_system_config(cmm_client* client, const cmm_system_config* config)
{
    if (client == nullptr || config == nullptr)
        return KIT_INVALIDPARAMETER;
    if (client->pending != nullptr)
        return KIT_INVALIDSTATE;
    // Held in a local because the client may have been freed by the time the last message is
    // logged.
    kit_log* log = cmm__log(client);
    kit_log_printf(log, KIT_LOG_INFO, "%s: Sending SET CONFIG request with config:\n", __func__);
    cmm_print_system_config(log, KIT_LOG_INFO, "  ", config);
    vgcp2_request* request = nullptr;
    kit_error error = vgcp2_client_alloc_request(client->vgcp2, &request);
    if (error != KIT_SUCCESS)
        return error;
    vgcp_message* message = vgcp2_request_get_message(request);
    vgcp_message_init_header(message, CMM_PROTOCOL_ID, CMM_OPCODE_SET_CONFIG);
    error = cmm_write_system_config(message, config);
    if (error != KIT_SUCCESS)
    {
        vgcp2_client_free_request(request);
        return error;
    }
    error = cmm__send_pending(client, request);
    // Only the pointer's value is printed; the slot may already have been released, so its
    // contents are not read.
    if (error == KIT_SUCCESS)
        kit_log_printf(log, KIT_LOG_INFO, "%s: Sent request, request id is %p\n", __func__,
                       static_cast<void*>(request));
    return error;
}

void cmm_client_close(cmm_client* client)
{
    if (client == nullptr)
        return;
    // What the manager told belongs to the connection: a client opened again
    // must not take it for the answers of its next CONNECT.
    uint32_t changes = 0;
    // The collected changes are discarded: closing does not call the application, which must take
    // the state as disconnected itself.
    cmm__forget_everything(client, &changes);
    vgcp2_client_close(client->vgcp2);
    kit_socket_close(&client->socket);
}

// May be called from inside the callback. The resources go at once, but the structure itself stays
// until the outermost guarded call leaves.
void cmm_client_delete(cmm_client* client)
{
    if (client == nullptr)
        return;
    if (kit_socket_is_valid(client->socket))
        cmm_client_close(client);
    vgcp2_client_delete(client->vgcp2);
    // Cleared because the structure can outlive this call when the deletion comes from the
    // callback.
    client->vgcp2 = nullptr;
    vapi_core_component_delete(client->component);
    client->component = nullptr;
    // Deleted from inside the application's callback: the calls that led
    // there still hold the client, so it is freed once they return.
    if (!kit_reentry_delete(&client->guard))
    {
        // Keeps the calls still unwinding from notifying an application that has deleted its
        // client.
        client->callback = nullptr;
        return;
    }
    free(client);
}

uint32_t cmm_client_get_connection_state(const cmm_client* client)
{
    return client == nullptr ? static_cast<uint32_t>(CMM_STATE_DISCONNECTED) : client->state;
}

// Points into the client, so it lasts only as long as the client does, and the flag in it can
// change with a later state report.
const cmm_client_info* cmm_client_get_info(const cmm_client* client)
{
    return client == nullptr ? nullptr : &client->info;
}

const cmm_system_info* cmm_client_get_system_info(const cmm_client* client)
{
    return (client != nullptr && (client->valid & CMM_VALID_SYSTEM_INFO)) ? &client->system_info : nullptr;
}

const cmm_interface_list* cmm_client_get_options(const cmm_client* client)
{
    return (client != nullptr && (client->valid & CMM_VALID_OPTIONS)) ? &client->options : nullptr;
}

// The result is the client's own record, not a copy: a later event can overwrite it and a
// disconnect empties it. Copy what must be kept.
const cmm_state* cmm_client_get_state(const cmm_client* client)
{
    return (client != nullptr && (client->valid & CMM_VALID_STATE)) ? &client->manager_state : nullptr;
}

cmm_interface_list* cmm_client_get_config_interfaces(cmm_client* client)
{
    return client == nullptr ? nullptr : &client->config;
}

// Already 0 for an answered request when the callback hears of it, so the next request can be sent
// from there.
int cmm_client_is_request_pending(const cmm_client* client)
{
    return client != nullptr && client->pending != nullptr;
}

vgcp2_client* cmm_client_get_vgcp2_client(cmm_client* client)
{
    return client == nullptr ? nullptr : client->vgcp2;
}

// ---- Events of the vgcp2 client ----

static void cmm__set_state(cmm_client* client, uint32_t state, uint32_t* changes)
{
    // An unchanged state sets no bit, so CMM_CHANGE_CONNECTION stands for a real transition.
    if (client->state == state)
        return;
    kit_log_printf(cmm__log(client), KIT_LOG_INFO, "%s: state is now %u (was %u)\n", "cmm_client_on_event", state,
                   client->state);
    client->state = state;
    *changes |= CMM_CHANGE_CONNECTION;
}

static void cmm__forget_everything(cmm_client* client, uint32_t* changes)
{
    if (client->pending != nullptr)
    {
        cmm__drop_pending(client);
        *changes |= CMM_CHANGE_REQUEST;
    }
    // System info is dropped without a change bit of its own; the application learns of it through
    // the connection change.
    client->valid &= ~static_cast<uint32_t>(CMM_VALID_SYSTEM_INFO);
    // The bits are tested before they are cleared below, so a record that had not arrived is not
    // reported as changed. With valid at 0x5, the state is reported and the options are not.
    if (client->valid & CMM_VALID_OPTIONS)
        *changes |= CMM_CHANGE_OPTIONS;
    if (client->valid & CMM_VALID_STATE)
        *changes |= CMM_CHANGE_STATE;
    if (client->info.flag != 0)
        *changes |= CMM_CHANGE_PROCESS;
    client->info.flag = 0;
    client->valid &= ~static_cast<uint32_t>(CMM_VALID_OPTIONS | CMM_VALID_STATE);
    cmm_interface_list_clear(&client->options);
    memset(&client->manager_state, 0, sizeof client->manager_state);
    // The memset also wiped the maximum of both lists, so they are set up again.
    cmm_interface_list_init(&client->manager_state.current, CMM_CONFIG_MAX);
    cmm_interface_list_init(&client->manager_state.pending, CMM_CONFIG_MAX);
    cmm__set_state(client, CMM_STATE_DISCONNECTED, changes);
}

static void cmm__store_state(cmm_client* client, const cmm_state* state, uint32_t* changes)
{
    // The first state on a connection counts as a change even if it equals the emptied record, so
    // the application learns that it has arrived.
    int known = (client->valid & CMM_VALID_STATE) != 0;
    client->valid |= CMM_VALID_STATE;
    if (known && cmm_state_equal(&client->manager_state, state))
        return;
    client->manager_state = *state;
    *changes |= CMM_CHANGE_STATE;
    // The count comes from the message, so the array's size bounds the loop as well.
    for (uint16_t i = 0; i < state->process_count && i < CMM_PROCESS_MAX; ++i)
    {
        const cmm_process* process = &state->processes[i];
        if (process->id != client->info.process_id)
            continue;
        // The manager's entry for this process decides the flag. If info holds 0 and the entry 1,
        // then 1 is stored and CMM_CHANGE_PROCESS joins CMM_CHANGE_STATE; without an entry the
        // flag stays as it is.
        if (process->flag != client->info.flag)
        {
            client->info.flag = process->flag;
            *changes |= CMM_CHANGE_PROCESS;
        }
        break;
    }
}

static void cmm__store_options(cmm_client* client, const cmm_interface_list* options, uint32_t* changes)
{
    // Same rule as for the state: the first list is a change, an equal one after it is not.
    int known = (client->valid & CMM_VALID_OPTIONS) != 0;
    client->valid |= CMM_VALID_OPTIONS;
    if (known && cmm_interface_list_equal(&client->options, options))
        return;
    client->options = *options;
    *changes |= CMM_CHANGE_OPTIONS;
}

// A SET_CONFIG answer: the state it carries is kept only when it reads.
static void cmm__handle_set_config_answer(cmm_client* client, const vgcp2_event* event, uint32_t* changes)
{
    kit_log* log = cmm__log(client);
    // No message means the request ended without an answer, such as after CMM_REPLY_TIMEOUT; the
    // stored state is left alone.
    if (event->message == nullptr)
    {
        kit_log_printf(log, KIT_LOG_WARNING, "%s: SET_CONFIG failed: no response\n", "cmm_client_on_event");
        return;
    }
    uint16_t status = vgcp_header_get_result(vgcp_message_get_header(event->message));
    // A refusal is logged but does not end the handling, since such an answer may still carry a
    // readable state.
    if (status != VGCP2_RESULT_RESPONSE)
        kit_log_printf(log, KIT_LOG_WARNING, "%s: SET_CONFIG response status=%s\n", "cmm_client_on_event",
                       vgcp2_result_name(status));
    // Read into a local first, so a failed read leaves the stored state untouched.
    cmm_state state;
    kit_error error = cmm_read_state(event->message, &state);
    if (error != KIT_SUCCESS)
    {
        // After a refusal a missing state is no surprise and the status is already logged, so only
        // an accepted answer gets this warning.
        if (status == VGCP2_RESULT_RESPONSE)
        {
            char text[KIT_ERROR_TEXT_SIZE];
            kit_log_printf(log, KIT_LOG_WARNING, "%s: Error reading state: %s\n", "cmm_client_on_event",
                           kit_error_to_string(error, text));
        }
        return;
    }
    kit_log_printf(log, KIT_LOG_INFO, "%s: SET_CONFIG: state is now:\n", "cmm_client_on_event");
    cmm_print_state(log, KIT_LOG_INFO, "  ", &state);
    cmm__store_state(client, &state, changes);
}

// Takes the manager's unrequested reports, options and state. Other opcodes are ignored, and a
// message that does not read is logged and changes nothing.
static void cmm__handle_server_event(cmm_client* client, vgcp_message* message, uint32_t* changes)
{
    kit_log* log = cmm__log(client);
    char text[KIT_ERROR_TEXT_SIZE];
    uint16_t opcode = vgcp_header_get_opcode(vgcp_message_get_header(message));
    if (opcode == CMM_OPCODE_OPTIONS)
    {
        cmm_interface_list options;
        kit_error error = cmm_read_options(message, &options);
        if (error != KIT_SUCCESS)
        {
            kit_log_printf(log, KIT_LOG_WARNING, "%s: Error reading options: %s\n", "cmm_client_on_event",
                           kit_error_to_string(error, text));
            return;
        }
        kit_log_printf(log, KIT_LOG_INFO, "%s: options are:", "cmm_client_on_event");
        cmm_print_options(log, KIT_LOG_INFO, "  ", &options);
        cmm__store_options(client, &options, changes);
    }
    else if (opcode == CMM_OPCODE_STATE)
    {
        cmm_state state;
        kit_error error = cmm_read_state(message, &state);
        if (error != KIT_SUCCESS)
        {
            kit_log_printf(log, KIT_LOG_WARNING, "%s: Error reading state: %s\n", "cmm_client_on_event",
                           kit_error_to_string(error, text));
            return;
        }
        kit_log_printf(log, KIT_LOG_INFO, "%s: state is:", "cmm_client_on_event");
        cmm_print_state(log, KIT_LOG_INFO, "  ", &state);
        cmm__store_state(client, &state, changes);
    }
}

// Works in a fixed order: match the event to the pending request, apply the connection state,
// handle the answer, then any manager message, and call the application last, so that it sees all
// records up to date.
static void cmm_client_on_event(vgcp2_client* vgcp2, const vgcp2_event* event)
{
    cmm_client* client = static_cast<cmm_client*>(vgcp2_client_get_context(vgcp2));
    uint32_t changes = 0;
    kit_error result = KIT_SUCCESS;
    kit_log_printf(cmm__log(client), KIT_LOG_DEBUG, "%s: flags=0x%08x\n", __func__, event->kind);

    // CONNECT has just gone out and the application hears of it before the
    // send returns: its sequence number is the one stamped in the slot now.
    if (event->request != nullptr && event->request == client->pending && event->message == nullptr &&
        !(event->kind & VGCP2_EVENT_RESPONSE))
        client->pending_seqnum = vgcp_header_get_seqnum(vgcp_message_get_header(&event->request->message));

    // Whether this event concerns the pending request (and not one that took
    // its slot since).
    int answers_pending = event->request != nullptr && event->request == client->pending &&
                          (event->message == nullptr ||
                           vgcp_header_get_seqnum(vgcp_message_get_header(event->message)) == client->pending_seqnum);
    // Worked out before the request is dropped, as the match depends on the pending record. An
    // answer gives the error for its result code, a missing answer the event's own error.
    if ((event->kind & VGCP2_EVENT_RESPONSE) && answers_pending)
        result = event->message != nullptr
                     ? vgcp2_result_to_error(vgcp_header_get_result(vgcp_message_get_header(event->message)))
                     : event->error;

    // The connection state is read from the vgcp2 client, because the event says only that it
    // changed.
    uint32_t vgcp2_state = vgcp2_client_get_connection_state(vgcp2);
    if ((event->kind & VGCP2_EVENT_LOST) ||
        ((event->kind & VGCP2_EVENT_STATE) &&
         (vgcp2_state == VGCP2_STATE_DISCONNECTED || vgcp2_state == VGCP2_STATE_DISCONNECTING)))
    {
        cmm__forget_everything(client, &changes);
    }
    else if ((event->kind & VGCP2_EVENT_STATE) && vgcp2_state == VGCP2_STATE_CONNECTING)
        cmm__set_state(client, CMM_STATE_CONNECTING, &changes);
    else if ((event->kind & VGCP2_EVENT_STATE) && vgcp2_state == VGCP2_STATE_CONNECTED)
    {
        cmm_system_info info;
        // The message that completes the connection carries the system info. If it does not read,
        // the client still becomes connected and the info stays as it was.
        if (event->message != nullptr && cmm_read_system_info(event->message, &info) == KIT_SUCCESS)
        {
            client->system_info = info;
            client->valid |= CMM_VALID_SYSTEM_INFO;
        }
        cmm__set_state(client, CMM_STATE_CONNECTED, &changes);
    }

    if ((event->kind & VGCP2_EVENT_RESPONSE) && answers_pending)
    {
        // Only SET_CONFIG has a body to take in here; what CONNECT brings was handled with the
        // state change above.
        if (client->pending_opcode == CMM_OPCODE_SET_CONFIG)
            cmm__handle_set_config_answer(client, event, &changes);
        // Freed here rather than by the vgcp2 client after this event, so the
        // application may send its next request from its callback.
        cmm__drop_pending(client);
        changes |= CMM_CHANGE_REQUEST;
    }

    if ((event->kind & VGCP2_EVENT_MESSAGE) && event->message != nullptr)
        cmm__handle_server_event(client, event->message, &changes);

    if (changes != 0 && client->callback != nullptr)
    {
        // An error of the event itself goes ahead of the answer's result. For a refused SET_CONFIG
        // whose event carries KIT_SUCCESS, the application gets the error made from the result
        // code.
        cmm_client_event out = {changes, event->error != KIT_SUCCESS ? event->error : result};
        cmm__enter(client);
        client->callback(client, &out);
        // The return value can be ignored because nothing touches the client after this.
        cmm__leave(client);
    }
}
