// The loop driver and its socket block. The block keeps the kit's per-kind
// socket sets between prepare and process; the wait in between is poll(),
// which has no limit on descriptor numbers, with select()'s idea of which
// kind each readiness belongs to.
#include "kit/loop_driver.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "event_loop_internal.h"

struct kit_loop_driver
{
    kit_env* env;
    kit_event_loop* loop;
    int in_process;
};

// The longest wait the loop asks for when nothing is due sooner.
static const kit_time k_max_wait = {60, 0};

// What poll() must watch for each kind, and which of its results make a socket
// ready for that kind (as select() sorts them).
static const short k_poll_events[KIT_SOCKET_KIND_COUNT] = {POLLIN, POLLOUT, POLLPRI};
static const short k_ready_events[KIT_SOCKET_KIND_COUNT] = {
    POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR,
    POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR,
    POLLPRI,
};

void kit_socket_block_clear(kit_socket_block* block)
{
    block->count = 0;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
        kit_fd_set_clear(&block->sets[kind]);
    block->poll_count = 0;
}

static void kit__socket_block_empty_sets(kit_socket_block* block)
{
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
        kit_fd_set_clear(&block->sets[kind]);
}

static int kit__timeout_to_milliseconds(const kit_time* timeout)
{
    if (timeout == NULL)
        return -1;
    kit_time wait = *timeout;
    kit_time_normalise(&wait);
    if (wait.seconds < 0 || (wait.seconds == 0 && wait.microseconds <= 0))
        return 0;
    int64_t milliseconds = (int64_t)wait.seconds * 1000 + (wait.microseconds + 999) / 1000;
    return milliseconds > INT_MAX ? INT_MAX : (int)milliseconds;
}

kit_error kit_socket_block_poll(kit_socket_block* block, const kit_time* timeout, uint32_t* ready)
{
    if (block == NULL)
        return KIT_INVALIDPARAMETER;
    if (ready != NULL)
        *ready = 0;

    uint32_t count = 0;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        const kit_fd_set* set = &block->sets[kind];
        for (uint32_t i = 0; i < set->count; i++)
        {
            struct pollfd* entry = &block->poll_fds[count++];
            entry->fd = set->sockets[i];
            entry->events = k_poll_events[kind];
            entry->revents = 0;
        }
    }
    block->poll_count = count;

    int result = poll(block->poll_fds, count, kit__timeout_to_milliseconds(timeout));
    if (result < 0)
    {
        kit_error error = kit_error_from_errno(errno);
        kit__socket_block_empty_sets(block);
        return error;
    }

    uint32_t total = 0;
    uint32_t index = 0;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        kit_fd_set* set = &block->sets[kind];
        uint32_t kept = 0;
        for (uint32_t i = 0; i < set->count; i++)
        {
            short revents = block->poll_fds[index++].revents;
            if (revents & POLLNVAL)
            {
                // select() fails as a whole on a descriptor that is not open.
                kit__socket_block_empty_sets(block);
                return kit_error_from_errno(EBADF);
            }
            if (revents & k_ready_events[kind])
                set->sockets[kept++] = set->sockets[i];
        }
        set->count = kept;
        total += kept;
    }
    if (ready != NULL)
        *ready = total;
    return KIT_SUCCESS;
}

kit_error kit_loop_driver_new(kit_env* env, kit_loop_driver** driver)
{
    if (env == NULL || driver == NULL)
        return KIT_INVALIDPARAMETER;
    kit_loop_driver* created = (kit_loop_driver*)calloc(1, sizeof(kit_loop_driver));
    if (created == NULL)
        return KIT_NOMEMORY;
    if (env->loop == NULL)
    {
        kit_error result = kit_event_loop_new(&env->loop);
        if (result != KIT_SUCCESS)
        {
            free(created);
            return result;
        }
        env->flags |= KIT_ENV_OWNS_EVENT_LOOP;
    }
    created->env = env;
    created->loop = env->loop;
    *driver = created;
    return KIT_SUCCESS;
}

kit_error kit_loop_driver_delete(kit_loop_driver* driver)
{
    if (driver == NULL)
        return KIT_NOTINITIALISED;
    free(driver);
    return KIT_SUCCESS;
}

// Adds the loop's registered sockets of one kind to the block's set.
static uint32_t kit__merge_set(kit_fd_set* target, const kit_fd_set* registered)
{
    if (target->count == 0)
    {
        // The registry holds each socket once: a plain copy.
        memcpy(target->sockets, registered->sockets, registered->count * sizeof(kit_socket));
        target->count = registered->count;
        return registered->count;
    }
    uint32_t added = 0;
    for (uint32_t i = 0; i < registered->count && target->count < KIT_FD_SET_SIZE; i++)
    {
        if (kit_fd_set_contains(target, registered->sockets[i]))
            continue;
        target->sockets[target->count++] = registered->sockets[i];
        added++;
    }
    return added;
}

kit_error kit_loop_driver_prepare(kit_loop_driver* driver, kit_socket_block* block, kit_time* timeout)
{
    if (driver == NULL)
        return KIT_INVALIDPARAMETER;
    kit_event_loop* loop = driver->loop;
    if (loop == NULL)
        return KIT_INVALIDSTATE;

    if (block != NULL)
    {
        for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
            block->count += kit__merge_set(&block->sets[kind], &loop->sockets->registered[kind]);
    }
    if (timeout == NULL)
        return KIT_SUCCESS;

    kit_time now;
    kit_error result = kit_time_monotonic(&now);
    if (result != KIT_SUCCESS)
        return result;
    kit_time deadline = now;
    kit_time_add(&deadline, &k_max_wait);
    const kit_time* next_due = kit__timer_list_next_due(loop->timers);
    if (next_due != NULL && kit_time_compare(next_due, &deadline) < 0)
        deadline = *next_due;
    if (kit__deferred_pending(&loop->deferred))
        deadline = now;

    timeout->seconds = 0;
    timeout->microseconds = 0;
    if (kit_time_compare(&deadline, &now) > 0)
        *timeout = kit_time_subtract(&deadline, &now);
    return KIT_SUCCESS;
}

static void kit__keep_first_error(kit_error* first, kit_error result)
{
    if (*first == KIT_SUCCESS)
        *first = result;
}

// Socket dispatch comes from the block when given, else from the poll set's
// last wait when polled; then deferred calls, due timers, deferred calls.
static kit_error kit__loop_driver_pass(kit_loop_driver* driver, kit_socket_block* block, int polled)
{
    driver->in_process = 1;
    kit_event_loop* loop = driver->loop;

    if (block != NULL)
    {
        for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
            kit__socket_set_dispatch(loop->sockets, kind, &block->sets[kind]);
        kit__socket_set_release(loop->sockets);
    }
    else if (polled)
    {
        kit__socket_set_dispatch_polled(loop->sockets);
    }

    kit_error first = kit_event_loop_run_deferred(loop);
    kit_time now;
    kit_error clock = kit_time_monotonic(&now);
    kit__keep_first_error(&first, clock);
    if (clock == KIT_SUCCESS)
        kit__keep_first_error(&first, kit_event_loop_run_timers(loop, &now));
    kit__keep_first_error(&first, kit_event_loop_run_deferred(loop));

    driver->in_process = 0;
    return first;
}

kit_error kit_loop_driver_process(kit_loop_driver* driver, kit_socket_block* block)
{
    if (driver == NULL)
        return KIT_INVALIDPARAMETER;
    if (driver->in_process || driver->loop == NULL)
        return KIT_INVALIDSTATE;
    return kit__loop_driver_pass(driver, block, 0);
}

// Milliseconds the loop's own wait may last: none with deferred calls
// waiting, else up to the first timer and the caller's limit (-1: no limit).
static int kit__run_once_wait(kit_event_loop* loop, const kit_time* max_wait)
{
    if (kit__deferred_pending(&loop->deferred))
        return 0;
    int wait = kit__timeout_to_milliseconds(max_wait);
    const kit_time* next_due = kit__timer_list_next_due(loop->timers);
    if (next_due == NULL)
        return wait;
    kit_time now;
    if (kit_time_monotonic(&now) != KIT_SUCCESS || kit_time_compare(next_due, &now) <= 0)
        return 0;
    kit_time until_due = kit_time_subtract(next_due, &now);
    int due_wait = kit__timeout_to_milliseconds(&until_due);
    return wait < 0 || due_wait < wait ? due_wait : wait;
}

kit_error kit_loop_driver_run_once(kit_loop_driver* driver, const kit_time* max_wait)
{
    if (driver == NULL)
        return KIT_INVALIDPARAMETER;
    // Another driver of the same loop may be dispatching the ready list the
    // wait would refill.
    if (driver->in_process || driver->loop == NULL || driver->loop->sockets->dispatching)
        return KIT_INVALIDSTATE;
    kit_event_loop* loop = driver->loop;

    kit_error waited = kit__poll_set_wait(&loop->sockets->poll, kit__run_once_wait(loop, max_wait));
    if (waited != KIT_SUCCESS && waited != KIT_INTERRUPTED)
        return waited;
    return kit__loop_driver_pass(driver, NULL, 1);
}
