// Event-loop thread only (wake() may be called from any thread).
// The engine's one way of waiting: the kit loop's own wait, which ends when a
// registered socket is ready, a kit timer is due, the wait's own limit passes
// or another thread wakes it, followed by one dispatch pass. While the kit is
// down (before start-up, after a failed one) the same wake-up ends a plain sleep.
#pragma once

#include <chrono>
#include <mutex>

#include "kit/error.h"
#include "kit/loop_driver.h"

class LoopWait
{
public:
    LoopWait();
    ~LoopWait();

    LoopWait (const LoopWait&) = delete;
    LoopWait& operator= (const LoopWait&) = delete;

    /** Attaches to the environment's loop (the loop thread, once the kit is up). */
    kit_error attach (kit_env* env, kit_loop_driver* driver);
    /** Detaches before the loop goes away. */
    void detach();
    bool isAttached() const noexcept { return driver != nullptr; }

    /** The loop's wait and one pass, waiting at most maxWait (negative: no
        limit besides the kit's own sockets and timers). INVALIDSTATE from
        inside a kit callback: a nested pass would dispatch nothing and only
        sleep, so nothing may wait for an answer there.
    */
    kit_error runOnce (std::chrono::milliseconds maxWait);

    /** Without a kit loop: sleeps until woken or maxWait (negative: until woken) passes. */
    void sleep (std::chrono::milliseconds maxWait);

    /** Ends the current wait (or the next one) at once. Any thread. */
    void wake() noexcept;

    /** Whether a pass is dispatching right now (a kit callback is running). */
    bool isDispatching() const noexcept { return dispatchDepth > 0; }

private:
    bool drainWakeUps() noexcept;

    // Made at construction so that any thread may wake the engine at any time,
    // also while no kit loop exists.
    const int wakeFd;
    // Held by wake() and while attaching or detaching: another thread never
    // wakes a loop that is going away.
    std::mutex attachLock;
    kit_event_loop* loop = nullptr;
    kit_loop_driver* driver = nullptr;
    int dispatchDepth = 0;
};
