// Thread: both (see ActivityLog.h); every member function takes the log's lock.
#include "engine/ActivityLog.h"

#include "engine/TimeText.h"

#include <algorithm>

// Keeps a bounded run of stamped text lines that one thread can add to while another copies or
// clears them. The count of lines ever added outlives eviction and clearing, so a reader can
// resume from its own count. A requested capacity of 0 becomes 1; otherwise the eviction loop in
// addAt would pop from an empty deque.
ActivityLog::ActivityLog (size_t capacityToUse) : capacity (capacityToUse > 0 ? capacityToUse : 1) {}

void ActivityLog::add (const std::string& text) { addAt (std::chrono::system_clock::now(), text); }

void ActivityLog::addAt (std::chrono::system_clock::time_point when, const std::string& text)
{
    // Formatting stays outside the lock: the window's copy never waits for it.
    std::string line = makeTimestamp (when) + text;
    std::lock_guard<std::mutex> hold (lock);
    while (logLines.size() >= capacity)
        logLines.pop_front();
    logLines.push_back (std::move (line));
    ++linesAdded;
}

std::vector<std::string> ActivityLog::copyLines() const
{
    std::lock_guard<std::mutex> hold (lock);
    return { logLines.begin(), logLines.end() };
}

std::vector<std::string> ActivityLog::copyLinesFrom (uint64_t& next) const
{
    std::lock_guard<std::mutex> hold (lock);
    // Count at which the oldest kept line was added: after 12 adds with capacity 5 it is 7, so a
    // reader at 9 skips two lines and gets three.
    const uint64_t oldestKept = linesAdded - logLines.size();
    const uint64_t from = std::max (next, oldestKept);
    next = linesAdded;
    if (from >= linesAdded)
        return {};
    return { logLines.begin() + (std::ptrdiff_t) (from - oldestKept), logLines.end() };
}

void ActivityLog::clear()
{
    std::lock_guard<std::mutex> hold (lock);
    logLines.clear();
}

size_t ActivityLog::size() const
{
    std::lock_guard<std::mutex> hold (lock);
    return logLines.size();
}

std::string ActivityLog::makeTimestamp (std::chrono::system_clock::time_point when)
{
    return TimeText::localTimestamp (when, true);
}
