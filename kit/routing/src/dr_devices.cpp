// The routing device factory: its socket, request slots, sequence numbers,
// matching of answers, and the deferred freeing of closed devices (and of
// itself once retired).
#include <cstdlib>
#include <cstring>

#include "dr_internal.h"
#include "kit/format.h"
#include "kit/vapi_env.h"

// Declared ahead because dr__open_socket registers this handler before its definition.
static void dr__handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context);
static void dr__handle_deferred_close(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle, void* argument);
static void dr__free(dr_devices* factory);

// Gives NULL when there is no factory or no environment, so callers can fetch the log before
// checking either.
kit_log* dr__devices_get_log(const dr_devices* factory)
{
    return factory != NULL && factory->env != NULL ? factory->env->log : NULL;
}

// Opens the socket, makes it non-blocking and registers it with the loop. Each step runs only if
// the one before succeeded, and any failure closes the socket again.
static kit_error dr__open_socket(dr_devices* factory)
{
    kit_log* log = dr__devices_get_log(factory);
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: creating INET socket\n", "dr_devices_enable_socket_inet");
    kit_error result = kit_socket_open_udp(&factory->socket, AF_INET);
    // The socket is read from the loop's callback, where a blocking read without data would stall
    // everything else on that loop.
    if (result == KIT_SUCCESS)
        result = kit_socket_set_blocking(factory->socket, 0);
    // A factory without a loop still gets a socket it can send on, but no handler is registered to
    // read the answers.
    if (result == KIT_SUCCESS && factory->loop != NULL)
        result = kit_event_loop_set_socket(factory->loop, factory->socket, KIT_SOCKET_READ, dr__handle_socket_event,
                                           factory, KIT_SET_SOCKET_NEW);
    if (result != KIT_SUCCESS)
    {
        kit_socket_close(&factory->socket);
        return result;
    }
    kit_log_printf(log, KIT_LOG_INFO, "%s: opened vrcp comms socket %d\n", "dr_devices_new", factory->socket);
    return KIT_SUCCESS;
}

// The factory's component hears of domain changes and discovery packets;
// neither happens on the ad-hoc network.
static void dr__component_event(void* context, vapi_component* component, const vapi_domain_event* event)
{
    (void)context;
    (void)component;
    (void)event;
}

static void dr__component_message(void* context, vapi_component* component, const void* data, uint32_t size)
{
    (void)context;
    (void)component;
    (void)data;
    (void)size;
}

// Without a component there is no domain to ask for, and the factory counts as being on the ad-hoc
// network.
void dr__devices_get_domain(const dr_devices* factory, velo_domain_uuid* uuid)
{
    if (factory->component != NULL)
        vapi_component_get_domain_id(factory->component, uuid);
    else
        *uuid = VELO_DOMAIN_UUID_ADHOC;
}

// Stricter than dr_devices_new_common: it insists on a component list, in mode 1 or 2, while the
// common function also takes NULL and then works without a component.
kit_error dr_devices_new(vapi_env* env, dr_devices** factory)
{
    if (env == NULL || factory == NULL)
        return KIT_INVALIDPARAMETER;
    kit_env* kit = vapi_env_get_kit_env(env);
    vapi_component_list* components = kit != NULL ? kit_env_get_component_list(kit) : NULL;
    if (components == NULL)
        return KIT_INVALIDDATA;
    uint32_t mode = vapi_component_list_get_mode(components);
    if (mode != 1 && mode != 2)
        return KIT_INVALIDDATA;
    return dr_devices_new_common(kit, components, factory);
}

kit_error dr_devices_new_common(kit_env* env, vapi_component_list* components, dr_devices** out)
{
    static const char* const function = "dr_devices_new_common";
    if (env == NULL || out == NULL)
        return KIT_INVALIDPARAMETER;
    *out = NULL;
    // Zeroed memory is relied on: slots not in use, no deferred call pending, not retired,
    // sequence numbers starting at 0.
    dr_devices* factory = (dr_devices*)calloc(1, sizeof(dr_devices));
    if (factory == NULL)
        return KIT_NOMEMORY;
    factory->env = env;
    factory->loop = env->loop;
    factory->components = components;
    if (components != NULL)
    {
        factory->component = vapi_core_component_new(components, factory, dr__component_event, dr__component_message);
        if (factory->component == NULL)
        {
            free(factory);
            return KIT_NOMEMORY;
        }
    }
    // Set by hand because the later tests compare with KIT_SOCKET_NONE and not with the zero that
    // calloc leaves.
    factory->socket = KIT_SOCKET_NONE;
    factory->second_socket = KIT_SOCKET_NONE;
    kit_list_init(&factory->open_devices);
    kit_list_init(&factory->closed_devices);

    // Not finding the loopback interface is only logged. The factory is still created, with
    // loopback_index left at 0.
    kit_error found = kit_interface_find_loopback(&factory->loopback);
    if (found != KIT_SUCCESS)
        kit_log_printf(env->log, KIT_LOG_WARNING, "%s: Error getting localhost interface index: %d\n", function, found);
    else
    {
        factory->loopback_index = factory->loopback.index;
        kit_log_printf(env->log, KIT_LOG_DEBUG, "%s: Found localhost interface with index %d\n", function,
                       (int)factory->loopback_index);
    }

    factory->capacity = DR_REQUEST_SLOTS;
    factory->slots = (dr_request*)calloc(factory->capacity, sizeof(dr_request));
    if (factory->slots == NULL)
    {
        vapi_core_component_delete(factory->component);
        free(factory);
        return KIT_NOMEMORY;
    }
    // Each slot points back to its factory, so that dr__release and the functions built on it need
    // only the request.
    for (uint32_t i = 0; i < factory->capacity; ++i)
        factory->slots[i].factory = factory;

    kit_error result = dr__open_socket(factory);
    if (result != KIT_SUCCESS)
    {
        vapi_core_component_delete(factory->component);
        free(factory->slots);
        free(factory);
        return result;
    }
    // Activated last, when nothing can fail any more, so no error path has to undo it.
    if (factory->component != NULL)
        vapi_component_set_active(factory->component, 1);
    *out = factory;
    return KIT_SUCCESS;
}

// Can be called repeatedly: with a socket already open it succeeds without opening a second one.
kit_error dr_devices_enable_socket_inet(dr_devices* factory)
{
    if (factory == NULL)
        return KIT_INVALIDPARAMETER;
    if (factory->socket != KIT_SOCKET_NONE)
        return KIT_SUCCESS;
    return dr__open_socket(factory);
}

static void dr__free_closed_devices(dr_devices* factory)
{
    // Starts from the head each time, since deleting the device also frees the link that would
    // lead to the next one. The device is unlinked first for the same reason.
    while (factory->closed_devices.head != NULL)
    {
        dr_device* device = (dr_device*)factory->closed_devices.head->owner;
        kit_list_remove(&device->link);
        dr__device_delete(device);
    }
}

// Final teardown. It must run when nobody further up the stack still uses the factory;
// dr_devices_delete and dr__handle_deferred_close see to that.
static void dr__free(dr_devices* factory)
{
    // A deferred call left pending would run with a pointer to the freed factory.
    if (factory->deferred != 0 && factory->loop != NULL)
        kit_event_loop_cancel_deferred(factory->loop, factory->deferred, dr__handle_deferred_close, factory);
    factory->deferred = 0;
    dr__free_closed_devices(factory);
    free(factory->slots);
    if (factory->socket != KIT_SOCKET_NONE)
    {
        kit_log_printf(dr__devices_get_log(factory), KIT_LOG_INFO, "%s: closing vrcp comms socket %d\n",
                       "dr_devices_delete", factory->socket);
        // Taken out of the loop before it is closed, so that the loop doesn't go on watching a
        // closed descriptor, whose number the system may give to another file.
        if (factory->loop != NULL)
            kit_event_loop_set_socket(factory->loop, factory->socket, KIT_SOCKET_READ, NULL, NULL, KIT_SET_SOCKET_ANY);
        kit_socket_close(&factory->socket);
    }
    vapi_core_component_delete(factory->component);
    free(factory);
}

// Fits dr__free to the callback type that kit_reentry_leave takes.
static void dr__free_object(void* factory)
{
    dr__free((dr_devices*)factory);
}

// Ends in one of three ways: freed at once, freed when the current answer has been handled, or,
// with KIT_INVALIDSTATE, retired until its devices are closed. That last result is not a request
// to try again, as the factory will free itself in dr__handle_deferred_close.
kit_error dr_devices_delete(dr_devices* factory)
{
    if (factory == NULL)
        return KIT_INVALIDPARAMETER;
    if (factory->open_devices.count > 0)
    {
        // The caller is about to forget this factory while devices still use
        // it; it frees itself after the last of them closes.
        factory->retired = 1;
        return KIT_INVALIDSTATE;
    }
    // Called from a callback of one of its answers, the factory is still on
    // the stack: it goes when that answer's handling returns.
    if (kit_reentry_delete(&factory->guard))
        dr__free(factory);
    return KIT_SUCCESS;
}

void dr_devices_set_context(dr_devices* factory, void* context)
{
    if (factory != NULL)
        factory->context = context;
}

void* dr_devices_get_context(const dr_devices* factory)
{
    return factory != NULL ? factory->context : NULL;
}

uint32_t dr_devices_get_open_count(const dr_devices* factory)
{
    return factory != NULL ? factory->open_devices.count : 0;
}

uint32_t dr_devices_get_requests_in_use(const dr_devices* factory)
{
    return factory != NULL ? factory->in_use : 0;
}

kit_socket dr_devices_get_socket(const dr_devices* factory)
{
    return factory != NULL ? factory->socket : KIT_SOCKET_NONE;
}

// --- requests -------------------------------------------------------------------

kit_error dr_devices_allocate_request(dr_devices* factory, dr_device* device, dr_request_callback callback,
                                      dr_request** request)
{
    if (factory == NULL || request == NULL)
        return KIT_INVALIDPARAMETER;
    if (factory->in_use >= factory->capacity)
        return KIT_NOBUFS;
    // Searches round the ring from the slot after the one handed out last. With 4 slots,
    // next_index 3 and slot 3 busy, it takes slot 0 and sets next_index to 1. A slot just released
    // is thus not reused at once while others are free.
    for (uint32_t n = 0; n < factory->capacity; ++n)
    {
        uint32_t index = (factory->next_index + n) % factory->capacity;
        dr_request* slot = &factory->slots[index];
        if (slot->in_use)
            continue;
        factory->next_index = (index + 1) % factory->capacity;
        slot->in_use = 1;
        slot->device = device;
        slot->callback = callback;
        // The code and override of the previous user are reset here. The old message and sequence
        // number stay until a new message is written and sent.
        slot->code = DR_REQUEST_PLAIN;
        slot->result_override = 0;
        factory->in_use++;
        *request = slot;
        return KIT_SUCCESS;
    }
    return KIT_NOBUFS;
}

// Returns the slot's own buffer, the same one that dr__devices_send_request sends, so a message
// built here needs no copying.
uint8_t* dr_devices_get_request_packet(dr_request* request, size_t* capacity)
{
    if (request == NULL)
    {
        kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "%s: Unknown request id %p", "dr_devices_get_request_packet",
                               (void*)request);
        return NULL;
    }
    if (capacity != NULL)
        *capacity = DR_MESSAGE_CAPACITY;
    return request->message;
}

kit_error dr_devices_get_request_code(const dr_request* request, uint32_t* code)
{
    if (request == NULL || code == NULL)
        return KIT_INVALIDPARAMETER;
    *code = request->code;
    return KIT_SUCCESS;
}

// The code lasts only as long as the request: dr__release sets it to 0 before the callback runs,
// so a callback can't read it back.
kit_error dr_devices_set_request_code(dr_request* request, uint32_t code)
{
    if (request == NULL)
        return KIT_INVALIDPARAMETER;
    request->code = code;
    return KIT_SUCCESS;
}

uint16_t dr_devices_get_request_seqnum(const dr_request* request)
{
    // 0 is also a valid number, the first one a new factory hands out, so it doesn't prove that
    // the request was NULL.
    return request != NULL ? request->seqnum : 0;
}

// Gives the slot back without telling anyone. The sequence number is left in place, which does no
// harm because the matching code looks at in_use first.
static void dr__release(dr_request* request)
{
    dr_devices* factory = request->factory;
    request->in_use = 0;
    request->code = 0;
    request->device = NULL;
    request->callback = NULL;
    if (factory->in_use > 0)
        factory->in_use--;
}

// Drops the request without calling its callback; an answer that still arrives finds no slot and
// is only logged. Cancelling a slot that is not in use is refused, which keeps the in_use count
// right.
kit_error dr_devices_cancel_request(dr_request* request)
{
    if (request == NULL || !request->in_use)
        return KIT_INVALIDPARAMETER;
    dr__release(request);
    return KIT_SUCCESS;
}

// Ends a request and calls its callback with the result, or with the slot's result_override if
// that is not 0.
kit_error dr_devices_complete_request(dr_request* request, kit_error result)
{
    if (request == NULL || !request->in_use)
        return KIT_INVALIDPARAMETER;
    // Copied out because the slot is released before the callback runs. The callback can then
    // start a new request even when all the other slots are taken, and may be given this very
    // slot.
    dr_request_callback callback = request->callback;
    dr_device* device = request->device;
    uint32_t override_result = request->result_override;
    dr__release(request);
    // The request pointer serves only to identify the request here, as its slot is already free.
    if (callback != NULL)
        callback(device, request, override_result != 0 ? (kit_error)override_result : result);
    return KIT_SUCCESS;
}

// 1 when another pending request waits for an answer with this number.
static int dr__seqnum_pending(const dr_devices* factory, const dr_request* request, uint16_t seqnum)
{
    for (uint32_t i = 0; i < factory->capacity; ++i)
    {
        const dr_request* slot = &factory->slots[i];
        if (slot != request && slot->in_use && slot->seqnum == seqnum)
            return 1;
    }
    return 0;
}

// Numbers the message and sends it to each resolved address. On failure the request stays in use,
// so the caller has to cancel or complete it.
kit_error dr__devices_send_request(dr_devices* factory, dr_request* request, const dr_address_set* addresses)
{
    if (factory == NULL || request == NULL || !request->in_use)
        return KIT_INVALIDPARAMETER;
    // A request whose answer was lost keeps its number; once the counter comes
    // round to it, an answer must not be taken for the other request's.
    uint16_t seqnum = factory->seqnum;
    // The other slots hold at most capacity - 1 numbers, so the loop always finds a free one. The
    // cast makes the count wrap: if 65535 is pending, 0 is tried next.
    for (uint32_t n = 0; n < factory->capacity && dr__seqnum_pending(factory, request, seqnum); ++n)
        seqnum = (uint16_t)(seqnum + 1);
    request->seqnum = seqnum;
    factory->seqnum = (uint16_t)(seqnum + 1);
    vrcp_header_set_seqnum(request->message, request->seqnum);
    // The length comes from the message's own header, so it is checked against the buffer before
    // that many bytes are sent.
    size_t length = vrcp_message_length(request->message);
    if (length < VRCP_HEADER_SIZE || length > DR_MESSAGE_CAPACITY)
        return KIT_INVALIDDATA;

    uint32_t resolved = dr__address_set_resolved_count(addresses);
    if (resolved == 0)
        return KIT_INVALIDSTATE;
    kit_error first_error = KIT_SUCCESS;
    int sent = 0;
    for (uint32_t i = 0; addresses != NULL && i < addresses->count; ++i)
    {
        const kit_sockaddr* address = dr__address_set_resolved_address(addresses, i);
        if (address == NULL)
            continue;
        // The send call takes the size by pointer and may change it, so each address gets a fresh
        // copy.
        size_t size = length;
        kit_error result = kit_socket_sendto(factory->socket, request->message, &size, address);
        if (result == KIT_SUCCESS)
            sent = 1;
        else if (first_error == KIT_SUCCESS)
            first_error = result;
    }
    // One successful send is enough, since an answer can come by any of the addresses. The first
    // error is returned only when no send succeeded.
    return sent ? KIT_SUCCESS : first_error;
}

// Does both jobs: a callback registers the socket for reading, and a NULL callback takes it out of
// the loop.
kit_error dr__devices_watch_socket(dr_devices* factory, kit_socket socket, kit_socket_callback callback, void* context)
{
    if (factory == NULL || socket == KIT_SOCKET_NONE)
        return KIT_INVALIDPARAMETER;
    if (factory->loop == NULL)
        return KIT_INVALIDSTATE;
    return kit_event_loop_set_socket(factory->loop, socket, KIT_SOCKET_READ, callback, callback ? context : NULL,
                                     callback ? KIT_SET_SOCKET_NEW : KIT_SET_SOCKET_ANY);
}

// --- receiving --------------------------------------------------------------------

static kit_error dr_devices_read_vapi_socket(dr_devices* factory)
{
    static const char* const function = "dr_devices_read_vapi_socket";
    kit_log* log = dr__devices_get_log(factory);
    // Goes in as the size of the buffer and comes back as the length of the datagram.
    size_t size = sizeof(factory->receive_buffer);
    kit_sockaddr_clear(&factory->source);
    kit_error result = kit_socket_recvfrom(factory->socket, factory->receive_buffer, &size, &factory->source);
    if (result == KIT_INTERRUPTED)
        return result;
    // On a non-blocking socket this means that no data was waiting, which is not an error.
    if (result == KIT_TIMEDOUT)
        return KIT_SUCCESS;
    if (result != KIT_SUCCESS)
    {
        char text[KIT_ERROR_TEXT_SIZE];
        kit_log_printf(log, KIT_LOG_WARNING, "%s: Error reading socket %d: %s", function, factory->socket,
                       kit_error_to_string(result, text));
        return result;
    }
    kit_log_printf(log, KIT_LOG_VERBOSE, "%s: Got a message (%u bytes)", function, (unsigned)size);

    vrcp_view answer;
    if (vrcp_view_init(&answer, factory->receive_buffer, size) != KIT_SUCCESS)
        return KIT_SUCCESS; // not even a header: nobody's answer
    uint16_t seqnum = vrcp_view_seqnum(&answer);
    uint16_t opcode = vrcp_view_opcode(&answer);
    // Status 0 marks a request, not an answer. Requests are not served on this socket, so it is
    // logged and dropped.
    if (vrcp_view_status(&answer) == 0)
    {
        kit_log_printf(log, KIT_LOG_DEBUG, "%s: Unexpected request seqnum=0x%04x opcode=0x%04x", function, seqnum,
                       opcode);
        return KIT_SUCCESS;
    }
    // At most one pending request should match, because dr__devices_send_request avoids numbers
    // that other slots hold. Free slots are skipped even if their old number fits.
    for (uint32_t i = 0; i < factory->capacity; ++i)
    {
        dr_request* slot = &factory->slots[i];
        if (!slot->in_use || slot->seqnum != seqnum)
            continue;
        // The response handler can run application callbacks, and one of them may delete the
        // factory. While the guard is entered, dr_devices_delete only notes the wish.
        kit_reentry_enter(&factory->guard);
        dr__device_handle_socket_response(slot->device, slot, &answer, &factory->source);
        // Frees the factory if it was deleted in the meantime. After a zero result the factory
        // must not be touched, so the log pointer used here was fetched at the start.
        if (kit_reentry_leave(&factory->guard, factory, dr__free_object))
            kit_log_printf(log, KIT_LOG_VERBOSE, "%s: finished", function);
        return KIT_SUCCESS;
    }
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: Unhandled response seqnum=0x%04x opcode=0x%04x", function, seqnum, opcode);
    return KIT_SUCCESS;
}

// Reads one datagram per event and ignores events that carry an error.
static void dr__handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context)
{
    (void)socket;
    if (status != KIT_SUCCESS || kind != KIT_SOCKET_READ || context == NULL)
        return;
    dr_devices_read_vapi_socket((dr_devices*)context);
}

// --- devices -------------------------------------------------------------------------

void dr__devices_add_device(dr_devices* factory, dr_device* device)
{
    // Stores the device as the link's owner, which is how dr__free_closed_devices gets from the
    // link back to the device.
    kit_list_link_init(&device->link, device);
    kit_list_append(&factory->open_devices, &device->link);
}

// Has to come before dr__devices_close_device, which puts the same link into the closed list; a
// link can be in only one list at a time.
void dr__devices_remove_device(dr_devices* factory, dr_device* device)
{
    (void)factory;
    kit_list_remove(&device->link);
}

// Drops the device's requests without calling their callbacks and queues the device for deletion.
// The deletion is deferred because the close may come from a callback that is still working with
// the device.
void dr__devices_close_device(dr_devices* factory, dr_device* device)
{
    for (uint32_t i = 0; i < factory->capacity; ++i)
        if (factory->slots[i].in_use && factory->slots[i].device == device)
            dr__release(&factory->slots[i]);
    kit_list_append(&factory->closed_devices, &device->link);

    // One pending call is enough, as it frees all the devices on the closed list when it runs.
    if (factory->deferred != 0)
        return;
    if (factory->loop != NULL &&
        kit_event_loop_defer(factory->loop, &factory->deferred, dr__handle_deferred_close, factory) == KIT_SUCCESS)
        return;
    factory->deferred = 0;
    // Nothing can run later: free it now. A retired factory waits for a later
    // close rather than freeing itself under a caller that may still be inside
    // its socket callback.
    kit_list_remove(&device->link);
    dr__device_delete(device);
}

static void dr__handle_deferred_close(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle, void* argument)
{
    (void)cause;
    (void)loop;
    (void)handle;
    dr_devices* factory = (dr_devices*)argument;
    // Cleared first because the call has now been used up; otherwise dr__free would try to cancel
    // it, and later closes would wait for a call that never comes.
    factory->deferred = 0;
    dr__free_closed_devices(factory);
    // Completes a dr_devices_delete that found devices still open. The factory is gone after this,
    // so it has to be the last step.
    if (factory->retired && factory->open_devices.count == 0)
        dr__free(factory);
}

// --- error texts ------------------------------------------------------------------------

char* dr_error_message(kit_error code, char buffer[DR_ERROR_TEXT_SIZE])
{
    static const struct
    {
        // The rows are generated from DR_ERROR_LIST, so an error added to that list gets its text
        // here without further changes.
        kit_error code;
        const char* text;
    } texts[] = {
#define DR_ERROR_TEXT(name, value, text) {DR_ERROR_##name, text},
        DR_ERROR_LIST(DR_ERROR_TEXT)
#undef DR_ERROR_TEXT
    };
    if (buffer == NULL)
        return NULL;
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i)
        if (texts[i].code == code)
        {
            kit_strlcpy(buffer, texts[i].text, DR_ERROR_TEXT_SIZE);
            return buffer;
        }
    return kit_error_to_string(code, buffer);
}
