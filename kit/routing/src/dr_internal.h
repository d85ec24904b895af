// What the factory, the devices, their tables and their address sets share
// inside the routing client.
#pragma once

#include <cstdint>

#include "kit/component.h"
#include "kit/domain.h"
#include "kit/env.h"
#include "kit/event_loop.h"
#include "kit/interface.h"
#include "kit/list.h"
#include "kit/log.h"
#include "kit/reentry.h"
#include "kit/sockaddr.h"
#include "kit/socket.h"
#include "routing/dr_device.h"
#include "routing/dr_devices.h"
#include "routing/dr_records.h"
#include "vrcp.h"
#include "vrcp_answers.h"

typedef struct _DNSServiceRef_t* dr_dnssd_ref;

enum
{
    DR_MESSAGE_CAPACITY = VRCP_MESSAGE_MAX
};

// Request codes: the client makes only plain requests.
enum
{
    DR_REQUEST_PLAIN = 0,
    DR_REQUEST_BATCHED = 8
};

struct dr_request
{
    uint32_t in_use;
    uint16_t seqnum;
    dr_devices* factory;
    dr_device* device;
    dr_request_callback callback;
    uint32_t code;
    uint32_t result_override;
    uint8_t message[DR_MESSAGE_CAPACITY];
};

struct dr_devices
{
    kit_env* env;
    kit_event_loop* loop;
    vapi_component_list* components;
    vapi_core_component* component;
    uint32_t capacity;
    uint32_t in_use;
    uint32_t next_index;
    dr_request* slots;
    uint16_t seqnum;
    kit_socket socket;
    kit_socket second_socket;
    kit_list open_devices;
    kit_list closed_devices;
    kit_deferred_handle deferred;
    void* context;
    kit_interface loopback;
    uint32_t loopback_index;
    // Set when deletion was asked for while devices were open: the factory
    // frees itself after the last of them closes.
    uint32_t retired;
    // Answers being handled: a factory deleted from one of their callbacks is
    // freed when the outermost returns.
    kit_reentry guard;
    uint8_t receive_buffer[VRCP_MESSAGE_MAX];
    kit_sockaddr source;
};

// --- address sets -----------------------------------------------------------

enum
{
    DR_ADDRESS_RESOLVED = 1,
    DR_ADDRESS_RESOLVING = 2,
    DR_ADDRESS_QUERYING = 4,
    DR_HOST_TARGET_SIZE = 1009
};

typedef struct dr_address_set dr_address_set;

typedef struct dr_address_entry
{
    dr_address_set* set;
    uint32_t flags;
    uint32_t interface_index;
    dr_dnssd_ref ref;
    kit_socket socket;
    char host_target[DR_HOST_TARGET_SIZE];
    uint16_t pending_port;
    kit_sockaddr address;
} dr_address_entry;

struct dr_address_set
{
    dr_device* device;
    uint32_t count;
    kit_error error;
    dr_address_entry entries[DR_MAX_EXPLICIT_ADDRESSES];
};

kit_error dr__address_set_new(dr_device* device, uint32_t count, dr_address_set** set);
void dr__address_set_stop_all(dr_address_set* set);
void dr__address_set_delete(dr_address_set* set);
uint32_t dr__address_set_resolved_count(const dr_address_set* set);
const kit_sockaddr* dr__address_set_resolved_address(const dr_address_set* set, uint32_t index);
// 1 when the source's address and port equal a resolved entry's.
int dr__address_set_matches(const dr_address_set* set, const kit_sockaddr* source);
kit_error dr__device_addresses_resolve_address_at_index(dr_address_set* set, uint32_t index, uint32_t interface_index);

// --- device tables ------------------------------------------------------------

// Sizes a device may report; larger ones are refused as invalid data.
enum
{
    DR_MAX_TX_CHANNELS_PER_TYPE = 1024,
    DR_MAX_TX_LABELS = 1024,
    DR_MAX_FLOWS_PER_TYPE = 1024,
    DR_MAX_RX_CHANNELS_PER_TYPE = 1024,
    DR_MAX_RX_SUBRECORDS = 32,
    DR_MAX_DG_RECORDS = 1024
};

// A record of a table the client sizes but never fills.
typedef struct dr_stub_record
{
    uint32_t stale;
} dr_stub_record;

typedef struct dr_tables
{
    uint8_t type_bits; // bit 3, 4, 5: the device has that channel type
    dr_limits current[VRCP_CHANNEL_TYPE_COUNT];
    dr_limits maximum[VRCP_CHANNEL_TYPE_COUNT];
    uint16_t txchannel_count;
    dr_txchannel* txchannels;
    uint16_t txlabel_count;
    dr_txlabel* txlabels;
    uint32_t txflow_count;
    dr_stub_record* txflows;
    uint32_t rxchannel_count;
    dr_stub_record* rxchannels;
    uint32_t rx_subrecord_count;
    dr_stub_record* rx_subrecords;
    uint32_t rxflow_count;
    dr_stub_record* rxflows;
    uint32_t dg_count;
    dr_stub_record* dg_records;
    uint32_t flag_word_count;
    uint16_t* flag_words;
    uint32_t value_array_count;
    uint32_t* value_arrays;
} dr_tables;

// --- devices ------------------------------------------------------------------------

enum
{
    DR_STATE_DELETING = 0,
    DR_STATE_ERROR = 1,
    DR_STATE_RESOLVING = 2,
    DR_STATE_RESOLVED = 3,
    DR_STATE_QUERYING = 4,
    DR_STATE_QUERIED = 5,
    DR_STATE_ACTIVE = 6
};

enum
{
    DR_CHAIN_PROPERTIES = 1,
    DR_CHAIN_NAMES = 2,
    DR_ERROR_TEXT_FIELD = 128
};

struct dr_device
{
    dr_devices* factory;
    kit_log* log;
    kit_list_link link;
    void* context;
    dr_address_set* addresses;
    kit_deferred_handle deferred;
    int32_t state;
    kit_error error;
    char error_text[DR_ERROR_TEXT_FIELD];
    uint32_t in_dispatch;
    uint32_t changes;
    dr_device_changed_callback changed;
    uint8_t component_stale[DR_COMPONENT_COUNT];
    uint8_t safe_mode;
    uint16_t vrcp_version;
    uint8_t router_major;
    uint8_t router_minor;
    uint16_t router_bugfix;
    char opened_name[DR_OPEN_NAME_SIZE];
    char other_name[DR_OPEN_NAME_SIZE];
    char reported_name[DR_NAME_SIZE];
    char second_name[DR_NAME_SIZE];
    uint32_t identity_flags;
    uint32_t capability_flags;
    uint32_t chain;
    uint32_t property_available;
    uint32_t property_second;
    dr_tables tables;
};

// Factory side of devices.
void dr__devices_add_device(dr_devices* factory, dr_device* device);
void dr__devices_remove_device(dr_devices* factory, dr_device* device);
void dr__devices_close_device(dr_devices* factory, dr_device* device);
kit_error dr__devices_send_request(dr_devices* factory, dr_request* request, const dr_address_set* addresses);
kit_error dr__devices_watch_socket(dr_devices* factory, kit_socket socket, kit_socket_callback callback, void* context);
kit_log* dr__devices_get_log(const dr_devices* factory);
// The domain the factory's component is on; the ad-hoc one without a component.
void dr__devices_get_domain(const dr_devices* factory, velo_domain_uuid* uuid);

// Device side of answers and deferred work.
void dr__device_handle_socket_response(dr_device* device, dr_request* request, const vrcp_view* answer,
                                       const kit_sockaddr* source);
void dr__device_queue_deferred_changes(dr_device* device);
void dr__device_delete(dr_device* device);

// State and change reporting.
kit_error dr__device_set_state(dr_device* device, int32_t state, kit_error error, const char* text);
void dr__device_report(dr_device* device, uint32_t changes);
// A direct call holds its changes and gives them to the changed callback once,
// as its last touch of the device: the callback may close the device or delete
// its factory. Inside an answer's dispatch they keep accumulating for its end.
uint32_t dr__device_hold_changes(dr_device* device);
void dr__device_give_changes(dr_device* device, uint32_t held);
// Sets the state to ERROR with the code and text and completes the request.
void dr__device_fail_request(dr_device* device, dr_request* request, kit_error error, const char* text);
const char* dr__device_state_name(int32_t state);

// Flows inside the device.
void dr__device_handle_capabilities(dr_device* device, dr_request* request, const vrcp_view* answer, int empty);
void dr__device_handle_properties(dr_device* device, dr_request* request, const vrcp_view* answer);
void dr__device_handle_names(dr_device* device, dr_request* request, const vrcp_view* answer);
void dr__device_handle_txchannels(dr_device* device, dr_request* request, const vrcp_view* answer);
void dr__device_handle_levels(dr_device* device, dr_request* request, const vrcp_view* answer);
// Writes the header of a request for this device into its slot.
uint8_t* dr__device_start_message(dr_device* device, dr_request* request, uint16_t opcode);
// Sends a new request whose message is written and hands it to the caller in
// `out` (may be NULL); a request that cannot be sent is cancelled.
kit_error dr__device_send_request(dr_device* device, dr_request* request, dr_request** out);
kit_error dr__device_mark_stale(dr_device* device, uint32_t component, int report);

// Tables (the capabilities answer and the channel entries).
kit_error dr__tables_build(dr_device* device, const vrcp_view* answer, const char** failed_step);
kit_error dr__tables_compare(dr_device* device, const vrcp_view* answer, const char** difference);
void dr__tables_free(dr_tables* tables);
// Updates a channel from an entry; sets *changed when something differs.
kit_error dr__txchannel_update_short(dr_txchannel* channel, const vrcp_view* answer, const vrcp_txchannel_entry* entry,
                                     int* changed);
void dr__txchannel_update_long(dr_txchannel* channel, const vrcp_view* answer, const vrcp_txchannel_entry* entry,
                               int* changed);
// Applies one level entry; returns 1 when a level changed.
int dr__tables_apply_level(dr_tables* tables, uint16_t first, uint16_t last, uint16_t level);
// The identity flags of a capabilities answer.
uint32_t dr__tables_identity_flags(const dr_device* device, const vrcp_view* answer);
