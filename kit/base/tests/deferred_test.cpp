/*
 * Tests the event loop's deferred calls: queueing, running, cancelling and what happens when the
 * loop is deleted. Each queued Call is passed as the callback's argument, and onDeferred records
 * its id, the cause and the handle before running the optional action. The tests then compare the
 * recorded order. Two queues take turns: while one is run, new calls go into the other, and the
 * handles show which queue a call is in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kit/event_loop.h"

namespace
{

struct Record
{
    int id;
    uint32_t cause;
    kit_deferred_handle handle;
};

class DeferredTest : public ::testing::Test
{
protected:
    struct Call
    {
        DeferredTest* test;
        int id;
        std::function<void()> action;
        kit_deferred_handle handle = 0;
    };

    void SetUp() override { ASSERT_EQ(kit_event_loop_new(&loop), KIT_SUCCESS); }

    // Deleting the loop runs calls that are still queued, so it has to happen here, while calls
    // and records still exist. A test that deletes the loop itself sets the pointer to null.
    void TearDown() override
    {
        if (loop != nullptr)
        {
            EXPECT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
        }
    }

    static void onDeferred(uint32_t cause, kit_event_loop*, kit_deferred_handle handle, void* argument)
    {
        Call* call = static_cast<Call*>(argument);
        call->test->records.push_back({call->id, cause, handle});
        if (call->action)
            call->action();
    }

    Call* call(int id, std::function<void()> action = nullptr)
    {
        // The heap block keeps its address as the vector grows, which matters because the loop
        // holds a pointer to the Call and an action may add further ones.
        calls.push_back(std::make_unique<Call>(Call{this, id, std::move(action)}));
        return calls.back().get();
    }

    Call* defer(int id, std::function<void()> action = nullptr)
    {
        Call* c = call(id, std::move(action));
        EXPECT_EQ(kit_event_loop_defer(loop, &c->handle, onDeferred, c), KIT_SUCCESS);
        return c;
    }

    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const Record& r : records)
            out.push_back(r.id);
        return out;
    }

    kit_event_loop* loop = nullptr;
    std::vector<std::unique_ptr<Call>> calls;
    std::vector<Record> records;
};

TEST_F(DeferredTest, CallsRunInQueueOrderAndThoseTheyQueueWaitForTheNextStep)
{
    // The first step runs 1 and 2, which queue 3 and 4. The second step runs those two, and 4
    // queues 5 for the third. The fourth step finds nothing to do and still succeeds.
    defer(1, [&] { defer(3); });
    defer(2, [&] { defer(4, [&] { defer(5); }); });

    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(records.size(), 5u);
    for (const Record& r : records)
        EXPECT_EQ(r.cause, (uint32_t)KIT_DEFERRED_RUN);
}

TEST_F(DeferredTest, HandlesNameIndexAndQueue)
{
    Call* a = defer(1);
    Call* b = defer(2);
    // The low bits are the position in the queue, counted from 1, and the top bit names the queue.
    // The third call is first in the second queue, hence 0x80000001. After another run the first
    // queue takes calls again and the handle is back to 1.
    EXPECT_EQ(a->handle, 1u);
    EXPECT_EQ(b->handle, 2u);
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    // The second queue now takes new calls.
    Call* c = defer(3);
    EXPECT_EQ(c->handle, 0x80000001u);
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(records.back().handle, 0x80000001u);
    EXPECT_EQ(defer(4)->handle, 1u);
}

TEST_F(DeferredTest, QueueGrowsPastItsFirstCapacityKeepingOrder)
{
    std::vector<int> expected;
    for (int i = 0; i < 100; i++)
    {
        defer(i);
        expected.push_back(i);
    }
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(ids(), expected);

    // The other queue, now taking calls, grows to the same size at once and
    // still runs everything.
    records.clear();
    for (int i = 0; i < 40; i++)
        defer(i);
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(records.size(), 40u);
}

TEST_F(DeferredTest, CancelNeedsTheMatchingHandleCallbackAndArgument)
{
    Call* a = defer(1);
    Call* b = defer(2);
    Call* other = call(9);

    struct Case
    {
        const char* what;
        kit_deferred_handle handle;
        kit_deferred_callback callback;
        void* argument;
        kit_error expected;
    };
    // The order matters: the mismatches come first and must leave the call queued, so that the
    // matching row can still cancel it and the last row finds it gone. A zero handle or a null
    // callback is a bad parameter; a well-formed request that fits no queued call is not found.
    const Case cases[] = {
        {"handle 0", 0, onDeferred, a, KIT_INVALIDPARAMETER},
        {"null callback", a->handle, nullptr, a, KIT_INVALIDPARAMETER},
        {"other argument", a->handle, onDeferred, other, KIT_NOTFOUND},
        {"handle of the other item", b->handle, onDeferred, a, KIT_NOTFOUND},
        {"index past the queue", 7, onDeferred, a, KIT_NOTFOUND},
        {"same index, other queue", a->handle | 0x80000000u, onDeferred, a, KIT_NOTFOUND},
        {"bare queue bit", 0x80000000u, onDeferred, a, KIT_NOTFOUND},
        {"match", a->handle, onDeferred, a, KIT_SUCCESS},
        {"already cancelled", a->handle, onDeferred, a, KIT_NOTFOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit_event_loop_cancel_deferred(loop, c.handle, c.callback, c.argument), c.expected) << c.what;
    EXPECT_EQ(kit_event_loop_cancel_deferred(nullptr, a->handle, onDeferred, a), KIT_INVALIDPARAMETER);

    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(ids(), (std::vector<int>{2}));
    // Once run, the handle names nothing.
    EXPECT_EQ(kit_event_loop_cancel_deferred(loop, b->handle, onDeferred, b), KIT_NOTFOUND);
}

TEST_F(DeferredTest, CallMayCancelALaterCallOfTheSameRun)
{
    // Captured by reference, because the second call is queued only after the first action has
    // been written. Cancelling it in the middle of the run does not disturb the third.
    Call* victim = nullptr;
    defer(1, [&] { EXPECT_EQ(kit_event_loop_cancel_deferred(loop, victim->handle, onDeferred, victim), KIT_SUCCESS); });
    victim = defer(2);
    defer(3);
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3}));
}

TEST_F(DeferredTest, NestedRunIsRefused)
{
    kit_error nested = KIT_SUCCESS;
    // The refusal leaves the outer run intact: the second call still runs, and the one it queues
    // waits for a later step, which here is the deletion in TearDown.
    defer(1, [&] { nested = kit_event_loop_run_deferred(loop); });
    defer(2, [&] { defer(3); });
    ASSERT_EQ(kit_event_loop_run_deferred(loop), KIT_SUCCESS);
    EXPECT_EQ(nested, KIT_INVALIDSTATE);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
}

TEST_F(DeferredTest, DeletingTheLoopRunsWhatIsQueuedWithItsOwnCause)
{
    // The first call queues another while the loop is being deleted, and that one must run too, so
    // a single pass over one queue is not enough. The cancelled call stays silent.
    defer(1, [&] { defer(2); });
    Call* cancelled = defer(3);
    ASSERT_EQ(kit_event_loop_cancel_deferred(loop, cancelled->handle, onDeferred, cancelled), KIT_SUCCESS);
    ASSERT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
    // Keeps TearDown from deleting the loop a second time.
    loop = nullptr;
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
    for (const Record& r : records)
        EXPECT_EQ(r.cause, (uint32_t)KIT_DEFERRED_LOOP_DELETED);
}

TEST_F(DeferredTest, ArgumentErrors)
{
    EXPECT_EQ(kit_event_loop_defer(loop, nullptr, nullptr, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_event_loop_defer(nullptr, nullptr, onDeferred, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_event_loop_run_deferred(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_event_loop_delete(nullptr), KIT_INVALIDPARAMETER);
}

} // namespace
