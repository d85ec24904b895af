/*
 * Checks a driver that lets an application run an event loop inside its own wait. The application
 * asks the driver to prepare, which adds the loop's sockets to a block and says how long to wait,
 * then polls the block and has the driver process the result. The tests record callbacks in a
 * trace, because the order of sockets, deferred calls and timers within one pass is part of the
 * contract. A second group polls the socket block directly, without the driver.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>

#include <string>

#include "loop_fixture.h"

namespace
{

class LoopDriverTest : public LoopFixture
{
protected:
    // Passes no block, so only the timeout is computed. Starting from -1 makes a call that
    // succeeds without writing the timeout visible to the checks.
    kit_time prepareTimeout()
    {
        kit_time timeout = {-1, -1};
        EXPECT_EQ(kit_loop_driver_prepare(driver, nullptr, &timeout), KIT_SUCCESS);
        return timeout;
    }

    // A negative argument gives a point in the past, which makes a timer due at once.
    kit_time fromNow(int32_t seconds)
    {
        kit_time at;
        EXPECT_EQ(kit_time_monotonic(&at), KIT_SUCCESS);
        at.seconds += seconds;
        return at;
    }

    std::vector<std::string> trace;
};

// Callbacks that write a line into the trace and may do one more thing.
struct Step
{
    LoopDriverTest* test;
    std::vector<std::string>* trace;
    std::string name;
    // May be empty, in which case the step only records its name. Callbacks receive the step by
    // address, so it must live until the last pass that can call it.
    std::function<void()> action;
};

void runStep(void* context)
{
    Step* step = static_cast<Step*>(context);
    // The name is recorded before the action runs, so whatever the action records itself appears
    // after it.
    step->trace->push_back(step->name);
    if (step->action)
        step->action();
}

void stepOnDeferred(uint32_t, kit_event_loop*, kit_deferred_handle, void* argument)
{
    runStep(argument);
}

void stepOnTimer(uint32_t, kit_timer* timer)
{
    // A timer callback gets no context argument; it fetches the one given when the timer was
    // created.
    runStep(kit_timer_get_context(timer));
}

void stepOnSocket(kit_error, kit_socket socket, uint32_t, void* context)
{
    // Drained so that the socket does not stay readable and call back again in the next pass.
    LoopFixture::drainSocket(socket);
    runStep(context);
}

TEST_F(LoopDriverTest, TimeoutIsSixtySecondsWhenNothingIsDue)
{
    kit_time timeout = prepareTimeout();
    EXPECT_EQ(timeout.seconds, 60);
    EXPECT_EQ(timeout.microseconds, 0);
}

TEST_F(LoopDriverTest, TimeoutRunsToTheFirstTimerAndNeverPastSixtySeconds)
{
    kit_timer* far = nullptr;
    kit_timer* near = nullptr;
    ASSERT_EQ(kit_timer_new(loop, stepOnTimer, nullptr, &far), KIT_SUCCESS);
    ASSERT_EQ(kit_timer_new(loop, stepOnTimer, nullptr, &near), KIT_SUCCESS);

    kit_time at = fromNow(100);
    // A timer 100 seconds away must not stretch the wait beyond the limit of 60.
    ASSERT_EQ(kit_timer_start_once(far, &at, nullptr), KIT_SUCCESS);
    kit_time timeout = prepareTimeout();
    EXPECT_EQ(timeout.seconds, 60);
    EXPECT_EQ(timeout.microseconds, 0);

    at = fromNow(5);
    ASSERT_EQ(kit_timer_start_once(near, &at, nullptr), KIT_SUCCESS);
    timeout = prepareTimeout();
    // Some time passes between computing the due point and preparing, so the rest is usually a
    // little under 5 seconds, such as 4.999. Exactly 5.0 is accepted for the case where the clock
    // did not advance.
    EXPECT_TRUE(timeout.seconds == 4 || (timeout.seconds == 5 && timeout.microseconds == 0))
        << timeout.seconds << "." << timeout.microseconds;

    at = fromNow(-3);
    // Starting the timer again replaces its due time of 5 seconds. An overdue timer gives a wait
    // of zero, not a negative one.
    ASSERT_EQ(kit_timer_start_once(near, &at, nullptr), KIT_SUCCESS);
    timeout = prepareTimeout();
    EXPECT_EQ(timeout.seconds, 0);
    EXPECT_EQ(timeout.microseconds, 0);

    kit_timer_delete(far);
    kit_timer_delete(near);
}

TEST_F(LoopDriverTest, PassFiresOnlyTheTimersDueOnTheMonotonicClock)
{
    // Due times are points on the monotonic clock; a pass that read the time
    // of day instead would find every one of them long past.
    Step due{this, &trace, "due", nullptr};
    Step later{this, &trace, "later", nullptr};
    kit_time past = fromNow(-1);
    kit_time ahead = fromNow(30);
    kit_timer* pending = nullptr;
    // No handle is requested, since this timer fires during the test.
    ASSERT_EQ(kit_timer_schedule_once(loop, stepOnTimer, &past, nullptr, &due, nullptr), KIT_SUCCESS);
    // This timer will not fire here, so its handle is kept to delete it at the end.
    ASSERT_EQ(kit_timer_schedule_once(loop, stepOnTimer, &ahead, nullptr, &later, &pending), KIT_SUCCESS);
    ASSERT_EQ(kit_loop_driver_process(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (std::vector<std::string>{"due"}));
    EXPECT_EQ(kit_timer_delete(pending), KIT_SUCCESS);
}

TEST_F(LoopDriverTest, PendingDeferredCallMakesTheTimeoutZero)
{
    Step step{this, &trace, "deferred", nullptr};
    ASSERT_EQ(kit_event_loop_defer(loop, nullptr, stepOnDeferred, &step), KIT_SUCCESS);
    // A deferred call is work that no socket will announce, so any longer wait would only delay
    // it.
    kit_time timeout = prepareTimeout();
    EXPECT_EQ(timeout.seconds, 0);
    EXPECT_EQ(timeout.microseconds, 0);

    ASSERT_EQ(kit_loop_driver_process(driver, nullptr), KIT_SUCCESS);
    // Once the call has run, nothing is due and the full 60 seconds return.
    EXPECT_EQ(prepareTimeout().seconds, 60);
}

TEST_F(LoopDriverTest, PrepareAddsEachSocketOnceAndCountsIt)
{
    size_t a = newPair();
    size_t b = newPair();
    Step step{this, &trace, "s", nullptr};
    ASSERT_EQ(kit_event_loop_set_socket(loop, pairs[a].local, KIT_SOCKET_READ, stepOnSocket, &step, 2), KIT_SUCCESS);
    ASSERT_EQ(kit_event_loop_set_socket(loop, pairs[b].local, KIT_SOCKET_READ, stepOnSocket, &step, 2), KIT_SUCCESS);

    kit_socket_block_clear(block.get());
    // A socket the application put there itself stays and is not doubled.
    ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_READ], pairs[b].local), KIT_SUCCESS);
    ASSERT_EQ(kit_loop_driver_prepare(driver, block.get(), nullptr), KIT_SUCCESS);
    EXPECT_EQ(block->sets[KIT_SOCKET_READ].count, 2u);
    // The set holds two sockets, but the block's count covers only those the driver added; the one
    // from the application is left out.
    EXPECT_EQ(block->count, 1u);
    // Preparing the same block again must change nothing, neither the set nor the count.
    ASSERT_EQ(kit_loop_driver_prepare(driver, block.get(), nullptr), KIT_SUCCESS);
    EXPECT_EQ(block->sets[KIT_SOCKET_READ].count, 2u);
    EXPECT_EQ(block->count, 1u);

    kit_socket_block_clear(block.get());
    ASSERT_EQ(kit_loop_driver_prepare(driver, block.get(), nullptr), KIT_SUCCESS);
    // After the clear neither socket is present, so the driver adds and counts both.
    EXPECT_EQ(block->count, 2u);
    EXPECT_EQ(block->sets[KIT_SOCKET_WRITE].count, 0u);
}

// One pass runs sockets, then the deferred calls waiting, then due timers, then the deferred calls
// waiting by then. Work created during a step waits for a later step, so a callback that keeps
// making new work cannot hold up the pass for ever. The steps are declared from last to first
// because each action refers to the ones it triggers.
TEST_F(LoopDriverTest, PassRunsSocketsDeferredTimersDeferredInThatOrder)
{
    size_t a = newPair();
    kit_timer* early = nullptr;

    Step fromSecondStep{this, &trace, "deferred by a second-step call", nullptr};
    Step second{this, &trace, "deferred by a deferred call",
                [&] { kit_event_loop_defer(loop, nullptr, stepOnDeferred, &fromSecondStep); }};
    Step byTimer{this, &trace, "deferred by a timer", nullptr};
    Step restarted{this, &trace, "timer started by a timer", nullptr};
    Step timer{this, &trace, "timer started by the socket", [&] {
                   kit_event_loop_defer(loop, nullptr, stepOnDeferred, &byTimer);
                   // The zero point on the monotonic clock is long past, so this timer is due at
                   // once. It still has to wait for the next pass because it was started during
                   // the timer step.
                   kit_time past = {0, 0};
                   ASSERT_EQ(kit_timer_schedule_once(loop, stepOnTimer, &past, nullptr, &restarted, nullptr),
                             KIT_SUCCESS);
               }};
    Step first{this, &trace, "deferred by the socket",
               [&] { kit_event_loop_defer(loop, nullptr, stepOnDeferred, &second); }};
    Step socket{this, &trace, "socket", [&] {
                    kit_event_loop_defer(loop, nullptr, stepOnDeferred, &first);
                    kit_time past = fromNow(-1);
                    // Created inside the callback but stored outside it, so that the test can
                    // delete the timer at the end.
                    ASSERT_EQ(kit_timer_new(loop, stepOnTimer, &timer, &early), KIT_SUCCESS);
                    ASSERT_EQ(kit_timer_start_once(early, &past, nullptr), KIT_SUCCESS);
                }};
    ASSERT_EQ(kit_event_loop_set_socket(loop, pairs[a].local, KIT_SOCKET_READ, stepOnSocket, &socket, 2), KIT_SUCCESS);
    makeReadable(a);

    ASSERT_EQ(pass(), KIT_SUCCESS);
    // The socket queues "first" and starts the timer. The first deferred step runs "first", which
    // queues "second"; the timer then queues "byTimer"; the second deferred step runs "second" and
    // "byTimer". What "second" queues stays behind.
    EXPECT_EQ(trace, (std::vector<std::string>{"socket", "deferred by the socket", "timer started by the socket",
                                               "deferred by a deferred call", "deferred by a timer"}));
    trace.clear();
    ASSERT_EQ(pass(), KIT_SUCCESS);
    // The socket was drained and is silent now. The leftover deferred call comes first, then the
    // timer that was started during the previous timer step.
    EXPECT_EQ(trace, (std::vector<std::string>{"deferred by a second-step call", "timer started by a timer"}));
    kit_timer_delete(early);
}

TEST_F(LoopDriverTest, NestedProcessIsRefusedWithoutTouchingTheLoop)
{
    size_t a = newPair();
    // The results start as success, so a nested call that never happened fails the checks below as
    // well.
    kit_error nestedFromSocket = KIT_SUCCESS;
    kit_error nestedFromDeferred = KIT_SUCCESS;
    kit_error nestedFromTimer = KIT_SUCCESS;
    Step later{this, &trace, "deferred", [&] { nestedFromDeferred = kit_loop_driver_process(driver, block.get()); }};
    // Without a block the nested call is refused too, so the guard does not depend on the sockets.
    Step timer{this, &trace, "timer", [&] { nestedFromTimer = kit_loop_driver_process(driver, nullptr); }};
    Step socket{this, &trace, "socket", [&] {
                    kit_event_loop_defer(loop, nullptr, stepOnDeferred, &later);
                    // The deferred call is already queued at this point. If the nested call ran
                    // anything, "deferred" would appear before "after nested" in the trace.
                    nestedFromSocket = kit_loop_driver_process(driver, block.get());
                    trace.push_back("after nested");
                }};
    ASSERT_EQ(kit_event_loop_set_socket(loop, pairs[a].local, KIT_SOCKET_READ, stepOnSocket, &socket, 2), KIT_SUCCESS);
    kit_time past = fromNow(-1);
    ASSERT_EQ(kit_timer_schedule_once(loop, stepOnTimer, &past, nullptr, &timer, nullptr), KIT_SUCCESS);
    makeReadable(a);

    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(nestedFromSocket, KIT_INVALIDSTATE);
    EXPECT_EQ(nestedFromDeferred, KIT_INVALIDSTATE);
    EXPECT_EQ(nestedFromTimer, KIT_INVALIDSTATE);
    // The nested calls ran nothing: each item ran once, in its own step.
    EXPECT_EQ(trace, (std::vector<std::string>{"socket", "after nested", "deferred", "timer"}));

    // The guard is lifted when the pass ends.
    EXPECT_EQ(kit_loop_driver_process(driver, nullptr), KIT_SUCCESS);
}

TEST_F(LoopDriverTest, ProcessWithoutABlockSkipsTheSockets)
{
    size_t a = newPair();
    Step socket{this, &trace, "socket", nullptr};
    Step deferred{this, &trace, "deferred", nullptr};
    ASSERT_EQ(kit_event_loop_set_socket(loop, pairs[a].local, KIT_SOCKET_READ, stepOnSocket, &socket, 2), KIT_SUCCESS);
    makeReadable(a);
    ASSERT_EQ(kit_event_loop_defer(loop, nullptr, stepOnDeferred, &deferred), KIT_SUCCESS);
    // The socket has data waiting, but without a block the driver has no poll result to act on.
    // Deferred calls and timers do not need one and still run.
    ASSERT_EQ(kit_loop_driver_process(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (std::vector<std::string>{"deferred"}));
}

TEST_F(LoopDriverTest, ArgumentErrors)
{
    kit_time timeout;
    EXPECT_EQ(kit_loop_driver_prepare(nullptr, block.get(), &timeout), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_loop_driver_process(nullptr, block.get()), KIT_INVALIDPARAMETER);
    // Deleting null has its own error code, different from the invalid parameter of the other
    // calls.
    EXPECT_EQ(kit_loop_driver_delete(nullptr), KIT_NOTINITIALISED);
    EXPECT_EQ(kit_loop_driver_new(nullptr, &driver), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_loop_driver_new(&env, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_block_poll(nullptr, nullptr, nullptr), KIT_INVALIDPARAMETER);
}

TEST(LoopDriverEnvTest, DriverMakesTheLoopOfAnEnvironmentWithoutOne)
{
    // Zeroed, so the environment starts without a loop and the driver has to make one.
    kit_env env = {};
    kit_loop_driver* driver = nullptr;
    ASSERT_EQ(kit_loop_driver_new(&env, &driver), KIT_SUCCESS);
    ASSERT_NE(env.loop, nullptr);
    // The flag records that the loop belongs to the environment and not to the driver that made
    // it.
    EXPECT_EQ(env.flags & KIT_ENV_OWNS_EVENT_LOOP, (uint32_t)KIT_ENV_OWNS_EVENT_LOOP);
    EXPECT_EQ(kit_loop_driver_process(driver, nullptr), KIT_SUCCESS);
    // The driver goes first and leaves the loop alive, so the loop must be deleted separately
    // afterwards.
    EXPECT_EQ(kit_loop_driver_delete(driver), KIT_SUCCESS);
    EXPECT_EQ(kit_event_loop_delete(env.loop), KIT_SUCCESS);
}

class SocketBlockPollTest : public LoopFixture
{};

TEST_F(SocketBlockPollTest, WaitEndsAtTheTimeoutWithNothingReady)
{
    size_t a = newPair();
    kit_socket_block_clear(block.get());
    ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_READ], pairs[a].local), KIT_SUCCESS);
    // One thousand microseconds keep the test short while still letting the wait run out.
    kit_time timeout = {0, 1000};
    // Starts at 99 to prove that the call writes a 0 when nothing is ready.
    uint32_t ready = 99;
    EXPECT_EQ(kit_socket_block_poll(block.get(), &timeout, &ready), KIT_SUCCESS);
    EXPECT_EQ(ready, 0u);
    // A socket that is not ready is taken out of its set, so the sets must be filled again before
    // the next wait.
    EXPECT_EQ(block->sets[KIT_SOCKET_READ].count, 0u);
}

TEST_F(SocketBlockPollTest, EachSetKeepsOnlyItsReadySockets)
{
    size_t quiet = newPair();
    size_t readable = newPair();
    makeReadable(readable);
    kit_socket_block_clear(block.get());
    for (size_t p : {quiet, readable})
    {
        ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_READ], pairs[p].local), KIT_SUCCESS);
        ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_WRITE], pairs[p].local), KIT_SUCCESS);
        ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_EXCEPTION], pairs[p].local), KIT_SUCCESS);
    }
    uint32_t ready = 0;
    EXPECT_EQ(kit_socket_block_poll(block.get(), nullptr, &ready), KIT_SUCCESS);
    // The total counts entries over all sets: one readable and two writable make 3. The readable
    // socket is counted twice because it is ready in two sets.
    EXPECT_EQ(ready, 3u);
    const kit_fd_set& read = block->sets[KIT_SOCKET_READ];
    ASSERT_EQ(read.count, 1u);
    EXPECT_EQ(read.sockets[0], pairs[readable].local);
    EXPECT_EQ(block->sets[KIT_SOCKET_WRITE].count, 2u);
    EXPECT_EQ(block->sets[KIT_SOCKET_EXCEPTION].count, 0u);
}

TEST_F(SocketBlockPollTest, HangUpCountsAsReadable)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
    // With the other end closed, a read returns end of file without blocking, so the socket has to
    // be reported as readable or the closing would go unnoticed.
    close(ends[1]);
    kit_socket_block_clear(block.get());
    ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_READ], ends[0]), KIT_SUCCESS);
    uint32_t ready = 0;
    EXPECT_EQ(kit_socket_block_poll(block.get(), nullptr, &ready), KIT_SUCCESS);
    EXPECT_EQ(ready, 1u);
    close(ends[0]);
}

TEST_F(SocketBlockPollTest, ClosedDescriptorFailsTheWaitLikeSelect)
{
    size_t a = newPair();
    // Duplicating and closing at once yields a descriptor number that is valid in form but no
    // longer open. Nothing may open another descriptor before the poll, since the number could be
    // reused.
    int closed = dup(pairs[a].local);
    ASSERT_GE(closed, 0);
    close(closed);
    // A second socket is ready on purpose: one closed descriptor must fail the whole wait even so.
    makeReadable(a);
    kit_socket_block_clear(block.get());
    ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_READ], pairs[a].local), KIT_SUCCESS);
    ASSERT_EQ(kit_fd_set_add(&block->sets[KIT_SOCKET_READ], closed), KIT_SUCCESS);
    kit_time zero = {0, 0};
    EXPECT_NE(kit_socket_block_poll(block.get(), &zero, nullptr), KIT_SUCCESS);
    EXPECT_EQ(kit_error_last_system(), kit_errno_to_system(EBADF));
    // The ready socket is gone from the set as well, so a caller that goes on after the error
    // finds nothing to act on.
    EXPECT_EQ(block->sets[KIT_SOCKET_READ].count, 0u);
}

} // namespace
