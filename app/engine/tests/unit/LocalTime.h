// Thread: test main thread only.
#pragma once

#include <chrono>
#include <ctime>

/** A local wall-clock moment, whatever the machine's time zone, for tests of
    local time stamps.
*/
inline std::chrono::system_clock::time_point localTime (int year, int month, int day, int hour, int minute, int second,
                                                        int millis = 0)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t (std::mktime (&t)) + std::chrono::milliseconds (millis);
}
