// The CtlMon manager client: connects to the local manager service over
// loopback UDP (127.0.0.1, port 8850 unless set) with the vgcp2 client
// (header type 2, protocol 0x1001), receives its system information, its
// options (the interfaces the host offers) and its state, and sends new
// interface configurations. Runs on the environment's event loop; at most one
// request is pending at a time.
#pragma once

#include <cstdint>

#include "ctlmon/cmm_records.h"
#include "kit/env.h"
#include "kit/log.h"

typedef struct cmm_client cmm_client;
typedef struct vgcp2_client vgcp2_client;

enum
{
    CMM_DEFAULT_PORT = 8850,
    CMM_CLIENT_NAME_SIZE = 64
};

// Connection states of the client.
enum
{
    CMM_STATE_DISCONNECTED = 0,
    CMM_STATE_CONNECTING = 1,
    CMM_STATE_CONNECTED = 2
};

// Change flags of a cmm_client_event.
enum
{
    CMM_CHANGE_REQUEST = 0x01,    // the pending request was completed (or dropped)
    CMM_CHANGE_CONNECTION = 0x02, // the connection state changed
    CMM_CHANGE_PROCESS = 0x04,    // the flag of this program's own process entry changed
    CMM_CHANGE_OPTIONS = 0x08,
    CMM_CHANGE_STATE = 0x10
};

typedef struct cmm_client_event
{
    uint32_t changes;
    kit_error error; // the request's result with CMM_CHANGE_REQUEST
} cmm_client_event;

typedef void (*cmm_client_event_callback)(cmm_client* client, const cmm_client_event* event);

// What CONNECT tells the manager about this program.
typedef struct cmm_client_info
{
    char name[CMM_CLIENT_NAME_SIZE];
    uint32_t process_id;
    uint32_t flag; // mirrors the flag of this program's process entry in the state
} cmm_client_info;

// None without an environment with a component list whose domain support is
// 1 or 2, or when out of memory.
cmm_client* cmm_client_new(kit_env* env);
// 0 means 8850. INVALIDPARAMETER for no client.
kit_error cmm_client_set_server_port(cmm_client* client, uint16_t port);
void cmm_client_set_context(cmm_client* client, void* context);
void* cmm_client_get_context(const cmm_client* client);
void cmm_client_set_event_callback(cmm_client* client, cmm_client_event_callback callback);

// Opens the socket (connected to 127.0.0.1 and the server port) and sets up
// the vgcp2 client with keepalives every 10 s and the server lost after 31 s.
kit_error cmm_client_init(cmm_client* client, const char* name);
// INVALIDSTATE while a request is pending. May be asked again after the
// manager was lost or refused.
kit_error cmm_client_connect(cmm_client* client);
// SUCCESS without sending when disconnected; drops a pending request.
kit_error cmm_client_disconnect(cmm_client* client);
// INVALIDSTATE while a request is pending. The answer completes the request
// (CMM_CHANGE_REQUEST); without one within 5 s it completes with TIMEDOUT.
kit_error cmm_client_set_system_config(cmm_client* client, const cmm_system_config* config);
// Both may be called from the event callback. A client deleted there is freed
// once the callback returns, and no further event reaches the application.
void cmm_client_close(cmm_client* client);
void cmm_client_delete(cmm_client* client);

uint32_t cmm_client_get_connection_state(const cmm_client* client);
const cmm_client_info* cmm_client_get_info(const cmm_client* client);
// Each none until received.
const cmm_system_info* cmm_client_get_system_info(const cmm_client* client);
const cmm_interface_list* cmm_client_get_options(const cmm_client* client);
const cmm_state* cmm_client_get_state(const cmm_client* client);
// The client's own configuration list (capacity 2) for building a SET_CONFIG.
cmm_interface_list* cmm_client_get_config_interfaces(cmm_client* client);
int cmm_client_is_request_pending(const cmm_client* client);
// The vgcp2 client underneath (tests drive its clock).
vgcp2_client* cmm_client_get_vgcp2_client(cmm_client* client);

// Log printers; every line starts with the prefix.
void cmm_print_interfaces(kit_log* log, uint32_t level, const char* prefix, const cmm_interface_list* list);
void cmm_print_options(kit_log* log, uint32_t level, const char* prefix, const cmm_interface_list* options);
void cmm_print_state(kit_log* log, uint32_t level, const char* prefix, const cmm_state* state);
void cmm_print_system_config(kit_log* log, uint32_t level, const char* prefix, const cmm_system_config* config);
