// Timers and the loop's timer list. The list stays sorted by ascending due
// time. While due timers are dispatched nothing is unlinked from the list and
// nothing is inserted into it: callbacks only change states (and timers they
// start go to a collect list), and the end of the dispatch frees, drops and
// re-queues. That keeps every pointer the walk holds valid whatever a callback
// does to its own timer or any other.
#include <cstdlib>

#include "event_loop_internal.h"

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
    kit_time_normalise(&copy);
    return copy;
}

// Changes a timer's state, counting the queued timers that leave the queued
// state during a dispatch.
static void kit__timer_set_state(kit_timer* timer, uint32_t state)
{
    if (kit__timer_list_dispatching(timer->list) && timer->state == KIT__TIMER_QUEUED &&
        state != KIT__TIMER_QUEUED)
        timer->list->marked++;
    timer->state = state;
}

// Places the timer after the last timer due no later than it, so timers with
// equal due times keep the order in which they were queued.
static void kit__timer_insert(kit_timer_list* list, kit_timer* timer)
{
    for (kit_list_link* link = list->queued.tail; link != NULL; link = link->previous)
    {
        kit_timer* other = (kit_timer*)link->owner;
        if (kit_time_compare(&other->due, &timer->due) <= 0)
        {
            kit_list_insert_after(link, &timer->link);
            return;
        }
    }
    kit_list_prepend(&list->queued, &timer->link);
}

static void kit__timer_free(kit_timer* timer)
{
    kit_list_remove(&timer->link);
    free(timer);
}

// Puts a started timer where it belongs: into the list at once, or while the
// list is dispatching, marked and collected for the end of the dispatch.
static void kit__timer_enqueue(kit_timer* timer)
{
    kit_timer_list* list = timer->list;
    if (!kit__timer_list_dispatching(list))
    {
        // Off the list first: the search for its new place must not find the
        // timer itself at its old one.
        kit_list_remove(&timer->link);
        timer->state = KIT__TIMER_QUEUED;
        kit__timer_insert(list, timer);
        return;
    }
    // A timer on either list keeps its place until the end of the dispatch.
    if (timer->link.list == NULL)
        kit_list_append(list->collect, &timer->link);
    kit__timer_set_state(timer, KIT__TIMER_RESTARTED);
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
        kit_time_add(due, &step);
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
    kit_time_add(due, normalised_period);
    return KIT_SUCCESS;
}

static kit_timer* kit__timer_alloc(kit_event_loop* loop, kit_timer_callback callback, void* context,
                                   uint32_t flags)
{
    kit_timer* timer = (kit_timer*)calloc(1, sizeof(kit_timer));
    if (timer == NULL)
        return NULL;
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
    kit_list_init(&created->queued);
    *list = created;
    return KIT_SUCCESS;
}

void kit__timer_list_delete(kit_timer_list* list)
{
    if (list == NULL)
        return;
    while (list->queued.head != NULL)
        kit__timer_free((kit_timer*)list->queued.head->owner);
    free(list);
}

const kit_time* kit__timer_list_next_due(const kit_timer_list* list)
{
    if (list->queued.head == NULL)
        return NULL;
    return &((const kit_timer*)list->queued.head->owner)->due;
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
        kit__timer_set_state(timer, KIT__TIMER_IDLE);
        return KIT_SUCCESS;
    }
    kit_list_remove(&timer->link);
    timer->state = KIT__TIMER_IDLE;
    return KIT_SUCCESS;
}

kit_error kit_timer_delete(kit_timer* timer)
{
    if (timer == NULL)
        return KIT_INVALIDPARAMETER;
    // The walk may hold this timer (its own callback runs, or it is the next
    // one to look at): leave freeing to the end of the dispatch.
    if (kit__timer_list_dispatching(timer->list) && timer->link.list != NULL)
    {
        kit__timer_set_state(timer, KIT__TIMER_DOOMED);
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
    timer->state = KIT__TIMER_QUEUED;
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

kit_error kit_timer_schedule_recurring(kit_event_loop* loop, kit_timer_callback callback,
                                       const kit_time* first, const kit_time* period, void* context,
                                       kit_timer** timer)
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
        kit__timer_set_state(timer, KIT__TIMER_RUNNING);
        timer->callback(KIT_TIMER_FIRED, timer);
        // Only a timer its callback left alone is re-armed: a restart, cancel
        // or delete from the callback stands.
        if (timer->state == KIT__TIMER_RUNNING)
        {
            timer->due = *now;
            kit_time_add(&timer->due, &timer->period);
        }
        return;
    }
    bool caller_owned = (timer->flags & KIT__TIMER_CALLER_OWNED) != 0;
    kit__timer_set_state(timer, caller_owned ? KIT__TIMER_IDLE : KIT__TIMER_DOOMED);
    timer->callback(KIT_TIMER_FIRED, timer);
}

// Takes the timers that left the queued state off the list: the doomed are
// freed, the idle dropped, the others collected for re-queueing.
static void kit__timer_list_sweep(kit_timer_list* list)
{
    kit_list_link* link = list->queued.head;
    while (link != NULL && list->marked > 0)
    {
        kit_list_link* next = link->next;
        kit_timer* timer = (kit_timer*)link->owner;
        if (timer->state != KIT__TIMER_QUEUED)
        {
            list->marked--;
            kit_list_remove(link);
            if (timer->state == KIT__TIMER_DOOMED)
                free(timer);
            else if (timer->state != KIT__TIMER_IDLE)
                kit_list_append(list->collect, link);
        }
        link = next;
    }
    list->marked = 0;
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
    list->marked = 0;

    kit_list_link* link = list->queued.head;
    while (link != NULL)
    {
        kit_list_link* next = link->next;
        kit_timer* timer = (kit_timer*)link->owner;
        link = next;
        if (timer->state != KIT__TIMER_QUEUED)
            continue;
        if (kit_time_compare(&timer->due, &time) > 0)
            break;
        kit__timer_fire(timer, &time);
    }

    kit__timer_list_sweep(list);

    while (collected.head != NULL)
    {
        kit_timer* timer = (kit_timer*)collected.head->owner;
        kit_list_remove(&timer->link);
        if (timer->state == KIT__TIMER_DOOMED)
            free(timer);
        else if (timer->state != KIT__TIMER_IDLE)
        {
            timer->state = KIT__TIMER_QUEUED;
            kit__timer_insert(list, timer);
        }
    }
    list->collect = NULL;
    return KIT_SUCCESS;
}
