// A small poll() loop for the simulated services and devices. It is deliberately
// separate from the kit's event loop so that the simulator exercises the client
// from the outside: a mistake in the kit's loop cannot hide in both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sim
{

class Reactor
{
public:
    using Clock = std::chrono::steady_clock;
    using FdCallback = std::function<void()>;
    using TimerCallback = std::function<void()>;
    using TimerId = uint64_t;

    // A program's reactor stops on SIGINT and SIGTERM: they are caught from
    // construction on, so a signal that comes before run() still ends the run
    // cleanly instead of killing the process.
    enum class Signals
    {
        ignore,
        stopOnSignal
    };

    explicit Reactor (Signals signals = Signals::ignore);
    ~Reactor();

    Reactor (const Reactor&) = delete;
    Reactor& operator= (const Reactor&) = delete;

    // Calls the callback whenever fd is readable. One callback per fd; adding again replaces it.
    void watch (int fd, FdCallback callback);
    void unwatch (int fd);

    // One-shot timer; returns an id for cancel(). A callback may add or cancel timers.
    TimerId after (std::chrono::milliseconds delay, TimerCallback callback);
    void cancel (TimerId id);

    // Runs until stop() is called or, for a reactor made with stopOnSignal, SIGINT/SIGTERM arrives.
    void run();
    // Runs for at most the given time (tests); returns early after stop().
    void runFor (std::chrono::milliseconds limit);
    void stop() { stopped = true; }

private:
    void runOnce (Clock::time_point deadline);
    void fireDueTimers();

    struct Timer
    {
        Clock::time_point due;
        TimerCallback callback;
    };

    std::map<int, FdCallback> watched;
    std::map<TimerId, Timer> timers;
    TimerId nextTimerId = 1;
    bool stopped = false;
    int signalFd = -1;
};

} // namespace sim
