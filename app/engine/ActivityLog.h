// Thread: both. The event-loop thread adds lines; the log window copies and
// clears. A short lock of its own guards the lines, so neither side waits for
// a device-list refresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

/** The engine's activity log: at most `capacity` lines, oldest first. Each line
    is the local time stamp ("5 Mar 2024 9:07:03:045") followed directly by the
    text, which by convention begins with ": ".
*/
class ActivityLog
{
public:
    static constexpr size_t defaultCapacity = 500;

    explicit ActivityLog (size_t capacity = defaultCapacity);

    ActivityLog (const ActivityLog&) = delete;
    ActivityLog& operator= (const ActivityLog&) = delete;

    /** Appends the current time stamp and text, dropping the oldest lines when full. */
    void add (const std::string& text);
    void addAt (std::chrono::system_clock::time_point when, const std::string& text);

    /** A copy of every line, oldest first. */
    std::vector<std::string> copyLines() const;
    void clear();
    size_t size() const;
    size_t getCapacity() const noexcept { return capacity; }

    /** The time stamp that starts a line added at `when`. */
    static std::string makeTimestamp (std::chrono::system_clock::time_point when);

private:
    const size_t capacity;
    mutable std::mutex lock;
    std::deque<std::string> logLines;
};
