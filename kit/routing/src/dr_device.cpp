// Routing devices: opening and closing, the state machine, change reporting,
// the dispatch of answers to the flows, and the accessors.
#include <cstdlib>
#include <cstring>

#include "dr_internal.h"
#include "kit/format.h"
#include "kit/name.h"

// Takes a device from opening, through the answers to its requests, to its deletion. A device
// opened by name starts in RESOLVING and one with explicit addresses in RESOLVED; after that
// dr__device_set_state lets it move forward or fail, and closing makes it DELETING for good. An
// answer is checked against the device's addresses and the opcode its request sent, then goes to
// the handler of that opcode. Changes reported meanwhile gather in the device and reach the
// application in one callback when the dispatch ends.
static const char* const dr__state_names[] = {"DELETING", "ERROR",   "RESOLVING", "RESOLVED",
                                              "QUERYING", "QUERIED", "ACTIVE"};
// Indexed by the internal state, in the same order as the names. QUERYING and QUERIED share one
// public value, so the step between them is invisible to the application.
static const int dr__public_states[] = {DR_DEVICE_STATE_CLOSED,   DR_DEVICE_STATE_ERROR,    DR_DEVICE_STATE_RESOLVING,
                                        DR_DEVICE_STATE_RESOLVED, DR_DEVICE_STATE_QUERYING, DR_DEVICE_STATE_QUERYING,
                                        DR_DEVICE_STATE_ACTIVE};

const char* dr__device_state_name(int32_t state)
{
    return state >= DR_STATE_DELETING && state <= DR_STATE_ACTIVE ? dr__state_names[state] : "UNKNOWN";
}

// A number outside the table reads as ERROR instead of indexing past its end.
static int dr__public_state(int32_t state)
{
    return state >= DR_STATE_DELETING && state <= DR_STATE_ACTIVE ? dr__public_states[state] : DR_DEVICE_STATE_ERROR;
}

static void dr__handle_deferred_changes(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle,
                                        void* argument);

// --- opening and closing -------------------------------------------------------

kit_error dr_device_open(dr_devices* factory, const char* name, dr_device** device)
{
    dr_device_config config;
    // Zeroing leaves address_count at 0, which selects opening by name.
    memset(&config, 0, sizeof(config));
    config.name = name;
    return dr_device_open_with_config(factory, &config, device);
}

kit_error dr_device_open_with_config(dr_devices* factory, const dr_device_config* config, dr_device** out)
{
    static const char* const function = "dr_device_open_with_config";
    kit_log* log = dr__devices_get_log(factory);
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: starting\n", function);
    if (factory == NULL || config == NULL || out == NULL)
        return KIT_INVALIDPARAMETER;
    *out = NULL;
    velo_domain_uuid domain;
    dr__devices_get_domain(factory, &domain);
    // The refusal comes before anything is allocated, so the caller can simply open again once the
    // factory has a domain.
    if (velo_domain_uuid_compare(&domain, &VELO_DOMAIN_UUID_NONE) == 0)
        return KIT_INVALIDSTATE;
    int explicit_addresses = config->address_count != 0;
    if (config->address_count > DR_MAX_EXPLICIT_ADDRESSES)
        return KIT_INVALIDPARAMETER;
    // The ad-hoc network finds devices by name only.
    if (!explicit_addresses && (config->name == NULL || config->name[0] == '\0'))
        return KIT_INVALIDPARAMETER;

    dr_device* device = (dr_device*)calloc(1, sizeof(dr_device));
    if (device == NULL)
        return KIT_NOMEMORY;
    // A device opened by name gets a single entry, which resolution fills later.
    kit_error result = dr__address_set_new(device, explicit_addresses ? config->address_count : 1, &device->addresses);
    if (result != KIT_SUCCESS)
    {
        // The factory doesn't know the device yet, so a plain free is enough here; after
        // dr__devices_add_device a failure must also remove it.
        free(device);
        return result;
    }
    device->factory = factory;
    device->log = log;
    device->vrcp_version = VRCP_VERSION_DEFAULT;
    if (config->name != NULL)
        kit_strlcpy(device->opened_name, config->name, sizeof(device->opened_name));
    dr__devices_add_device(factory, device);

    if (explicit_addresses)
    {
        for (uint32_t i = 0; i < config->address_count; ++i)
        {
            dr_address_entry* entry = &device->addresses->entries[i];
            entry->address = config->addresses[i];
            if (kit_sockaddr_get_port(&entry->address) == 0)
                kit_sockaddr_set_port(&entry->address, VRCP_DEVICE_PORT);
            entry->flags |= DR_ADDRESS_RESOLVED;
        }
        // The state is written directly because a zeroed device reads as DELETING, which
        // dr__device_set_state refuses to leave. No change is reported for it.
        device->state = DR_STATE_RESOLVED;
    }
    else
    {
        result = dr__device_addresses_resolve_address_at_index(device->addresses, 0, 0);
        if (result != KIT_SUCCESS)
        {
            dr__devices_remove_device(factory, device);
            dr__device_delete(device);
            // The caller gets NOTFOUND whatever error the resolution gave.
            return KIT_NOTFOUND;
        }
        device->state = DR_STATE_RESOLVING;
    }
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: finished\n", function);
    *out = device;
    return KIT_SUCCESS;
}

kit_error dr_device_close(dr_device* device)
{
    if (device == NULL)
        return KIT_INVALIDPARAMETER;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    kit_log_printf(device->log, KIT_LOG_DEBUG, "%s: starting, device '%s'\n", "dr_device_close", device->opened_name);
    // Clearing the callback first keeps the rest of the closing from reaching the application.
    device->changed = NULL;
    device->state = DR_STATE_DELETING;
    // A deferred call left pending would run with a pointer to a device that may be freed by then.
    if (device->deferred != 0)
    {
        kit_event_loop_cancel_deferred(device->factory->loop, device->deferred, dr__handle_deferred_changes, device);
        device->deferred = 0;
    }
    dr__address_set_stop_all(device->addresses);
    dr__devices_remove_device(device->factory, device);
    // The memory stays until the current dispatch is over, so a callback may close its own device:
    // the dispatching code still reads the device after the callback returns.
    dr__devices_close_device(device->factory, device);
    return KIT_SUCCESS;
}

// Frees what the device owns but doesn't take it off its factory; the caller must have done that
// before, as the failed open does.
void dr__device_delete(dr_device* device)
{
    if (device == NULL)
        return;
    kit_log_printf(device->log, KIT_LOG_DEBUG, "%s: starting, device '%s'\n", "dr__device_delete", device->opened_name);
    dr__address_set_delete(device->addresses);
    dr__tables_free(&device->tables);
    kit_log_printf(device->log, KIT_LOG_DEBUG, "%s: finished\n", "dr__device_delete");
    free(device);
}

// --- state and changes ----------------------------------------------------------------

void dr__device_report(dr_device* device, uint32_t changes)
{
    if (changes == 0)
        return;
    // Flags are merged while dispatching, so TXCHANNELS (0x1) followed by STATE (0x100) ends in
    // one callback with 0x101.
    if (device->in_dispatch)
    {
        device->changes |= changes;
        return;
    }
    if (device->changed != NULL)
        device->changed(device, changes);
}

kit_error dr__device_set_state(dr_device* device, int32_t state, kit_error error, const char* text)
{
    static const char* const function = "dr__device_set_state";
    int32_t current = device->state;
    // Setting the current state again succeeds but keeps the error code and text already stored.
    if (state == current)
        return KIT_SUCCESS;
    // DELETING is final and ERROR can only go to DELETING. Other states may skip ahead but not go
    // back: RESOLVED (3) to ACTIVE (6) passes, QUERYING (4) to RESOLVED (3) is refused. ERROR and
    // DELETING are exempt from that order, so a live device can enter them from any point.
    if (current == DR_STATE_DELETING || (current == DR_STATE_ERROR && state != DR_STATE_DELETING) ||
        (current != DR_STATE_ERROR && (current < DR_STATE_RESOLVING || current > DR_STATE_ACTIVE)) ||
        (state > DR_STATE_ERROR && state <= current))
    {
        kit_log_printf(device->log, KIT_LOG_NOTICE, "%s(%s): Unable to set state from %s to %s\n", function,
                       device->opened_name, dr__device_state_name(current), dr__device_state_name(state));
        return KIT_INVALIDSTATE;
    }
    kit_log_printf(device->log, KIT_LOG_INFO, "%s(%s): Setting state to %s (was %s)\n", function, device->opened_name,
                   dr__device_state_name(state), dr__device_state_name(current));
    device->state = state;
    // Code and text are replaced on each accepted move, so a move with KIT_SUCCESS and no text
    // wipes an earlier message.
    device->error = error;
    kit_strlcpy(device->error_text, text != NULL ? text : "", sizeof(device->error_text));
    if (dr__public_state(state) != dr__public_state(current))
        dr__device_report(device, DR_CHANGE_STATE);
    return KIT_SUCCESS;
}

void dr__device_fail_request(dr_device* device, dr_request* request, kit_error error, const char* text)
{
    // The state goes first so that the request's callback already finds the device in ERROR. If it
    // was in ERROR before, the move changes nothing and the first cause is kept.
    dr__device_set_state(device, DR_STATE_ERROR, error, text);
    dr_devices_complete_request(request, error);
}

// Runs the changed callback once with what accumulated while dispatching.
static void dr__end_dispatch(dr_device* device)
{
    // Flag and bits are cleared before the callback runs; a change reported from inside it then
    // goes out at once in a call of its own instead of being left behind or sent twice.
    device->in_dispatch = 0;
    uint32_t changes = device->changes;
    device->changes = 0;
    if (changes != 0 && device->changed != NULL)
        device->changed(device, changes);
}

// Returns whether changes were already being held, and the caller hands that value to
// dr__device_give_changes. Inside a dispatch it is 1, so the inner pair delivers nothing and the
// outer dispatch reports it all once.
uint32_t dr__device_hold_changes(dr_device* device)
{
    uint32_t held = device->in_dispatch;
    device->in_dispatch = 1;
    return held;
}

void dr__device_give_changes(dr_device* device, uint32_t held)
{
    if (!held)
        dr__end_dispatch(device);
}

static void dr_device_process_changes(dr_device* device)
{
    device->in_dispatch = 1;
    // Starting with DEFERRED makes the callback run even when the state stays as it is; a device
    // that becomes RESOLVED here reports 0x900, DEFERRED and STATE together.
    device->changes = DR_CHANGE_DEFERRED;
    if (device->state == DR_STATE_RESOLVING && dr__address_set_resolved_count(device->addresses) > 0)
        dr__device_set_state(device, DR_STATE_RESOLVED, KIT_SUCCESS, NULL);
    dr__end_dispatch(device);
}

static void dr__handle_deferred_changes(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle,
                                        void* argument)
{
    (void)loop;
    (void)handle;
    dr_device* device = (dr_device*)argument;
    // The handle is cleared whatever the cause, and before the callback runs, so that the callback
    // can queue the next deferred call.
    device->deferred = 0;
    if (cause != KIT_DEFERRED_RUN)
        return;
    dr_device_process_changes(device);
}

void dr__device_queue_deferred_changes(dr_device* device)
{
    // One pending call serves all the changes queued before it runs, and a closing device gets no
    // new one.
    if (device->deferred != 0 || device->state == DR_STATE_DELETING || device->factory->loop == NULL)
        return;
    if (kit_event_loop_defer(device->factory->loop, &device->deferred, dr__handle_deferred_changes, device) !=
        KIT_SUCCESS)
        device->deferred = 0;
}

// --- answers ------------------------------------------------------------------------

static int dr__is_chain_opcode(uint16_t opcode)
{
    // These steps carry the device towards ACTIVE. When their answer has the wrong opcode or no
    // data the device goes to ERROR, while for other opcodes only the request fails.
    return opcode == VRCP_OP_CAPABILITIES || opcode == VRCP_OP_PROPERTY_AVAILABILITY || opcode == VRCP_OP_DEVICE_NAME ||
           opcode == VRCP_OP_IDENTITY;
}

static void dr__dispatch_success(dr_device* device, dr_request* request, uint16_t opcode, const vrcp_view* answer)
{
    switch (opcode)
    {
    case VRCP_OP_PING:
        dr_devices_complete_request(request, KIT_SUCCESS);
        break;
    case VRCP_OP_CAPABILITIES:
        // From here on the handler is responsible for the request: it isn't completed again after
        // the switch.
        dr__device_handle_capabilities(device, request, answer, 0);
        break;
    case VRCP_OP_DEVICE_NAME:
    case VRCP_OP_IDENTITY:
        dr__device_handle_names(device, request, answer);
        break;
    case VRCP_OP_PROPERTY_AVAILABILITY:
        dr__device_handle_properties(device, request, answer);
        break;
    case VRCP_OP_TXCHANNELS:
    case VRCP_OP_TXCHANNELS_LONG:
        dr__device_handle_txchannels(device, request, answer);
        break;
    case VRCP_OP_TXLEVELS:
        dr__device_handle_levels(device, request, answer);
        break;
    default:
        // An opcode without a handler must still complete, or its slot would stay taken.
        dr_devices_complete_request(request, KIT_SUCCESS);
        break;
    }
}

void dr__device_handle_socket_response(dr_device* device, dr_request* request, const vrcp_view* answer,
                                       const kit_sockaddr* source)
{
    if (device == NULL)
    {
        // With no device to pass to the callback, the slot is released silently.
        dr_devices_cancel_request(request);
        return;
    }
    device->in_dispatch = 1;
    uint16_t status = vrcp_view_status(answer);
    // The opcode is the one sent, read from the slot's own message, and it is read now because
    // completing the request releases the slot.
    uint16_t opcode = kit_load_u16be(request->message + VRCP_HEADER_OPCODE);

    if (!dr__address_set_matches(device->addresses, source))
    {
        kit_log_printf(device->log, KIT_LOG_WARNING, "%s: Message source port does not match any known addresses!\n",
                       "dr__device_handle_socket_response");
        // The two results differ: the device keeps INVALIDDATA with the text, while the request's
        // callback gets ADDRNOTAVAIL.
        dr__device_set_state(device, DR_STATE_ERROR, KIT_INVALIDDATA, "Invalid source port in recved message");
        dr_devices_complete_request(request, KIT_ADDRNOTAVAIL);
    }
    else if (vrcp_view_opcode(answer) != opcode)
    {
        // Not the answer to what this request asked.
        if (dr__is_chain_opcode(opcode))
            dr__device_fail_request(device, request, KIT_INVALIDDATA, "Answer does not match its request");
        else
            dr_devices_complete_request(request, KIT_INVALIDDATA);
    }
    else if (vrcp_status_is_success(status))
    {
        dr__dispatch_success(device, request, opcode, answer);
    }
    else if (opcode == VRCP_OP_CAPABILITIES && vrcp_caps_is_empty_answer(answer))
    {
        // The final 1 tells the handler that this is the empty answer, where the success path
        // passes 0.
        dr__device_handle_capabilities(device, request, answer, 1);
    }
    else if (opcode == VRCP_OP_DEVICE_NAME && ((status & 0x0F00) != 0 || (status & 0x0FF0) == 0x030))
    {
        // Of the statuses that aren't success, a name answer comes here with any of bits 8 to 11
        // set, or with 3 in bits 4 to 7 and those bits clear: 0x0130 and 0x0035 match, 0x0022
        // doesn't.
        dr__device_handle_names(device, request, answer);
    }
    else
    {
        // An error status ends just the request here, even for a chain opcode; the device's state
        // isn't touched in this branch.
        kit_error error = vrcp_status_to_error(status);
        if (error != KIT_SUCCESS)
            dr_devices_complete_request(request, error);
        else if (dr__is_chain_opcode(opcode))
            // A status that is neither success nor an error ran no handler: the
            // step got nothing it needs.
            dr__device_fail_request(device, request, KIT_INVALIDDATA, "Answer without data");
        else
            dr_devices_complete_request(request, KIT_INVALIDDATA);
    }
    // A request completed above has already had its own callback, so the application sees the
    // result before the changed callback.
    dr__end_dispatch(device);
}

uint8_t* dr__device_start_message(dr_device* device, dr_request* request, uint16_t opcode)
{
    size_t capacity = 0;
    uint8_t* message = dr_devices_get_request_packet(request, &capacity);
    if (message == NULL || vrcp_header_write(message, capacity, device->vrcp_version, opcode) != KIT_SUCCESS)
        return NULL;
    return message;
}

// Takes over the request in either case. On failure the slot is released without a callback, so
// the return value is the only notice and the caller must not touch the request again; out is
// written on success alone.
kit_error dr__device_send_request(dr_device* device, dr_request* request, dr_request** out)
{
    kit_error result = dr__devices_send_request(device->factory, request, device->addresses);
    if (result != KIT_SUCCESS)
    {
        dr_devices_cancel_request(request);
        return result;
    }
    if (out != NULL)
        *out = request;
    return KIT_SUCCESS;
}

// --- plain requests and accessors -----------------------------------------------------

kit_error dr_device_ping(dr_device* device, dr_request_callback callback, dr_request** out)
{
    if (device == NULL)
        return KIT_INVALIDPARAMETER;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    kit_log_printf(device->log, KIT_LOG_DEBUG, "%s: pinging device '%s'\n", "dr_device_ping",
                   dr_device_get_name(device));
    dr_request* request = NULL;
    kit_error result = dr_devices_allocate_request(device->factory, device, callback, &request);
    if (result != KIT_SUCCESS)
        return result;
    dr__device_start_message(device, request, VRCP_OP_PING);
    return dr__device_send_request(device, request, out);
}

kit_error dr_device_set_changed_callback(dr_device* device, dr_device_changed_callback callback)
{
    if (device == NULL)
        return KIT_INVALIDPARAMETER;
    if (device->state == DR_STATE_DELETING)
        return KIT_CLOSING;
    device->changed = callback;
    return KIT_SUCCESS;
}

void dr_device_set_context(dr_device* device, void* context)
{
    if (device != NULL)
        device->context = context;
}

void* dr_device_get_context(const dr_device* device)
{
    return device != NULL ? device->context : NULL;
}

int dr_device_get_state(const dr_device* device)
{
    return device != NULL ? dr__public_state(device->state) : DR_DEVICE_STATE_CLOSED;
}

kit_error dr_device_get_error(const dr_device* device, const char** text)
{
    if (device == NULL)
        return KIT_INVALIDPARAMETER;
    // The text is the device's own buffer: the next state change overwrites it and it goes away
    // with the device.
    if (text != NULL)
        *text = device->error_text;
    return device->error;
}

const char* dr_device_get_name(const dr_device* device)
{
    if (device == NULL)
        return NULL;
    // Names that are set later take precedence over the one given at opening. The result is null
    // when all three are empty, as for a device opened by address without a name.
    if (device->other_name[0] != '\0')
        return device->other_name;
    if (device->reported_name[0] != '\0')
        return device->reported_name;
    if (device->opened_name[0] != '\0')
        return device->opened_name;
    return NULL;
}

uint16_t dr_device_get_vrcp_version(const dr_device* device)
{
    return device != NULL ? device->vrcp_version : 0;
}

uint32_t dr_device_get_capability_flags(const dr_device* device)
{
    return device != NULL ? device->capability_flags : 0;
}

int dr_device_is_safe_mode(const dr_device* device)
{
    return device != NULL ? device->safe_mode : 0;
}

uint32_t dr_device_get_resolved_count(const dr_device* device)
{
    return device != NULL ? dr__address_set_resolved_count(device->addresses) : 0;
}

const kit_sockaddr* dr_device_get_resolved_address(const dr_device* device, uint32_t index)
{
    return device != NULL ? dr__address_set_resolved_address(device->addresses, index) : NULL;
}

int dr_name_is_valid(const char* name)
{
    if (name == NULL)
        return 0;
    size_t length = strlen(name);
    // Length is counted in bytes, so a UTF-8 character can use up several of the 31; with the
    // terminator they fill a DR_NAME_SIZE buffer exactly.
    return length >= 1 && length <= 31 && strpbrk(name, ".=@") == NULL;
}
