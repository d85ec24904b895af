// The routing device factory: one UDP socket for the VRCP traffic of all its
// devices, a fixed pool of request slots matched to answers by sequence number,
// and the deferred freeing of closed devices. Single-threaded: everything runs
// on the thread that drives the environment's event loop.
#pragma once

#include <cstdint>

#include "kit/env.h"
#include "kit/error.h"
#include "kit/socket.h"

typedef struct dr_devices dr_devices;
typedef struct dr_device dr_device;
typedef struct dr_request dr_request;
typedef struct vapi_component_list vapi_component_list;
typedef struct vapi_env vapi_env;

enum
{
    DR_REQUEST_SLOTS = 16,
    DR_ERROR_TEXT_SIZE = 513
};

// Routing error codes beside the kit's own, each once: name, value and the
// text dr_error_message gives.
#define DR_ERROR_LIST(X)                                                                            \
    X(INVALID_HANDLE, 256, "invalid handle")                                                        \
    X(NO_MORE_HANDLES, 257, "no more handles")                                                      \
    X(CAPABILITIES_CHANGED, 320, "capabilities changed")                                            \
    X(LABEL_CANONICAL_THIS, 336, "label error: the name is the canonical name of this channel")     \
    X(LABEL_CANONICAL_OTHER, 337, "label error: the name is the canonical name of another channel") \
    X(LABEL_ON_OTHER, 338, "label error: the label exists on another channel")                      \
    X(LABEL_MISSING, 339, "label error: the label doesn't exist")

enum
{
#define DR_ERROR_ENUM(name, value, text) DR_ERROR_##name = value,
    DR_ERROR_LIST(DR_ERROR_ENUM)
#undef DR_ERROR_ENUM
};

// Completion of a request: the owning device, the request and its result.
typedef void (*dr_request_callback)(dr_device* device, dr_request* request, kit_error result);

// A factory on the application's kit handle. INVALIDPARAMETER without one;
// INVALIDDATA when it lacks its kit environment or component list, or the
// list reports a mode other than ad hoc (1) or managed (2).
kit_error dr_devices_new(vapi_env* env, dr_devices** factory);

// A factory on a kit environment with an event loop. The component list is
// optional (none: the ad-hoc network is assumed). INVALIDPARAMETER for null
// arguments; NOMEMORY; the socket's errors.
kit_error dr_devices_new_common(kit_env* env, vapi_component_list* components, dr_devices** factory);

// Frees the factory. INVALIDPARAMETER for null. INVALIDSTATE while devices
// opened on it are still open: the factory is then retired instead, keeps
// serving them and frees itself once the last of them has closed, so the
// caller drops its handle either way.
kit_error dr_devices_delete(dr_devices* factory);

// Opens the VRCP socket when it is closed.
kit_error dr_devices_enable_socket_inet(dr_devices* factory);

// The caller's context pointer.
void dr_devices_set_context(dr_devices* factory, void* context);
void* dr_devices_get_context(const dr_devices* factory);

// Number of devices open on the factory, of slots in use, and the socket
// (for tests and diagnostics).
uint32_t dr_devices_get_open_count(const dr_devices* factory);
uint32_t dr_devices_get_requests_in_use(const dr_devices* factory);
kit_socket dr_devices_get_socket(const dr_devices* factory);

// Request slots. A request is a slot handed out by allocation; its message
// buffer holds VRCP_MESSAGE_MAX (1400) bytes.
kit_error dr_devices_allocate_request(dr_devices* factory, dr_device* device, dr_request_callback callback,
                                      dr_request** request);
uint8_t* dr_devices_get_request_packet(dr_request* request, size_t* capacity);
kit_error dr_devices_get_request_code(const dr_request* request, uint32_t* code);
kit_error dr_devices_set_request_code(dr_request* request, uint32_t code);
// Releases the slot without a callback.
kit_error dr_devices_cancel_request(dr_request* request);
// Releases the slot, then calls its callback with the result.
kit_error dr_devices_complete_request(dr_request* request, kit_error result);
// The sequence number of the request's last message.
uint16_t dr_devices_get_request_seqnum(const dr_request* request);

// The routing text of a routing code, else the kit's text; returns the buffer.
char* dr_error_message(kit_error code, char buffer[DR_ERROR_TEXT_SIZE]);
