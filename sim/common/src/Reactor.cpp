/*
 * Runs descriptor and timer callbacks from one poll loop on the calling thread. Each round sleeps
 * until the earliest timer, the caller's deadline or a one-second cap, then serves the ready
 * descriptors and last the due timers. Callbacks may change both maps, so each round works on a
 * snapshot and looks every entry up again before calling it.
 */
#include "sim/Reactor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sim
{

Reactor::Reactor (Signals signals)
{
    if (signals == Signals::ignore)
        return;
    sigset_t mask;
    sigemptyset (&mask);
    sigaddset (&mask, SIGINT);
    sigaddset (&mask, SIGTERM);
    // Blocked signals stay pending and can be read from the signalfd; unblocked, their default
    // action would end the process.
    sigprocmask (SIG_BLOCK, &mask, nullptr);
    signalFd = ::signalfd (-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
}

Reactor::~Reactor()
{
    if (signalFd >= 0)
        ::close (signalFd);
}

void Reactor::watch (int fd, FdCallback callback) { watched[fd] = std::move (callback); }

void Reactor::unwatch (int fd) { watched.erase (fd); }

Reactor::TimerId Reactor::after (std::chrono::milliseconds delay, TimerCallback callback)
{
    const auto id = nextTimerId++;
    timers[id] = Timer { Clock::now() + delay, std::move (callback) };
    return id;
}

void Reactor::cancel (TimerId id) { timers.erase (id); }

void Reactor::fireDueTimers()
{
    const auto now = Clock::now();
    // Only ids are collected, since callbacks may change the map. A timer added by one of these
    // callbacks waits for the next round, even with a delay of zero.
    std::vector<TimerId> due;
    for (const auto& [id, timer] : timers)
        if (timer.due <= now)
            due.push_back (id);

    // Ordered by due time, then by creation, so equal times fire in the order set.
    std::sort (due.begin(), due.end(), [this] (TimerId a, TimerId b) {
        const auto& ta = timers.at (a);
        const auto& tb = timers.at (b);
        return ta.due != tb.due ? ta.due < tb.due : a < b;
    });

    for (const auto id : due)
    {
        auto it = timers.find (id);
        if (it == timers.end())
            continue; // cancelled by an earlier callback of this round
        // Moved out and erased before the call, so the callback may cancel its own id or add
        // timers.
        auto callback = std::move (it->second.callback);
        timers.erase (it);
        callback();
        if (stopped)
            return;
    }
}

void Reactor::runOnce (Clock::time_point deadline)
{
    auto wakeAt = deadline;
    for (const auto& entry : timers)
        wakeAt = std::min (wakeAt, entry.second.due);

    std::vector<pollfd> fds;
    fds.reserve (watched.size() + 1);
    for (const auto& entry : watched)
        fds.push_back ({ entry.first, POLLIN, 0 });
    if (signalFd >= 0)
        fds.push_back ({ signalFd, POLLIN, 0 });

    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (wakeAt - Clock::now());
    // The cast drops fractions, so 4.7 ms becomes 4; adding 1 avoids waking just before the timer
    // is due. Overdue timers give 0.
    const int timeout = (int) std::clamp<long long> (wait.count() + 1, 0, 1000);
    const int ready = ::poll (fds.data(), fds.size(), timeout);
    // After EINTR no descriptor is marked ready, so the round goes straight to the timers.
    if (ready < 0 && errno != EINTR)
    {
        stopped = true;
        return;
    }

    for (const auto& p : fds)
    {
        if (stopped)
            return;
        if ((p.revents & (POLLIN | POLLERR | POLLHUP)) == 0)
            continue;
        if (p.fd == signalFd)
        {
            signalfd_siginfo info;
            [[maybe_unused]] const auto consumed = ::read (signalFd, &info, sizeof (info));
            stopped = true;
            return;
        }
        // The callback of an earlier fd may have unwatched this one.
        auto it = watched.find (p.fd);
        if (it != watched.end())
        {
            auto callback = it->second; // copy: the callback may unwatch itself
            callback();
        }
    }

    fireDueTimers();
}

void Reactor::run()
{
    // A stop() made before this call is forgotten, but a signal caught earlier is still pending in
    // signalFd and ends the first round.
    stopped = false;
    while (! stopped)
        runOnce (Clock::now() + std::chrono::seconds (1));
}

void Reactor::runFor (std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    stopped = false;
    while (! stopped && Clock::now() < deadline)
        runOnce (deadline);
}

} // namespace sim
