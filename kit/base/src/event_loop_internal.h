// The event loop's parts, shared by the files that build it: the socket
// registry (socket_registry.cpp), its kernel-side twin for the loop's own wait
// (poll_set.cpp), the deferred-call table (deferred.cpp), the timer list
// (timer.cpp), the loop itself (event_loop.cpp) and the loop driver.
#pragma once

#include "kit/event_loop.h"
#include "kit/fd_set.h"
#include "kit/list.h"
#include "kit/timer.h"

// States of a socket entry.
enum
{
    KIT__ENTRY_ACTIVE = 0,
    KIT__ENTRY_ADDED = 1,  // added while dispatching, active from the release step on
    KIT__ENTRY_REMOVED = 2 // removed while dispatching, freed in the release step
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
    uint64_t order; // of first registration: dispatch order within the kind
    kit_list_link link;
} kit__socket_entry;

// Everything registered for one descriptor: its entry per kind (live, added or
// removed, until freed) and the events the kernel set watches for it.
typedef struct kit__socket_watch
{
    kit__socket_entry* entries[KIT_SOCKET_KIND_COUNT];
    uint32_t events;
    int unpollable; // the kernel refused to watch it (a regular file): always ready
} kit__socket_watch;

// Most descriptors one wait of the poll set reports; more stay ready for the
// next wait (level-triggered).
enum
{
    KIT__POLL_SET_BATCH = 256
};

// The registry's twin in the kernel (an epoll set kept in step with every
// registration) and the wake-up descriptor, so that the loop's own wait costs
// the same whatever the number of idle sockets.
typedef struct kit__poll_set
{
    int epoll_fd;
    int wake_fd;
    // Indexed by descriptor, grown on demand.
    kit__socket_watch* watches;
    uint32_t watch_capacity;
    kit_fd_set unpollable;
    // What the last wait found, per kind, in dispatch order.
    kit__socket_entry* ready[KIT_SOCKET_KIND_COUNT][KIT__POLL_SET_BATCH + KIT_FD_SET_SIZE];
    uint32_t ready_count[KIT_SOCKET_KIND_COUNT];
} kit__poll_set;

struct kit_socket_set
{
    kit_event_loop* loop;
    kit_list entries[KIT_SOCKET_KIND_COUNT];
    // The sockets registered for each kind, ready for prepare to merge.
    kit_fd_set registered[KIT_SOCKET_KIND_COUNT];
    int dispatching;
    uint32_t pending; // bit per kind: entries await the release step
    uint64_t next_order;
    kit__poll_set poll;
};

typedef struct kit__deferred_item
{
    kit_deferred_callback callback; // null once cancelled or run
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
    kit__deferred_queue* adding; // takes new calls
    kit__deferred_queue* other;
    int running;
} kit__deferred_table;

typedef struct kit_timer_list
{
    kit_event_loop* loop;
    // Queued timers as a binary min-heap on (key due time, start number), so
    // equal due times fire in the order they were queued.
    kit_timer** heap;
    uint32_t heap_count;
    uint32_t heap_capacity; // kept at least timer_count
    uint32_t timer_count;
    uint64_t next_start;
    // Non-null only while due timers are dispatched: collects the timers
    // started meanwhile that were on no list, which are queued when the
    // dispatch ends.
    kit_list* collect;
    // During the dispatch, the timers that left the heap (fired, restarted,
    // cancelled or deleted), in their queue order, dealt with at its end.
    kit_list swept;
} kit_timer_list;

// Timer states.
enum
{
    KIT__TIMER_QUEUED = 0,
    KIT__TIMER_SCHEDULED = 1, // loop-owned, made during the dispatch, on the collect list
    KIT__TIMER_DOOMED = 2,    // freed when the dispatch ends
    KIT__TIMER_RUNNING = 3,   // recurring timer whose callback runs
    KIT__TIMER_RESTARTED = 4, // started again during the dispatch
    KIT__TIMER_IDLE = 5
};

// Timer flags.
enum
{
    KIT__TIMER_CALLER_OWNED = 1
};

struct kit_timer
{
    kit_timer_list* list;
    kit_timer_callback callback;
    void* context;
    uint32_t flags;
    kit_time due;
    kit_time period; // zero for a one-shot timer
    uint32_t state;
    // Where it sits in the queue: the due time and start number it was
    // queued with, and its heap slot (KIT__TIMER_NOT_QUEUED when off the heap).
    kit_time key_due;
    uint64_t start;
    uint32_t heap_index;
    kit_list_link link; // on the collect or the swept list during a dispatch
};

enum : uint32_t
{
    KIT__TIMER_NOT_QUEUED = UINT32_MAX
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
// Dispatches what the last kit__poll_set_wait found, kind by kind, with the
// rules of kit__socket_set_dispatch, then runs the release step.
void kit__socket_set_dispatch_polled(kit_socket_set* set);

kit_error kit__poll_set_init(kit__poll_set* poll);
void kit__poll_set_close(kit__poll_set* poll);
// The watch of a descriptor, made (empty) on demand; null only without memory.
kit__socket_watch* kit__poll_set_watch(kit__poll_set* poll, kit_socket socket);
// The watch of a descriptor if it has one.
kit__socket_watch* kit__poll_set_find(const kit__poll_set* poll, kit_socket socket);
// Brings the kernel set in line with the watch's entries; force re-adds a
// descriptor the kernel may have dropped because it was closed meanwhile.
// NOMEMORY (or the system's error) when the kernel cannot take it; a number
// that is no open descriptor is simply never ready.
kit_error kit__poll_set_sync(kit__poll_set* poll, kit_socket socket, int force);
// Waits up to timeout_ms (-1: no limit) and sorts the ready entries per kind
// into registration order; a wake-up is consumed. INTERRUPTED for a signal.
kit_error kit__poll_set_wait(kit__poll_set* poll, int timeout_ms);

kit_error kit__deferred_init(kit__deferred_table* table);
// Runs what is still queued with KIT_DEFERRED_LOOP_DELETED, then frees.
void kit__deferred_close(kit__deferred_table* table, kit_event_loop* loop);
int kit__deferred_pending(const kit__deferred_table* table);

kit_error kit__timer_list_new(kit_event_loop* loop, kit_timer_list** list);
// Frees the list and every timer on it; no callbacks run.
void kit__timer_list_delete(kit_timer_list* list);
// The due time of the first queued timer, or null without one.
const kit_time* kit__timer_list_next_due(const kit_timer_list* list);
