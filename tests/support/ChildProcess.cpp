/*
 * Runs a program as a child, writes to its standard input and collects its standard output as
 * lines. start() spawns it and starts a thread in readOutput(), which appends to lines_ under
 * mutex_ and signals changed_. The waiting calls go through waitUntil(), which sleeps on that
 * signal. stop() ends and reaps the child, yet its lines stay readable until the next start()
 * clears them. pid_ and input_ are used without the lock, so starting, sending and stopping belong
 * on one thread.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace brolix::test
{

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    start(program, arguments);
}

ChildProcess::~ChildProcess()
{
    // The child is ended first, so that its output normally ends and the reader finishes by
    // itself; closing_ is for a pipe still held open elsewhere. The join is required, as
    // destroying a joinable std::thread terminates the program.
    stop();
    closing_ = true;
    if (reader_.joinable())
        reader_.join();
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments)
{
    if (running())
        return false;
    if (reader_.joinable())
    {
        // The output of an earlier run that ended.
        closing_ = true;
        // The old reader may add lines until it returns, so the state is reset after the join.
        reader_.join();
        closing_ = false;
        lines_.clear();
        nextLine_ = 0;
        outputEnded_ = false;
    }

    // Standard input is a socket so that writing to a child that has gone
    // fails instead of raising SIGPIPE in the test.
    int output[2];
    int input[2];
    // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes on its
    // standard input and output do not carry the flag.
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
    {
        close(output[0]);
        close(output[1]);
        return false;
    }

    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in all, which must not change or go away before the spawn.
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The child starts with the signals a program expects, whatever this
    // test process blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    // If the parent kept its copy of the write end, the reader would never see the output end.
    close(output[1]);
    close(input[1]);
    if (spawned != 0)
    {
        // After a failed spawn the pid is unspecified, so it is put back to the value for no
        // child.
        pid_ = -1;
        close(output[0]);
        close(input[0]);
        return false;
    }
    input_ = input[0];
    exitStatus_ = -1;
    // The reader thread owns the read end from here on and closes it when it finishes.
    reader_ = std::thread([this, fd = output[0]] { readOutput(fd); });
    return true;
}

int ChildProcess::stop(int signal, Wait bound)
{
    if (!running())
        return -1;
    // A child that reads until its input ends can finish by itself; the signal follows for the
    // others.
    closeInput();
    kill(pid_, signal);

    int status = 0;
    waitUntilEnded(bound);
    // A result of 0 means the child outlived the bound, so it is killed and then reaped with a
    // blocking wait. The status of -1 makes the reported exit status -1 too.
    if (waitpid(pid_, &status, WNOHANG) == 0)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
    }
    pid_ = -1;
    // A child ended by a signal has no exit code and also gives -1.
    exitStatus_ = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitStatus_;
}

bool ChildProcess::waitForExit(Wait bound)
{
    return running() && waitUntilEnded(bound);
}

// Polls without reaping (WNOWAIT), so the status stays for waitpid.
bool ChildProcess::waitUntilEnded(Wait bound)
{
    const auto hasEnded = [this] {
        siginfo_t info{};
        // With WNOHANG, waitid succeeds even when nothing has ended and leaves si_pid at zero,
        // hence the comparison with the pid.
        return waitid(P_PID, (id_t)pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    };
    // Readable once the child has ended (a plain pause where the kernel has none).
    const int exitFd = (int)syscall(SYS_pidfd_open, pid_, 0);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ended = false;
    while (!(ended = hasEnded()))
    {
        // Worked out anew each round, so an interrupted or early poll does not lengthen the bound.
        const auto left = std::chrono::duration_cast<Wait>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        if (exitFd >= 0)
        {
            pollfd watch = {exitFd, POLLIN, 0};
            poll(&watch, 1, (int)left);
        }
        else
        {
            const timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    if (exitFd >= 0)
        close(exitFd);
    return ended;
}

std::string ChildProcess::waitFor(const std::string& text, Wait bound)
{
    return waitForLine(
        0, [&](const std::string& line) { return line.find(text) != std::string::npos; }, bound);
}

std::string ChildProcess::waitForLine(size_t from, const std::function<bool(const std::string&)>& accept, Wait bound)
{
    std::string found;
    // accept runs with mutex_ held and sees the lines from the given index again at each wake, so
    // it should be quick and must not call methods that lock.
    waitUntil(bound, [&] {
        for (size_t i = from; i < lines_.size(); ++i)
            if (accept(lines_[i]))
            {
                found = lines_[i];
                return true;
            }
        return false;
    });
    return found;
}

size_t ChildProcess::lineCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::string ChildProcess::nextLine(Wait bound)
{
    // nextLine_ is a cursor of its own: lines that waitFor() or waitForLine() found are still
    // returned here in turn.
    std::string line;
    waitUntil(bound, [&] {
        if (nextLine_ >= lines_.size())
            return false;
        line = lines_[nextLine_++];
        return true;
    });
    return line;
}

size_t ChildProcess::count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_)
        n += line.find(text) != std::string::npos;
    return n;
}

std::vector<std::string> ChildProcess::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool ChildProcess::send(const std::string& line)
{
    if (input_ < 0)
        return false;
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size())
    {
        // The socket may take just part of the text, so the loop continues after the bytes already
        // written.
        const ssize_t n = ::send(input_, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += (size_t)n;
    }
    return true;
}

// Tests the condition under the lock as lines arrive; gives up at the bound,
// or once the output has ended and the condition still fails.
bool ChildProcess::waitUntil(Wait bound, const std::function<bool()>& condition)
{
    std::unique_lock<std::mutex> lock(mutex_);
    bool held = false;
    // The condition is tested before sleeping, so lines that are already there satisfy it at once.
    // held keeps the last result, which tells success from an output that ended.
    changed_.wait_for(lock, bound, [&] { return (held = condition()) || outputEnded_; });
    return held;
}

void ChildProcess::closeInput()
{
    if (input_ >= 0)
        close(input_);
    input_ = -1;
}

// Reads until the output ends; once the object is going, also stops after a
// quiet spell, in case something the child left behind holds the pipe open.
void ChildProcess::readOutput(int fd)
{
    std::string pending;
    for (;;)
    {
        pollfd watch = {fd, POLLIN, 0};
        // The 100 ms limit lets a silent pipe be left once closing_ is set.
        const int ready = poll(&watch, 1, 100);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
        {
            if (closing_)
                break;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // An unfinished line waits here for the next read: "ab\ncd" yields the line "ab" and keeps
        // "cd".
        pending.append(buffer, (size_t)n);
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t end; (end = pending.find('\n')) != std::string::npos;)
        {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // A last line without a newline still counts. It is added under the same lock that sets
    // outputEnded_, so a waiter sees it before giving up.
    if (!pending.empty())
        lines_.push_back(pending);
    outputEnded_ = true;
    changed_.notify_all();
}

} // namespace brolix::test
