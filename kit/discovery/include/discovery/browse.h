// The browse object: what the engine holds to know which CtlMon devices are on
// the network. It owns the ad-hoc DNS-SD browser and a browse network, the
// table of discovered devices kept sorted by device name (ignoring ASCII
// letter case), which the browser fills as devices are resolved and empties as
// they go. Everything here runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "discovery/txt_record.h"
#include "kit/env.h"
#include "kit/error.h"
#include "kit/id64.h"
#include "kit/time.h"

typedef struct db_browse db_browse;
typedef struct db_browse_network db_browse_network;
typedef struct db_browse_node db_browse_node;

// Browse types: bits 0 to 5 are the DNS-SD types of the ad-hoc browser's type
// table; bits 6 and 7 select session browsing, which this system does not use.
enum
{
    DB_BROWSE_TYPE_MEDIA_DEVICE = 0x01,
    DB_BROWSE_TYPE_MEDIA_CHANNEL = 0x02,
    DB_BROWSE_TYPE_CTLMON_DEVICE = 0x04,
    DB_BROWSE_TYPE_SAFE_MODE = 0x08,
    DB_BROWSE_TYPE_UPGRADE_MODE = 0x10,
    DB_BROWSE_TYPE_HOST_DEVICE = 0x20,
    DB_BROWSE_TYPES_DNSSD = 0x3F,
    DB_BROWSE_TYPES_ADHOC = 0x3D, // the DNS-SD types the ad-hoc browser serves
    DB_BROWSE_TYPES_SESSION = 0xC0
};

// Domain browse flags of the current domain.
enum
{
    DB_BROWSE_DOMAIN_ADHOC_DNSSD = 0x1,
    DB_BROWSE_DOMAIN_DEVICES = 0x2,
    DB_BROWSE_DOMAIN_SAP = 0x4,
    DB_BROWSE_DOMAIN_SDP = 0x8
};

enum
{
    DB_BROWSE_MAX_NETWORKS = 2,
    DB_BROWSE_NAME_SIZE = 32, // device names of 1 to 31 characters
    // Set in a presence word while the device is seen on that network.
    DB_BROWSE_PRESENT = 0x4,
    // Set in a node's change marker while the node-changed callback for it runs.
    DB_BROWSE_CHANGING = 0x4,
    // db_browse_network_remove_device: no node has that name.
    DB_BROWSE_NO_SUCH_NODE = 512
};

// Kinds of a node change.
enum
{
    DB_BROWSE_NODE_ADDED = 0,
    DB_BROWSE_NODE_CHANGED = 1,
    DB_BROWSE_NODE_REMOVED = 2,
    DB_BROWSE_NODE_SEEN_AGAIN = 3
};

enum
{
    DB_BROWSE_RECORD_NODE = 0
};

// The caller's start configuration.
typedef struct db_browse_config
{
    uint32_t network_count;
    // Per network; 0 = not known yet: the first accepted answer fixes it.
    uint32_t interface_index[DB_BROWSE_MAX_NETWORKS];
    uint32_t network_mask;    // bit n: network n in use
    uint32_t loopback_accept; // nonzero: answers seen on loopback belong to the local-host network
    kit_time resolve_timeout;
} db_browse_config;

struct db_browse_node
{
    db_browse_network* network;
    uint32_t change_flags; // the union of the presence words
    uint32_t presence[DB_BROWSE_MAX_NETWORKS];
    uint32_t local_presence;
    uint32_t change_marker;
    // Out of the table: freed as soon as no report of it is running.
    int32_t released;
    char name[DB_BROWSE_NAME_SIZE];
    char host_label[DB_BROWSE_NAME_SIZE]; // the host name's first label
    char* host_name;                      // the full host name (heap), or null
    uint8_t address[6];                   // not set for CtlMon devices
    uint16_t port;
    kit_id64 device_id;
    uint16_t process;
    kit_id64 vendor_id;
    uint32_t vba; // the four-part number a.b.c.d, a in the top byte
    kit_id64 manufacturer_id;
    kit_id64 model_id;
    uint32_t channels;
};

// What a node-changed callback is told about.
typedef struct db_browse_change
{
    uint32_t record_kind; // DB_BROWSE_RECORD_NODE
    db_browse_node* node;
} db_browse_change;

typedef void (*db_browse_node_changed_callback)(db_browse* browse, const db_browse_change* change,
                                                uint32_t change_kind);
// Once at the end of a processing pass of the browser in which the network changed.
typedef void (*db_browse_network_changed_callback)(db_browse* browse);

struct db_browse_network
{
    const db_browse_config* config; // the browse object's, for the network count
    uint32_t types;
    db_browse_node_changed_callback node_changed;
    db_browse_network_changed_callback network_changed;
    db_browse* context;
    uint32_t node_count;
    uint32_t node_capacity;
    db_browse_node** nodes; // sorted by name, ignoring ASCII case
};

// The defaults: one network, interface not known yet, all networks in use,
// loopback accepted, 30 s resolve time-out.
void db_browse_config_init(db_browse_config* config);

// Creates the object for the browse types with the environment's component
// list. INVALIDPARAMETER when no type bit is set in the low byte; NOMEMORY.
kit_error db_browse_new(kit_env* env, uint32_t types, db_browse** browse);
// Stops it and frees the browser, the network with its nodes and the object.
kit_error db_browse_delete(db_browse* browse);

void db_browse_set_context(db_browse* browse, void* context);
void* db_browse_get_context(const db_browse* browse);
void db_browse_set_network_changed_callback(db_browse* browse, db_browse_network_changed_callback callback);
void db_browse_set_node_changed_callback(db_browse* browse, db_browse_node_changed_callback callback);

// At most n sockets (the browse sockets and one per running resolve).
// INVALIDSTATE while started; INVALIDPARAMETER when n does not exceed the
// number of sockets the types need.
kit_error db_browse_set_max_sockets(db_browse* browse, uint32_t n);
// Only devices whose DNS-SD subtype is this id's text form; null: all devices.
kit_error db_browse_set_manufacturer_filter(db_browse* browse, const kit_id64* id);

// Null config: the defaults. INVALIDSTATE when started; a set-up error of the
// browser leaves the object not started.
kit_error db_browse_start(db_browse* browse, const db_browse_config* config);
kit_error db_browse_stop(db_browse* browse);
// Sends the one-shot query that asks devices to announce themselves again.
// NOTSUPPORTED without an ad-hoc browser.
kit_error db_browse_rediscover(db_browse* browse, uint32_t flags);

db_browse_network* db_browse_get_network(const db_browse* browse);
uint32_t db_browse_network_get_num_nodes(const db_browse_network* network);
// Null at or beyond the count.
db_browse_node* db_browse_network_node_at_index(const db_browse_network* network, uint32_t index);
const char* db_browse_node_get_name(const db_browse_node* node);

// The network as the browse object makes it (node table of capacity 8),
// reading the network count from config. NOMEMORY.
kit_error db_browse_network_new(const db_browse_config* config, uint32_t types, db_browse* context,
                                db_browse_network** network);
// Frees the nodes without reporting, then the network.
void db_browse_network_delete(db_browse_network* network);
void db_browse_network_set_callbacks(db_browse_network* network, db_browse_node_changed_callback node_changed,
                                     db_browse_network_changed_callback network_changed);

// For the browser. A network index not below the network count means the
// local-host network. *changed is set (never cleared) when the table changed.
kit_error db_browse_network_update_device(db_browse_network* network, uint32_t network_index, const char* name,
                                          const char* host_name, uint16_t port, const db_ctlmon_txt_info* txt,
                                          int* changed);
// DB_BROWSE_NO_SUCH_NODE when no node has that name.
kit_error db_browse_network_remove_device(db_browse_network* network, uint32_t network_index, const char* name,
                                          int* changed);
// Frees every node; with report each is first reported as removed.
void db_browse_network_clear(db_browse_network* network, int report);
void db_browse_network_notify_changed(db_browse_network* network);
