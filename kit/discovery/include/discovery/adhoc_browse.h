// The ad-hoc browser: finds devices on an unmanaged network through the DNS-SD
// client library. It watches advertisements, resolves each advertised
// instance once, hands the decoded TXT record, host name and port to the
// browse network and removes the node when the advertisement goes away. It
// also sends the one-shot multicast DNS query that asks devices to announce
// themselves again. Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "discovery/browse.h"
#include "kit/env.h"
#include "kit/error.h"
#include "kit/id64.h"

typedef struct db_adhoc_browse db_adhoc_browse;

// States of the browser.
enum
{
    DB_ADHOC_IDLE = 0,
    DB_ADHOC_START_DELAY = 1,
    DB_ADHOC_BROWSING = 2
};

// Question flags of the rediscovery query; 0 asks for both.
enum
{
    DB_ADHOC_QUERY_MEDIA_DEVICE = 0x1,
    DB_ADHOC_QUERY_CTLMON_DEVICE = 0x4
};

enum
{
    DB_ADHOC_DEFAULT_RESOLVE_LIMIT = 16
};

// Told when the set of the browser's sockets changed during a pass.
typedef void (*db_adhoc_browse_sockets_changed_callback)(db_adhoc_browse* browser);

// For the type bits 0..5 of types (INVALIDPARAMETER without one); the nodes
// go into network. NOMEMORY; a timer error.
kit_error db_adhoc_browse_new(kit_env* env, uint32_t types, db_browse_network* network, db_adhoc_browse** browser);
// Stops it when needed, deletes both timers, cancels a pending pass, frees it.
kit_error db_adhoc_browse_free(db_adhoc_browse* browser);

void db_adhoc_browse_set_owner(db_adhoc_browse* browser, db_browse* owner);
db_browse* db_adhoc_browse_get_owner(const db_adhoc_browse* browser);
void db_adhoc_browse_set_sockets_changed_callback(db_adhoc_browse* browser,
                                                  db_adhoc_browse_sockets_changed_callback callback);
// Nonzero: devices that advertise port 0 are listed too.
void db_adhoc_browse_set_allow_zero_port(db_adhoc_browse* browser, int32_t allow);
// Browse the DNS-SD subtype formed from the id's text form; null: no filter.
kit_error db_adhoc_browse_set_manufacturer_filter(db_adhoc_browse* browser, const kit_id64* id);
// n sockets: one per type and the rest for running resolves.
// INVALIDPARAMETER when n < types + 1; INVALIDSTATE while browsing.
kit_error db_adhoc_browse_set_max_sockets(db_adhoc_browse* browser, uint32_t n);

// Copies the configuration and begins browsing after delay seconds (at once
// for 0). INVALIDSTATE unless idle.
kit_error db_adhoc_browse_start_config(db_adhoc_browse* browser, const db_browse_config* config,
                                       uint32_t delay_seconds);
// Starts the DNS-SD browse of each type. INVALIDSTATE outside the start delay;
// DNSSDFAIL (the browser is then stopped).
kit_error db_adhoc_browse_start_continue(db_adhoc_browse* browser);
// Ends browsing and every resolve and empties the network, reporting each
// removal when report is nonzero.
kit_error db_adhoc_browse_stop(db_adhoc_browse* browser, int report);

// Sends the rediscovery query to 224.0.0.251:5353 from the interface of each
// network in use. The query is built once, from the first call's flags.
kit_error db_adhoc_browse_send_query(db_adhoc_browse* browser, uint32_t flags);

// The number of type bits 0..5 set.
uint32_t db_adhoc_browse_count_types(uint32_t types);
int32_t db_adhoc_browse_get_state(const db_adhoc_browse* browser);
