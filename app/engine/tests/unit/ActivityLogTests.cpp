// Thread: test main thread and the writer threads it starts.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ActivityLog.h"
#include "engine/TimeText.h"
#include "LocalTime.h"

TEST (ActivityLog, TimestampFormat)
{
    struct Case
    {
        std::chrono::system_clock::time_point when;
        const char* expected;
    };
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

TEST (ActivityLog, AReaderTakesEachLineOnceEvenLinesAlike)
{
    const auto at = localTime (2024, 3, 5, 9, 7, 3, 45);
    ActivityLog log (4);
    uint64_t next = 0;
    log.addAt (at, ": a");
    log.addAt (at, ": same");
    EXPECT_EQ (log.copyLinesFrom (next).size(), 2u);

    // The same text at the same millisecond is a line of its own.
    log.addAt (at, ": same");
    log.addAt (at, ": b");
    const auto fresh = log.copyLinesFrom (next);
    ASSERT_EQ (fresh.size(), 2u);
    EXPECT_EQ (fresh[0], ActivityLog::makeTimestamp (at) + ": same");
    EXPECT_EQ (fresh[1], ActivityLog::makeTimestamp (at) + ": b");
    EXPECT_TRUE (log.copyLinesFrom (next).empty());

    // More new lines than the log keeps: the newest it still has.
    for (int i = 0; i < 6; ++i)
        log.addAt (at, ": n" + std::to_string (i));
    const auto kept = log.copyLinesFrom (next);
    ASSERT_EQ (kept.size(), 4u);
    EXPECT_EQ (kept.front(), ActivityLog::makeTimestamp (at) + ": n2");

    // After a clear, only what comes later.
    log.clear();
    EXPECT_TRUE (log.copyLinesFrom (next).empty());
    log.addAt (at, ": after");
    EXPECT_EQ (log.copyLinesFrom (next), std::vector<std::string> { ActivityLog::makeTimestamp (at) + ": after" });
}

// Writers and a reader at once: under ThreadSanitizer this shows that every
// access goes through the log's lock. The writers pause halfway until the
// reader has cleared the log, so the clear always lands between their lines.
TEST (ActivityLog, ConcurrentWritersAndReader)
{
    constexpr int linesPerHalf = 250;
    ActivityLog log (50);
    std::mutex pause;
    std::condition_variable resumed;
    bool cleared = false;
    std::atomic<int> writersHalfway { 0 };

    const auto writeHalf = [&log] (int writer, int from) {
        for (int i = from; i < from + linesPerHalf; ++i)
            log.add (": w" + std::to_string (writer) + " " + std::to_string (i));
    };
    std::thread writers[2];
    for (int w = 0; w < 2; ++w)
        writers[w] = std::thread ([&, w] {
            writeHalf (w, 0);
            std::unique_lock<std::mutex> hold (pause);
            ++writersHalfway;
            resumed.notify_all();
            resumed.wait (hold, [&] { return cleared; });
            hold.unlock();
            writeHalf (w, linesPerHalf);
        });

    size_t seen = 0;
    {
        std::unique_lock<std::mutex> hold (pause);
        while (writersHalfway.load() < 2)
        {
            hold.unlock();
            seen = std::max (seen, log.copyLines().size());
            hold.lock();
            resumed.wait_for (hold, std::chrono::milliseconds (1), [&] { return writersHalfway.load() == 2; });
        }
        EXPECT_EQ (log.size(), 50u);
        log.clear();
        EXPECT_EQ (log.size(), 0u);
        cleared = true;
    }
    resumed.notify_all();
    for (int i = 0; i < 200; ++i)
        seen = std::max (seen, log.copyLines().size());
    for (auto& w : writers)
        w.join();

    EXPECT_LE (seen, 50u);
    // The second halves alone are more than the capacity: full again, and each
    // writer's lines in the order it wrote them.
    const auto lines = log.copyLines();
    ASSERT_EQ (lines.size(), 50u);
    int last[2] = { linesPerHalf - 1, linesPerHalf - 1 };
    for (const auto& line : lines)
    {
        const auto at = line.find (": w");
        ASSERT_NE (at, std::string::npos);
        const int writer = line[at + 3] - '0';
        const int index = std::stoi (line.substr (at + 5));
        ASSERT_TRUE (writer == 0 || writer == 1) << line;
        EXPECT_GT (index, last[writer]) << line;
        last[writer] = index;
    }
    EXPECT_TRUE (last[0] == 2 * linesPerHalf - 1 || last[1] == 2 * linesPerHalf - 1);
}
