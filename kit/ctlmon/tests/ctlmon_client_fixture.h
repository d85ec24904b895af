// An in-process fixture for the CtlMon client: a real kit environment, a clock
// the test moves by hand (the client's timers and duplicate windows follow it,
// and only kit_event_loop_run_timers with that time fires them), and a scripted
// peer on a loopback UDP socket standing in for the local service.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "ctlmon/ctlmon_client.h"
#include "ctlmon_test_bytes.h"
#include "kit/loop_driver.h"
#include "kit/time.h"
#include "kit/vapi_env.h"

// A UDP socket on 127.0.0.1 that plays the service (or a device).
class TestPeer
{
public:
    TestPeer()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, (sockaddr*)&a, sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~TestPeer() { ::close(fd); }

    std::optional<std::vector<uint8_t>> take()
    {
        uint8_t buffer[8192];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, (sockaddr*)&from, &len);
        if (n < 0)
            return std::nullopt;
        last_from = from;
        return std::vector<uint8_t>(buffer, buffer + n);
    }

    // Answers to whoever sent the last datagram.
    void reply(const std::vector<uint8_t>& bytes) { send_to(bytes, last_from); }
    void reply(const TestBytes& bytes) { reply(bytes.bytes); }

    void send_to_port(const std::vector<uint8_t>& bytes, uint16_t to_port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(to_port);
        send_to(bytes, to);
    }

    void send_to(const std::vector<uint8_t>& bytes, const sockaddr_in& to)
    {
        ::sendto(fd, bytes.data(), bytes.size(), 0, (const sockaddr*)&to, sizeof to);
    }

    uint16_t client_port() const { return ntohs(last_from.sin_port); }

    int fd = -1;
    uint16_t port = 0;
    sockaddr_in last_from{};
};

class CtlmonClientTest : public ::testing::Test
{
protected:
    static kit_time fake_now;
    static kit_error fake_clock(kit_time* now)
    {
        *now = fake_now;
        return KIT_SUCCESS;
    }

    void SetUp() override
    {
        // Far ahead of the real monotonic clock: only the test's own timer
        // steps reach the client's due times.
        kit_time_monotonic(&fake_now);
        fake_now.seconds += 100000;
        ASSERT_EQ(KIT_SUCCESS, vapi_env_new(&vapi));
        env = vapi_env_get_kit_env(vapi);
        driver = vapi_env_get_loop_driver(vapi);
        block = std::make_unique<kit_socket_block>();
        config = ctlmon_client_config_new("tester");
        ASSERT_NE(nullptr, config);
        kit_sockaddr_set_from_string(&config->service_address, AF_INET, "127.0.0.1", service.port);
    }

    void TearDown() override
    {
        if (client != nullptr)
            ctlmon_client_delete(client);
        ctlmon_client_config_delete(config);
        vapi_env_delete(vapi);
    }

    void make_client(bool metering = true)
    {
        ctlmon_client_config_enable_metering(config, metering);
        ASSERT_EQ(KIT_SUCCESS, ctlmon_client_new(env, config, &client));
        ctlmon_client_set_clock(client, fake_clock);
        ctlmon_client_set_context(client, this);
    }

    // One pass of the loop over whatever is ready within wait_ms.
    void pump(int wait_ms = 0)
    {
        kit_socket_block_clear(block.get());
        kit_loop_driver_prepare(driver, block.get(), nullptr);
        kit_time timeout = {0, wait_ms * 1000};
        kit_socket_block_poll(block.get(), &timeout, nullptr);
        kit_loop_driver_process(driver, block.get());
    }

    // Passes of the loop until the condition holds (bounded in real time).
    template <typename Condition>
    bool pump_until(Condition condition, int limit_ms = 2000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump(5);
        }
        return true;
    }

    // Moves the client's clock on and fires what fell due, then lets the loop
    // handle what that caused.
    void advance(int32_t seconds, int32_t microseconds = 0)
    {
        kit_time delta = {seconds, microseconds};
        kit_time_add(&fake_now, &delta);
        kit_event_loop_run_timers(env->loop, &fake_now);
        pump(1);
    }

    // The next datagram the service side receives (the loop runs meanwhile).
    std::optional<std::vector<uint8_t>> service_receive(int limit_ms = 1000)
    {
        std::optional<std::vector<uint8_t>> got;
        pump_until([&] { return (got = service.take()).has_value(); }, limit_ms);
        return got;
    }

    // Nothing arrives at the service within a short real wait.
    bool service_quiet(int ms = 50)
    {
        std::optional<std::vector<uint8_t>> got;
        return !pump_until([&] { return (got = service.take()).has_value(); }, ms);
    }

    // The answer a service gives to a connect: name, own source, one network on
    // the loopback interface.
    static TestBytes connect_response(uint16_t seqnum, uint16_t version = 0x1503)
    {
        TestBytes b(324 + 36);
        b.local(version, seqnum, 0x100, 1).le16(10, 1).text(12, "host-velo").text(44, "text");
        b.text(300, "HOSTID01").le16(308, 77).le16(310, 1).le16(312, 36).le16(314, 324);
        b.le32(324, if_loopback_index()).le16(324 + 8, 1).fill(324 + 20, 1, 127).fill(324 + 23, 1, 1);
        return b;
    }

    static uint32_t if_loopback_index();

    static uint16_t le16_at(const std::vector<uint8_t>& b, size_t at)
    {
        return (uint16_t)(b.at(at) | (b.at(at + 1) << 8));
    }
    static uint16_t be16_at(const std::vector<uint8_t>& b, size_t at)
    {
        return (uint16_t)((b.at(at) << 8) | b.at(at + 1));
    }

    // Connects: takes the connect request and answers it.
    void connect_client()
    {
        ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(client));
        auto request = service_receive();
        ASSERT_TRUE(request.has_value());
        service.reply(connect_response(le16_at(*request, 4)));
        ASSERT_TRUE(pump_until([&] { return ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED; }));
    }

    vapi_env* vapi = nullptr;
    kit_env* env = nullptr;
    kit_loop_driver* driver = nullptr;
    std::unique_ptr<kit_socket_block> block;
    ctlmon_client_config* config = nullptr;
    ctlmon_client* client = nullptr;
    TestPeer service;
};
