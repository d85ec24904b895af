// A loop with its driver and socket block, and datagram socket pairs whose
// far end makes the registered end readable on demand.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "kit/env.h"
#include "kit/event_loop.h"
#include "kit/loop_driver.h"
#include "kit/timer.h"

class LoopFixture : public ::testing::Test
{
protected:
    struct Pair
    {
        int local;  // the end registered with the loop
        int remote; // the end that writes to it
    };

    void SetUp() override
    {
        ASSERT_EQ(kit_event_loop_new(&env.loop), KIT_SUCCESS);
        ASSERT_EQ(kit_loop_driver_new(&env, &driver), KIT_SUCCESS);
        loop = env.loop;
        block = std::make_unique<kit_socket_block>();
        kit_socket_block_clear(block.get());
    }

    void TearDown() override
    {
        EXPECT_EQ(kit_loop_driver_delete(driver), KIT_SUCCESS);
        EXPECT_EQ(kit_event_loop_delete(loop), KIT_SUCCESS);
        for (Pair& pair : pairs)
            closePair(pair);
    }

    // A new non-blocking datagram pair; returns its index in pairs.
    size_t newPair()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, ends), 0);
        pairs.push_back({ends[0], ends[1]});
        return pairs.size() - 1;
    }

    void makeReadable(size_t index)
    {
        char byte = 'x';
        ASSERT_EQ(send(pairs[index].remote, &byte, 1, 0), 1);
    }

public:
    static void drainSocket(kit_socket socket)
    {
        char buffer[64];
        while (recv(socket, buffer, sizeof buffer, 0) > 0)
        {}
    }

protected:
    static void closePair(Pair& pair)
    {
        if (pair.local >= 0)
            close(pair.local);
        if (pair.remote >= 0)
            close(pair.remote);
        pair.local = pair.remote = -1;
    }

    // Prepare into a cleared block, wait without blocking, process.
    kit_error pass()
    {
        kit_socket_block_clear(block.get());
        EXPECT_EQ(kit_loop_driver_prepare(driver, block.get(), nullptr), KIT_SUCCESS);
        kit_time zero = {0, 0};
        EXPECT_EQ(kit_socket_block_poll(block.get(), &zero, nullptr), KIT_SUCCESS);
        return kit_loop_driver_process(driver, block.get());
    }

    // The sockets that a fresh prepare puts in the block's set of a kind.
    std::vector<kit_socket> prepared(uint32_t kind)
    {
        kit_socket_block_clear(block.get());
        EXPECT_EQ(kit_loop_driver_prepare(driver, block.get(), nullptr), KIT_SUCCESS);
        const kit_fd_set& set = block->sets[kind];
        return std::vector<kit_socket>(set.sockets, set.sockets + set.count);
    }

    kit_env env = {};
    kit_event_loop* loop = nullptr;
    kit_loop_driver* driver = nullptr;
    std::unique_ptr<kit_socket_block> block;
    std::vector<Pair> pairs;
};
