// sim_manager run as a process of its own, its output lines collected.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim::manager::test
{

class SimProcess
{
public:
    explicit SimProcess (std::vector<std::string> arguments)
    {
        int out[2];
        if (pipe2 (out, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            dup2 (out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            static std::string path = SIM_MANAGER_PATH;
            argv.push_back (path.data());
            for (auto& a : arguments)
                argv.push_back (a.data());
            argv.push_back (nullptr);
            execv (path.c_str(), argv.data());
            _exit (127);
        }
        close (out[1]);
        readFd = out[0];
        reader = std::thread ([this] { readLines(); });
    }

    ~SimProcess()
    {
        stop();
        if (reader.joinable())
            reader.join();
        if (readFd >= 0)
            close (readFd);
    }

    // Sends SIGTERM and waits for the process; its exit status (-1 if it did not end normally).
    int stop()
    {
        if (pid <= 0)
            return exitStatus;
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
        pid = -1;
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return exitStatus;
    }

    // Waits (bounded) for a line holding the text; returns it, or "" when none came.
    std::string waitFor (const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds (5))
    {
        std::unique_lock<std::mutex> lock (mutex);
        std::string found;
        changed.wait_for (lock, bound, [&] { return (found = findLocked (text, 1)) != "" || ended; });
        if (found.empty())
            found = findLocked (text, 1);
        return found;
    }

    size_t count (const std::string& text)
    {
        std::lock_guard<std::mutex> lock (mutex);
        size_t n = 0;
        for (const auto& l : lines)
            n += l.find (text) != std::string::npos;
        return n;
    }

    // The port from the "listening 127.0.0.1:PORT" line; 0 when it never came.
    uint16_t port()
    {
        const auto line = waitFor ("listening 127.0.0.1:");
        const auto at = line.find ("127.0.0.1:");
        return at == std::string::npos ? 0 : (uint16_t) std::atoi (line.c_str() + at + 10);
    }

private:
    std::string findLocked (const std::string& text, size_t) const
    {
        for (const auto& l : lines)
            if (l.find (text) != std::string::npos)
                return l;
        return "";
    }

    void readLines()
    {
        std::string partial;
        char buffer[4096];
        for (;;)
        {
            const auto n = read (readFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            partial.append (buffer, (size_t) n);
            size_t end;
            while ((end = partial.find ('\n')) != std::string::npos)
            {
                std::lock_guard<std::mutex> lock (mutex);
                lines.push_back (partial.substr (0, end));
                partial.erase (0, end + 1);
                changed.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock (mutex);
        ended = true;
        changed.notify_all();
    }

    pid_t pid = -1;
    int readFd = -1;
    int exitStatus = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;
};

} // namespace sim::manager::test
