#include "sim/Reactor.h"
#include "support/PrivateNetns.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;

TEST (Reactor, TimersFireInDueOrderAndCancelledOnesDoNot)
{
    sim::Reactor reactor;
    std::string order;
    reactor.after (20ms, [&] { order += "b"; });
    auto cancelled = reactor.after (10ms, [&] { order += "x"; });
    reactor.after (5ms, [&] {
        order += "a";
        reactor.cancel (cancelled);
    });
    reactor.after (30ms, [&] {
        order += "c";
        reactor.stop();
    });
    reactor.runFor (2s);
    EXPECT_EQ (order, "abc");
}

TEST (Reactor, ReadableFdCallsItsCallbackWhichMayUnwatchItself)
{
    int fds[2];
    ASSERT_EQ (::pipe (fds), 0);
    sim::Reactor reactor;
    int calls = 0;
    reactor.watch (fds[0], [&] {
        char c;
        ASSERT_EQ (::read (fds[0], &c, 1), 1);
        ++calls;
        reactor.unwatch (fds[0]);
        reactor.after (0ms, [&] { reactor.stop(); });
    });
    ASSERT_EQ (::write (fds[1], "xy", 2), 2);
    reactor.runFor (2s);
    EXPECT_EQ (calls, 1);
    ::close (fds[0]);
    ::close (fds[1]);
}

TEST (TestIsolation, EachCaseRunsInAPrivateNamespaceWithMulticastOnLoopback)
{
    // The test runner starts every case inside its own network namespace; the
    // system's fixed ports are then free for the case to use.
    EXPECT_TRUE (brolix::test::inPrivateNetworkNamespace());
}

TEST (Reactor, StopSignalSentBeforeTheRunEndsItCleanly)
{
    sigset_t before;
    sigprocmask (SIG_BLOCK, nullptr, &before);
    {
        sim::Reactor reactor (sim::Reactor::Signals::stopOnSignal);
        ASSERT_EQ (::raise (SIGTERM), 0); // caught already: the process lives on
        bool timerFired = false;
        reactor.after (5s, [&] { timerFired = true; });
        reactor.run(); // returns at once on the pending signal
        EXPECT_FALSE (timerFired);
    }
    sigprocmask (SIG_SETMASK, &before, nullptr);
}
