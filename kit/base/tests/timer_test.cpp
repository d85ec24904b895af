/*
 * Checks when the timers of an event loop fire, in which order, and who frees them. A timer's
 * context is a Step: run() walks the queue once, onTimer() records the Step's id and performs its
 * action, and the test compares the ids of that walk with the expected ones. Many actions start,
 * cancel or delete timers while the walk is under way. Timers made with kit_timer_new are tracked
 * in owned and deleted by the fixture before the loop, while those from the schedule calls belong
 * to the loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kit/event_loop.h"
#include "kit/timer.h"

namespace
{

kit_time at(int32_t seconds, int32_t microseconds = 0)
{
    return kit_time{seconds, microseconds};
}

// Time is driven by hand: timers get absolute due times and each walk is run
// with an explicit time.
class TimerTest : public ::testing::Test
{
public:
    // The context of a timer; its test pointer leads the static onTimer back to the fixture. The
    // members are public because some test lambdas reach them through a plain TimerTest reference,
    // which protected access from a derived test class would not allow.
    struct Step
    {
        TimerTest* test;
        int id;
        std::function<void(kit_timer*)> action;
    };

    void SetUp() override { ASSERT_EQ(kit_event_loop_new(&loop), KIT_SUCCESS); }

    void TearDown() override
    {
        // Timers go before the loop they were created on. The loop is null here when a test has
        // already deleted it.
        destroyOwned();
        if (loop != nullptr)
        {
            EXPECT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
        }
    }

    // Caller-owned timers are freed by the test, before their loop.
    void destroy(kit_timer* t)
    {
        // The entry is removed before the deletion so that destroyOwned cannot delete the same
        // timer again. Callbacks use this function too, so it may run in the middle of a walk.
        for (size_t i = 0; i < owned.size(); i++)
        {
            if (owned[i] == t)
                owned.erase(owned.begin() + (long)i);
        }
        EXPECT_EQ(kit_timer_delete(t), KIT_SUCCESS);
    }

    void destroyOwned()
    {
        // Ends because destroy takes the timer it is given out of owned.
        while (!owned.empty())
            destroy(owned.back());
    }

    static void onTimer(uint32_t cause, kit_timer* timer)
    {
        Step* step = static_cast<Step*>(kit_timer_get_context(timer));
        // Any other cause fails the test, so a callback made for a deletion or a cancellation
        // would be noticed.
        EXPECT_EQ(cause, (uint32_t)KIT_TIMER_FIRED);
        // Recorded before the action runs, since the action may delete the timer. The Step itself
        // belongs to the fixture and outlives it.
        step->test->fired.push_back(step->id);
        if (step->action)
            step->action(timer);
    }

    Step* step(int id, std::function<void(kit_timer*)> action = nullptr)
    {
        // Timers keep a raw pointer to their Step. Holding the steps by unique_ptr keeps those
        // addresses fixed when the vector grows, which can happen inside a callback that adds a
        // step while its own is in use.
        steps.push_back(std::make_unique<Step>(Step{this, id, std::move(action)}));
        return steps.back().get();
    }

    // A caller-owned timer, idle.
    kit_timer* timer(int id, std::function<void(kit_timer*)> action = nullptr)
    {
        kit_timer* created = nullptr;
        EXPECT_EQ(kit_timer_new(loop, onTimer, step(id, std::move(action)), &created), KIT_SUCCESS);
        owned.push_back(created);
        return created;
    }

    kit_timer* once(int id, kit_time due, std::function<void(kit_timer*)> action = nullptr)
    {
        kit_timer* created = timer(id, std::move(action));
        EXPECT_EQ(kit_timer_start_once(created, &due, nullptr), KIT_SUCCESS);
        return created;
    }

    kit_timer* recurring(int id, kit_time first, kit_time period, std::function<void(kit_timer*)> action = nullptr)
    {
        kit_timer* created = timer(id, std::move(action));
        EXPECT_EQ(kit_timer_start_recurring(created, &first, &period), KIT_SUCCESS);
        return created;
    }

    std::vector<int> run(kit_time now)
    {
        // Emptied first, so the result covers this walk alone.
        fired.clear();
        EXPECT_EQ(kit_event_loop_run_timers(loop, &now), KIT_SUCCESS);
        return fired;
    }

    static kit_time due(const kit_timer* t)
    {
        const kit_time* d = kit_timer_get_due_time(t);
        EXPECT_NE(d, nullptr);
        // After the failed check a value that no test expects is returned, so the test can go on
        // without reading through null.
        return d != nullptr ? *d : kit_time{-1, -1};
    }

    kit_event_loop* loop = nullptr;
    std::vector<std::unique_ptr<Step>> steps;
    std::vector<int> fired;
    // Timers that the fixture has to delete. Those from the schedule calls are not entered, since
    // the loop frees them.
    std::vector<kit_timer*> owned;
};

using Ids = std::vector<int>;

TEST_F(TimerTest, EqualDueTimesFireInTheOrderTheyWereStarted)
{
    once(1, at(10));
    once(2, at(10));
    once(3, at(5));
    once(4, at(10));
    // Lands after the head that has the same due time.
    once(5, at(5));
    EXPECT_EQ(run(at(20)), (Ids{3, 5, 1, 2, 4}));
}

TEST_F(TimerTest, WalkStopsAtTheFirstTimerNotYetDue)
{
    once(1, at(10));
    once(2, at(10, 1));
    // One microsecond short of the due time nothing fires; a due time equal to the walk's time
    // counts as due.
    EXPECT_EQ(run(at(9, 999999)), Ids{});
    EXPECT_EQ(run(at(10)), Ids{1});
    EXPECT_EQ(run(at(10, 1)), Ids{2});
    EXPECT_EQ(run(at(100)), Ids{});
}

TEST_F(TimerTest, StartingAQueuedTimerMovesIt)
{
    kit_timer* a = once(1, at(10));
    once(2, at(20));
    kit_time later = at(30);
    // The second start replaces the first: timer 1 is passed over at 25, although it was first due
    // at 10, and fires at 30.
    ASSERT_EQ(kit_timer_start_once(a, &later, nullptr), KIT_SUCCESS);
    EXPECT_EQ(run(at(25)), Ids{2});
    EXPECT_EQ(run(at(30)), Ids{1});
}

TEST_F(TimerTest, StartingAQueuedTimerEarlierMovesItAheadOfLaterOnes)
{
    // Timer 3 is queued last; started again it must move ahead of timers that
    // are now due after it, or the walk stops before reaching it.
    struct Case
    {
        const char* what;
        bool recurring;
        kit_time newDue;
        kit_time runAt;
        Ids expected;
    };
    // Before the move the queue is 1 at 5, 2 at 8.5 and 3 at 10. In the second case timer 3 moves
    // to 7, and the walk at 8 must give 1, 3. Left behind timer 2 it would not be reached, because
    // the walk stops at 8.5.
    const Case cases[] = {
        {"one-shot, before all", false, at(3), at(4), Ids{3}},
        {"one-shot, between", false, at(7), at(8), (Ids{1, 3})},
        {"one-shot, equal to another: after it", false, at(5), at(5), (Ids{1, 3})},
        {"recurring, before all", true, at(3), at(4), Ids{3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        kit_timer* first = once(1, at(5));
        kit_timer* second = once(2, at(8, 500000));
        kit_timer* moved = once(3, at(10));
        kit_time period = at(100);
        ASSERT_EQ(c.recurring ? kit_timer_start_recurring(moved, &c.newDue, &period)
                              : kit_timer_start_once(moved, &c.newDue, nullptr),
                  KIT_SUCCESS);
        EXPECT_EQ(run(c.runAt), c.expected);
        // Timer 2 is still queued at this point and would otherwise fire in a later case.
        destroy(first);
        destroy(second);
        destroy(moved);
    }
}

TEST_F(TimerTest, RecurringTimerIsNextDueAtThePassTimePlusItsPeriod)
{
    kit_timer* t = recurring(1, at(10), at(1));
    // The walk comes 0.3 seconds late, and the next due time is 10.3 + 1 = 11.3, not 11. A late
    // walk therefore shifts the whole series.
    EXPECT_EQ(run(at(10, 300000)), Ids{1});
    kit_time expected = {11, 300000};
    EXPECT_EQ(kit_time_compare(kit_timer_get_due_time(t), &expected), 0);
    EXPECT_EQ(run(at(11, 299999)), Ids{});
    EXPECT_EQ(run(at(11, 300000)), Ids{1});
    kit_time next = due(t);
    EXPECT_EQ(next.seconds, 12);
    EXPECT_EQ(next.microseconds, 300000);
}

TEST_F(TimerTest, TimerRestartedFromItsOwnCallbackFiresOncePerStart)
{
    // The callback restarts its timer in the first two walks, counting 2 down to 0. The third walk
    // fires it without a restart, so the fourth finds nothing.
    int restarts = 2;
    kit_time zero = at(0);
    once(1, at(10), [&](kit_timer* self) {
        if (restarts-- > 0)
        {
            // Due at once, yet not again in this walk.
            kit_time now = at(10);
            EXPECT_EQ(kit_timer_start_once(self, &now, &zero), KIT_SUCCESS);
        }
    });
    EXPECT_EQ(run(at(10)), Ids{1});
    EXPECT_EQ(run(at(10)), Ids{1});
    EXPECT_EQ(run(at(10)), Ids{1});
    EXPECT_EQ(run(at(10)), Ids{});
}

TEST_F(TimerTest, RecurringTimerRestartedFromItsCallbackKeepsThatRestart)
{
    struct Case
    {
        const char* what;
        bool recurringAgain;
        kit_time first;
        kit_time period;
        kit_time expectedDue;
    };
    // Left alone, the timer would be due again at 10 + 1 = 11. The start made in the callback must
    // win over that, hence the empty walk at 11 further down.
    const Case cases[] = {
        {"as one-shot", false, at(50), at(0), at(50)},
        {"with a new period", true, at(40), at(7), at(40)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Limits the restart to the first call, so the second firing shows the normal behaviour of
        // the new start.
        bool restarted = false;
        kit_timer* t = recurring(1, at(10), at(1), [&](kit_timer* self) {
            if (restarted)
                return;
            restarted = true;
            kit_error result = c.recurringAgain ? kit_timer_start_recurring(self, &c.first, &c.period)
                                                : kit_timer_start_once(self, &c.first, nullptr);
            EXPECT_EQ(result, KIT_SUCCESS);
        });
        EXPECT_EQ(run(at(10)), Ids{1});
        EXPECT_EQ(kit_time_compare(kit_timer_get_due_time(t), &c.expectedDue), 0);
        EXPECT_EQ(run(at(11)), Ids{});
        EXPECT_EQ(run(c.expectedDue), Ids{1});
        if (c.recurringAgain)
        {
            kit_time next = c.expectedDue;
            // Fired at 40 with the new period of 7, the timer must be due at 47; the old period
            // would give 41.
            kit_time_add(&next, &c.period);
            EXPECT_EQ(kit_time_compare(kit_timer_get_due_time(t), &next), 0);
        }
        else
        {
            EXPECT_EQ(kit_timer_get_due_time(t), nullptr);
        }
        // The callback refers to locals of this iteration, so the timer must not outlive it.
        destroy(t);
    }
}

TEST_F(TimerTest, RecurringTimerCancelledFromItsCallbackStaysIdle)
{
    kit_timer* t = recurring(1, at(10), at(1), [](kit_timer* self) { EXPECT_EQ(kit_timer_cancel(self), KIT_SUCCESS); });
    EXPECT_EQ(run(at(10)), Ids{1});
    // Cancelling in the callback also prevents the automatic next start, which would have been at
    // 11.
    EXPECT_EQ(kit_timer_get_due_time(t), nullptr);
    EXPECT_EQ(run(at(100)), Ids{});
}

TEST_F(TimerTest, TimersDeletedDuringTheWalkAreFreedAfterIt)
{
    // Each case runs under the address sanitizer in CI: a timer freed while
    // the walk still holds it shows up there.
    struct Case
    {
        const char* what;
        // Sets up the timers of a case on a fresh loop. The expected ids are those of the walk at
        // 10; a later walk at 100 must fire nothing, which exposes a deleted timer that is still
        // queued.
        std::function<void(TimerTest&)> arrange;
        Ids expected;
    };
    const Case cases[] = {
        {"one-shot deletes itself",
         [](TimerTest& t) {
             t.once(1, at(10), [&t](kit_timer* self) { t.destroy(self); });
             t.once(2, at(10));
         },
         Ids{1, 2}},
        {"recurring deletes itself",
         [](TimerTest& t) {
             t.recurring(1, at(10), at(1), [&t](kit_timer* self) { t.destroy(self); });
             t.once(2, at(10));
         },
         Ids{1, 2}},
        {"loop-owned one-shot deletes itself",
         [](TimerTest& t) {
             kit_time due = at(10);
             // This timer is not in owned, so its callback calls kit_timer_delete directly instead
             // of destroy.
             ASSERT_EQ(kit_timer_schedule_once(t.loop, onTimer, &due, nullptr,
                                               t.step(1, [](kit_timer* self) { kit_timer_delete(self); }), nullptr),
                       KIT_SUCCESS);
             t.once(2, at(10));
         },
         Ids{1, 2}},
        {"deletes the timer the walk takes next",
         [](TimerTest& t) {
             // Created idle so that the callback can capture it, and started after timer 1, which
             // puts it second in the queue. Timer 3 shows that the walk carries on past the
             // deleted one.
             kit_timer* next = t.timer(2);
             t.once(1, at(10), [&t, next](kit_timer*) { t.destroy(next); });
             kit_time due = at(10);
             ASSERT_EQ(kit_timer_start_once(next, &due, nullptr), KIT_SUCCESS);
             t.once(3, at(10));
         },
         Ids{1, 3}},
        {"deletes a timer that already fired in this walk",
         [](TimerTest& t) {
             kit_timer* first = t.once(1, at(10));
             t.once(2, at(10), [&t, first](kit_timer*) { t.destroy(first); });
         },
         Ids{1, 2}},
        {"starts an idle timer, then deletes it",
         [](TimerTest& t) {
             kit_timer* idle = t.timer(9);
             t.once(1, at(10), [&t, idle](kit_timer*) {
                 kit_time due = at(10);
                 // A timer started during a walk waits for the next one, so the deletion has to
                 // take it out before the walk at 100.
                 EXPECT_EQ(kit_timer_start_once(idle, &due, nullptr), KIT_SUCCESS);
                 t.destroy(idle);
             });
         },
         Ids{1}},
        {"deletes a timer not yet due",
         [](TimerTest& t) {
             // Due at 50, so the walk at 100 would fire it if the deletion had left it queued.
             kit_timer* later = t.once(3, at(50));
             t.once(1, at(10), [&t, later](kit_timer*) { t.destroy(later); });
         },
         Ids{1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first case finds the loop from SetUp here and replaces it; later cases find null,
        // since each one deletes its own loop at the end.
        destroyOwned();
        if (loop != nullptr)
        {
            ASSERT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
        }
        ASSERT_EQ(kit_event_loop_new(&loop), KIT_SUCCESS);
        kit_event_loop* mine = loop;
        c.arrange(*this);
        EXPECT_EQ(run(at(10)), c.expected);
        EXPECT_EQ(run(at(100)), Ids{});
        destroyOwned();
        EXPECT_EQ(kit_event_loop_delete(mine), KIT_SUCCESS);
        // Keeps the next case and TearDown from deleting the loop again.
        loop = nullptr;
    }
}

TEST_F(TimerTest, CallbackMayCancelOrRestartAnotherDueTimer)
{
    // Both are created first so that the callback can capture them, but started after timer 1. At
    // the equal due time they stand behind it and are still waiting when its callback runs.
    kit_timer* cancelled = timer(2);
    kit_timer* restarted = timer(3);
    once(1, at(10), [&](kit_timer*) {
        EXPECT_EQ(kit_timer_cancel(cancelled), KIT_SUCCESS);
        // Already due, but restarted during the walk: not in this one.
        kit_time past = at(5);
        EXPECT_EQ(kit_timer_start_once(restarted, &past, nullptr), KIT_SUCCESS);
    });
    kit_time due = at(10);
    ASSERT_EQ(kit_timer_start_once(cancelled, &due, nullptr), KIT_SUCCESS);
    ASSERT_EQ(kit_timer_start_once(restarted, &due, nullptr), KIT_SUCCESS);

    EXPECT_EQ(run(at(10)), Ids{1});
    EXPECT_EQ(kit_timer_get_due_time(cancelled), nullptr);
    EXPECT_EQ(run(at(10)), Ids{3});
    // The restart replaced the earlier start at 10, so timer 3 fires once in total.
    EXPECT_EQ(run(at(10)), Ids{});
}

TEST_F(TimerTest, TimerScheduledDuringTheWalkFiresInTheNextOne)
{
    once(1, at(10), [&](kit_timer*) {
        // Long past at the time of the walk, yet neither new timer joins the walk that is running.
        kit_time past = at(1);
        EXPECT_EQ(kit_timer_schedule_once(loop, onTimer, &past, nullptr, step(2), nullptr), KIT_SUCCESS);
        kit_time period = at(2);
        EXPECT_EQ(kit_timer_schedule_recurring(loop, onTimer, &past, &period, step(3), nullptr), KIT_SUCCESS);
    });
    EXPECT_EQ(run(at(10)), Ids{1});
    EXPECT_EQ(run(at(10)), (Ids{2, 3}));
    EXPECT_EQ(run(at(11)), Ids{});
    // The period counts from the walk at 10, so the next due time is 10 + 2 = 12, not 1 + 2 = 3.
    EXPECT_EQ(run(at(12)), Ids{3});
}

TEST_F(TimerTest, LoopOwnedTimersAreFreedByTheLoopAndCannotBeCancelled)
{
    kit_time due = at(10);
    kit_timer* oneShot = nullptr;
    ASSERT_EQ(kit_timer_schedule_once(loop, onTimer, &due, nullptr, step(1), &oneShot), KIT_SUCCESS);
    // Cancelling is refused for a loop-owned timer; deleting it is accepted, as shown below.
    EXPECT_EQ(kit_timer_cancel(oneShot), KIT_INVALIDPARAMETER);
    kit_timer* repeating = nullptr;
    kit_time period = at(1);
    // No first due time is given, so this timer does not follow the times set by hand; the walk at
    // 10 expects the one-shot alone.
    ASSERT_EQ(kit_timer_schedule_recurring(loop, onTimer, nullptr, &period, step(2), &repeating), KIT_SUCCESS);
    EXPECT_EQ(kit_timer_cancel(repeating), KIT_INVALIDPARAMETER);

    // The one-shot is freed after it fired (a leak shows under the sanitizer).
    EXPECT_EQ(run(at(10)), Ids{1});
    // The oneShot pointer is stale after the walk and must not be used until the next schedule
    // call overwrites it.
    EXPECT_EQ(kit_timer_delete(repeating), KIT_SUCCESS);

    // A loop-owned timer may be deleted before it fires.
    ASSERT_EQ(kit_timer_schedule_once(loop, onTimer, &due, nullptr, step(3), &oneShot), KIT_SUCCESS);
    EXPECT_EQ(kit_timer_delete(oneShot), KIT_SUCCESS);
    EXPECT_EQ(run(at(20)), Ids{});
}

TEST_F(TimerTest, TimeArgumentsAreCheckedAndNormalised)
{
    kit_timer* t = timer(1);
    kit_time zero = at(0);
    kit_time negative = at(-1);
    kit_time period = at(1);
    // A one-shot needs a due time or a delay; a recurring timer needs a period above zero.
    EXPECT_EQ(kit_timer_start_once(t, nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_start_recurring(t, nullptr, &zero), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_start_recurring(t, nullptr, &negative), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_start_recurring(t, nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_schedule_once(loop, onTimer, nullptr, nullptr, nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_schedule_recurring(loop, onTimer, nullptr, &zero, nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_schedule_once(nullptr, onTimer, &zero, nullptr, nullptr, nullptr), KIT_INVALIDPARAMETER);
    // The refused starts have left the timer idle.
    EXPECT_EQ(kit_timer_get_due_time(t), nullptr);

    struct Case
    {
        const char* what;
        kit_time at;
        kit_time delay;
        kit_time expected;
    };
    // Last case: the delay of 1 second and 2000000 microseconds is 3 seconds, so 10 becomes 13.
    // Every case starts the same timer, each time replacing the previous due time.
    const Case cases[] = {
        {"carry in at", {10, 1500000}, {0, 0}, {11, 500000}},
        {"carry after adding the delay", {10, 600000}, {0, 700000}, {11, 300000}},
        {"carry in the delay", {10, 0}, {1, 2000000}, {13, 0}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kit_timer_start_once(t, &c.at, &c.delay), KIT_SUCCESS) << c.what;
        EXPECT_EQ(kit_time_compare(kit_timer_get_due_time(t), &c.expected), 0) << c.what;
    }

    // Without an absolute time the delay counts from the monotonic clock.
    kit_time before;
    kit_time after;
    kit_time delay = at(30);
    ASSERT_EQ(kit_time_monotonic(&before), KIT_SUCCESS);
    ASSERT_EQ(kit_timer_start_once(t, nullptr, &delay), KIT_SUCCESS);
    ASSERT_EQ(kit_time_monotonic(&after), KIT_SUCCESS);
    // The start read the clock somewhere between the two readings, so adding the delay to both
    // gives the bounds for the due time.
    kit_time_add(&before, &delay);
    kit_time_add(&after, &delay);
    EXPECT_GE(kit_time_compare(kit_timer_get_due_time(t), &before), 0);
    EXPECT_LE(kit_time_compare(kit_timer_get_due_time(t), &after), 0);

    ASSERT_EQ(kit_timer_start_recurring(t, nullptr, &period), KIT_SUCCESS);
    EXPECT_EQ(kit_timer_cancel(t), KIT_SUCCESS);
    // Cancelling a timer that is already idle succeeds as well.
    EXPECT_EQ(kit_timer_cancel(t), KIT_SUCCESS);
    EXPECT_EQ(kit_timer_get_due_time(t), nullptr);
    destroy(t);

    kit_timer* none = nullptr;
    EXPECT_EQ(kit_timer_new(nullptr, onTimer, nullptr, &none), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_new(loop, nullptr, nullptr, &none), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_new(loop, onTimer, nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_delete(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_timer_cancel(nullptr), KIT_INVALIDPARAMETER);
}

TEST_F(TimerTest, CancelledTimerDoesNotFire)
{
    kit_timer* t = once(1, at(10));
    EXPECT_EQ(kit_timer_cancel(t), KIT_SUCCESS);
    EXPECT_EQ(run(at(10)), Ids{});
}

TEST_F(TimerTest, NestedWalkIsRefused)
{
    // Starts out as success, so the check for KIT_INVALIDSTATE also proves that the callback ran
    // and stored a result.
    kit_error nested = KIT_SUCCESS;
    once(1, at(10), [&](kit_timer*) {
        kit_time now = at(10);
        nested = kit_event_loop_run_timers(loop, &now);
    });
    once(2, at(10));
    // The refused inner call must not disturb the outer walk, which goes on to timer 2.
    EXPECT_EQ(run(at(10)), (Ids{1, 2}));
    EXPECT_EQ(nested, KIT_INVALIDSTATE);
    kit_time now = at(10);
    EXPECT_EQ(kit_event_loop_run_timers(nullptr, &now), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_event_loop_run_timers(loop, nullptr), KIT_INVALIDPARAMETER);
}

TEST_F(TimerTest, DeletingTheLoopFreesQueuedTimersWithoutCallingThem)
{
    kit_timer* queued = once(1, at(10));
    // The loop frees it: the test must not.
    owned.clear();
    (void)queued;
    kit_time due = at(10);
    // The queue now holds one timer from kit_timer_new and one that the loop owns; deleting the
    // loop has to free both.
    ASSERT_EQ(kit_timer_schedule_once(loop, onTimer, &due, nullptr, step(2), nullptr), KIT_SUCCESS);
    ASSERT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
    // TearDown skips its own deletion when this is null.
    loop = nullptr;
    EXPECT_TRUE(fired.empty());
}

} // namespace
