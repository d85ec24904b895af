// The carry rule, the sum and the order of kit times, inline for the loop's
// hot paths (the timer heap adds and compares on every step); the public
// kit_time_normalise, kit_time_add and kit_time_compare are these.
#pragma once

#include "kit/time.h"

enum
{
    KIT__MICROSECONDS_PER_SECOND = 1000000
};

// Sums of 32-bit fields wrap around instead of overflowing: the order below
// reads the difference of two times modulo 2^32, so a due time far ahead (a
// delay of decades) still compares as later than now.
inline int32_t kit__wrapping_add(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

inline void kit__time_normalise(kit_time* time)
{
    if (time->microseconds >= KIT__MICROSECONDS_PER_SECOND)
    {
        time->seconds = kit__wrapping_add(time->seconds, time->microseconds / KIT__MICROSECONDS_PER_SECOND);
        time->microseconds %= KIT__MICROSECONDS_PER_SECOND;
    }
}

inline void kit__time_add(kit_time* time, const kit_time* delta)
{
    time->seconds = kit__wrapping_add(time->seconds, delta->seconds);
    time->microseconds = kit__wrapping_add(time->microseconds, delta->microseconds);
    kit__time_normalise(time);
}

// Negative, zero or positive as a is earlier than, equal to or later than b:
// the difference of the deciding field read as a signed 32-bit number.
inline int32_t kit__time_order(const kit_time* a, const kit_time* b)
{
    int32_t difference = (int32_t)((uint32_t)a->seconds - (uint32_t)b->seconds);
    if (difference == 0)
        difference = (int32_t)((uint32_t)a->microseconds - (uint32_t)b->microseconds);
    return difference;
}
