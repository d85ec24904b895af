// A simulator program run as a child process for one test: its standard output
// is read line by line, and it is killed when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class ChildProcess
{
public:
    ChildProcess(const std::string& program, std::vector<std::string> args)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            std::string path = program;
            argv.push_back(&path[0]);
            for (std::string& a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        output = out[0];
    }

    ~ChildProcess()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
            close(output);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until a line containing the text arrives (within five seconds);
    // the lines read so far are kept in lines.
    bool waitFor(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline)
        {
            for (const std::string& line : lines)
                if (line.find(text) != std::string::npos)
                    return true;
            struct pollfd watch = {output, POLLIN, 0};
            if (poll(&watch, 1, 100) <= 0)
                continue;
            char buffer[256];
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            pending.append(buffer, (size_t)got);
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos)
            {
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        return false;
    }

    std::vector<std::string> lines;

private:
    pid_t pid = -1;
    int output = -1;
    std::string pending;
};

inline bool inPrivateNamespace()
{
    const char* flag = getenv("BROLIX_IN_NETNS");
    return flag != nullptr && strcmp(flag, "1") == 0;
}
