/*
 * Checks how an event loop registers sockets and dispatches the ready ones: what adding, changing
 * and removing return, the order of the callbacks, and what a callback may change while a pass is
 * running. The tests hand the loop onSocket together with a Handler as its context; onSocket finds
 * the fixture through that Handler, logs a Call, drains a read socket and then runs the handler's
 * action. A test makes sockets readable, runs pass() and compares the logged ids with the expected
 * order. The log grows from pass to pass, so an expectation after a second pass covers both unless
 * the test cleared calls in between.
 */
#include <gtest/gtest.h>

#include "loop_fixture.h"

namespace
{

class SocketRegistryTest : public LoopFixture
{
protected:
    // What a callback does besides recording its call and draining its socket.
    struct Handler
    {
        // The way back to the fixture: onSocket is static and reaches the call log only through
        // this pointer.
        SocketRegistryTest* test;
        int id;
        // May be empty; onSocket then only records the call and drains.
        std::function<void()> action;
    };

    struct Call
    {
        int id;
        kit_error status;
        kit_socket socket;
        uint32_t kind;
    };

    // The order of the steps matters. The call is logged first, so the log shows the order of
    // dispatch. The drain comes before the action because an action may close the socket. Without
    // the drain, the unread datagram would make the socket ready again in the next pass.
    static void onSocket(kit_error status, kit_socket socket, uint32_t kind, void* context)
    {
        Handler* handler = static_cast<Handler*>(context);
        handler->test->calls.push_back({handler->id, status, socket, kind});
        // Only a read event has data to take. A write entry stays ready from pass to pass until it
        // is removed.
        if (kind == KIT_SOCKET_READ)
            drainSocket(socket);
        if (handler->action)
            handler->action();
    }

    Handler* handler(int id, std::function<void()> action = nullptr)
    {
        // Each Handler has its own heap block, so the pointer given to the loop stays valid when
        // the vector grows, even when a running callback asks for another handler.
        handlers.push_back(std::make_unique<Handler>(Handler{this, id, std::move(action)}));
        return handlers.back().get();
    }

    // Refuses to replace: a second add for the same pair and kind returns KIT_ALREADY and leaves
    // the first context in place.
    kit_error add(size_t pair, Handler* h, uint32_t kind = KIT_SOCKET_READ)
    {
        return kit_event_loop_set_socket(loop, pairs[pair].local, kind, onSocket, h, KIT_SET_SOCKET_NEW);
    }

    // The null callback is what makes this a removal. The mode makes a missing entry an error,
    // KIT_NOTFOUND, where KIT_SET_SOCKET_ANY would report success.
    kit_error remove(size_t pair, uint32_t kind = KIT_SOCKET_READ)
    {
        return kit_event_loop_set_socket(loop, pairs[pair].local, kind, nullptr, nullptr, KIT_SET_SOCKET_EXISTING);
    }

    std::vector<int> calledIds() const
    {
        std::vector<int> ids;
        for (const Call& call : calls)
            ids.push_back(call.id);
        return ids;
    }

    // Handlers are added and not erased during a test, so a context outlives the removal or
    // replacement of its entry.
    std::vector<std::unique_ptr<Handler>> handlers;
    std::vector<Call> calls;
};

TEST_F(SocketRegistryTest, RegistrationResultsFollowTheMode)
{
    size_t a = newPair();
    size_t unknown = newPair();
    kit_socket s = pairs[a].local;
    kit_socket never = pairs[unknown].local;
    Handler* first = handler(1);
    Handler* second = handler(2);

    struct Case
    {
        const char* what;
        kit_event_loop* loop;
        kit_socket socket;
        uint32_t kind;
        kit_socket_callback callback;
        Handler* context;
        uint32_t mode;
        kit_error expected;
    };
    // The rows share one loop and build on each other, so their order counts: the change of a
    // missing entry has to come before "add", and "add again" after it. When they are done, s has
    // a read entry with first and a write entry with second, which the pass below relies on.
    const Case cases[] = {
        {"null loop", nullptr, s, KIT_SOCKET_READ, onSocket, first, KIT_SET_SOCKET_ANY, KIT_INVALIDPARAMETER},
        {"no socket", loop, KIT_SOCKET_NONE, KIT_SOCKET_READ, onSocket, first, KIT_SET_SOCKET_ANY,
         KIT_INVALIDPARAMETER},
        {"kind above 2", loop, s, 3, onSocket, first, KIT_SET_SOCKET_ANY, KIT_INVALIDPARAMETER},
        {"change of a missing entry", loop, s, KIT_SOCKET_READ, onSocket, first, KIT_SET_SOCKET_EXISTING, KIT_NOTFOUND},
        {"add", loop, s, KIT_SOCKET_READ, onSocket, first, KIT_SET_SOCKET_NEW, KIT_SUCCESS},
        {"add again", loop, s, KIT_SOCKET_READ, onSocket, second, KIT_SET_SOCKET_NEW, KIT_ALREADY},
        {"same socket, other kind", loop, s, KIT_SOCKET_WRITE, onSocket, second, KIT_SET_SOCKET_NEW, KIT_SUCCESS},
        {"remove never registered, must exist", loop, never, KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_EXISTING,
         KIT_NOTFOUND},
        {"remove never registered, either", loop, never, KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_ANY,
         KIT_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit_event_loop_set_socket(c.loop, c.socket, c.kind, c.callback, c.context, c.mode), c.expected)
            << c.what;

    // The refused second add kept the first callback's context.
    makeReadable(a);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    // Two calls from one socket: s is readable through the datagram and writable at once, and each
    // kind has its own entry.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 1);
    EXPECT_EQ(calls[0].status, KIT_SUCCESS);
    EXPECT_EQ(calls[0].socket, s);
    EXPECT_EQ(calls[0].kind, (uint32_t)KIT_SOCKET_READ);
    EXPECT_EQ(calls[1].id, 2);
    EXPECT_EQ(calls[1].kind, (uint32_t)KIT_SOCKET_WRITE);

    // A change of a live entry replaces its callback context.
    EXPECT_EQ(kit_event_loop_set_socket(loop, s, KIT_SOCKET_READ, onSocket, second, KIT_SET_SOCKET_EXISTING),
              KIT_SUCCESS);
    // The write entry has to go before the next pass. The socket is still writable and would add
    // another 2 to the log, so the single 2 expected below could not be told from it.
    EXPECT_EQ(remove(a, KIT_SOCKET_WRITE), KIT_SUCCESS);
    calls.clear();
    makeReadable(a);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{2}));
}

TEST_F(SocketRegistryTest, OnlyReadySocketsAreDispatchedInRegistrationOrder)
{
    // The handler of p[i] has the id i, so the logged ids are indexes into this array.
    size_t p[4];
    for (int i = 0; i < 4; i++)
        p[i] = newPair();
    // Registered 2, 0, 3, 1; ready: all but 3.
    int order[] = {2, 0, 3, 1};
    for (int i : order)
        ASSERT_EQ(add(p[i], handler(i)), KIT_SUCCESS);
    makeReadable(p[1]);
    makeReadable(p[0]);
    makeReadable(p[2]);

    EXPECT_EQ(prepared(KIT_SOCKET_READ).size(), 4u);
    // All four are waited for, although only three have data: the block is built from what is
    // registered.
    EXPECT_EQ(block->count, 4u);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    // The order 2, 0, 3, 1 without the silent 3 gives 2, 0, 1. The order in which they became
    // readable, 1, 0, 2, plays no part.
    EXPECT_EQ(calledIds(), (std::vector<int>{2, 0, 1}));

    calls.clear();
    // onSocket drained the three sockets, so this pass finds nothing ready and still succeeds.
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SocketRegistryTest, DispatchFollowsRegistrationOrderWhateverTheOrderOfTheReadySet)
{
    size_t p[3];
    for (int i = 0; i < 3; i++)
    {
        p[i] = newPair();
        ASSERT_EQ(add(p[i], handler(i)), KIT_SUCCESS);
    }
    // The ready set is filled by hand and given straight to the processing step, so the test
    // decides the order inside it: 2, 0, 1 goes in and the calls come out as 0, 1, 2.
    kit_socket_block_clear(block.get());
    kit_fd_set& ready = block->sets[KIT_SOCKET_READ];
    for (int i : {2, 0, 1})
        ASSERT_EQ(kit_fd_set_add(&ready, pairs[p[i]].local), KIT_SUCCESS);
    // A socket the loop does not know stays in the set, untouched.
    ASSERT_EQ(kit_fd_set_add(&ready, 999999), KIT_SUCCESS);
    ASSERT_EQ(kit_loop_driver_process(driver, block.get()), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{0, 1, 2}));
    // Processing takes the sockets it knows out of the set. Of the four put in, only the unknown
    // one is left.
    ASSERT_EQ(ready.count, 1u);
    EXPECT_EQ(ready.sockets[0], 999999);
}

TEST_F(SocketRegistryTest, CallbackRemovingItsOwnSocketRunsToItsEndAndIsNotSelectedAgain)
{
    size_t a = newPair();
    size_t b = newPair();
    bool ranToEnd = false;
    ASSERT_EQ(add(a, handler(1,
                             [&] {
                                 EXPECT_EQ(remove(a), KIT_SUCCESS);
                                 // Still removed, so a second removal finds nothing.
                                 EXPECT_EQ(remove(a), KIT_NOTFOUND);
                                 ranToEnd = true;
                             })),
              KIT_SUCCESS);
    ASSERT_EQ(add(b, handler(2)), KIT_SUCCESS);
    makeReadable(a);
    makeReadable(b);

    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_TRUE(ranToEnd);
    // The removal of a in the middle of the pass must not make the loop skip the entry after it.
    EXPECT_EQ(calledIds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(prepared(KIT_SOCKET_READ), (std::vector<kit_socket>{pairs[b].local}));

    calls.clear();
    // Only a gets data here, and b was drained in the first pass, so any call would come from the
    // removed entry.
    makeReadable(a);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SocketRegistryTest, CallbackRemovingALaterReadySocketStopsItsCallbackThisPass)
{
    size_t a = newPair();
    size_t b = newPair();
    size_t c = newPair();
    // When this runs, b is already in the ready set of the pass. The loop therefore has to notice
    // the removal before it calls b, and still go on to c.
    ASSERT_EQ(add(a, handler(1, [&] { EXPECT_EQ(remove(b), KIT_SUCCESS); })), KIT_SUCCESS);
    ASSERT_EQ(add(b, handler(2)), KIT_SUCCESS);
    ASSERT_EQ(add(c, handler(3)), KIT_SUCCESS);
    makeReadable(a);
    makeReadable(b);
    makeReadable(c);

    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1, 3}));
    EXPECT_EQ(prepared(KIT_SOCKET_READ), (std::vector<kit_socket>{pairs[a].local, pairs[c].local}));
}

TEST_F(SocketRegistryTest, SocketAddedByACallbackWaitsForTheNextPass)
{
    size_t a = newPair();
    size_t fresh = newPair();
    // Readable before the first pass, so that only the late registration can hold its callback
    // back.
    makeReadable(fresh);
    ASSERT_EQ(add(a, handler(1, [&] { EXPECT_EQ(add(fresh, handler(2)), KIT_SUCCESS); })), KIT_SUCCESS);
    makeReadable(a);

    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1}));

    EXPECT_EQ(prepared(KIT_SOCKET_READ), (std::vector<kit_socket>{pairs[a].local, pairs[fresh].local}));
    // a was drained and got nothing new, so this pass adds just the 2. Were a called again, its
    // action would add fresh a second time and fail with KIT_ALREADY.
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1, 2}));
}

TEST_F(SocketRegistryTest, SocketAddedWhileItsKindIsDispatchedIsNotDispatchedEvenWhenAlsoReady)
{
    // b is in the ready set of this pass (selected before a's callback
    // removed and re-added it), yet its new entry waits for the next pass.
    size_t a = newPair();
    size_t b = newPair();
    Handler* replacement = handler(3);
    ASSERT_EQ(add(a, handler(1,
                             [&] {
                                 EXPECT_EQ(remove(b), KIT_SUCCESS);
                                 // Succeeds in the mode for new entries only because the removal
                                 // just before counts at once, even in the middle of a pass.
                                 EXPECT_EQ(add(b, replacement), KIT_SUCCESS);
                             })),
              KIT_SUCCESS);
    ASSERT_EQ(add(b, handler(2)), KIT_SUCCESS);
    makeReadable(a);
    makeReadable(b);

    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1}));

    // The revived entry kept its place and now has the new callback.
    EXPECT_EQ(prepared(KIT_SOCKET_READ), (std::vector<kit_socket>{pairs[a].local, pairs[b].local}));
    // No new datagram is needed: b was not called in the first pass, so its data is still waiting.
    // The replacement gets it, and id 2 is never logged.
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1, 3}));
}

TEST_F(SocketRegistryTest, CallbackMayCloseItsSocketAndRegisterANewOne)
{
    // Linux hands the closed descriptor number to the next socket at once.
    size_t a = newPair();
    kit_socket reopened = KIT_SOCKET_NONE;
    int remoteOfNew = -1;
    Handler* later = handler(2);
    ASSERT_EQ(add(a, handler(1,
                             [&] {
                                 // Removal has to come before the close. Once the number is in use
                                 // again, it would name the new socket.
                                 EXPECT_EQ(remove(a), KIT_SUCCESS);
                                 close(pairs[a].local);
                                 int ends[2];
                                 // A failed ASSERT leaves only this lambda, not the test; reopened
                                 // then stays KIT_SOCKET_NONE and the check of the prepared set
                                 // fails.
                                 ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, ends), 0);
                                 reopened = ends[0];
                                 remoteOfNew = ends[1];
                                 pairs[a].local = reopened;
                                 // This must count as a new entry even if the number is the one
                                 // just removed, and while the callback of the old entry is still
                                 // running.
                                 EXPECT_EQ(kit_event_loop_set_socket(loop, reopened, KIT_SOCKET_READ, onSocket, later,
                                                                     KIT_SET_SOCKET_NEW),
                                           KIT_SUCCESS);
                             })),
              KIT_SUCCESS);
    makeReadable(a);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1}));

    EXPECT_EQ(prepared(KIT_SOCKET_READ), (std::vector<kit_socket>{reopened}));
    char byte = 'y';
    ASSERT_EQ(send(remoteOfNew, &byte, 1, 0), 1);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1, 2}));
    // The far end made inside the callback is held only in this local, so the test closes it
    // itself.
    close(remoteOfNew);
}

TEST_F(SocketRegistryTest, CallbackMayChangeTheCallbackOfALaterEntryAtOnce)
{
    size_t a = newPair();
    size_t b = newPair();
    Handler* replacement = handler(3);
    ASSERT_EQ(add(a, handler(1,
                             [&] {
                                 // Unlike a removal followed by an add, a change in place keeps b
                                 // in the running pass: it is called at once with the new context,
                                 // giving 3 where 2 was registered.
                                 EXPECT_EQ(kit_event_loop_set_socket(loop, pairs[b].local, KIT_SOCKET_READ, onSocket,
                                                                     replacement, KIT_SET_SOCKET_EXISTING),
                                           KIT_SUCCESS);
                             })),
              KIT_SUCCESS);
    ASSERT_EQ(add(b, handler(2)), KIT_SUCCESS);
    makeReadable(a);
    makeReadable(b);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    EXPECT_EQ(calledIds(), (std::vector<int>{1, 3}));
}

TEST_F(SocketRegistryTest, KindsAreDispatchedReadThenWriteThenException)
{
    // The entries are registered as write, exception, read, so the expected order of read before
    // write cannot come from the order of registration.
    size_t a = newPair();
    size_t b = newPair();
    // Writable at once; readable once the far end wrote.
    ASSERT_EQ(add(a, handler(10), KIT_SOCKET_WRITE), KIT_SUCCESS);
    ASSERT_EQ(add(b, handler(20), KIT_SOCKET_EXCEPTION), KIT_SUCCESS);
    ASSERT_EQ(add(b, handler(30), KIT_SOCKET_READ), KIT_SUCCESS);
    makeReadable(b);

    EXPECT_EQ(prepared(KIT_SOCKET_WRITE), (std::vector<kit_socket>{pairs[a].local}));
    EXPECT_EQ(prepared(KIT_SOCKET_EXCEPTION), (std::vector<kit_socket>{pairs[b].local}));
    // The count runs over all kinds, and b counts twice: once for read and once for exception.
    EXPECT_EQ(block->count, 3u);
    ASSERT_EQ(pass(), KIT_SUCCESS);
    // No urgent data on a datagram socket: the exception entry stays quiet.
    EXPECT_EQ(calledIds(), (std::vector<int>{30, 10}));
}

TEST_F(SocketRegistryTest, RemovalOutsideAPassIsImmediate)
{
    size_t a = newPair();
    ASSERT_EQ(add(a, handler(1)), KIT_SUCCESS);
    EXPECT_EQ(remove(a), KIT_SUCCESS);
    EXPECT_EQ(remove(a), KIT_NOTFOUND);
    EXPECT_TRUE(prepared(KIT_SOCKET_READ).empty());
    // The add accepts only a new entry, so it would fail with KIT_ALREADY if the removed one were
    // still held.
    EXPECT_EQ(add(a, handler(2)), KIT_SUCCESS);
}

TEST_F(SocketRegistryTest, AKindHoldsAtMostOneSetOfSockets)
{
    // Registering past the set's capacity is refused without leaving a
    // half-made entry; numbers need not be open descriptors for this.
    Handler* h = handler(1);
    // The numbers differ from each other because a repeated one would be refused as KIT_ALREADY
    // and take no place.
    for (int i = 0; i < KIT_FD_SET_SIZE; i++)
        ASSERT_EQ(kit_event_loop_set_socket(loop, 100000 + i, KIT_SOCKET_WRITE, onSocket, h, KIT_SET_SOCKET_NEW),
                  KIT_SUCCESS);
    EXPECT_EQ(kit_event_loop_set_socket(loop, 200000, KIT_SOCKET_WRITE, onSocket, h, KIT_SET_SOCKET_NEW), KIT_NOBUFS);
    // Had the refused add left something behind, this removal would find it and return
    // KIT_SUCCESS.
    EXPECT_EQ(kit_event_loop_set_socket(loop, 200000, KIT_SOCKET_WRITE, nullptr, nullptr, KIT_SET_SOCKET_EXISTING),
              KIT_NOTFOUND);
    EXPECT_EQ(prepared(KIT_SOCKET_WRITE).size(), (size_t)KIT_FD_SET_SIZE);
    // Removing each number with the mode that needs an entry shows that the refused add pushed
    // none of them out.
    for (int i = 0; i < KIT_FD_SET_SIZE; i++)
        ASSERT_EQ(
            kit_event_loop_set_socket(loop, 100000 + i, KIT_SOCKET_WRITE, nullptr, nullptr, KIT_SET_SOCKET_EXISTING),
            KIT_SUCCESS);
}

} // namespace
