// The registry's twin in the kernel: an epoll set that watches every
// registered descriptor for the kinds it is registered for, plus an eventfd
// that lets any thread end the wait. Registration changes keep it in step, so
// a wait costs the same with ten idle sockets or a thousand, and reports only
// what is ready. Level-triggered, so readiness left over after a batch or a
// callback that reads only part of what waits is reported again.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "event_loop_internal.h"

// The epoll data of the wake-up descriptor; sockets carry their number.
static const uint64_t k_wake_marker = UINT64_MAX;

// What the kernel watches for each kind, and which of its results make a
// descriptor ready for that kind (as select() sorts them).
static const uint32_t k_watch_events[KIT_SOCKET_KIND_COUNT] = {EPOLLIN, EPOLLOUT, EPOLLPRI};
static const uint32_t k_ready_events[KIT_SOCKET_KIND_COUNT] = {
    EPOLLIN | EPOLLRDNORM | EPOLLRDBAND | EPOLLHUP | EPOLLERR,
    EPOLLOUT | EPOLLWRNORM | EPOLLWRBAND | EPOLLERR,
    EPOLLPRI,
};

kit_error kit__poll_set_init(kit__poll_set* poll)
{
    poll->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    if (poll->epoll_fd < 0)
        return kit_error_from_errno(errno);
    poll->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (poll->wake_fd < 0)
    {
        kit_error error = kit_error_from_errno(errno);
        close(poll->epoll_fd);
        return error;
    }
    struct epoll_event event;
    memset(&event, 0, sizeof event);
    event.events = EPOLLIN;
    event.data.u64 = k_wake_marker;
    if (epoll_ctl(poll->epoll_fd, EPOLL_CTL_ADD, poll->wake_fd, &event) != 0)
    {
        kit_error error = kit_error_from_errno(errno);
        close(poll->wake_fd);
        close(poll->epoll_fd);
        return error;
    }
    kit_fd_set_clear(&poll->unpollable);
    return KIT_SUCCESS;
}

void kit__poll_set_close(kit__poll_set* poll)
{
    close(poll->wake_fd);
    close(poll->epoll_fd);
    free(poll->watches);
    poll->watches = NULL;
    poll->watch_capacity = 0;
}

kit__socket_watch* kit__poll_set_find(const kit__poll_set* poll, kit_socket socket)
{
    if (socket < 0 || (uint32_t)socket >= poll->watch_capacity)
        return NULL;
    return &poll->watches[socket];
}

kit__socket_watch* kit__poll_set_watch(kit__poll_set* poll, kit_socket socket)
{
    if (socket < 0)
        return NULL;
    if ((uint32_t)socket >= poll->watch_capacity)
    {
        uint32_t capacity = poll->watch_capacity < 64 ? 64 : poll->watch_capacity;
        while (capacity <= (uint32_t)socket)
            capacity *= 2;
        kit__socket_watch* grown = (kit__socket_watch*)realloc(poll->watches, capacity * sizeof(kit__socket_watch));
        if (grown == NULL)
            return NULL;
        memset(grown + poll->watch_capacity, 0, (capacity - poll->watch_capacity) * sizeof(kit__socket_watch));
        poll->watches = grown;
        poll->watch_capacity = capacity;
    }
    return &poll->watches[socket];
}

static uint32_t kit__watch_wanted(const kit__socket_watch* watch)
{
    uint32_t events = 0;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        if (watch->entries[kind] != NULL)
            events |= k_watch_events[kind];
    }
    return events;
}

static void kit__watch_set_unpollable(kit__poll_set* poll, kit_socket socket, int unpollable)
{
    kit__socket_watch* watch = &poll->watches[socket];
    if (watch->unpollable == unpollable)
        return;
    watch->unpollable = unpollable;
    if (unpollable)
        kit_fd_set_add(&poll->unpollable, socket);
    else
        kit_fd_set_remove(&poll->unpollable, socket);
}

kit_error kit__poll_set_sync(kit__poll_set* poll, kit_socket socket, int force)
{
    kit__socket_watch* watch = kit__poll_set_find(poll, socket);
    if (watch == NULL)
        return KIT_SUCCESS;
    uint32_t wanted = kit__watch_wanted(watch);
    if (wanted == 0)
    {
        if (watch->events != 0)
            (void)epoll_ctl(poll->epoll_fd, EPOLL_CTL_DEL, socket, NULL);
        watch->events = 0;
        kit__watch_set_unpollable(poll, socket, 0);
        return KIT_SUCCESS;
    }
    if (wanted == watch->events && !force)
        return KIT_SUCCESS;

    struct epoll_event event;
    memset(&event, 0, sizeof event);
    event.events = wanted;
    event.data.u64 = (uint64_t)socket;
    int op = watch->events != 0 ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int result = epoll_ctl(poll->epoll_fd, op, socket, &event);
    // The kernel's view may differ from ours after a close: take its word.
    if (result != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
        result = epoll_ctl(poll->epoll_fd, EPOLL_CTL_ADD, socket, &event);
    else if (result != 0 && op == EPOLL_CTL_ADD && errno == EEXIST)
        result = epoll_ctl(poll->epoll_fd, EPOLL_CTL_MOD, socket, &event);
    if (result == 0)
    {
        watch->events = wanted;
        kit__watch_set_unpollable(poll, socket, 0);
        return KIT_SUCCESS;
    }

    watch->events = 0;
    if (errno == EBADF)
        return KIT_SUCCESS; // not an open descriptor: never ready
    if (errno == EPERM)
    {
        // Regular files cannot be watched; poll() reports them always ready.
        kit__watch_set_unpollable(poll, socket, 1);
        return KIT_SUCCESS;
    }
    return errno == ENOSPC ? KIT_NOMEMORY : kit_error_from_errno(errno);
}

static void kit__poll_set_consume_wake(kit__poll_set* poll)
{
    uint64_t count;
    // Non-blocking: EAGAIN when another wait already took it.
    (void)!read(poll->wake_fd, &count, sizeof count);
}

static void kit__poll_set_add_ready(kit__poll_set* poll, const kit__socket_watch* watch, uint32_t events)
{
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        kit__socket_entry* entry = watch->entries[kind];
        if (entry != NULL && (events & k_ready_events[kind]) != 0)
            poll->ready[kind][poll->ready_count[kind]++] = entry;
    }
}

static bool kit__entry_comes_first(const kit__socket_entry* a, const kit__socket_entry* b)
{
    return a->order < b->order;
}

kit_error kit__poll_set_wait(kit__poll_set* poll, int timeout_ms)
{
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
        poll->ready_count[kind] = 0;
    if (poll->unpollable.count > 0)
        timeout_ms = 0;

    struct epoll_event events[KIT__POLL_SET_BATCH];
    int count = epoll_wait(poll->epoll_fd, events, KIT__POLL_SET_BATCH, timeout_ms);
    if (count < 0)
        return kit_error_from_errno(errno);

    for (int i = 0; i < count; i++)
    {
        if (events[i].data.u64 == k_wake_marker)
        {
            kit__poll_set_consume_wake(poll);
            continue;
        }
        const kit__socket_watch* watch = kit__poll_set_find(poll, (kit_socket)events[i].data.u64);
        if (watch != NULL)
            kit__poll_set_add_ready(poll, watch, events[i].events);
    }
    for (uint32_t i = 0; i < poll->unpollable.count; i++)
        kit__poll_set_add_ready(poll, &poll->watches[poll->unpollable.sockets[i]], EPOLLIN | EPOLLOUT);

    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        if (poll->ready_count[kind] > 1)
            std::sort(poll->ready[kind], poll->ready[kind] + poll->ready_count[kind], kit__entry_comes_first);
    }
    return KIT_SUCCESS;
}

kit_error kit_event_loop_wake(kit_event_loop* loop)
{
    if (loop == NULL)
        return KIT_NOTINITIALISED;
    uint64_t one = 1;
    if (write(loop->sockets->poll.wake_fd, &one, sizeof one) == (ssize_t)sizeof one)
        return KIT_SUCCESS;
    // A full counter means a wake-up is pending already.
    return errno == EAGAIN ? KIT_SUCCESS : kit_error_from_errno(errno);
}
