// The ad-hoc browser's records and the helpers its files share.
#pragma once

#include <dns_sd.h>

#include <cstdint>

#include "discovery/adhoc_browse.h"
#include "kit/event_loop.h"
#include "kit/interface.h"
#include "kit/list.h"
#include "kit/log.h"
#include "kit/timer.h"

enum
{
    DB_ADHOC_TYPE_COUNT = 6,
    DB_ADHOC_QUERY_SIZE = 256,
    DB_ADHOC_TYPE_NONE = 6,
    DB_ADHOC_SOCKET_TAG = 0xfeedcafe,
    DB_ADHOC_MODE_SOCKET_PER_REFERENCE = 2,
    DB_ADHOC_NAME_SIZE = 64,
    // Room for a full type, ',' and an id's text form.
    DB_ADHOC_SERVICE_TYPE_SIZE = 50
};

typedef struct db_adhoc_resolve db_adhoc_resolve;

typedef void (*db_adhoc_resolved_handler)(db_adhoc_resolve* resolve, const char* host_target, uint16_t port,
                                          uint16_t txt_length, const unsigned char* txt);
typedef void (*db_adhoc_lost_handler)(db_adhoc_browse* browser, uint32_t network_index, const char* name);

// One row of the type table, per type bit.
typedef struct db_browse_type
{
    const char* description;
    uint32_t transport; // 0 UDP, 1 TCP
    const char* service_name;
    const char* full_type;
    db_adhoc_resolved_handler resolved;
    db_adhoc_lost_handler lost;
    uint32_t max_name_length; // names must be shorter
} db_browse_type;

extern const db_browse_type db_browse_types[DB_ADHOC_TYPE_COUNT];

// A socket the event loop watches for the browser.
typedef struct db_adhoc_socket
{
    db_adhoc_browse* browser;
    kit_socket socket; // KIT_SOCKET_NONE while none
    uint32_t tag;      // DB_ADHOC_SOCKET_TAG
    int32_t ready;
} db_adhoc_socket;

struct db_adhoc_resolve
{
    db_adhoc_browse* browser;
    int32_t resolving;
    uint32_t network_index;
    uint32_t type_index; // DB_ADHOC_TYPE_NONE when unused
    char name[DB_ADHOC_NAME_SIZE];
    DNSServiceRef reference;
    db_adhoc_socket socket;
    kit_list_link link;
    kit_time deadline; // on the monotonic clock, as timer due times are
};

struct db_adhoc_browse
{
    kit_env* env;
    kit_event_loop* loop;
    kit_interface loopback;
    uint32_t loopback_index;
    db_browse_config config;
    int32_t state;
    uint32_t types;
    uint32_t type_count;
    char manufacturer_filter[KIT_ID64_TEXT_SIZE];
    int32_t mode;
    DNSServiceRef browse_references[DB_ADHOC_TYPE_COUNT];
    db_adhoc_socket browse_sockets[DB_ADHOC_TYPE_COUNT];
    db_browse_network* network;
    kit_timer* process_timer;
    kit_timer* start_timer;
    kit_deferred_handle deferred;
    uint32_t resolve_limit;
    kit_list running;
    kit_list pending;
    kit_list free_list;
    db_browse* owner;
    db_adhoc_browse_sockets_changed_callback sockets_changed;
    // The rediscovery query, built by the first send (its flags decide).
    uint8_t query[DB_ADHOC_QUERY_SIZE];
    size_t query_length;
    int32_t allow_zero_port;
    // The current processing pass.
    kit_time pass_start;
    kit_error pass_error;
    int32_t pass_sockets_changed;
    int32_t pass_network_changed;
    // Passes running (a callback may run the loop, and so a pass, again):
    // records on the free list are freed only when the outermost pass ends.
    int32_t in_pass;
    // Freed from inside a pass (a callback deleted the browse object): the
    // outermost pass frees the browser when it ends.
    int32_t free_at_pass_end;
    // The clock of pass start times and resolve deadlines: the monotonic one,
    // so deadlines and the processing timer's due times agree.
    kit_error (*clock)(kit_time* now);
};

// Resolves (adhoc_resolve.cpp).
kit_error db__adhoc_browse_schedule_resolve(db_adhoc_browse* browser, uint32_t network_index, uint32_t type_index,
                                            const char* name);
void db__adhoc_browse_start_resolves(db_adhoc_browse* browser);
void db__adhoc_browse_release_resolve(db_adhoc_resolve* resolve);
void db__adhoc_browse_release_named(db_adhoc_browse* browser, uint32_t network_index, const char* name);
void db__adhoc_browse_release_all(db_adhoc_browse* browser);
void db__adhoc_browse_free_released(db_adhoc_browse* browser);
// The interface index a network's operations use: the network's, or the
// loopback interface's for the local-host network.
uint32_t db__adhoc_browse_network_interface(const db_adhoc_browse* browser, uint32_t network_index);
void db__adhoc_browse_ctlmon_device_resolved(db_adhoc_resolve* resolve, const char* host_target, uint16_t port,
                                             uint16_t txt_length, const unsigned char* txt);
void db__adhoc_browse_ctlmon_device_lost(db_adhoc_browse* browser, uint32_t network_index, const char* name);

// Frees the browser's memory; it is stopped and holds no timers (adhoc_browse.cpp).
void db__adhoc_browse_destroy(db_adhoc_browse* browser);

// Sockets and passes (adhoc_process.cpp).
kit_error db__adhoc_browse_watch(db_adhoc_socket* record, db_adhoc_browse* browser, DNSServiceRef reference);
void db__adhoc_browse_unwatch(db_adhoc_socket* record);
kit_error db__adhoc_browse_process_ready_sockets(db_adhoc_browse* browser);
void db__adhoc_browse_handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context);
void db__adhoc_browse_handle_deferred_process(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle,
                                              void* argument);
void db__adhoc_browse_handle_process_timer(uint32_t cause, kit_timer* timer);
void db__adhoc_browse_handle_start_timer(uint32_t cause, kit_timer* timer);

// Whether a resolve whose deadline is this has run out at now: reaching the
// deadline exactly counts, so a timer due at the deadline always ends it.
int db__adhoc_deadline_passed(const kit_time* deadline, const kit_time* now);

// DNS-SD replies.
void DNSSD_API db__dnssd_browse(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interface_index,
                                DNSServiceErrorType error, const char* name, const char* type, const char* domain,
                                void* context);
void DNSSD_API db__dnssd_resolve(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interface_index,
                                 DNSServiceErrorType error, const char* full_name, const char* host_target,
                                 uint16_t port, uint16_t txt_length, const unsigned char* txt, void* context);

// The rediscovery query (adhoc_query.cpp): builds it into buffer; the length
// on success.
kit_error db__adhoc_browse_build_query(uint32_t flags, uint8_t* buffer, size_t size, size_t* length);
