// Passes of the kit's loop as the engine makes them (prepare, wait for the
// sockets, process), for tests that drive real kit clients on their own thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "kit/loop_driver.h"

namespace brolix::test
{

class KitLoop
{
public:
    explicit KitLoop(kit_loop_driver* driver);

    // One pass, waiting at most `most` for a socket or a timer. The error of
    // the driver's prepare step, if any.
    kit_error pass(std::chrono::milliseconds most);
    // Passes until the condition holds or `bound` has passed; whether it held.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
                  std::chrono::milliseconds most);

private:
    kit_loop_driver* driver_;
    std::unique_ptr<kit_socket_block> block_;
};

}  // namespace brolix::test
