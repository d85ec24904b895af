// Timers of the event loop: one-shot or recurring, ordered by due time.
//
// Due times are points on the monotonic clock (kit_time_monotonic), so a step
// of the wall clock neither stalls nor fires a timer. All time arguments are
// normalised on entry. A callback may cancel, delete or restart its own timer
// or any other; a timer started during the timer step never fires in that same
// step.
#pragma once

#include <cstdint>

#include "kit/error.h"
#include "kit/event_loop.h"
#include "kit/time.h"

typedef struct kit_timer kit_timer;

enum
{
    KIT_TIMER_FIRED = 0
};

// The cause is always KIT_TIMER_FIRED.
typedef void (*kit_timer_callback)(uint32_t cause, kit_timer* timer);

// An idle timer owned by the caller, reusable until kit_timer_delete.
// INVALIDPARAMETER for a null loop, callback or out pointer; NOMEMORY.
kit_error kit_timer_new(kit_event_loop* loop, kit_timer_callback callback, void* context, kit_timer** timer);

// One-shot: due at *at when given, plus *delay when given; without at the due
// time is now plus delay, and delay is then required. Starting a queued timer
// moves it. INVALIDSTATE for a timer already deleted from inside the timer step.
kit_error kit_timer_start_once(kit_timer* timer, const kit_time* at, const kit_time* delay);

// Recurring: the period must be positive; first due at *first when given, else
// now plus the period. After each firing it is next due at the time of that
// timer step plus the period (no catching up).
kit_error kit_timer_start_recurring(kit_timer* timer, const kit_time* first, const kit_time* period);

// Makes a caller-owned timer idle; SUCCESS when already idle. INVALIDPARAMETER
// for null or a loop-owned timer (those can only be deleted).
kit_error kit_timer_cancel(kit_timer* timer);

// Frees the timer. From inside the timer step a timer still in the loop's
// lists is only marked and freed when the step ends. INVALIDPARAMETER for null.
kit_error kit_timer_delete(kit_timer* timer);

// The due time, or null when the timer is idle.
const kit_time* kit_timer_get_due_time(const kit_timer* timer);

// The context given at creation.
void* kit_timer_get_context(const kit_timer* timer);

// Create and queue a loop-owned timer in one step, with the time rules of the
// start functions. A loop-owned one-shot timer is freed by the loop after its
// callback has run: drop the pointer then (delete it only before it fires).
// The out pointer may be null.
kit_error kit_timer_schedule_once(kit_event_loop* loop, kit_timer_callback callback, const kit_time* at,
                                  const kit_time* delay, void* context, kit_timer** timer);
kit_error kit_timer_schedule_recurring(kit_event_loop* loop, kit_timer_callback callback, const kit_time* first,
                                       const kit_time* period, void* context, kit_timer** timer);
