// The child-process harness with the shell as the child: what the process
// tests rely on (lines, commands, exit status, a bounded stop).
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

using brolix::test::ChildProcess;
using namespace std::chrono_literals;

namespace
{
std::chrono::steady_clock::duration timeOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}
} // namespace

TEST(ChildProcess, LinesAndExitStatus)
{
    ChildProcess child("/bin/sh", {"-c", "echo 'port 1'; echo 'port 2'; echo tail; exit 3"});
    ASSERT_TRUE(child.running());
    EXPECT_EQ(child.waitFor("tail"), "tail");
    EXPECT_EQ(child.waitFor("port"), "port 1") << "the first line that holds the text";
    EXPECT_EQ(child.count("port"), 2u);
    EXPECT_EQ(child.lines(), std::vector<std::string>({"port 1", "port 2", "tail"}));
    // The shell has printed its last line but may still be exiting; a signal
    // sent now would read as killed.
    ASSERT_TRUE(child.waitForExit());
    EXPECT_EQ(child.stop(), 3);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.stop(), -1) << "nothing left to stop";

    // Started again, it forgets the earlier run's lines.
    ASSERT_TRUE(child.start("/bin/sh", {"-c", "echo again"}));
    EXPECT_EQ(child.waitFor("again"), "again");
    EXPECT_EQ(child.count("port"), 0u);
}

TEST(ChildProcess, CommandsAreAnsweredLineByLine)
{
    ChildProcess child("/bin/sh", {"-c", "trap 'exit 0' TERM; while read line; do echo \"got $line\"; done"});
    ASSERT_TRUE(child.send("one"));
    ASSERT_TRUE(child.send("two"));
    EXPECT_EQ(child.nextLine(), "got one");
    EXPECT_EQ(child.nextLine(), "got two");
    EXPECT_EQ(child.nextLine(200ms), "") << "no third answer";
    EXPECT_EQ(child.stop(), 0);
    EXPECT_FALSE(child.send("three")) << "the child has gone";
}

TEST(ChildProcess, WaitEndsWithTheOutput)
{
    ChildProcess child("/bin/sh", {"-c", "echo only"});
    std::string found = "unset";
    const auto waited = timeOf([&] { found = child.waitFor("never", 20s); });
    EXPECT_EQ(found, "");
    EXPECT_LT(waited, 10s) << "the output ended long before the bound";
}

TEST(ChildProcess, ChildIgnoringTheSignalIsKilledAtTheBound)
{
    // exec keeps the ignored signal, so no shell stands between.
    ChildProcess child("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 60"});
    ASSERT_EQ(child.waitFor("ready"), "ready");
    int status = 0;
    const auto waited = timeOf([&] { status = child.stop(SIGTERM, 300ms); });
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(child.running());
    EXPECT_LT(waited, 10s);
}

TEST(ChildProcess, MissingProgramDoesNotStart)
{
    ChildProcess child;
    EXPECT_FALSE(child.start("/nonexistent/program", {}));
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.send("anything"));
}
