// The kit's single-threaded dispatcher. It owns a registry of sockets with a
// callback per kind of readiness, a time-ordered list of timers (timer.h) and
// a queue of deferred calls. It never blocks and never waits itself: the
// application drives it through a kit_loop_driver (loop_driver.h). Only
// kit_event_loop_wake may be called from another thread.
//
// Changes made from inside a callback never disturb the dispatch in progress:
// sockets and timers added meanwhile wait for the next pass, removed ones are
// released after the dispatch step, and calls deferred meanwhile run at the
// next run step.
#pragma once

#include <cstdint>

#include "kit/error.h"
#include "kit/socket.h"
#include "kit/time.h"

typedef struct kit_event_loop kit_event_loop;

// Kinds of socket readiness.
enum
{
    KIT_SOCKET_READ = 0,
    KIT_SOCKET_WRITE = 1,
    KIT_SOCKET_EXCEPTION = 2,
    KIT_SOCKET_KIND_COUNT = 3
};

// Modes of kit_event_loop_set_socket.
enum
{
    KIT_SET_SOCKET_ANY = 0,      // add, change or remove
    KIT_SET_SOCKET_EXISTING = 1, // the entry must exist
    KIT_SET_SOCKET_NEW = 2       // the entry must be new
};

// Causes of a deferred call.
enum
{
    KIT_DEFERRED_RUN = 0,         // its turn came
    KIT_DEFERRED_LOOP_DELETED = 1 // the loop is being deleted: release the argument
};

// The status is always SUCCESS.
typedef void (*kit_socket_callback)(kit_error status, kit_socket socket, uint32_t kind, void* context);

// Names one queued deferred call; 0 is never a valid handle.
typedef uint32_t kit_deferred_handle;

typedef void (*kit_deferred_callback)(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle, void* argument);

// NOMEMORY when an allocation fails (nothing is left behind).
kit_error kit_event_loop_new(kit_event_loop** loop);

// Runs the calls still deferred with KIT_DEFERRED_LOOP_DELETED, then frees the
// loop with every timer still queued (no timer callbacks run) and every socket
// entry. Remove sockets from the loop before closing them.
kit_error kit_event_loop_delete(kit_event_loop* loop);

// Adds, changes or removes (null callback) the callback of a socket for one
// kind. INVALIDPARAMETER for a null loop, KIT_SOCKET_NONE or an unknown kind;
// NOTFOUND when KIT_SET_SOCKET_EXISTING finds no live entry; ALREADY when
// KIT_SET_SOCKET_NEW finds one; NOBUFS when a kind already holds
// KIT_FD_SET_SIZE sockets; NOMEMORY. Removing an entry that does not exist is
// SUCCESS in KIT_SET_SOCKET_ANY. Entries of one kind are dispatched in the
// order in which they were first added.
kit_error kit_event_loop_set_socket(kit_event_loop* loop, kit_socket socket, uint32_t kind,
                                    kit_socket_callback callback, void* context, uint32_t mode);

// Queues a call to run after the current dispatch step. The handle (optional)
// lets the caller cancel it. INVALIDPARAMETER for a null loop or callback.
kit_error kit_event_loop_defer(kit_event_loop* loop, kit_deferred_handle* handle, kit_deferred_callback callback,
                               void* argument);

// Cancels a queued call; the handle must name an item holding this callback
// and argument (NOTFOUND otherwise). INVALIDPARAMETER for handle 0 or a null
// callback.
kit_error kit_event_loop_cancel_deferred(kit_event_loop* loop, kit_deferred_handle handle,
                                         kit_deferred_callback callback, void* argument);

// Ends the current wait of kit_loop_driver_run_once on this loop at once, or
// the next one when none is in progress; wake-ups before a wait add up to one.
// Any thread may call it while the loop exists; it costs nothing while
// unused. NOTINITIALISED for null.
kit_error kit_event_loop_wake(kit_event_loop* loop);

// The steps of a pass, which the loop driver calls. Run the calls queued so
// far (calls they queue run at the next step); run the timers due at now, a
// time of the monotonic clock (kit_time_monotonic). Both give INVALIDSTATE when
// called from inside their own step.
kit_error kit_event_loop_run_deferred(kit_event_loop* loop);
kit_error kit_event_loop_run_timers(kit_event_loop* loop, const kit_time* now);
