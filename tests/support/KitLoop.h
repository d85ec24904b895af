// Passes of the kit's loop as the engine makes them (prepare, wait for the
// sockets, process), for tests that drive real kit clients on their own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/loop_driver.h"

namespace brolix::test
{

// What each step of one pass returned.
struct KitLoopSteps
{
    kit_error prepared = KIT_SUCCESS;
    kit_error polled = KIT_SUCCESS;
    kit_error processed = KIT_SUCCESS;
    uint32_t ready = 0; // sockets the wait found ready
};

class KitLoop
{
public:
    explicit KitLoop(kit_loop_driver* driver);

    // One pass, waiting at most `most` for a socket or a timer. The error of
    // the driver's prepare step, if any.
    kit_error pass(std::chrono::milliseconds most);
    // The same pass, for tests that check every step.
    KitLoopSteps passSteps(std::chrono::milliseconds most);
    // Passes until the condition holds or `bound` has passed; whether it held.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                  std::chrono::milliseconds most);

private:
    kit_loop_driver* driver_;
    std::unique_ptr<kit_socket_block> block_;
};

} // namespace brolix::test
