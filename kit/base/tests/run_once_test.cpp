// The loop's own wait (kit_loop_driver_run_once) and the wake-up: the pass
// after it keeps every dispatch rule of kit_loop_driver_process.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "loop_fixture.h"

namespace
{

// Tests register named handlers, make chosen sockets ready and run passes on the test's own
// thread. Each callback appends its handler's name to the trace, so comparing the trace checks
// both which callbacks ran and in what order.
class RunOnceTest : public LoopFixture
{
protected:
    // Passed to the loop as the context pointer of a callback, so it must stay at one address for
    // as long as the loop may call it.
    struct Handler
    {
        RunOnceTest* test;
        std::string name;
        std::function<void()> action;
    };

    static void onSocket(kit_error, kit_socket socket, uint32_t kind, void* context)
    {
        Handler* handler = static_cast<Handler*>(context);
        handler->test->trace.push_back(handler->name);
        // Draining comes before the action, since an action may close the socket and open another
        // under the same number. A datagram left unread would make the socket ready again in the
        // next pass.
        if (kind == KIT_SOCKET_READ)
            drainSocket(socket);
        if (handler->action)
            handler->action();
    }

    static void onDeferred(uint32_t, kit_event_loop*, kit_deferred_handle, void* argument)
    {
        Handler* handler = static_cast<Handler*>(argument);
        handler->test->trace.push_back(handler->name);
        if (handler->action)
            handler->action();
    }

    // The timer's context is a Handler as well, so timers share the deferred path; the other
    // arguments are ignored there.
    static void onTimer(uint32_t, kit_timer* timer) { onDeferred(0, nullptr, 0, kit_timer_get_context(timer)); }

    // The returned pointer is owned by the fixture, and callers never free it.
    Handler* handler(std::string name, std::function<void()> action = nullptr)
    {
        handlers.push_back(std::make_unique<Handler>(Handler{this, std::move(name), std::move(action)}));
        return handlers.back().get();
    }

    kit_error add(kit_socket socket, Handler* h, uint32_t kind = KIT_SOCKET_READ)
    {
        return kit_event_loop_set_socket(loop, socket, kind, onSocket, h, KIT_SET_SOCKET_NEW);
    }

    // A null callback ends the registration of this one kind. Removing what is no longer
    // registered returns KIT_NOTFOUND.
    kit_error remove(kit_socket socket, uint32_t kind = KIT_SOCKET_READ)
    {
        return kit_event_loop_set_socket(loop, socket, kind, nullptr, nullptr, KIT_SET_SOCKET_EXISTING);
    }

    // One pass without waiting for anything.
    kit_error runNow()
    {
        // A zero limit polls once, whereas a null limit waits until something happens.
        kit_time zero = {0, 0};
        return kit_loop_driver_run_once(driver, &zero);
    }

    // Held by pointer so that growing the vector, even from inside a running action, moves no
    // Handler. Members are destroyed after TearDown, so the handlers also outlive the loop.
    std::vector<std::unique_ptr<Handler>> handlers;
    std::vector<std::string> trace;
};

using Trace = std::vector<std::string>;

TEST_F(RunOnceTest, ReadySocketsRunInRegistrationOrderAndIdleOnesNot)
{
    size_t p[5];
    for (size_t& pair : p)
        pair = newPair();
    // Registration order is 3, 0, 4, 1, 2 and readiness order is 1, 4, 3. Picking the ready ones
    // out of the registration order gives 3, 4, 1.
    for (int i : {3, 0, 4, 1, 2})
        ASSERT_EQ(add(pairs[p[i]].local, handler(std::to_string(i))), KIT_SUCCESS);
    for (int i : {1, 4, 3})
        makeReadable(p[i]);

    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"3", "4", "1"}));
    trace.clear();
    // The first pass drained the sockets, so nothing is ready now.
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_TRUE(trace.empty());
}

TEST_F(RunOnceTest, KindsRunReadThenWriteThenException)
{
    size_t a = newPair();
    size_t b = newPair();
    // A datagram socket with an empty send queue is writable at once, so this handler needs no
    // preparation. It is registered first to show that the kind outranks registration order.
    ASSERT_EQ(add(pairs[a].local, handler("write a"), KIT_SOCKET_WRITE), KIT_SUCCESS);
    ASSERT_EQ(add(pairs[b].local, handler("exception b"), KIT_SOCKET_EXCEPTION), KIT_SUCCESS);
    ASSERT_EQ(add(pairs[b].local, handler("read b"), KIT_SOCKET_READ), KIT_SUCCESS);
    makeReadable(b);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    // An ordinary datagram is no exceptional condition, so that handler stays silent although its
    // descriptor is readable.
    EXPECT_EQ(trace, (Trace{"read b", "write a"}));

    // Dropping one kind of a descriptor keeps the others watched.
    trace.clear();
    ASSERT_EQ(remove(pairs[a].local, KIT_SOCKET_WRITE), KIT_SUCCESS);
    ASSERT_EQ(remove(pairs[b].local, KIT_SOCKET_EXCEPTION), KIT_SUCCESS);
    makeReadable(b);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"read b"}));
}

TEST_F(RunOnceTest, ChangesFromCallbacksFollowTheRulesOfAPass)
{
    // a removes b (ready, later) and adds fresh (ready): neither runs this
    // pass; c keeps its turn; fresh runs in the next pass.
    size_t a = newPair();
    size_t b = newPair();
    size_t c = newPair();
    size_t fresh = newPair();
    bool ranToEnd = false;
    ASSERT_EQ(add(pairs[a].local, handler("a",
                                          [&] {
                                              EXPECT_EQ(remove(pairs[b].local), KIT_SUCCESS);
                                              EXPECT_EQ(add(pairs[fresh].local, handler("fresh")), KIT_SUCCESS);
                                              // The action removes its own registration while it
                                              // runs. It can still finish, because the fixture and
                                              // not the loop owns the closure; the second removal
                                              // finds nothing.
                                              EXPECT_EQ(remove(pairs[a].local), KIT_SUCCESS);
                                              EXPECT_EQ(remove(pairs[a].local), KIT_NOTFOUND);
                                              ranToEnd = true;
                                          })),
              KIT_SUCCESS);
    ASSERT_EQ(add(pairs[b].local, handler("b")), KIT_SUCCESS);
    ASSERT_EQ(add(pairs[c].local, handler("c")), KIT_SUCCESS);
    for (size_t pair : {a, b, c, fresh})
        makeReadable(pair);

    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_TRUE(ranToEnd);
    EXPECT_EQ(trace, (Trace{"a", "c"}));

    trace.clear();
    // Sockets a and b have data but no registration any more, so they must stay silent. The fresh
    // socket needs no new datagram, as its first one was never read.
    for (size_t pair : {a, b, c})
        makeReadable(pair);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    // c was registered before fresh and therefore runs first.
    EXPECT_EQ(trace, (Trace{"c", "fresh"}));
}

TEST_F(RunOnceTest, SocketRemovedAndAddedAgainDuringThePassWaitsForTheNext)
{
    size_t a = newPair();
    size_t b = newPair();
    Handler* replacement = handler("b again");
    ASSERT_EQ(add(pairs[a].local, handler("a",
                                          [&] {
                                              EXPECT_EQ(remove(pairs[b].local), KIT_SUCCESS);
                                              EXPECT_EQ(add(pairs[b].local, replacement), KIT_SUCCESS);
                                          })),
              KIT_SUCCESS);
    ASSERT_EQ(add(pairs[b].local, handler("b")), KIT_SUCCESS);
    // Both are ready when the pass starts. The old entry for b is gone by its turn and the new one
    // was added too late for this pass, so neither of them runs.
    makeReadable(a);
    makeReadable(b);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"a"}));

    // b's datagram is still there: the revived entry sees it now.
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"a", "b again"}));
}

TEST_F(RunOnceTest, CallbackMayCloseItsSocketAndRegisterANewOneUnderTheSameNumber)
{
    // Closing drops the descriptor from the kernel's set; the new socket that
    // takes its number must be watched all the same.
    size_t a = newPair();
    int remoteOfNew = -1;
    kit_socket reopened = KIT_SOCKET_NONE;
    Handler* later = handler("new");
    ASSERT_EQ(add(pairs[a].local, handler("old",
                                          [&] {
                                              EXPECT_EQ(remove(pairs[a].local), KIT_SUCCESS);
                                              close(pairs[a].local);
                                              int ends[2];
                                              // The system hands out the lowest free descriptor
                                              // numbers, so the first end should get the number
                                              // just closed; the test checks this after the pass.
                                              ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, ends), 0);
                                              reopened = ends[0];
                                              remoteOfNew = ends[1];
                                              // Keeps the pair up to date so that TearDown closes
                                              // the new descriptor. The new far end is in no pair
                                              // and is closed by hand at the end.
                                              pairs[a].local = reopened;
                                              EXPECT_EQ(add(reopened, later), KIT_SUCCESS);
                                          })),
              KIT_SUCCESS);
    // Saved before the pass, because the callback overwrites the pair's local end.
    kit_socket old = pairs[a].local;
    makeReadable(a);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    ASSERT_EQ(trace, (Trace{"old"}));
    EXPECT_EQ(reopened, old);

    char byte = 'y';
    ASSERT_EQ(send(remoteOfNew, &byte, 1, 0), 1);
    // With no limit, this wait would hang if the new socket were not watched.
    ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"old", "new"}));
    close(remoteOfNew);
}

TEST_F(RunOnceTest, NumberOfASocketClosedBeforeItsRemovalServesTheNextSocket)
{
    size_t a = newPair();
    ASSERT_EQ(add(pairs[a].local, handler("old")), KIT_SUCCESS);
    // closePair sets both ends to -1, so the number has to be kept for the removal.
    kit_socket number = pairs[a].local;
    closePair(pairs[a]);
    // The removal works by number alone and succeeds although the descriptor is already closed.
    ASSERT_EQ(remove(number), KIT_SUCCESS);
    size_t b = newPair();
    // The rest of the test means something only if the number really is reused.
    ASSERT_EQ(pairs[b].local, number);
    ASSERT_EQ(add(pairs[b].local, handler("new")), KIT_SUCCESS);
    makeReadable(b);
    ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"new"}));
}

TEST_F(RunOnceTest, PassRunsSocketsDeferredTimersDeferredInThatOrder)
{
    size_t a = newPair();
    // Built from the last link to the first, since each action refers to the handler that it
    // defers.
    Handler* second = handler("deferred by a deferred call");
    Handler* byTimer = handler("deferred by a timer");
    Handler* timer = handler("timer", [&] { kit_event_loop_defer(loop, nullptr, onDeferred, byTimer); });
    Handler* first =
        handler("deferred by the socket", [&] { kit_event_loop_defer(loop, nullptr, onDeferred, second); });
    ASSERT_EQ(add(pairs[a].local, handler("socket",
                                          [&] {
                                              kit_event_loop_defer(loop, nullptr, onDeferred, first);
                                              // A time long past makes the timer due at once, so
                                              // it runs in the timer step of this same pass.
                                              kit_time past = {0, 0};
                                              ASSERT_EQ(kit_timer_schedule_once(loop, onTimer, &past, nullptr, timer,
                                                                                nullptr),
                                                        KIT_SUCCESS);
                                          })),
              KIT_SUCCESS);
    makeReadable(a);
    ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    // The socket defers the first call and schedules the timer. The first call defers another,
    // which is not run in the same step but waits until the timer has run. The timer's own
    // deferred call queues behind it, and one pass finishes all five.
    EXPECT_EQ(trace, (Trace{"socket", "deferred by the socket", "timer", "deferred by a deferred call",
                            "deferred by a timer"}));
}

TEST_F(RunOnceTest, WaitEndsForDeferredCallsAndTheFirstTimer)
{
    // Without a limit, only the pending call or the timer can end these waits.
    ASSERT_EQ(kit_event_loop_defer(loop, nullptr, onDeferred, handler("deferred")), KIT_SUCCESS);
    ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"deferred"}));

    kit_time soon = {0, 2000};
    ASSERT_EQ(kit_timer_schedule_once(loop, onTimer, nullptr, &soon, handler("timer"), nullptr), KIT_SUCCESS);
    // A wait may end before the timer is due, so passes repeat until the trace holds the timer's
    // entry beside the deferred one.
    while (trace.size() < 2)
        ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"deferred", "timer"}));
}

TEST_F(RunOnceTest, WaitEndsAtTheLimitWithNothingToDo)
{
    kit_time shortWait = {0, 1000};
    ASSERT_EQ(kit_loop_driver_run_once(driver, &shortWait), KIT_SUCCESS);
    // A negative limit must end the wait like an expired one, not be taken for no limit.
    kit_time negative = {-1, 0};
    ASSERT_EQ(kit_loop_driver_run_once(driver, &negative), KIT_SUCCESS);
    EXPECT_TRUE(trace.empty());
}

TEST_F(RunOnceTest, WakeBeforeTheWaitEndsTheNextWait)
{
    // Without a limit and with nothing registered, only the wake-up ends it.
    ASSERT_EQ(kit_event_loop_wake(loop), KIT_SUCCESS);
    // A repeated wake-up with no wait in between must succeed too. Wake-ups run no callback, so
    // the trace stays empty.
    ASSERT_EQ(kit_event_loop_wake(loop), KIT_SUCCESS);
    ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    EXPECT_TRUE(trace.empty());
}

TEST_F(RunOnceTest, AnotherThreadWakesAWaitingLoopEveryTime)
{
    // Ping-pong: each request is seen only after a wake-up ends a wait that
    // has no limit, so a lost wake-up hangs the test.
    const int rounds = 200;
    // The only state the test itself shares between the two threads, hence atomic.
    std::atomic<int> requested{0};
    std::atomic<int> answered{0};
    std::thread waker([&] {
        for (int i = 1; i <= rounds; i++)
        {
            // The request is stored before the wake-up, so the pass ended by that wake-up finds
            // it.
            requested.store(i);
            EXPECT_EQ(kit_event_loop_wake(loop), KIT_SUCCESS);
            // Holds back the next request until this one is answered, so wake-ups of different
            // rounds cannot cover for each other.
            while (answered.load() < i)
                std::this_thread::yield();
        }
    });
    int passes = 0;
    while (answered.load() < rounds)
    {
        ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
        passes++;
        // For round 1 the waker stores 1 and wakes the loop, the wait returns, and 1 is copied
        // here, which releases the waker to store 2.
        answered.store(requested.load());
    }
    // The thread uses locals of this test by reference and must end before they do.
    waker.join();
    EXPECT_GE(passes, 1);
}

TEST_F(RunOnceTest, RegularFilesAreAlwaysReadyAndClosedNumbersNever)
{
    char path[] = "/tmp/brolix-run-once-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // The open descriptor keeps the file usable, while no name is left behind in the directory.
    unlink(path);
    // Duplicating and closing gives a number that was valid a moment ago and is now not open.
    int gone = dup(file);
    ASSERT_GE(gone, 0);
    close(gone);
    ASSERT_EQ(add(file, handler("file")), KIT_SUCCESS);
    ASSERT_EQ(add(gone, handler("gone"), KIT_SOCKET_WRITE), KIT_SUCCESS);
    // The wait has no limit, so it returns only because the file counts as ready. In the callback,
    // recv fails on a file that is no socket, which ends the drain at once.
    ASSERT_EQ(kit_loop_driver_run_once(driver, nullptr), KIT_SUCCESS);
    EXPECT_EQ(trace, (Trace{"file"}));
    ASSERT_EQ(remove(file), KIT_SUCCESS);
    ASSERT_EQ(remove(gone, KIT_SOCKET_WRITE), KIT_SUCCESS);
    close(file);
}

TEST_F(RunOnceTest, NestedRunOnceIsRefusedAndArgumentsChecked)
{
    size_t a = newPair();
    // Starts as success, so the later check proves that the nested call ran and was refused.
    kit_error nested = KIT_SUCCESS;
    ASSERT_EQ(add(pairs[a].local, handler("a", [&] { nested = runNow(); })), KIT_SUCCESS);
    makeReadable(a);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_EQ(nested, KIT_INVALIDSTATE);
    EXPECT_EQ(trace, (Trace{"a"}));

    // A second driver of the same loop may not refill the list being dispatched.
    kit_loop_driver* second = nullptr;
    ASSERT_EQ(kit_loop_driver_new(&env, &second), KIT_SUCCESS);
    kit_error fromSecond = KIT_SUCCESS;
    // Replaces the callback of the existing registration, so the next pass adds b to the trace and
    // not a second a. The nested call has no limit and must be refused before it waits.
    ASSERT_EQ(kit_event_loop_set_socket(loop, pairs[a].local, KIT_SOCKET_READ, onSocket,
                                        handler("b", [&] { fromSecond = kit_loop_driver_run_once(second, nullptr); }),
                                        KIT_SET_SOCKET_EXISTING),
              KIT_SUCCESS);
    makeReadable(a);
    ASSERT_EQ(runNow(), KIT_SUCCESS);
    EXPECT_EQ(fromSecond, KIT_INVALIDSTATE);
    EXPECT_EQ(trace, (Trace{"a", "b"}));
    // TearDown knows only the fixture's driver, so this one is deleted here while the loop still
    // exists.
    EXPECT_EQ(kit_loop_driver_delete(second), KIT_SUCCESS);

    // The two null cases differ: a missing driver is a bad parameter, a missing loop counts as not
    // initialised.
    EXPECT_EQ(kit_loop_driver_run_once(nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_event_loop_wake(nullptr), KIT_NOTINITIALISED);
}

} // namespace
