// The simulated devices' mDNS responder as a child process, for tests that
// browse against it inside the private network namespace.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class ResponderProcess
{
public:
    ResponderProcess() = default;
    ResponderProcess(const ResponderProcess&) = delete;
    ResponderProcess& operator=(const ResponderProcess&) = delete;

    ~ResponderProcess()
    {
        stop();
    }

    // Runs the responder with these arguments; false when it could not start.
    bool start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all;
        all.push_back(SIM_MDNS_RESPONDER_PATH);
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        return posix_spawn(&pid_, SIM_MDNS_RESPONDER_PATH, nullptr, nullptr, argv.data(), environ) == 0;
    }

    // Asks it to stop (it sends its goodbyes first) and waits for it, at
    // most five seconds before it is killed. Returns its exit status, or -1.
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = -1;
        for (int tries = 0; tries < 500; tries++)
        {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                pid_ = -1;
                return status;
            }
            const struct timespec pause = { 0, 10 * 1000 * 1000 };
            nanosleep(&pause, nullptr);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    bool running() const
    {
        return pid_ > 0;
    }

private:
    pid_t pid_ = -1;
};
