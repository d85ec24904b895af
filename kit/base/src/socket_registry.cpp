// The loop's socket registry: per kind of readiness, a list of entries in the
// order they were first added and the set of their sockets. While callbacks
// run, structural changes are only recorded (entry states) and carried out in
// the release step, so a callback may remove its own socket, remove another
// ready socket, add sockets, or close and re-register a socket.
#include <cstdlib>

#include "event_loop_internal.h"

kit_error kit__socket_set_new(kit_event_loop* loop, kit_socket_set** set)
{
    kit_socket_set* created = (kit_socket_set*)calloc(1, sizeof(kit_socket_set));
    if (created == NULL)
        return KIT_NOMEMORY;
    created->loop = loop;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        kit_list_init(&created->entries[kind]);
        kit_fd_set_clear(&created->registered[kind]);
    }
    kit_error result = kit__poll_set_init(&created->poll);
    if (result != KIT_SUCCESS)
    {
        free(created);
        return result;
    }
    *set = created;
    return KIT_SUCCESS;
}

void kit__socket_set_delete(kit_socket_set* set)
{
    if (set == NULL)
        return;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        kit_list_link* link = set->entries[kind].head;
        while (link != NULL)
        {
            kit_list_link* next = link->next;
            kit_list_remove(link);
            free(link->owner);
            link = next;
        }
    }
    kit__poll_set_close(&set->poll);
    free(set);
}

static kit__socket_entry* kit__socket_set_find(kit_socket_set* set, kit_socket socket, uint32_t kind)
{
    kit__socket_watch* watch = kit__poll_set_find(&set->poll, socket);
    return watch != NULL ? watch->entries[kind] : NULL;
}

static void kit__socket_entry_free(kit__socket_entry* entry)
{
    kit_socket_set* set = entry->set;
    kit_list_remove(&entry->link);
    kit_fd_set_remove(&set->registered[entry->kind], entry->socket);
    kit__poll_set_find(&set->poll, entry->socket)->entries[entry->kind] = NULL;
    // The descriptor may be closed already; then the kernel dropped it itself.
    (void)kit__poll_set_sync(&set->poll, entry->socket, 0);
    free(entry);
}

static kit_error kit__socket_set_add(kit_socket_set* set, kit_socket socket, uint32_t kind,
                                     kit_socket_callback callback, void* context)
{
    kit_fd_set* registered = &set->registered[kind];
    if (registered->count >= KIT_FD_SET_SIZE)
        return KIT_NOBUFS;
    kit__socket_watch* watch = kit__poll_set_watch(&set->poll, socket);
    if (watch == NULL)
        return KIT_NOMEMORY;
    kit__socket_entry* entry = (kit__socket_entry*)calloc(1, sizeof(kit__socket_entry));
    if (entry == NULL)
        return KIT_NOMEMORY;
    watch->entries[kind] = entry;
    // A new registration may reuse the number of a descriptor closed while
    // registered: make sure the kernel watches this one.
    kit_error watched = kit__poll_set_sync(&set->poll, socket, 1);
    if (watched != KIT_SUCCESS)
    {
        watch->entries[kind] = NULL;
        free(entry);
        return watched;
    }

    entry->set = set;
    entry->socket = socket;
    entry->kind = kind;
    entry->callback = callback;
    entry->context = context;
    entry->order = set->next_order++;
    kit_list_link_init(&entry->link, entry);
    kit_list_append(&set->entries[kind], &entry->link);
    // Into the kind's set at once, so the next prepare waits for it even when
    // it was added from inside a callback.
    kit_fd_set_add(registered, socket);
    if (set->dispatching)
    {
        entry->state = KIT__ENTRY_ADDED;
        set->pending |= 1u << kind;
    }
    else
    {
        entry->state = KIT__ENTRY_ACTIVE;
    }
    return KIT_SUCCESS;
}

static void kit__socket_set_remove(kit_socket_set* set, kit__socket_entry* entry)
{
    if (set->dispatching)
    {
        entry->state = KIT__ENTRY_REMOVED;
        set->pending |= 1u << entry->kind;
        return;
    }
    kit__socket_entry_free(entry);
}

kit_error kit_event_loop_set_socket(kit_event_loop* loop, kit_socket socket, uint32_t kind,
                                    kit_socket_callback callback, void* context, uint32_t mode)
{
    if (loop == NULL || socket == KIT_SOCKET_NONE || socket < 0 || kind >= KIT_SOCKET_KIND_COUNT)
        return KIT_INVALIDPARAMETER;

    kit_socket_set* set = loop->sockets;
    kit__socket_entry* entry = kit__socket_set_find(set, socket, kind);

    if (entry == NULL)
    {
        if (mode == KIT_SET_SOCKET_EXISTING)
            return KIT_NOTFOUND;
        if (callback == NULL)
            return KIT_SUCCESS;
        return kit__socket_set_add(set, socket, kind, callback, context);
    }

    if (entry->state == KIT__ENTRY_REMOVED)
    {
        if (mode == KIT_SET_SOCKET_EXISTING)
            return KIT_NOTFOUND;
        if (callback == NULL)
            return KIT_SUCCESS;
        // Revived: it keeps its place in the order but waits for the next pass.
        // Its descriptor may have been closed and the number reused meanwhile.
        kit_error watched = kit__poll_set_sync(&set->poll, socket, 1);
        if (watched != KIT_SUCCESS)
            return watched;
        entry->callback = callback;
        entry->context = context;
        entry->state = KIT__ENTRY_ADDED;
        set->pending |= 1u << kind;
        return KIT_SUCCESS;
    }

    if (mode == KIT_SET_SOCKET_NEW)
        return KIT_ALREADY;
    if (callback == NULL)
    {
        kit__socket_set_remove(set, entry);
        return KIT_SUCCESS;
    }
    entry->callback = callback;
    entry->context = context;
    return KIT_SUCCESS;
}

// Takes the socket out of the ready set: its slot is emptied now and the set
// closed up after the dispatch. Ready sets list sockets in registration
// order, as the entries are walked, so the search starts behind the last hit
// and a pass stays linear in the number of sockets.
static int kit__ready_take(kit_fd_set* ready, kit_socket socket, uint32_t* cursor)
{
    uint32_t index = *cursor;
    for (uint32_t tried = 0; tried < ready->count; tried++)
    {
        if (index >= ready->count)
            index = 0;
        if (ready->sockets[index] == socket)
        {
            ready->sockets[index] = KIT_SOCKET_NONE;
            *cursor = index + 1;
            return 1;
        }
        index++;
    }
    return 0;
}

static void kit__ready_close_up(kit_fd_set* ready)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ready->count; i++)
    {
        if (ready->sockets[i] != KIT_SOCKET_NONE)
            ready->sockets[kept++] = ready->sockets[i];
    }
    ready->count = kept;
}

void kit__socket_set_dispatch(kit_socket_set* set, uint32_t kind, kit_fd_set* ready)
{
    uint32_t remaining = ready->count;
    uint32_t cursor = 0;
    set->dispatching = 1;
    kit_list_link* link = set->entries[kind].head;
    while (link != NULL && remaining > 0)
    {
        // Entries are never unlinked while dispatching, so the successor stays
        // valid whatever the callback does.
        kit_list_link* next = link->next;
        kit__socket_entry* entry = (kit__socket_entry*)link->owner;
        if (entry->state == KIT__ENTRY_ACTIVE && kit__ready_take(ready, entry->socket, &cursor))
        {
            // Out of the ready set first, so it is dispatched once per pass.
            remaining--;
            entry->callback(KIT_SUCCESS, entry->socket, kind, entry->context);
        }
        link = next;
    }
    set->dispatching = 0;
    kit__ready_close_up(ready);
}

void kit__socket_set_dispatch_polled(kit_socket_set* set)
{
    kit__poll_set* poll = &set->poll;
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        set->dispatching = 1;
        // Entries are never freed while dispatching, so the list the wait made
        // stays valid whatever the callbacks do; states say who is still due.
        for (uint32_t i = 0; i < poll->ready_count[kind]; i++)
        {
            kit__socket_entry* entry = poll->ready[kind][i];
            if (entry->state == KIT__ENTRY_ACTIVE)
                entry->callback(KIT_SUCCESS, entry->socket, kind, entry->context);
        }
        set->dispatching = 0;
        poll->ready_count[kind] = 0;
    }
    kit__socket_set_release(set);
}

void kit__socket_set_release(kit_socket_set* set)
{
    for (uint32_t kind = 0; kind < KIT_SOCKET_KIND_COUNT; kind++)
    {
        if ((set->pending & (1u << kind)) == 0)
            continue;
        kit_list_link* link = set->entries[kind].head;
        while (link != NULL)
        {
            kit_list_link* next = link->next;
            kit__socket_entry* entry = (kit__socket_entry*)link->owner;
            if (entry->state == KIT__ENTRY_ADDED)
                entry->state = KIT__ENTRY_ACTIVE;
            else if (entry->state == KIT__ENTRY_REMOVED)
                kit__socket_entry_free(entry);
            link = next;
        }
    }
    set->pending = 0;
}
