// A program run as a child process for one test. Its standard output is
// collected line by line on a thread of its own, so a talkative child never
// blocks on a full pipe and a test can look for a line at any time; its
// standard input takes command lines; it is stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brolix::test
{

class ChildProcess
{
public:
    using Wait = std::chrono::milliseconds;
    static constexpr Wait defaultWait{5000};

    ChildProcess() = default;
    // Starts the program at once; running() tells whether it did.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Stops a child still running as stop() does.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs the program with the arguments (the lines of an earlier run are
    // forgotten); false when a child of this object is running already or the
    // program could not be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments);
    bool running() const { return pid_ > 0; }

    // Sends the signal and waits for the child, at most `bound` before it is
    // killed. Its exit status when it ended by exiting, otherwise -1 (also
    // when no child is running).
    int stop(int signal = SIGTERM, Wait bound = defaultWait);
    // Waits at most `bound` for the child to end by itself, without reaping
    // it: stop() then reads the status it exited with instead of racing a
    // signal against a child that printed its last line but is still exiting.
    // True once it has ended.
    bool waitForExit(Wait bound = defaultWait);

    // The first line of its output that holds the text, waiting at most
    // `bound` for it; empty when none came before the bound or the output's end.
    std::string waitFor(const std::string& text, Wait bound = defaultWait);
    // The line after the last one nextLine gave; empty when none came in time.
    std::string nextLine(Wait bound = defaultWait);
    // The first line from index `from` on (0 is the first line of the run)
    // that the test accepts, waiting at most `bound`; empty when none came.
    std::string waitForLine(size_t from, const std::function<bool(const std::string&)>& accept,
                            Wait bound = defaultWait);
    // How many lines so far hold the text.
    size_t count(const std::string& text) const;
    size_t lineCount() const;
    std::vector<std::string> lines() const;

    // Writes the line and its newline to the child's standard input; false
    // when it could not be written whole (the child is gone, say).
    bool send(const std::string& line);

private:
    void readOutput(int fd);
    bool waitUntil(Wait bound, const std::function<bool()>& condition);
    bool waitUntilEnded(Wait bound);
    void closeInput();

    pid_t pid_ = -1;
    int input_ = -1;
    int exitStatus_ = -1;
    std::thread reader_;
    std::atomic<bool> closing_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    size_t nextLine_ = 0;
    bool outputEnded_ = false;
};

} // namespace brolix::test
