// The kit's time values: the wall clock, a monotonic clock, the carry rule and
// the ctime text.
#include "kit/time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "time_internal.h"

// On failure *time is unchanged, and kit_error_from_errno also records the number that
// kit_error_last_system returns.
static kit_error read_clock(clockid_t clock, kit_time* time)
{
    if (time == nullptr)
        return KIT_INVALIDPARAMETER;
    struct timespec now;
    if (clock_gettime(clock, &now) != 0)
        return kit_error_from_errno(errno);
    // The kit's seconds are 32 bits wide; the wall clock fits them until 2038.
    time->seconds = (int32_t)now.tv_sec;
    // Cutting to whole microseconds gives at most 999999, so the result needs no carry.
    time->microseconds = (int32_t)(now.tv_nsec / 1000);
    return KIT_SUCCESS;
}

kit_error kit_time_get_system(kit_time* time)
{
    return read_clock(CLOCK_REALTIME, time);
}

kit_error kit_time_now(kit_time* time)
{
    return kit_time_get_system(time);
}

// Its starting point is unrelated to the wall clock, so compare it only with other monotonic
// times; the timers take their default due times from it.
kit_error kit_time_monotonic(kit_time* time)
{
    return read_clock(CLOCK_MONOTONIC, time);
}

// Carries surplus microseconds upwards only; a negative count is left as it is.
void kit_time_normalise(kit_time* time)
{
    kit__time_normalise(time);
}

void kit_time_add(kit_time* time, const kit_time* delta)
{
    kit__time_add(time, delta);
}

// Five seconds 200000 less three seconds 700000 first gives 2 and -500000; one borrow makes that 1
// and 500000. The seconds wrap around like those of the other time operations.
kit_time kit_time_subtract(const kit_time* a, const kit_time* b)
{
    kit_time result;
    result.seconds = (int32_t)((uint32_t)a->seconds - (uint32_t)b->seconds);
    result.microseconds = (int32_t)((uint32_t)a->microseconds - (uint32_t)b->microseconds);
    while (result.microseconds < 0)
    {
        result.microseconds += KIT__MICROSECONDS_PER_SECOND;
        result.seconds = kit__wrapping_add(result.seconds, -1);
    }
    // The borrow loop leaves no negative microseconds, but an operand that was not normalised can
    // still leave a million or more to carry.
    kit_time_normalise(&result);
    return result;
}

// Both times should be normalised, since the seconds decide first: {1, 0} counts as later than {0,
// 2000000}.
int kit_time_compare(const kit_time* a, const kit_time* b)
{
    int32_t difference = kit__time_order(a, b);
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// Formats in the local time zone, with a null time meaning now. The line is built aside, so text
// is untouched on failure.
kit_error kit_time_format(const kit_time* time, char text[KIT_TIME_TEXT_SIZE])
{
    static const char* const k_days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const k_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text == nullptr)
        return KIT_INVALIDPARAMETER;

    kit_time now = {0, 0};
    if (time == nullptr)
    {
        kit_error error = kit_time_now(&now);
        if (error != KIT_SUCCESS)
            return error;
        time = &now;
    }
    time_t seconds = (time_t)time->seconds;
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11)
        return KIT_INVALIDDATA;
    // The day of the month is padded with a blank, as ctime does.
    char line[80];
    int length =
        snprintf(line, sizeof line, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", k_days[local.tm_wday], k_months[local.tm_mon],
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    // The fixed-width fields must fill the caller's array exactly, because the copy below takes
    // KIT_TIME_TEXT_SIZE bytes including the terminator.
    if (length != KIT_TIME_TEXT_SIZE - 1)
        return KIT_RANGE;
    memcpy(text, line, KIT_TIME_TEXT_SIZE);
    return KIT_SUCCESS;
}
