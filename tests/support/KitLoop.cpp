/*
 * Each pass refills one reused socket block from the driver, polls it and hands it back for
 * processing; runUntil repeats such passes.
 */
#include "support/KitLoop.h"

namespace brolix::test
{

KitLoop::KitLoop(kit_loop_driver* driver) : driver_(driver), block_(std::make_unique<kit_socket_block>()) {}

kit_error KitLoop::pass(std::chrono::milliseconds most)
{
    return passSteps(most).prepared;
}

KitLoopSteps KitLoop::passSteps(std::chrono::milliseconds most)
{
    KitLoopSteps steps;
    kit_socket_block_clear(block_.get());
    kit_time timeout{};
    steps.prepared = kit_loop_driver_prepare(driver_, block_.get(), &timeout);
    // 1500 ms becomes {1, 500000}; this cap can only shorten the wait the driver asked for.
    const kit_time limit = {(int32_t)(most.count() / 1000), (int32_t)(most.count() % 1000) * 1000};
    if (kit_time_compare(&timeout, &limit) > 0)
        timeout = limit;
    steps.polled = kit_socket_block_poll(block_.get(), &timeout, &steps.ready);
    // Runs even when prepare or poll failed, as their errors are only recorded.
    steps.processed = kit_loop_driver_process(driver_, block_.get());
    return steps;
}

bool KitLoop::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                       std::chrono::milliseconds most)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    // Tested before the clock, so a condition met by the last pass counts even past the bound.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pass(most);
    }
    return true;
}

} // namespace brolix::test
