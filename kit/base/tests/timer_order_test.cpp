// The firing order of the timer queue with many timers and equal due times,
// including timers started, restarted and cancelled by callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "kit/event_loop.h"
#include "kit/timer.h"

namespace
{

class TimerOrderTest : public ::testing::Test
{
protected:
    struct Step
    {
        TimerOrderTest* test;
        int id;
        std::function<void()> action;
    };

    void SetUp() override { ASSERT_EQ(kit_event_loop_new(&loop), KIT_SUCCESS); }

    void TearDown() override
    {
        for (kit_timer* t : timers)
            EXPECT_EQ(kit_timer_delete(t), KIT_SUCCESS);
        EXPECT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
    }

    static void onTimer(uint32_t, kit_timer* timer)
    {
        Step* step = static_cast<Step*>(kit_timer_get_context(timer));
        step->test->fired.push_back(step->id);
        if (step->action)
            step->action();
    }

    kit_timer* timer(int id, std::function<void()> action = nullptr)
    {
        steps.push_back(std::make_unique<Step>(Step{this, id, std::move(action)}));
        kit_timer* created = nullptr;
        EXPECT_EQ(kit_timer_new(loop, onTimer, steps.back().get(), &created), KIT_SUCCESS);
        timers.push_back(created);
        return created;
    }

    static void start(kit_timer* t, int32_t seconds)
    {
        kit_time due = {seconds, 0};
        ASSERT_EQ(kit_timer_start_once(t, &due, nullptr), KIT_SUCCESS);
    }

    std::vector<int> run(int32_t seconds)
    {
        fired.clear();
        kit_time now = {seconds, 0};
        EXPECT_EQ(kit_event_loop_run_timers(loop, &now), KIT_SUCCESS);
        return fired;
    }

    kit_event_loop* loop = nullptr;
    std::vector<std::unique_ptr<Step>> steps;
    std::vector<kit_timer*> timers;
    std::vector<int> fired;
};

using Ids = std::vector<int>;

TEST_F(TimerOrderTest, ManyTimersFireByDueTimeAndEqualOnesInStartOrder)
{
    // Few distinct due times, so most timers tie; some are started twice,
    // which moves them behind the others due at the same time.
    std::mt19937 random(7);
    std::vector<std::pair<int32_t, int>> expected; // (due, id) in start order
    for (int id = 0; id < 300; id++)
    {
        int32_t due = 10 + (int32_t)(random() % 8);
        start(timer(id), due);
        expected.push_back({due, id});
    }
    for (int id = 0; id < 300; id += 7)
    {
        int32_t due = 10 + (int32_t)(random() % 8);
        start(timers[(size_t)id], due);
        expected.erase(std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.second == id; }));
        expected.push_back({due, id});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Ids order;
    for (const auto& e : expected)
        order.push_back(e.second);

    Ids all;
    for (int32_t now = 10; now < 18; now++)
    {
        Ids step = run(now);
        all.insert(all.end(), step.begin(), step.end());
    }
    EXPECT_EQ(all, order);
}

TEST_F(TimerOrderTest, TimersStartedDuringTheWalkQueueAfterThoseStartedFromNoListThenInQueueOrder)
{
    // a and b are due; c waits. a restarts c, starts the idle d, restarts
    // itself; b starts the idle e. All land on 30.
    kit_timer* a = nullptr;
    kit_timer* c = timer(3);
    kit_timer* d = timer(4);
    kit_timer* e = timer(5);
    bool first = true;
    a = timer(1, [&] {
        if (!first)
            return;
        first = false;
        start(c, 30);
        start(d, 30);
        start(a, 30);
    });
    kit_timer* b = timer(2, [&] {
        if (kit_timer_get_due_time(e) == nullptr)
            start(e, 30);
    });
    start(a, 10);
    start(b, 10);
    start(c, 20);
    EXPECT_EQ(run(10), (Ids{1, 2}));
    EXPECT_EQ(run(30), (Ids{4, 5, 1, 3}));
}

TEST_F(TimerOrderTest, CancelledAndRestartedDuringTheWalkKeepsItsOldQueuePlace)
{
    // c (queued before d) is cancelled, then restarted after d was restarted:
    // the old queue order still decides between them.
    kit_timer* c = timer(3);
    kit_timer* d = timer(4);
    kit_timer* a = timer(1, [&] {
        ASSERT_EQ(kit_timer_cancel(c), KIT_SUCCESS);
        start(d, 40);
        start(c, 40);
    });
    start(a, 10);
    start(c, 20);
    start(d, 20);
    EXPECT_EQ(run(10), (Ids{1}));
    EXPECT_EQ(run(20), (Ids{}));
    EXPECT_EQ(run(40), (Ids{3, 4}));
}

TEST_F(TimerOrderTest, RecurringTimersKeepTheirOrderAcrossWalks)
{
    kit_time period = {5, 0};
    for (int id = 0; id < 4; id++)
    {
        kit_time first = {10, 0};
        ASSERT_EQ(kit_timer_start_recurring(timer(id), &first, &period), KIT_SUCCESS);
    }
    EXPECT_EQ(run(10), (Ids{0, 1, 2, 3}));
    EXPECT_EQ(run(15), (Ids{0, 1, 2, 3}));
    ASSERT_EQ(kit_timer_cancel(timers[1]), KIT_SUCCESS);
    EXPECT_EQ(run(20), (Ids{0, 2, 3}));
}

} // namespace
