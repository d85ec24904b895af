// Deferred calls: two queues that swap roles at each run step, so calls queued
// while a queue runs land in the other one and wait for the next step. Queues
// grow by doubling and are reused without freeing.
#include <cstdlib>
#include <cstring>

#include "event_loop_internal.h"

// KIT__DEFERRED_SECOND_QUEUE is the top bit of a handle and tells which of the two queues the slot
// is in; the bits below it hold the slot index plus one. Slot 0 of the second queue is therefore
// 0x80000001, and slot 0 of the first is 1.
enum
{
    KIT__DEFERRED_INITIAL_CAPACITY = 16,
    KIT__DEFERRED_SECOND_QUEUE = 0x80000000u
};

// Only ever grows a queue: the count of new items to zero is a subtraction that would wrap if
// capacity were below the present one. With items still null, realloc acts as malloc, which is how
// init makes the first block.
static kit_error kit__deferred_queue_resize(kit__deferred_queue* queue, uint32_t capacity)
{
    kit__deferred_item* items =
        (kit__deferred_item*)realloc(queue->items, (size_t)capacity * sizeof(kit__deferred_item));
    // The old block and capacity are still in the queue here, so a failed growth loses none of the
    // queued calls.
    if (items == NULL)
        return KIT_NOMEMORY;
    memset(items + queue->capacity, 0, (size_t)(capacity - queue->capacity) * sizeof(kit__deferred_item));
    queue->items = items;
    queue->capacity = capacity;
    return KIT_SUCCESS;
}

kit_error kit__deferred_init(kit__deferred_table* table)
{
    // Zeroing first gives realloc null pointers to start from and lets the failure path free both
    // queues, whichever of them was allocated.
    memset(table, 0, sizeof(*table));
    table->adding = &table->queues[0];
    table->other = &table->queues[1];
    for (int i = 0; i < 2; i++)
    {
        kit_error result = kit__deferred_queue_resize(&table->queues[i], KIT__DEFERRED_INITIAL_CAPACITY);
        if (result != KIT_SUCCESS)
        {
            free(table->queues[0].items);
            free(table->queues[1].items);
            // A null adding pointer marks a table that is not set up; close and pending both test
            // for it.
            memset(table, 0, sizeof(*table));
            return result;
        }
    }
    return KIT_SUCCESS;
}

int kit__deferred_pending(const kit__deferred_table* table)
{
    return table->adding != NULL && table->adding->count > 0;
}

// Goes by the queue's address, not its present role, so a handle stays the same after the queues
// swap.
static kit_deferred_handle kit__deferred_handle(const kit__deferred_table* table, const kit__deferred_queue* queue,
                                                uint32_t index)
{
    kit_deferred_handle handle = index + 1;
    if (queue == &table->queues[1])
        handle |= KIT__DEFERRED_SECOND_QUEUE;
    return handle;
}

// Swaps the queues and runs the taken one; calls queued meanwhile go to the
// other queue.
static void kit__deferred_run_once(kit__deferred_table* table, kit_event_loop* loop, uint32_t cause)
{
    kit__deferred_queue* taken = table->adding;
    table->adding = table->other;
    table->other = taken;

    // The taken queue cannot grow while it runs, so its items stay in place.
    for (uint32_t i = 0; i < taken->count; i++)
    {
        kit__deferred_item* item = &taken->items[i];
        if (item->callback == NULL)
            continue;
        kit_deferred_callback callback = item->callback;
        void* argument = item->argument;
        // Emptied before the call, so a callback that cancels its own handle gets KIT_NOTFOUND.
        // Cancelling a later item of the same queue still works, since count is reset only after
        // the loop.
        item->callback = NULL;
        item->argument = NULL;
        callback(cause, loop, kit__deferred_handle(table, taken, i), argument);
    }
    taken->count = 0;
}

void kit__deferred_close(kit__deferred_table* table, kit_event_loop* loop)
{
    if (table->adding == NULL)
        return;
    // Owners release what the arguments hold; what they queue meanwhile is
    // released the same way.
    table->running = 1;
    // Each pass may queue more calls, so this ends only after a pass that queues none. The running
    // flag makes kit_event_loop_run_deferred refuse calls from these callbacks.
    while (table->adding->count > 0)
        kit__deferred_run_once(table, loop, KIT_DEFERRED_LOOP_DELETED);
    free(table->queues[0].items);
    free(table->queues[1].items);
    memset(table, 0, sizeof(*table));
}

kit_error kit_event_loop_defer(kit_event_loop* loop, kit_deferred_handle* handle, kit_deferred_callback callback,
                               void* argument)
{
    if (loop == NULL || callback == NULL)
        return KIT_INVALIDPARAMETER;

    kit__deferred_table* table = &loop->deferred;
    kit__deferred_queue* queue = table->adding;
    uint32_t needed = queue->capacity;
    // An empty queue catches up with its larger twin in one step: with capacities 16 and 64 it
    // goes straight to 64 instead of doubling twice under the same load.
    if (queue->count == 0 && table->other->capacity > needed)
        needed = table->other->capacity;
    if (queue->count == needed)
    {
        // Doubling must not wrap: 2^30 may still become 2^31, but 2^31 would become 0.
        if (needed > UINT32_MAX / 2)
            return KIT_NOMEMORY;
        needed *= 2;
    }
    if (needed != queue->capacity)
    {
        kit_error result = kit__deferred_queue_resize(queue, needed);
        if (result != KIT_SUCCESS)
            return result;
    }

    uint32_t index = queue->count++;
    queue->items[index].callback = callback;
    queue->items[index].argument = argument;
    if (handle != NULL)
        *handle = kit__deferred_handle(table, queue, index);
    return KIT_SUCCESS;
}

kit_error kit_event_loop_cancel_deferred(kit_event_loop* loop, kit_deferred_handle handle,
                                         kit_deferred_callback callback, void* argument)
{
    if (loop == NULL || handle == 0 || callback == NULL)
        return KIT_INVALIDPARAMETER;

    kit__deferred_table* table = &loop->deferred;
    kit__deferred_queue* queue = (handle & KIT__DEFERRED_SECOND_QUEUE) ? &table->queues[1] : &table->queues[0];
    // Undoes the handle: 0x80000003 gives the second queue and index 2. The bare top bit holds no
    // index and is turned away below.
    uint32_t index = (handle & ~KIT__DEFERRED_SECOND_QUEUE) - 1;
    if (handle == KIT__DEFERRED_SECOND_QUEUE || index >= queue->count)
        return KIT_NOTFOUND;
    kit__deferred_item* item = &queue->items[index];
    // Slots are reused after each run, so an old handle may point at a later call; that call is
    // left alone if its callback or argument differs.
    if (item->callback != callback || item->argument != argument)
        return KIT_NOTFOUND;
    // The slot stays counted and the run step skips it, so kit__deferred_pending can still report
    // work when every queued call was cancelled.
    item->callback = NULL;
    item->argument = NULL;
    return KIT_SUCCESS;
}

kit_error kit_event_loop_run_deferred(kit_event_loop* loop)
{
    if (loop == NULL)
        return KIT_INVALIDPARAMETER;
    kit__deferred_table* table = &loop->deferred;
    // A nested run would swap the queues back and let new calls land in the one being walked. The
    // test comes before the empty check, so a nested call fails even with nothing queued.
    if (table->running)
        return KIT_INVALIDSTATE;
    if (table->adding->count == 0)
        return KIT_SUCCESS;

    table->running = 1;
    kit__deferred_run_once(table, loop, KIT_DEFERRED_RUN);
    table->running = 0;
    return KIT_SUCCESS;
}
