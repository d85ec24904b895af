// A kit environment driven by hand, a factory on it, and simulated devices on
// a sim::Reactor, pumped in turns on the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/env.h"
#include "kit/loop_driver.h"
#include "routing/dr_device.h"
#include "routing/dr_devices.h"
#include "sim/Reactor.h"
#include "scripted_peer.h"
#include "support/KitLoop.h"
#include "sim/routing/VrcpServer.h"

// What the routing callbacks saw; each device's context points at one.
struct CallbackLog
{
    int completions = 0;
    kit_error lastResult = -1;
    dr_request* lastRequest = nullptr;
    uint32_t changes = 0;
    int changeCalls = 0;

    static void onComplete(dr_device* device, dr_request* request, kit_error result)
    {
        auto* log = static_cast<CallbackLog*>(dr_device_get_context(device));
        log->completions++;
        log->lastResult = result;
        log->lastRequest = request;
    }

    static void onChanged(dr_device* device, uint32_t changes)
    {
        auto* log = static_cast<CallbackLog*>(dr_device_get_context(device));
        log->changes |= changes;
        log->changeCalls++;
    }
};

class RoutingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(kit_env_new(KIT_ENV_OPTION_LOG | KIT_ENV_OPTION_EVENT_LOOP, &env), KIT_SUCCESS);
        ASSERT_EQ(kit_loop_driver_new(env, &driver), KIT_SUCCESS);
        loop = std::make_unique<brolix::test::KitLoop>(driver);
        ASSERT_EQ(dr_devices_new_common(env, nullptr, &factory), KIT_SUCCESS);
    }

    void TearDown() override
    {
        for (dr_device* device : devices)
            dr_device_close(device);
        devices.clear();
        if (factory != nullptr)
        {
            EXPECT_EQ(dr_devices_delete(factory), KIT_SUCCESS);
        }
        pass();
        server.stop();
        EXPECT_EQ(kit_loop_driver_delete(driver), KIT_SUCCESS);
        EXPECT_EQ(kit_env_delete(env), KIT_SUCCESS);
    }

    // One turn of the kit's loop, waiting at most a millisecond.
    void pass() { ASSERT_EQ(loop->pass(std::chrono::milliseconds(1)), KIT_SUCCESS); }

    // Turns of the simulated devices and the kit until the condition holds or
    // the limit passes; returns the condition.
    bool pumpUntil(const std::function<bool()>& condition, int limitMs = 2000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            reactor.runFor(std::chrono::milliseconds(1));
            pass();
        }
        return true;
    }

    void startServer()
    {
        std::string error;
        ASSERT_TRUE(server.start(reactor, error)) << error;
    }

    kit_sockaddr loopbackAddress(uint16_t port)
    {
        kit_sockaddr address;
        kit_sockaddr_init_ipv4(&address, htonl(INADDR_LOOPBACK), port);
        return address;
    }

    // A device opened with the simulated device's address, its context the log.
    dr_device* openAt(uint16_t port, CallbackLog* log, const char* name = "sim")
    {
        dr_device_config config{};
        config.name = name;
        config.address_count = 1;
        config.addresses[0] = loopbackAddress(port);
        dr_device* device = nullptr;
        EXPECT_EQ(dr_device_open_with_config(factory, &config, &device), KIT_SUCCESS);
        if (device != nullptr)
        {
            dr_device_set_context(device, log);
            dr_device_set_changed_callback(device, CallbackLog::onChanged);
            devices.push_back(device);
        }
        return device;
    }

    // Runs the capabilities chain and waits for its completion.
    kit_error queryCapabilities(dr_device* device, CallbackLog& log)
    {
        const int before = log.completions;
        kit_error sent = dr_device_query_capabilities(device, CallbackLog::onComplete, nullptr);
        if (sent != KIT_SUCCESS)
            return sent;
        if (!pumpUntil([&] { return log.completions > before; }))
            return KIT_TIMEDOUT;
        return log.lastResult;
    }

    kit_error updateChannels(dr_device* device, CallbackLog& log)
    {
        const int before = log.completions;
        dr_request* request = nullptr;
        kit_error sent = dr_device_update_component(device, CallbackLog::onComplete, &request, 0);
        if (sent != KIT_SUCCESS || request == nullptr)
            return sent;
        if (!pumpUntil([&] { return log.completions > before; }))
            return KIT_TIMEDOUT;
        return log.lastResult;
    }

    // Pumps until the peer got a request; empty when none came.
    std::vector<uint8_t> awaitRequest(ScriptedPeer& peer)
    {
        std::optional<std::vector<uint8_t>> request;
        pumpUntil([&] { return (request = peer.take()).has_value(); });
        return request.value_or(std::vector<uint8_t>());
    }

    // Sends the answer and pumps until the log counts one more completion.
    bool answerAndWait(ScriptedPeer& peer, ScriptedAnswer answer, CallbackLog& log)
    {
        const int before = log.completions;
        peer.reply(answer.done());
        return pumpUntil([&] { return log.completions > before; });
    }

    void forget(dr_device* device)
    {
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    }

    kit_env* env = nullptr;
    kit_loop_driver* driver = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    dr_devices* factory = nullptr;
    std::vector<dr_device*> devices;
    sim::Reactor reactor;
    sim::routing::VrcpServer server;
};
