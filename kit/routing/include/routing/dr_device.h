// A routing device: the client's view of one device's VRCP service, opened by
// name on a factory. Its address comes from DNS-SD; its capabilities, names and
// transmit channels from its answers. Single-threaded, like its factory.
#pragma once

#include <cstdint>

#include "kit/error.h"
#include "kit/sockaddr.h"
#include "routing/dr_devices.h"
#include "routing/dr_records.h"

// Public states (dr_device_get_state).
enum
{
    DR_DEVICE_STATE_CLOSED = 0,
    DR_DEVICE_STATE_ERROR = 1,
    DR_DEVICE_STATE_RESOLVING = 2,
    DR_DEVICE_STATE_RESOLVED = 3,
    DR_DEVICE_STATE_QUERYING = 4, // also while the capabilities are built but the chain runs
    DR_DEVICE_STATE_ACTIVE = 5
};

// Change flags given to the changed callback.
enum
{
    DR_CHANGE_TXCHANNELS = 0x1,
    DR_CHANGE_NAME = 0x80,
    DR_CHANGE_STATE = 0x100,
    DR_CHANGE_STALE = 0x200,
    DR_CHANGE_IDENTITY = 0x400,
    DR_CHANGE_DEFERRED = 0x800
};

// Components of a device; only the transmit channels are ever queried.
enum
{
    DR_COMPONENT_TXCHANNELS = 0,
    DR_COMPONENT_RXCHANNELS = 1,
    DR_COMPONENT_TXLABELS = 2,
    DR_COMPONENT_TXFLOWS = 3,
    DR_COMPONENT_RXFLOWS = 4,
    DR_COMPONENT_PROPERTIES = 5,
    DR_COMPONENT_DG = 6,
    DR_COMPONENT_COUNT = 7
};

enum
{
    DR_OPEN_NAME_SIZE = 40,
    DR_MAX_EXPLICIT_ADDRESSES = 2
};

typedef void (*dr_device_changed_callback)(dr_device* device, uint32_t changes);

// How to open a device: by name (resolved through DNS-SD), or with explicit
// addresses (a port of 0 means 4440), which start it RESOLVED.
typedef struct dr_device_config
{
    const char* name;
    uint32_t address_count; // explicit addresses when not 0
    kit_sockaddr addresses[DR_MAX_EXPLICIT_ADDRESSES];
} dr_device_config;

kit_error dr_device_open(dr_devices* factory, const char* name, dr_device** device);
kit_error dr_device_open_with_config(dr_devices* factory, const dr_device_config* config, dr_device** device);
// Closes the device; its pending requests end without callbacks and the
// factory frees it after the current dispatch. The handle is dead afterwards.
kit_error dr_device_close(dr_device* device);

kit_error dr_device_ping(dr_device* device, dr_request_callback callback, dr_request** request);
kit_error dr_device_query_capabilities(dr_device* device, dr_request_callback callback, dr_request** request);
kit_error dr_device_update_component(dr_device* device, dr_request_callback callback, dr_request** request,
                                     uint32_t component);
kit_error dr_device_mark_component_stale(dr_device* device, uint32_t component);
// A null name restores the channel's canonical name.
kit_error dr_txchannel_set_name(dr_txchannel* channel, dr_request_callback callback, dr_request** request,
                                const char* name);

kit_error dr_device_set_changed_callback(dr_device* device, dr_device_changed_callback callback);
void dr_device_set_context(dr_device* device, void* context);
void* dr_device_get_context(const dr_device* device);

int dr_device_get_state(const dr_device* device);
// The error code and text of the last state change.
kit_error dr_device_get_error(const dr_device* device, const char** text);
const char* dr_device_get_name(const dr_device* device);
uint16_t dr_device_get_vrcp_version(const dr_device* device);
uint32_t dr_device_get_capability_flags(const dr_device* device);
int dr_device_is_safe_mode(const dr_device* device);

// The type-3 transmit channels: their count and (when asked for) the first of
// them in the device's table.
kit_error dr_device_get_txchannels(dr_device* device, uint16_t* count, dr_txchannel** table);
// The record at an index of the whole transmit-channel table; null beyond it.
dr_txchannel* dr_device_txchannel_at_index(dr_device* device, uint32_t index);
const char* dr_txchannel_get_name(const dr_txchannel* channel);

// Resolved addresses (the factory sends to each of them).
uint32_t dr_device_get_resolved_count(const dr_device* device);
const kit_sockaddr* dr_device_get_resolved_address(const dr_device* device, uint32_t index);

// Reads "vrcp_vers" and "router_vers" from a TXT record into the device.
kit_error dr_device_extract_vrcp_info(dr_device* device, const uint8_t* txt, uint16_t length);
