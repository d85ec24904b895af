// The CtlMon client: the engine's way into Velo control and monitoring through
// the local CtlMon service. It connects (and reconnects) by itself, registers
// for channels, subscribes to devices' messages, sends control messages to a
// device named by its Velo name, and hands the messages of registered channels
// to the application's handlers. Everything runs on the thread that drives the
// kit's event loop; every callback runs inside that loop's processing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ctlmon/ctlmon_local_message.h"
#include "ctlmon/ctlmon_message.h"
#include "ctlmon/ctlmon_subscription.h"
#include "kit/domain.h"
#include "kit/env.h"
#include "kit/error.h"
#include "kit/id64.h"
#include "kit/sockaddr.h"
#include "kit/time.h"

typedef struct ctlmon_client ctlmon_client;
// Names a request that awaits its response (the address of its slot).
typedef struct ctlmon_client_request ctlmon_client_request;

// Connection states.
enum
{
    CTLMON_CLIENT_NO_CONNECTION = 0,
    CTLMON_CLIENT_CONNECTING = 1,
    CTLMON_CLIENT_CONNECTED = 2,
    CTLMON_CLIENT_RECONNECT_PENDING = 3,
};
typedef uint32_t ctlmon_client_state;

// Channels (ctlmon_channel_type).
enum
{
    CTLMON_CHANNEL_CONTROL = 0,
    CTLMON_CHANNEL_METERING = 1,
    CTLMON_CHANNEL_STATUS = 2,
    CTLMON_CHANNEL_BROADCAST = 3,
    CTLMON_CHANNEL_LOCAL = 4,
    CTLMON_CHANNEL_SERIAL = 5,
    CTLMON_CHANNEL_KEEPALIVE = 6,
    CTLMON_CHANNEL_VENDOR_BROADCAST = 7,
    CTLMON_CHANNEL_MONITORING = 8,
    CTLMON_CHANNEL_COUNT = 9,
};

// Source scopes: messages of the client's own source, or of any other.
enum
{
    CTLMON_SCOPE_OWN = 0,
    CTLMON_SCOPE_OTHERS = 1,
    CTLMON_SCOPE_COUNT = 2,
};

// Change flags of a client event.
enum
{
    CTLMON_CLIENT_EVENT_DOMAIN_CHANGING = 0x01,
    CTLMON_CLIENT_EVENT_DOMAIN_CHANGED = 0x02,
    CTLMON_CLIENT_EVENT_VDM_CONNECTION_CHANGED = 0x04,
    CTLMON_CLIENT_EVENT_LOCAL_CONNECTION_CHANGED = 0x08,
    CTLMON_CLIENT_EVENT_LOCAL_READY_CHANGED = 0x10,
    CTLMON_CLIENT_EVENT_REMOTE_READY_CHANGED = 0x20,
    CTLMON_CLIENT_EVENT_MAX_BODY_SIZE_CHANGED = 0x40,
};

enum
{
    CTLMON_CLIENT_DEFAULT_PORT = 8900,
    CTLMON_CLIENT_CHANNEL_MASK = 349, // control, status, broadcast, local, keepalive, monitoring
    CTLMON_CLIENT_METERING_BIT = 1u << CTLMON_CHANNEL_METERING,
    CTLMON_CLIENT_DEFAULT_TIMING = 0xA0003, // keepalive 3 s (low half), time-out 10 s (high half)
    CTLMON_CLIENT_REQUEST_SLOTS = 10,
    CTLMON_CLIENT_MANAGED_MAX_BODY = 1320,
};

typedef struct ctlmon_client_event
{
    ctlmon_client* client;
    uint32_t flags;
} ctlmon_client_event;

typedef void (*ctlmon_client_response_callback)(ctlmon_client* client, ctlmon_client_request* request,
                                                kit_error result);
typedef void (*ctlmon_client_event_callback)(const ctlmon_client_event* event);
typedef void (*ctlmon_client_connection_state_callback)(ctlmon_client* client, uint32_t value);
typedef void (*ctlmon_client_changed_callback)(ctlmon_client* client);
typedef void (*ctlmon_client_subscriptions_changed_callback)(ctlmon_client* client, uint16_t count,
                                                             ctlmon_subscription* const* records);
// Messages of a channel other than control. The body holds
// ctlmon_message_header_get_body_length(header) bytes.
typedef void (*ctlmon_client_message_handler)(ctlmon_client* client, uint16_t channel, uint16_t scope,
                                              const ctlmon_message_header* header, const uint8_t* body);
typedef void (*ctlmon_client_control_handler)(ctlmon_client* client, const ctlmon_message_header* header,
                                              const uint8_t* body);
// The clock the client reads for its timers and duplicate windows; tests give
// one they control (the time passed to kit_event_loop_run_timers).
typedef kit_error (*ctlmon_client_clock)(kit_time* now);

typedef struct ctlmon_client_config
{
    char client_name[CTLMON_NAME_SIZE];
    kit_sockaddr service_address;
    uint16_t protocol_version;
    uint32_t channel_mask;
    uint32_t metering_port; // 0: the system chooses
    uint32_t vendor_broadcast_group;
    uint32_t tolerate_metering_failure;
    uint32_t per_pass[3]; // metering, serial, vendor broadcast; 0 means 32
    uint32_t domain_option;
    uint8_t domain_value[16];
    uint32_t timing; // keepalive (low half) and time-out (high half), seconds
} ctlmon_client_config;

// Configuration.
ctlmon_client_config* ctlmon_client_config_new(const char* name);
void ctlmon_client_config_delete(ctlmon_client_config* config);
kit_error ctlmon_client_config_init(ctlmon_client_config* config, const char* name);
void ctlmon_client_config_enable_metering(ctlmon_client_config* config, int enable);

// Life cycle. The client copies the configuration.
kit_error ctlmon_client_new(kit_env* env, const ctlmon_client_config* config, ctlmon_client** client);
kit_error ctlmon_client_delete(ctlmon_client* client);
kit_error ctlmon_client_auto_connect(ctlmon_client* client);
kit_error ctlmon_client_disconnect(ctlmon_client* client);
ctlmon_client_state ctlmon_client_get_connection_state(const ctlmon_client* client);
const char* ctlmon_client_state_to_string(uint32_t state);
// Replaces the monotonic clock (null restores it).
void ctlmon_client_set_clock(ctlmon_client* client, ctlmon_client_clock clock);

// Callbacks and context.
void ctlmon_client_set_context(ctlmon_client* client, void* context);
void* ctlmon_client_get_context(const ctlmon_client* client);
void ctlmon_client_set_event_callback(ctlmon_client* client, ctlmon_client_event_callback callback);
void ctlmon_client_set_connection_state_callback(ctlmon_client* client,
                                                 ctlmon_client_connection_state_callback callback);
void ctlmon_client_set_networks_changed_callback(ctlmon_client* client, ctlmon_client_changed_callback callback);
void ctlmon_client_set_velo_device_name_changed_callback(ctlmon_client* client,
                                                         ctlmon_client_changed_callback callback);
void ctlmon_client_set_subscriptions_changed_callback(ctlmon_client* client,
                                                      ctlmon_client_subscriptions_changed_callback callback);
uint32_t ctlmon_client_event_get_flags(const ctlmon_client_event* event);

// Queries.
int ctlmon_client_is_control_available(const ctlmon_client* client);
int ctlmon_client_is_monitoring_available(const ctlmon_client* client);
int ctlmon_client_metering_channel_is_ready(const ctlmon_client* client);
// The local Velo device name and the service's networks while CONNECTED, else none.
const char* ctlmon_client_get_velo_device_name(const ctlmon_client* client);
const ctlmon_networks* ctlmon_client_get_networks(const ctlmon_client* client);
kit_error ctlmon_client_get_domain_id(const ctlmon_client* client, velo_domain_uuid* uuid);
int ctlmon_client_is_adhoc(const ctlmon_client* client);
int ctlmon_client_is_managed(const ctlmon_client* client);
int ctlmon_client_domain_unknown(const ctlmon_client* client);
// The device name of a message's source: the own device, a device of the own
// subscription table, or (during a handler call for a 0x511 event from that
// source) the sender's name; none otherwise.
const char* ctlmon_client_get_device_name_by_id(const ctlmon_client* client, const ctlmon_source* source);

// Requests. Each takes an optional response callback and an optional out
// request handle; with neither, nothing waits for the service's answer.
kit_error ctlmon_client_register_control_messages(ctlmon_client* client, ctlmon_client_response_callback callback,
                                                  ctlmon_client_request** request,
                                                  ctlmon_client_control_handler handler);
// Channel 0 (control) is registered with ctlmon_client_register_control_messages.
kit_error ctlmon_client_register_monitoring_messages(ctlmon_client* client, ctlmon_client_response_callback callback,
                                                     ctlmon_client_request** request, uint16_t channel, uint16_t scope,
                                                     ctlmon_client_message_handler handler);
kit_error ctlmon_client_subscribe(ctlmon_client* client, ctlmon_client_response_callback callback,
                                  ctlmon_client_request** request, uint16_t channel, const char* device_name);
kit_error ctlmon_client_subscribe_global(ctlmon_client* client, ctlmon_client_response_callback callback,
                                         ctlmon_client_request** request, uint16_t channel);
kit_error ctlmon_client_unsubscribe(ctlmon_client* client, ctlmon_client_response_callback callback,
                                    ctlmon_client_request** request, uint16_t channel, const char* device_name);
// The time-out (none: zero) goes to the service; the request's slot is
// released with TIMEDOUT when no answer came within it (1 s of grace added).
kit_error ctlmon_client_send_control_message(ctlmon_client* client, ctlmon_client_response_callback callback,
                                             ctlmon_client_request** request, const char* device_name,
                                             uint16_t message_type, const kit_id64* vendor_id, const void* body,
                                             size_t body_length, const kit_time* timeout);
