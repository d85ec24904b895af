// Thread: any (pure functions of their arguments and the local time zone).
#pragma once

#include <chrono>
#include <string>

/** Time stamps of the activity log and the temperature logs: local time as
    "7 May 2025 14:03:09", with ":045" milliseconds appended for the log.
    Day and hour have no leading zero; months are English three-letter names.
    When the local time cannot be worked out, day, month, year, hour and minute
    read as an all-zero calendar (0 Jan 1900 0:00); seconds and milliseconds
    always come from the time value itself.
*/
namespace TimeText
{
    std::string localTimestamp (std::chrono::system_clock::time_point when, bool withMilliseconds);
}
