/*
 * Builds an event loop from its timer list, socket set and deferred-call table, and takes it apart
 * again. Creation stops at the first part that fails, and the caller's pointer is set only once
 * all three exist.
 */
#include <cstdlib>

#include "event_loop_internal.h"

kit_error kit_event_loop_new(kit_event_loop** loop)
{
    if (loop == NULL)
        return KIT_INVALIDPARAMETER;
    kit_event_loop* created = (kit_event_loop*)calloc(1, sizeof(kit_event_loop));
    if (created == NULL)
        return KIT_NOMEMORY;

    kit_error result = kit__timer_list_new(created, &created->timers);
    if (result == KIT_SUCCESS)
        result = kit__socket_set_new(created, &created->sockets);
    if (result == KIT_SUCCESS)
        result = kit__deferred_init(&created->deferred);
    if (result != KIT_SUCCESS)
    {
        // The deferred table needs no undoing: it is made last, and kit__deferred_init frees its
        // own queues when it fails.
        kit__socket_set_delete(created->sockets);
        kit__timer_list_delete(created->timers);
        free(created);
        return result;
    }
    *loop = created;
    return KIT_SUCCESS;
}

kit_error kit_event_loop_delete(kit_event_loop* loop)
{
    if (loop == NULL)
        return KIT_INVALIDPARAMETER;
    // Deferred calls first: their owners may still touch timers or sockets
    // while releasing what the arguments hold.
    kit__deferred_close(&loop->deferred, loop);
    kit__timer_list_delete(loop->timers);
    kit__socket_set_delete(loop->sockets);
    free(loop);
    return KIT_SUCCESS;
}
