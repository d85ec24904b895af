// Timers and the loop's timer queue: a binary min-heap on (due time, start
// number), so starting, moving and cancelling cost log(n) and equal due times
// keep the order in which they were queued. While due timers are dispatched
// nothing enters the heap: each due timer leaves it before its callback, and a
// timer that a callback starts, cancels or deletes leaves it too (for the
// swept list, kept in queue order) or waits on the collect list when it was on
// no list. The end of the dispatch frees, drops and re-queues them, collected
// ones first, so every pointer a callback holds stays valid whatever it does.
#include <cstdlib>

#include "event_loop_internal.h"
#include "time_internal.h"

static int kit__timer_list_dispatching(const kit_timer_list* list)
{
    return list->collect != NULL;
}

static int kit__time_is_positive(const kit_time* time)
{
    return time->seconds > 0 || (time->seconds == 0 && time->microseconds > 0);
}

static kit_time kit__time_normalised(const kit_time* time)
{
    kit_time copy = *time;
    kit__time_normalise(&copy);
    return copy;
}

// Queue order: earlier key due time first, then the earlier start.
static int kit__timer_before(const kit_timer* a, const kit_timer* b)
{
    int32_t order = kit__time_order(&a->key_due, &b->key_due);
    return order < 0 || (order == 0 && a->start < b->start);
}

static void kit__heap_place(kit_timer_list* list, kit_timer* timer, uint32_t index)
{
    list->heap[index] = timer;
    timer->heap_index = index;
}

static void kit__heap_sift_up(kit_timer_list* list, uint32_t index)
{
    kit_timer* timer = list->heap[index];
    while (index > 0)
    {
        uint32_t parent = (index - 1) / 2;
        if (!kit__timer_before(timer, list->heap[parent]))
            break;
        kit__heap_place(list, list->heap[parent], index);
        index = parent;
    }
    kit__heap_place(list, timer, index);
}

static void kit__heap_sift_down(kit_timer_list* list, uint32_t index)
{
    kit_timer* timer = list->heap[index];
    for (;;)
    {
        uint32_t child = 2 * index + 1;
        if (child >= list->heap_count)
            break;
        if (child + 1 < list->heap_count && kit__timer_before(list->heap[child + 1], list->heap[child]))
            child++;
        if (!kit__timer_before(list->heap[child], timer))
            break;
        kit__heap_place(list, list->heap[child], index);
        index = child;
    }
    kit__heap_place(list, timer, index);
}

// Restores the order around a slot whose timer was replaced or given a new key.
static void kit__heap_fix(kit_timer_list* list, uint32_t index)
{
    if (index > 0 && kit__timer_before(list->heap[index], list->heap[(index - 1) / 2]))
        kit__heap_sift_up(list, index);
    else
        kit__heap_sift_down(list, index);
}

// Keeps a heap slot for every timer of the loop.
static kit_error kit__heap_reserve_for(kit_timer_list* list)
{
    if (list->timer_count <= list->heap_capacity)
        return KIT_SUCCESS;
    uint32_t capacity = list->heap_capacity == 0 ? 16 : list->heap_capacity * 2;
    kit_timer** grown = (kit_timer**)realloc(list->heap, capacity * sizeof(kit_timer*));
    if (grown == NULL)
        return KIT_NOMEMORY;
    list->heap = grown;
    list->heap_capacity = capacity;
    return KIT_SUCCESS;
}

// The queue position for the timer's due time: behind every timer due no
// later than it.
static void kit__timer_key(kit_timer_list* list, kit_timer* timer)
{
    timer->key_due = timer->due;
    timer->start = list->next_start++;
    timer->state = KIT__TIMER_QUEUED;
}

// Queues the timer; one already queued moves in place, in one step. The room
// was reserved when the timer was made, so this cannot fail.
static void kit__timer_insert(kit_timer_list* list, kit_timer* timer)
{
    kit__timer_key(list, timer);
    if (timer->heap_index != KIT__TIMER_NOT_QUEUED)
    {
        kit__heap_fix(list, timer->heap_index);
        return;
    }
    kit__heap_place(list, timer, list->heap_count++);
    kit__heap_sift_up(list, timer->heap_index);
}

static void kit__timer_unqueue(kit_timer_list* list, kit_timer* timer)
{
    uint32_t index = timer->heap_index;
    if (index == KIT__TIMER_NOT_QUEUED)
        return;
    timer->heap_index = KIT__TIMER_NOT_QUEUED;
    kit_timer* last = list->heap[--list->heap_count];
    if (last == timer)
        return;
    kit__heap_place(list, last, index);
    kit__heap_fix(list, index);
}

// Takes a timer off the heap during a dispatch onto the swept list, which
// stays in queue order (due timers leave in that order, so the search from
// the tail is short).
static void kit__timer_sweep(kit_timer_list* list, kit_timer* timer)
{
    kit__timer_unqueue(list, timer);
    for (kit_list_link* link = list->swept.tail; link != NULL; link = link->previous)
    {
        if (!kit__timer_before(timer, (kit_timer*)link->owner))
        {
            kit_list_insert_after(link, &timer->link);
            return;
        }
    }
    kit_list_prepend(&list->swept, &timer->link);
}

static void kit__timer_free(kit_timer* timer)
{
    kit__timer_unqueue(timer->list, timer);
    kit_list_remove(&timer->link);
    timer->list->timer_count--;
    free(timer);
}

// Puts a started timer where it belongs: into the heap at once, or while the
// list is dispatching, marked for the end of the dispatch.
static void kit__timer_enqueue(kit_timer* timer)
{
    kit_timer_list* list = timer->list;
    if (!kit__timer_list_dispatching(list))
    {
        kit__timer_insert(list, timer);
        return;
    }
    if (timer->heap_index != KIT__TIMER_NOT_QUEUED)
        kit__timer_sweep(list, timer);
    else if (timer->link.list == NULL)
        kit_list_append(list->collect, &timer->link);
    timer->state = KIT__TIMER_RESTARTED;
}

// The due time from the optional absolute time and delay.
static kit_error kit__timer_due_once(const kit_time* at, const kit_time* delay, kit_time* due)
{
    if (at == NULL && delay == NULL)
        return KIT_INVALIDPARAMETER;
    if (at != NULL)
    {
        *due = kit__time_normalised(at);
    }
    else
    {
        kit_error result = kit_time_monotonic(due);
        if (result != KIT_SUCCESS)
            return result;
    }
    if (delay != NULL)
    {
        kit_time step = kit__time_normalised(delay);
        kit__time_add(due, &step);
    }
    return KIT_SUCCESS;
}

static kit_error kit__timer_due_recurring(const kit_time* first, const kit_time* period, kit_time* due,
                                          kit_time* normalised_period)
{
    if (period == NULL)
        return KIT_INVALIDPARAMETER;
    *normalised_period = kit__time_normalised(period);
    if (!kit__time_is_positive(normalised_period))
        return KIT_INVALIDPARAMETER;
    if (first != NULL)
    {
        *due = kit__time_normalised(first);
        return KIT_SUCCESS;
    }
    kit_error result = kit_time_monotonic(due);
    if (result != KIT_SUCCESS)
        return result;
    kit__time_add(due, normalised_period);
    return KIT_SUCCESS;
}

static kit_timer* kit__timer_alloc(kit_event_loop* loop, kit_timer_callback callback, void* context, uint32_t flags)
{
    // Room in the heap for every timer there is, so queueing never fails.
    loop->timers->timer_count++;
    if (kit__heap_reserve_for(loop->timers) != KIT_SUCCESS)
    {
        loop->timers->timer_count--;
        return NULL;
    }
    kit_timer* timer = (kit_timer*)calloc(1, sizeof(kit_timer));
    if (timer == NULL)
    {
        loop->timers->timer_count--;
        return NULL;
    }
    timer->heap_index = KIT__TIMER_NOT_QUEUED;
    timer->list = loop->timers;
    timer->callback = callback;
    timer->context = context;
    timer->flags = flags;
    timer->state = KIT__TIMER_IDLE;
    kit_list_link_init(&timer->link, timer);
    return timer;
}

kit_error kit__timer_list_new(kit_event_loop* loop, kit_timer_list** list)
{
    kit_timer_list* created = (kit_timer_list*)calloc(1, sizeof(kit_timer_list));
    if (created == NULL)
        return KIT_NOMEMORY;
    created->loop = loop;
    kit_list_init(&created->swept);
    *list = created;
    return KIT_SUCCESS;
}

void kit__timer_list_delete(kit_timer_list* list)
{
    if (list == NULL)
        return;
    while (list->heap_count > 0)
        kit__timer_free(list->heap[list->heap_count - 1]);
    free(list->heap);
    free(list);
}

const kit_time* kit__timer_list_next_due(const kit_timer_list* list)
{
    if (list->heap_count == 0)
        return NULL;
    return &list->heap[0]->due;
}

kit_error kit_timer_new(kit_event_loop* loop, kit_timer_callback callback, void* context, kit_timer** timer)
{
    if (loop == NULL || callback == NULL || timer == NULL)
        return KIT_INVALIDPARAMETER;
    kit_timer* created = kit__timer_alloc(loop, callback, context, KIT__TIMER_CALLER_OWNED);
    if (created == NULL)
        return KIT_NOMEMORY;
    *timer = created;
    return KIT_SUCCESS;
}

// A caller-owned timer may be started again until it is deleted.
static kit_error kit__timer_check_startable(const kit_timer* timer)
{
    if (timer == NULL)
        return KIT_INVALIDPARAMETER;
    if (timer->state == KIT__TIMER_DOOMED)
        return KIT_INVALIDSTATE;
    return KIT_SUCCESS;
}

// A zero period makes the timer fire once.
static void kit__timer_start(kit_timer* timer, const kit_time* due, const kit_time* period)
{
    timer->due = *due;
    timer->period = *period;
    kit__timer_enqueue(timer);
}

kit_error kit_timer_start_once(kit_timer* timer, const kit_time* at, const kit_time* delay)
{
    kit_error result = kit__timer_check_startable(timer);
    if (result != KIT_SUCCESS)
        return result;
    kit_time due;
    result = kit__timer_due_once(at, delay, &due);
    if (result != KIT_SUCCESS)
        return result;
    const kit_time once = {0, 0};
    kit__timer_start(timer, &due, &once);
    return KIT_SUCCESS;
}

kit_error kit_timer_start_recurring(kit_timer* timer, const kit_time* first, const kit_time* period)
{
    kit_error result = kit__timer_check_startable(timer);
    if (result != KIT_SUCCESS)
        return result;
    kit_time due;
    kit_time normalised_period;
    result = kit__timer_due_recurring(first, period, &due, &normalised_period);
    if (result != KIT_SUCCESS)
        return result;
    kit__timer_start(timer, &due, &normalised_period);
    return KIT_SUCCESS;
}

kit_error kit_timer_cancel(kit_timer* timer)
{
    if (timer == NULL || (timer->flags & KIT__TIMER_CALLER_OWNED) == 0)
        return KIT_INVALIDPARAMETER;
    if (timer->state == KIT__TIMER_DOOMED)
        return KIT_SUCCESS;
    if (kit__timer_list_dispatching(timer->list))
    {
        if (timer->heap_index != KIT__TIMER_NOT_QUEUED)
            kit__timer_sweep(timer->list, timer);
        timer->state = KIT__TIMER_IDLE;
        return KIT_SUCCESS;
    }
    kit__timer_unqueue(timer->list, timer);
    timer->state = KIT__TIMER_IDLE;
    return KIT_SUCCESS;
}

kit_error kit_timer_delete(kit_timer* timer)
{
    if (timer == NULL)
        return KIT_INVALIDPARAMETER;
    // The dispatch may hold this timer (its own callback runs) and walks the
    // collect and swept lists at its end: leave freeing to that end.
    kit_timer_list* list = timer->list;
    if (kit__timer_list_dispatching(list) && timer->heap_index != KIT__TIMER_NOT_QUEUED)
        kit__timer_sweep(list, timer);
    if (kit__timer_list_dispatching(list) && timer->link.list != NULL)
    {
        timer->state = KIT__TIMER_DOOMED;
        return KIT_SUCCESS;
    }
    kit__timer_free(timer);
    return KIT_SUCCESS;
}

const kit_time* kit_timer_get_due_time(const kit_timer* timer)
{
    if (timer == NULL || timer->state == KIT__TIMER_IDLE || timer->state == KIT__TIMER_DOOMED)
        return NULL;
    return &timer->due;
}

void* kit_timer_get_context(const kit_timer* timer)
{
    return timer != NULL ? timer->context : NULL;
}

// Queues a new loop-owned timer whose due time and period are set.
static void kit__timer_schedule(kit_timer* timer)
{
    kit_timer_list* list = timer->list;
    if (kit__timer_list_dispatching(list))
    {
        timer->state = KIT__TIMER_SCHEDULED;
        kit_list_append(list->collect, &timer->link);
        return;
    }
    kit__timer_insert(list, timer);
}

// A new loop-owned timer, queued; a zero period makes it fire once.
static kit_error kit__timer_schedule_new(kit_event_loop* loop, kit_timer_callback callback, void* context,
                                         const kit_time* due, const kit_time* period, kit_timer** timer)
{
    kit_timer* created = kit__timer_alloc(loop, callback, context, 0);
    if (created == NULL)
        return KIT_NOMEMORY;

    created->due = *due;
    created->period = *period;
    kit__timer_schedule(created);
    if (timer != NULL)
        *timer = created;
    return KIT_SUCCESS;
}

kit_error kit_timer_schedule_once(kit_event_loop* loop, kit_timer_callback callback, const kit_time* at,
                                  const kit_time* delay, void* context, kit_timer** timer)
{
    if (loop == NULL || callback == NULL)
        return KIT_INVALIDPARAMETER;
    kit_time due;
    kit_error result = kit__timer_due_once(at, delay, &due);
    if (result != KIT_SUCCESS)
        return result;
    const kit_time once = {0, 0};
    return kit__timer_schedule_new(loop, callback, context, &due, &once, timer);
}

kit_error kit_timer_schedule_recurring(kit_event_loop* loop, kit_timer_callback callback, const kit_time* first,
                                       const kit_time* period, void* context, kit_timer** timer)
{
    if (loop == NULL || callback == NULL)
        return KIT_INVALIDPARAMETER;
    kit_time due;
    kit_time normalised_period;
    kit_error result = kit__timer_due_recurring(first, period, &due, &normalised_period);
    if (result != KIT_SUCCESS)
        return result;
    return kit__timer_schedule_new(loop, callback, context, &due, &normalised_period, timer);
}

// Fires one due timer. Its state changes before the callback so the callback
// sees it idle (one-shot) or running (recurring) and may restart, cancel or
// delete it.
static void kit__timer_fire(kit_timer* timer, const kit_time* now)
{
    if (kit__time_is_positive(&timer->period))
    {
        timer->state = KIT__TIMER_RUNNING;
        timer->callback(KIT_TIMER_FIRED, timer);
        // Only a timer its callback left alone is re-armed: a restart, cancel
        // or delete from the callback stands.
        if (timer->state == KIT__TIMER_RUNNING)
        {
            timer->due = *now;
            kit__time_add(&timer->due, &timer->period);
        }
        return;
    }
    bool caller_owned = (timer->flags & KIT__TIMER_CALLER_OWNED) != 0;
    timer->state = caller_owned ? KIT__TIMER_IDLE : KIT__TIMER_DOOMED;
    timer->callback(KIT_TIMER_FIRED, timer);
}

// Deals with a timer that left the heap or was started during the dispatch:
// the doomed are freed, the idle dropped, the others queued.
static void kit__timer_settle(kit_timer_list* list, kit_timer* timer)
{
    kit_list_remove(&timer->link);
    if (timer->state == KIT__TIMER_DOOMED)
    {
        list->timer_count--;
        free(timer);
    }
    else if (timer->state != KIT__TIMER_IDLE)
    {
        kit__timer_insert(list, timer);
    }
}

kit_error kit_event_loop_run_timers(kit_event_loop* loop, const kit_time* now)
{
    if (loop == NULL || now == NULL)
        return KIT_INVALIDPARAMETER;
    kit_timer_list* list = loop->timers;
    if (kit__timer_list_dispatching(list))
        return KIT_INVALIDSTATE;

    kit_time time = kit__time_normalised(now);
    kit_list collected;
    kit_list_init(&collected);
    list->collect = &collected;

    // Off the heap before its callback, so the callback may do anything to it.
    while (list->heap_count > 0 && kit__time_order(&list->heap[0]->key_due, &time) <= 0)
    {
        kit_timer* timer = list->heap[0];
        kit__timer_sweep(list, timer);
        kit__timer_fire(timer, &time);
    }

    // Those started while on no list first, then the rest in their old queue
    // order: equal due times then fire as the sorted list used to fire them.
    while (collected.head != NULL)
        kit__timer_settle(list, (kit_timer*)collected.head->owner);
    while (list->swept.head != NULL)
        kit__timer_settle(list, (kit_timer*)list->swept.head->owner);
    list->collect = NULL;
    return KIT_SUCCESS;
}
