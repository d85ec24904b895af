// The loop driver: how the application drives an environment's event loop
// from its own thread. Either one call per cycle, kit_loop_driver_run_once
// (the loop's own wait, whose cost does not grow with idle sockets, then one
// pass), or the cycle in steps: clear a socket block, prepare (the block's
// sets and the time the wait may last), wait (kit_socket_block_poll), process
// (one pass: ready sockets, deferred calls, due timers, deferred calls).
#pragma once

#include <poll.h>

#include <cstdint>

#include "kit/env.h"
#include "kit/error.h"
#include "kit/event_loop.h"
#include "kit/fd_set.h"
#include "kit/time.h"

typedef struct kit_loop_driver kit_loop_driver;

// The sockets of one cycle, owned by the application. Prepare fills the three
// sets (read, write, exception, indexed by KIT_SOCKET_READ...); the wait keeps
// in each set only the sockets ready for that kind; process dispatches them.
typedef struct kit_socket_block
{
    uint32_t count; // sockets prepare put in the sets, over the three kinds
    kit_fd_set sets[KIT_SOCKET_KIND_COUNT];
    // Scratch space of the wait: one entry per socket of each set.
    uint32_t poll_count;
    struct pollfd poll_fds[KIT_SOCKET_KIND_COUNT * KIT_FD_SET_SIZE];
} kit_socket_block;

// Empties the block; do it before each prepare.
void kit_socket_block_clear(kit_socket_block* block);

// Waits until a socket of the block is ready or the timeout passes (null:
// no limit; the wait is rounded up to whole milliseconds), then keeps in each
// set only its ready sockets; *ready (optional) counts them over the sets.
// Readiness follows select(): read on data, end of stream or a pending error;
// write on room or a pending error; exception on urgent data. A failed wait
// empties the sets and returns the mapped system error (INTERRUPTED for a
// signal); a descriptor that is not open fails it as select() does (EBADF).
// INVALIDPARAMETER for a null block.
kit_error kit_socket_block_poll(kit_socket_block* block, const kit_time* timeout, uint32_t* ready);

// A driver for the environment's event loop; when the environment has none
// yet, one is made and the environment marked as owning it.
// INVALIDPARAMETER for null arguments; NOMEMORY.
kit_error kit_loop_driver_new(kit_env* env, kit_loop_driver** driver);

// Frees the driver, not the loop. NOTINITIALISED for null.
kit_error kit_loop_driver_delete(kit_loop_driver* driver);

// With a block: adds each registered socket of each kind to the block's set of
// that kind (none twice, at most KIT_FD_SET_SIZE per set) and counts the
// sockets added into block->count. With a timeout: the time the wait may last,
// zero when deferred calls wait, else up to the first timer's due time, at
// most 60 s. Either pointer may be null. INVALIDPARAMETER for a null driver,
// INVALIDSTATE when it has no loop.
kit_error kit_loop_driver_prepare(kit_loop_driver* driver, kit_socket_block* block, kit_time* timeout);

// The loop's own wait, then one pass. Waits until a registered socket is
// ready, deferred calls wait, the first timer is due, kit_event_loop_wake is
// called or *max_wait passes (null: no limit besides those; rounded up to whole
// milliseconds), then runs the pass of kit_loop_driver_process with the ready
// sockets. A signal only ends the wait early. A registered number that is no
// open descriptor is never ready here (where kit_socket_block_poll fails);
// regular files are always ready. Returns the pass's result, or the wait's
// error without a pass. INVALIDPARAMETER for a null driver; INVALIDSTATE from
// inside a callback of a pass of the same driver, from inside a socket
// callback of any driver of the same loop, or when it has no loop.
kit_error kit_loop_driver_run_once(kit_loop_driver* driver, const kit_time* max_wait);

// One pass: dispatch the block's ready sockets (read, write, exception; none
// for a null block), run the deferred calls, run the timers due now (one
// reading of the monotonic clock), run the deferred calls again. Returns the
// first error of the last three steps. INVALIDPARAMETER for a null driver;
// INVALIDSTATE from inside a callback of a pass of the same driver (nothing is
// touched) or when the driver has no loop.
kit_error kit_loop_driver_process(kit_loop_driver* driver, kit_socket_block* block);
