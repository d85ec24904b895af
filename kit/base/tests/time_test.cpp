/*
 * Checks time values made of seconds and microseconds: their arithmetic, their comparison, the
 * clock readings and the text form. Results keep the microseconds between 0 and 999999, also for
 * negative times, so carries and borrows go into the seconds. The formatting tests run in a
 * fixture that fixes the time zone, because TZ is state of the whole process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "kit/time.h"

namespace
{

TEST(TimeArithmetic, AdditionCarries)
{
    // First case: 600000 + 700000 = 1300000 microseconds, which carries one second and leaves
    // 300000.
    const struct
    {
        kit_time start;
        kit_time delta;
        kit_time result;
    } cases[] = {
        {{10, 600000}, {0, 700000}, {11, 300000}},
        {{10, 999999}, {0, 1}, {11, 0}},
        {{0, 0}, {1, 999999}, {1, 999999}},
        {{5, 500000}, {2, 500000}, {8, 0}},
        // A value entered unnormalised carries more than one second.
        {{0, 0}, {0, 2500000}, {2, 500000}},
    };
    for (const auto& c : cases)
    {
        kit_time t = c.start;
        kit_time_add(&t, &c.delta);
        EXPECT_EQ(t.seconds, c.result.seconds);
        EXPECT_EQ(t.microseconds, c.result.microseconds);
    }
}

TEST(TimeArithmetic, SumsBeyondThirtyTwoBitsWrapAndStillCompareAsLater)
{
    // A due time decades ahead: the sum wraps (no overflow), and the
    // comparison of the kit still places it after the start.
    const kit_time starts[] = {{1000, 0}, {INT32_MAX - 5, 999999}, {-1000, 500000}};
    // For the second start the seconds add up to 4294967280 with the carry, which wraps to -16.
    // Comparing -16 directly with 2147483642 would place the due time before its start; the
    // wrapped difference is positive, and subtraction gives the delay back.
    const kit_time delay = {INT32_MAX - 10, 900000};
    for (const kit_time& start : starts)
    {
        kit_time due = start;
        kit_time_add(&due, &delay);
        EXPECT_GT(kit_time_compare(&due, &start), 0) << start.seconds;
        EXPECT_GE(due.microseconds, 0);
        EXPECT_LT(due.microseconds, 1000000);
        kit_time back = kit_time_subtract(&due, &start);
        EXPECT_EQ(back.seconds, delay.seconds) << start.seconds;
        EXPECT_EQ(back.microseconds, delay.microseconds) << start.seconds;
    }
}

TEST(TimeArithmetic, SubtractionBorrows)
{
    kit_time a = {11, 300000};
    kit_time b = {10, 600000};
    kit_time d = kit_time_subtract(&a, &b);
    EXPECT_EQ(d.seconds, 0);
    EXPECT_EQ(d.microseconds, 700000);
    d = kit_time_subtract(&b, &a);
    EXPECT_EQ(d.seconds, -1);
    // Minus 0.7 seconds is held as -1 second plus 300000 microseconds.
    EXPECT_EQ(d.microseconds, 300000);
}

TEST(TimeArithmetic, CompareBySecondsThenMicroseconds)
{
    const struct
    {
        kit_time a;
        kit_time b;
        int sign;
    } cases[] = {
        {{1, 0}, {2, 0}, -1},  {{2, 0}, {1, 999999}, 1}, {{5, 10}, {5, 20}, -1},
        {{5, 20}, {5, 20}, 0}, {{-1, 0}, {0, 0}, -1},
    };
    for (const auto& c : cases)
    {
        int r = kit_time_compare(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(TimeClock, CurrentTimesAreNormalisedAndMonotonicDoesNotGoBack)
{
    kit_time wall;
    ASSERT_EQ(kit_time_now(&wall), KIT_SUCCESS);
    EXPECT_GE(wall.microseconds, 0);
    EXPECT_LT(wall.microseconds, 1000000);
    // The two clocks are read one after the other, so a small gap is allowed; the wider type keeps
    // the subtraction from overflowing.
    EXPECT_LE(std::llabs((long long)wall.seconds - (long long)time(nullptr)), 2);

    kit_time first, second;
    ASSERT_EQ(kit_time_monotonic(&first), KIT_SUCCESS);
    ASSERT_EQ(kit_time_monotonic(&second), KIT_SUCCESS);
    // Two readings in a row may be equal.
    EXPECT_LE(kit_time_compare(&first, &second), 0);

    EXPECT_EQ(kit_time_now(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_time_get_system(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_time_monotonic(nullptr), KIT_INVALIDPARAMETER);
}

class TimeFormat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        if (had_tz_)
            saved_tz_ = tz;
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ.
        tzset();
    }
    void TearDown() override
    {
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, so that TearDown restores the right state for later
    // tests.
    bool had_tz_ = false;
    std::string saved_tz_;
};

TEST_F(TimeFormat, CtimeFormWithBlankPaddedDay)
{
    const struct
    {
        int32_t seconds;
        const char* text;
    } cases[] = {
        {0, "Thu Jan  1 00:00:00 1970\n"},
        {741476948, "Wed Jun 30 21:49:08 1993\n"},
        {1685836800, "Sun Jun  4 00:00:00 2023\n"},
    };
    for (const auto& c : cases)
    {
        // The fraction must be dropped: rounding up would turn the first text into 00:00:01.
        kit_time t = {c.seconds, 999999};
        char text[KIT_TIME_TEXT_SIZE];
        ASSERT_EQ(kit_time_format(&t, text), KIT_SUCCESS);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(TimeFormat, NullTimeMeansNow)
{
    char text[KIT_TIME_TEXT_SIZE];
    ASSERT_EQ(kit_time_format(nullptr, text), KIT_SUCCESS);
    // The current time cannot be predicted, so the shape alone is matched; the blank in the day's
    // first place admits days below 10.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n")))
        << text;
    EXPECT_EQ(kit_time_format(nullptr, nullptr), KIT_INVALIDPARAMETER);
}

} // namespace
