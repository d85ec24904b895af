/*
 * Checks two ways of logging: a log object with its own level and output stream, and a
 * process-wide default log steered by shared settings. Their level numbers run in opposite
 * directions: in the object a lower number is more severe, in the default log a higher one. Output
 * is read back from temporary streams or captured from standard error. Because the default
 * settings are shared, the tests that change them run in a fixture that puts them back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "kit/log.h"

namespace
{

// Reads what was written to a temporary stream.
std::string contents(FILE* stream)
{
    // C requires a flush or a repositioning between writing to a stream and reading from it.
    fflush(stream);
    std::string text;
    rewind(stream);
    char chunk[256];
    size_t n;
    // fread returns 0 at the end of the data, and a short last chunk is appended with its real
    // length.
    while ((n = fread(chunk, 1, sizeof chunk, stream)) > 0)
        text.append(chunk, n);
    return text;
}

class KitLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stream_ = tmpfile();
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override
    {
        // The log goes first, while the stream its output points to is still open; the fixture
        // closes the stream itself.
        kit_log_delete(log_);
        fclose(stream_);
    }
    void make_log(uint32_t level)
    {
        ASSERT_EQ(kit_log_new(level, &log_), KIT_SUCCESS);
        // Set before any message is written, so that the output lands in the temporary stream.
        log_->output = stream_;
    }

    FILE* stream_ = nullptr;
    kit_log* log_ = nullptr;
};

TEST_F(KitLogTest, SilentLogDropsEveryLevel)
{
    make_log(KIT_LOG_NONE);
    for (uint32_t level = KIT_LOG_CRITICAL; level <= KIT_LOG_VERBOSE; ++level)
        kit_log_printf(log_, level, "%s: starting", "kit_env_new");
    EXPECT_EQ(contents(stream_), "");
}

TEST_F(KitLogTest, WritesLevelsUpToTheLogsLevel)
{
    make_log(KIT_LOG_WARNING);
    kit_log_printf(log_, KIT_LOG_CRITICAL, "%s: one", "f");
    kit_log_printf(log_, KIT_LOG_WARNING, "%s: three %d\n", "g", 3);
    kit_log_printf(log_, KIT_LOG_NOTICE, "%s: four", "h");
    kit_log_printf(log_, KIT_LOG_VERBOSE, "%s: seven", "i");
    // Levels 1 and 3 pass a limit of 3, while 4 and 7 are dropped. A newline is added to the first
    // message, which has none, and not doubled on the second.
    EXPECT_EQ(contents(stream_), "Critical: f: one\nWarning: g: three 3\n");
}

TEST(KitLog, NullLogIsIgnored)
{
    kit_log_printf(nullptr, KIT_LOG_CRITICAL, "%s: nothing", "f");
    EXPECT_EQ(kit_log_new(0, nullptr), KIT_INVALIDPARAMETER);
}

TEST(KitLog, LevelNames)
{
    const char* kit_names[] = {"None", "Critical", "Error", "Warning", "Notice", "Info", "Debug", "Verbose", "Undef"};
    // Index 8 lies just past the last real level and already gives the fallback name, as 100 does.
    for (uint32_t level = 0; level < 9; ++level)
        EXPECT_STREQ(kit_log_level_name(level), kit_names[level]);
    EXPECT_STREQ(kit_log_level_name(100), "Undef");

    const char* default_names[] = {"No error", "Debug",          "Info",        "Notice",         "Warning",
                                   "Error",    "Critical error", "Fatal error", "Undefined error"};
    // The same numbers mean other things here: 1 is Critical for a log object but Debug for the
    // default log.
    for (int32_t level = 0; level < 9; ++level)
        EXPECT_STREQ(kit_log_default_level_name(level), default_names[level]);
}

// Restores the process-wide settings a test changes.
class DefaultLogTest : public ::testing::Test
{
protected:
    void SetUp() override { saved_ = *kit_log_default(); }
    // The whole structure is restored, including the pointers to a format buffer or an attached
    // log. Tests aim these at their own local variables, which no longer exist once the test body
    // has returned.
    void TearDown() override { *kit_log_default() = saved_; }

    kit_log_default_settings saved_;
};

TEST_F(DefaultLogTest, DefaultsWriteWarningsAndWorseToStandardError)
{
    const kit_log_default_settings* settings = kit_log_default();
    EXPECT_EQ(settings->sinks, (uint32_t)KIT_LOG_SINK_STDERR);
    EXPECT_EQ(settings->threshold, 4);
    EXPECT_EQ(settings->stream_threshold, 4);
    EXPECT_EQ(settings->time_stamps, 1u);

    testing::internal::CaptureStderr();
    // Notice is 3, below the threshold of 4, so nothing may be written.
    kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "field %s", "check");
    std::string notice = testing::internal::GetCapturedStderr();
    EXPECT_EQ(notice, "");

    testing::internal::CaptureStderr();
    kit_log_printf_default(KIT_LOG_DEFAULT_WARNING, "%s", "word");
    std::string warning = testing::internal::GetCapturedStderr();
    // The time stamp has the form "Jan  5 12:34:56", with the day padded by a space, which is why
    // the day's first place accepts a blank.
    EXPECT_TRUE(
        std::regex_match(warning, std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} Warning: word\n")))
        << warning;
}

TEST_F(DefaultLogTest, LineFormWithoutTimeStamps)
{
    kit_log_default()->time_stamps = 0;
    // Level 12 has no name and falls back to "Undefined error" but is still written, being above
    // the threshold. An empty text writes no line at all, not even the level name.
    const struct
    {
        int32_t level;
        const char* text;
        const char* line;
    } cases[] = {
        {4, "plain", "Warning: plain\n"},
        {5, "ends with newline\n", "Error: ends with newline\n"},
        {7, "x", "Fatal error: x\n"},
        {12, "x", "Undefined error: x\n"},
        {6, "", ""},
        {3, "below", ""},
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        kit_log_write_default(c.level, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.level;
    }
}

TEST_F(DefaultLogTest, CallerBufferBoundsTheText)
{
    char buffer[8];
    kit_log_default()->time_stamps = 0;
    kit_log_default()->format_buffer = buffer;
    kit_log_default()->format_buffer_size = sizeof buffer;
    testing::internal::CaptureStderr();
    kit_log_printf_default(5, "%s", "a longer message");
    // Eight bytes hold seven characters and the terminator, so "a longer message" ends after "a
    // longe". The level name and the newline are not cut, so they do not count against the buffer.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: a longe\n");
}

TEST_F(DefaultLogTest, AttachedLogTakesMessagesWithTranslatedLevels)
{
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    kit_log attached = {KIT_LOG_VERBOSE, stream};
    kit_log_default()->attached = &attached;
    testing::internal::CaptureStderr();
    kit_log_printf_default(0, "zero");
    kit_log_printf_default(3, "three");
    kit_log_printf_default(4, "four");
    kit_log_printf_default(8, "eight");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The attached log receives the messages in place of standard error, and the threshold of 4
    // does not hold back 0 and 3. Levels are turned round to the object's scale: 0 becomes Verbose
    // and 8, beyond the named levels, becomes Critical.
    EXPECT_EQ(contents(stream), "Verbose: zero\nNotice: three\nWarning: four\nCritical: eight\n");
    fclose(stream);
}

} // namespace
