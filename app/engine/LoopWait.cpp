// Event-loop thread only (wake() may be called from any thread).
#include "engine/LoopWait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "kit/env.h"

// Non-blocking mode is essential: drainWakeUps reads until nothing is left, and a blocking
// descriptor would hang it there.
LoopWait::LoopWait() : wakeFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LoopWait::~LoopWait()
{
    detach();
    if (wakeFd >= 0)
        close (wakeFd);
}

kit_error LoopWait::attach (kit_env* env, kit_loop_driver* newDriver)
{
    if (env == nullptr || env->loop == nullptr || newDriver == nullptr)
        return KIT_INVALIDPARAMETER;
    const std::lock_guard<std::mutex> hold (attachLock);
    loop = env->loop;
    driver = newDriver;
    // A wake-up that came while no loop was attached ends the first wait.
    if (drainWakeUps())
        kit_event_loop_wake (loop);
    return KIT_SUCCESS;
}

// Harmless when nothing is attached, so the destructor can call it unconditionally.
void LoopWait::detach()
{
    const std::lock_guard<std::mutex> hold (attachLock);
    loop = nullptr;
    driver = nullptr;
}

kit_error LoopWait::runOnce (std::chrono::milliseconds maxWait)
{
    if (driver == nullptr || dispatchDepth > 0)
        return KIT_INVALIDSTATE;
    // Splits the limit into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. A
    // negative wait passes a null pointer instead.
    const kit_time limit { (int32_t) (maxWait.count() / 1000), (int32_t) (maxWait.count() % 1000) * 1000 };
    ++dispatchDepth;
    const kit_error result = kit_loop_driver_run_once (driver, maxWait.count() < 0 ? nullptr : &limit);
    --dispatchDepth;
    return result;
}

void LoopWait::sleep (std::chrono::milliseconds maxWait)
{
    pollfd entry { wakeFd, POLLIN, 0 };
    // poll takes -1 as "no timeout" and an int otherwise, so longer waits are capped at INT32_MAX
    // milliseconds.
    const int timeoutMs = maxWait.count() < 0 ? -1 : (int) std::min<int64_t> (maxWait.count(), INT32_MAX);
    if (poll (&entry, 1, timeoutMs) > 0)
        drainWakeUps();
}

void LoopWait::wake() noexcept
{
    // Held across the kit call as well, so detach cannot finish while the loop is being woken.
    const std::lock_guard<std::mutex> hold (attachLock);
    if (loop != nullptr)
    {
        kit_event_loop_wake (loop);
        return;
    }
    const uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can go wrong here.
    [[maybe_unused]] const ssize_t written = write (wakeFd, &one, sizeof one);
}

bool LoopWait::drainWakeUps() noexcept
{
    uint64_t count = 0;
    bool woken = false;
    // One read returns the whole counter and resets it, so several wake-ups collapse into one; the
    // next read fails and ends the loop.
    while (read (wakeFd, &count, sizeof count) > 0)
        woken = true;
    return woken;
}
