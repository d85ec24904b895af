// Thread: both. The event-loop thread adds lines; the log window copies and
// clears. A short lock of its own guards the lines, so neither side waits for
// a device-list refresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    /** The lines added since `next` lines had ever been added, oldest first
        (those that dropped out meanwhile are gone), and that count now in
        `next`: a reader that keeps `next` takes each line once, even two
        lines with the same text and time stamp. Starting from 0 takes all.
    */
    std::vector<std::string> copyLinesFrom (uint64_t& next) const;
    void clear();
    size_t size() const;
    size_t getCapacity() const noexcept { return capacity; }

    /** The time stamp that starts a line added at `when`. */
    static std::string makeTimestamp (std::chrono::system_clock::time_point when);

private:
    const size_t capacity;
    mutable std::mutex lock;
    std::deque<std::string> logLines;
    uint64_t linesAdded = 0; // ever, clear() included: what copyLinesFrom counts in
};
