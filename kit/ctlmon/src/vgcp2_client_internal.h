// What the vgcp2 client's files share.
#pragma once

#include "vgcp2_client.h"
#include "kit/log.h"
#include "kit/reentry.h"

enum
{
    VGCP2_FLAG_SERVER_ADDRESS = 0x1,
    VGCP2_FLAG_KEEPALIVES = 0x2
};

struct vgcp2_client
{
    kit_env* env;
    int event_loop_mode;
    uint32_t flags;
    int connection_mode;
    int wait_for_disconnect;
    vgcp_client_id id;
    void* context;
    vgcp2_event_callback callback;
    uint32_t state;
    uint8_t header_type;
    kit_socket socket;
    kit_sockaddr server;
    uint16_t next_seqnum;
    vgcp2_clock clock;

    kit_time send_interval;
    kit_time server_timeout;
    kit_timer* send_timer;
    kit_timer* recv_timer;
    kit_time send_due;
    kit_time recv_due;
    vgcp_message keepalive;

    kit_time request_timeout; // zero: none
    vgcp2_request* slots;
    uint32_t slot_count;
    uint32_t slots_in_use;

    vgcp_message receive;

    // Owner callbacks running now: one that deletes the client leaves it to
    // be freed when the outermost callback returns.
    kit_reentry guard;
};

kit_log* vgcp2__log(const vgcp2_client* client);
// Calls the owner. Returns 0 when the owner deleted the client meanwhile: the
// caller must then leave it alone and return.
int vgcp2__notify(vgcp2_client* client, uint32_t kind, vgcp2_request* request, vgcp_message* message, kit_error error);
void vgcp2__release(vgcp2_request* request);
kit_time vgcp2__now(const vgcp2_client* client);

// Keepalive and reply timers.
kit_error vgcp2__keepalive_create(vgcp2_client* client);
void vgcp2__keepalive_delete(vgcp2_client* client);
void vgcp2__restart_send_timer(vgcp2_client* client);
void vgcp2__client_update_recv_keepalive_timer(vgcp2_client* client);
void vgcp2__stop_recv_timer(vgcp2_client* client);
void vgcp2__start_reply_timer(vgcp2_request* request);
void vgcp2__stop_reply_timer(vgcp2_request* request);
void vgcp2__delete_reply_timers(vgcp2_client* client);
