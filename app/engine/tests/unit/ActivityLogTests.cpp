// Thread: test main thread and the writer threads it starts.
#include <thread>

#include <gtest/gtest.h>

#include "engine/ActivityLog.h"
#include "engine/TimeText.h"
#include "LocalTime.h"

TEST (ActivityLog, TimestampFormat)
{
    struct Case { std::chrono::system_clock::time_point when; const char* expected; };
    const Case cases[] = {
        { localTime (2024, 3, 5, 9, 7, 3, 45), "5 Mar 2024 9:07:03:045" },
        { localTime (2025, 12, 31, 23, 59, 59, 999), "31 Dec 2025 23:59:59:999" },
        { localTime (2026, 1, 1, 0, 0, 0, 0), "1 Jan 2026 0:00:00:000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ActivityLog::makeTimestamp (c.when), c.expected);
    EXPECT_EQ (TimeText::localTimestamp (localTime (2025, 5, 7, 14, 3, 9, 500), false), "7 May 2025 14:03:09");
}

TEST (ActivityLog, LinesAreTimestampThenText)
{
    ActivityLog log;
    log.addAt (localTime (2024, 3, 5, 9, 7, 3, 45), ": Refreshing connected device list");
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log.copyLines()[0], "5 Mar 2024 9:07:03:045: Refreshing connected device list");
}

TEST (ActivityLog, KeepsTheNewestLinesUpToItsCapacity)
{
    ActivityLog log;
    EXPECT_EQ (log.getCapacity(), 500u);
    for (int i = 0; i < 503; ++i)
        log.add (": line " + std::to_string (i));
    const auto lines = log.copyLines();
    ASSERT_EQ (lines.size(), 500u);
    EXPECT_NE (lines.front().find (": line 3"), std::string::npos);
    EXPECT_NE (lines.back().find (": line 502"), std::string::npos);
}

TEST (ActivityLog, CopyIsASnapshotAndClearEmpties)
{
    ActivityLog log (3);
    log.add (": a");
    auto copy = log.copyLines();
    log.add (": b");
    EXPECT_EQ (copy.size(), 1u);
    log.clear();
    EXPECT_EQ (log.size(), 0u);
    EXPECT_TRUE (log.copyLines().empty());
}

// Writers and a reader at once: under ThreadSanitizer this shows that every
// access goes through the log's lock.
TEST (ActivityLog, ConcurrentWritersAndReader)
{
    ActivityLog log (50);
    std::thread writers[2];
    for (auto& w : writers)
        w = std::thread ([&log] {
            for (int i = 0; i < 500; ++i)
                log.add (": w");
        });
    size_t seen = 0;
    for (int i = 0; i < 200; ++i)
    {
        seen = std::max (seen, log.copyLines().size());
        if (i == 100)
            log.clear();
    }
    for (auto& w : writers)
        w.join();
    EXPECT_LE (seen, 50u);
    EXPECT_LE (log.size(), 50u); // the clear may come before or after the writers end
    log.add (": last");
    EXPECT_NE (log.copyLines().back().find (": last"), std::string::npos);
}
