// Time values of the kit: a point in time (since 1970-01-01 00:00 UTC) or a
// duration, as seconds and microseconds. Normalised values keep the
// microseconds in 0..999,999.
#pragma once

#include "kit/error.h"

typedef struct kit_time
{
    int32_t seconds;
    int32_t microseconds;
} kit_time;

enum
{
    KIT_TIME_TEXT_SIZE = 26
};

// The current wall-clock time of day; INVALIDPARAMETER for null.
kit_error kit_time_now(kit_time* time);
kit_error kit_time_get_system(kit_time* time);

// A clock that only moves forward (not the time of day): due times of timers
// are taken from it so that a step of the wall clock neither stalls nor fires
// them. INVALIDPARAMETER for null.
kit_error kit_time_monotonic(kit_time* time);

// Carries microseconds of 1,000,000 or more into the seconds.
void kit_time_normalise(kit_time* time);

// time += delta, each field on its own, then the carry.
void kit_time_add(kit_time* time, const kit_time* delta);

// a - b, normalised (microseconds borrowed from the seconds when negative).
kit_time kit_time_subtract(const kit_time* a, const kit_time* b);

// Negative, zero or positive as a is earlier than, equal to or later than b:
// seconds decide first, microseconds when the seconds are equal.
int kit_time_compare(const kit_time* a, const kit_time* b);

// The local time of time's seconds (the current time for null) in the 26-byte
// ctime form "Wed Jun  3 21:49:08 1993\n" with its terminator.
// INVALIDPARAMETER for a null text.
kit_error kit_time_format(const kit_time* time, char text[KIT_TIME_TEXT_SIZE]);
