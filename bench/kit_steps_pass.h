// One pass of the kit's loop in the steps it has always offered (prepare,
// poll() without waiting, process), as callers that keep their own wait run it.
#pragma once

#include "kit/loop_driver.h"

inline void kitStepsPass(kit_loop_driver* driver, kit_socket_block* block)
{
    kit_time zero = {0, 0};
    kit_socket_block_clear(block);
    kit_loop_driver_prepare(driver, block, nullptr);
    kit_socket_block_poll(block, &zero, nullptr);
    kit_loop_driver_process(driver, block);
}
