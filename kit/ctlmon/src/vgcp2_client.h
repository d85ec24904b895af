// The VGCP2 client: the request/response engine over one UDP socket with a
// connect handshake, sequence numbers, keepalives and server events, on which
// the CtlMon manager client runs. One request slot at most is in use at a
// time; its owner builds the request in the slot's message.
#pragma once

#include <cstdint>

#include "vgcp.h"
#include "kit/env.h"
#include "kit/sockaddr.h"
#include "kit/socket.h"
#include "kit/time.h"
#include "kit/timer.h"

typedef struct vgcp2_client vgcp2_client;

// Connection states.
enum
{
    VGCP2_STATE_DISCONNECTED = 0,
    VGCP2_STATE_CONNECTING = 1, // CONNECT sent
    VGCP2_STATE_CONNECTED = 2,
    VGCP2_STATE_DISCONNECTING = 3 // DISCONNECT sent, its response awaited
};

// Bits of an event's kind; one event may carry several.
enum
{
    VGCP2_EVENT_STATE = 0x1,    // the connection state changed (error CONNRESET when the socket reported it)
    VGCP2_EVENT_LOST = 0x2,     // the server stopped answering (error TIMEDOUT); the state is 0
    VGCP2_EVENT_RESPONSE = 0x4, // the answer to a request (or, with error TIMEDOUT, none came in time)
    VGCP2_EVENT_MESSAGE = 0x8   // an event message from the server while connected
};

typedef struct vgcp2_request
{
    vgcp2_client* client;
    uint32_t index;
    uint32_t in_use;
    vgcp_message message;
    kit_timer* reply_timer; // only with a request time-out
} vgcp2_request;

typedef struct vgcp2_event
{
    uint32_t kind;
    vgcp2_request* request; // the slot concerned, or null
    vgcp_message* message;  // the received message, or null
    kit_error error;
} vgcp2_event;

typedef void (*vgcp2_event_callback)(vgcp2_client* client, const vgcp2_event* event);

// The time source of the keepalive and reply timers: the monotonic clock of
// the event loop's timers, unless a test sets another.
typedef kit_error (*vgcp2_clock)(kit_time* now);

// A client in state 0. Null when out of memory, or for event-loop mode on an
// environment without an event loop.
vgcp2_client* vgcp2_client_new(kit_env* env, int event_loop_mode, uint8_t header_type, int requests_enabled);

// The client id defaults to eight zero bytes with the socket's local port as
// the process number. The socket stays the caller's. INVALIDPARAMETER for an
// invalid socket; the event loop's error when the socket cannot be registered.
kit_error vgcp2_client_initialise(vgcp2_client* client, const vgcp_client_id* client_id, kit_socket socket,
                                  int connection_mode, int wait_for_disconnect, const kit_sockaddr* server);

// Keepalive every send interval (after a full interval without any other
// send); the server counts as lost after the server timeout without a message.
kit_error vgcp2_client_set_keepalives(vgcp2_client* client, uint16_t protocol_id, const kit_time* send_interval,
                                      const kit_time* server_timeout);

// A time limit for the answer to each request other than CONNECT and
// DISCONNECT (null or zero: none). When it passes, the slot is released and
// the owner gets VGCP2_EVENT_RESPONSE with the slot, no message and TIMEDOUT.
kit_error vgcp2_client_set_request_timeout(vgcp2_client* client, const kit_time* timeout);

void vgcp2_client_set_context(vgcp2_client* client, void* context);
void* vgcp2_client_get_context(const vgcp2_client* client);
void vgcp2_client_set_event_callback(vgcp2_client* client, vgcp2_event_callback callback);
uint32_t vgcp2_client_get_connection_state(const vgcp2_client* client);
const vgcp_client_id* vgcp2_client_get_id(const vgcp2_client* client);
void vgcp2_client_set_clock(vgcp2_client* client, vgcp2_clock clock);

// The first free slot, marked in use. NOBUFS when none is free (or there are
// none); INVALIDPARAMETER for a null out pointer.
kit_error vgcp2_client_alloc_request(vgcp2_client* client, vgcp2_request** request);
// Releases a slot in use; nothing otherwise.
void vgcp2_client_free_request(vgcp2_request* request);
vgcp_message* vgcp2_request_get_message(vgcp2_request* request);

// Checks the request against the connection state, sends it and moves the
// state. A refused request is released; one whose sending failed stays in
// use (the caller frees it).
kit_error vgcp2_client_send_request(vgcp2_request* request);
// Stamps the next sequence number and sends the header's total length.
kit_error vgcp2_client_send_message(vgcp2_client* client, vgcp_message* message);

// Reads and handles every datagram waiting on the socket. next_check
// (optional) is always 0 in event-loop mode.
kit_error vgcp2_client_process(vgcp2_client* client, kit_time* next_check);

// Unregisters the socket, deletes the timers, forgets the socket (its owner
// closes it) and starts again from state 0 and sequence number 0.
void vgcp2_client_close(vgcp2_client* client);
// Both may be called from the owner's event callback. A client deleted there
// is freed when that callback returns, and no further event reaches the owner.
void vgcp2_client_delete(vgcp2_client* client);
