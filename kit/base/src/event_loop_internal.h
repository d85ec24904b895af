// The event loop's parts, shared by the files that build it: the socket
// registry (socket_registry.cpp), the deferred-call table (deferred.cpp), the
// timer list (timer.cpp), the loop itself (event_loop.cpp) and the loop driver.
#pragma once

#include "kit/event_loop.h"
#include "kit/fd_set.h"
#include "kit/list.h"
#include "kit/timer.h"

// States of a socket entry.
enum
{
    KIT__ENTRY_ACTIVE = 0,
    KIT__ENTRY_ADDED = 1,    // added while dispatching, active from the release step on
    KIT__ENTRY_REMOVED = 2   // removed while dispatching, freed in the release step
};

typedef struct kit_socket_set kit_socket_set;

typedef struct kit__socket_entry
{
    kit_socket_set* set;
    kit_socket socket;
    uint32_t kind;
    uint32_t state;
    kit_socket_callback callback;
    void* context;
    kit_list_link link;
} kit__socket_entry;

struct kit_socket_set
{
    kit_event_loop* loop;
    kit_list entries[KIT_SOCKET_KIND_COUNT];
    // The sockets registered for each kind, ready for prepare to merge.
    kit_fd_set registered[KIT_SOCKET_KIND_COUNT];
    int dispatching;
    uint32_t pending;  // bit per kind: entries await the release step
};

typedef struct kit__deferred_item
{
    kit_deferred_callback callback;  // null once cancelled or run
    void* argument;
} kit__deferred_item;

typedef struct kit__deferred_queue
{
    kit__deferred_item* items;
    uint32_t capacity;
    uint32_t count;
} kit__deferred_queue;

typedef struct kit__deferred_table
{
    kit__deferred_queue queues[2];
    kit__deferred_queue* adding;  // takes new calls
    kit__deferred_queue* other;
    int running;
} kit__deferred_table;

typedef struct kit_timer_list
{
    kit_event_loop* loop;
    kit_list queued;  // ascending due time
    // Non-null only while due timers are dispatched: collects the timers
    // started meanwhile, which are queued when the dispatch ends.
    kit_list* collect;
    // Timers on the queued list that left state queued during the dispatch;
    // lets the end of the dispatch stop once it has taken them all off.
    uint32_t marked;
} kit_timer_list;

// Timer states.
enum
{
    KIT__TIMER_QUEUED = 0,
    KIT__TIMER_SCHEDULED = 1,   // loop-owned, made during the dispatch, on the collect list
    KIT__TIMER_DOOMED = 2,      // freed when the dispatch ends
    KIT__TIMER_RUNNING = 3,     // recurring timer whose callback runs
    KIT__TIMER_RESTARTED = 4,   // started again during the dispatch
    KIT__TIMER_IDLE = 5
};

// Timer flags.
enum { KIT__TIMER_CALLER_OWNED = 1 };

struct kit_timer
{
    kit_timer_list* list;
    kit_timer_callback callback;
    void* context;
    uint32_t flags;
    kit_time due;
    kit_time period;  // zero for a one-shot timer
    uint32_t state;
    kit_list_link link;
};

struct kit_event_loop
{
    kit_timer_list* timers;
    kit_socket_set* sockets;
    kit__deferred_table deferred;
};

kit_error kit__socket_set_new(kit_event_loop* loop, kit_socket_set** set);
void kit__socket_set_delete(kit_socket_set* set);
// Calls the callback of each active entry of the kind whose socket is in
// ready, taking the socket out of ready first.
void kit__socket_set_dispatch(kit_socket_set* set, uint32_t kind, kit_fd_set* ready);
// Activates the entries added and frees the entries removed while dispatching.
void kit__socket_set_release(kit_socket_set* set);

kit_error kit__deferred_init(kit__deferred_table* table);
// Runs what is still queued with KIT_DEFERRED_LOOP_DELETED, then frees.
void kit__deferred_close(kit__deferred_table* table, kit_event_loop* loop);
int kit__deferred_pending(const kit__deferred_table* table);

kit_error kit__timer_list_new(kit_event_loop* loop, kit_timer_list** list);
// Frees the list and every timer on it; no callbacks run.
void kit__timer_list_delete(kit_timer_list* list);
// The due time of the first queued timer, or null without one.
const kit_time* kit__timer_list_next_due(const kit_timer_list* list);
