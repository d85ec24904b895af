// Thread: any.
#include "engine/TimeText.h"

#include <cstdio>
#include <ctime>

namespace TimeText
{
    // Splits the time value into whole seconds and milliseconds, takes the calendar fields from
    // localtime_r, and prints both parts into one fixed buffer.
    std::string localTimestamp (std::chrono::system_clock::time_point when, bool withMilliseconds)
    {
        static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        using namespace std::chrono;
        const auto sinceEpochMs = duration_cast<milliseconds> (when.time_since_epoch()).count();
        // Floor division, so a time before 1970 still gives 0..59 and 0..999.
        long long wholeSeconds = sinceEpochMs / 1000;
        long long millis = sinceEpochMs % 1000;
        // C++ division truncates toward zero: -1 ms splits into 0 s and -1 ms, corrected here to
        // -1 s and 999 ms; the seconds step below then gives 59.
        if (millis < 0)
        {
            millis += 1000;
            --wholeSeconds;
        }
        long long seconds = wholeSeconds % 60;
        if (seconds < 0)
            seconds += 60;

        std::tm local {};
        const auto asTimeT = (std::time_t) wholeSeconds;
        // localtime_r fills the caller's own struct, so threads calling this at once share no
        // result buffer.
        if (localtime_r (&asTimeT, &local) == nullptr)
            local = std::tm {};

        const int month = (local.tm_mon >= 0 && local.tm_mon < 12) ? local.tm_mon : 0;
        char text[96];
        int length = std::snprintf (text,
                                    sizeof text,
                                    "%d %s %d %d:%02d:%02lld",
                                    local.tm_mday,
                                    months[month],
                                    local.tm_year + 1900,
                                    local.tm_hour,
                                    local.tm_min,
                                    seconds);
        // snprintf returns the length it needed, or a negative value on error, so it serves as an
        // offset only when the first part fitted whole.
        if (withMilliseconds && length > 0 && (size_t) length < sizeof text)
            std::snprintf (text + length, sizeof text - (size_t) length, ":%03lld", millis);
        return text;
    }
}
