// Receiving a metering burst: the CtlMon metering channel on the kit's loop
// beside a plain epoll-and-recvmsg loop doing the same work (packet
// information on, every datagram read), in the same run. Each iteration sends
// a burst of metering messages (the argument: 64, or a backlog of 200, which a
// socket's default buffer still holds) over loopback and runs the loop until
// all arrived; items_per_second counts messages.
// Run: build/bench/kit_metering_bench
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ctlmon_channels.h"
#include "kit/loop_driver.h"
#include "kit/vapi_env.h"
#include "kit_steps_pass.h"

namespace
{

enum
{
    kBodySize = 40
};

// Sends bursts of metering messages from a device to a loopback port.
class Device
{
public:
    explicit Device(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(port);
    }
    ~Device() { close(fd_); }

    void sendBurst(int count)
    {
        for (int i = 0; i < count; i++)
        {
            uint8_t message[24 + kBodySize] = {};
            const uint16_t length = sizeof message;
            const uint16_t sequence = next_++;
            message[1] = 0x01;
            message[2] = (uint8_t)(length >> 8);
            message[3] = (uint8_t)length;
            message[4] = (uint8_t)(sequence >> 8);
            message[5] = (uint8_t)sequence;
            message[7] = 2;
            memcpy(message + 8, "METERDEV", 8);
            memcpy(message + 16, "Velocore", 8);
            sendto(fd_, message, sizeof message, 0, (const sockaddr*)&to_, sizeof to_);
        }
    }

private:
    int fd_ = -1;
    sockaddr_in to_{};
    uint16_t next_ = 1;
};

void countMessage(ctlmon_channel*, const ctlmon_message_header*, void* context, uint32_t)
{
    ++*static_cast<uint64_t*>(context);
}

// The metering channel as the client sets it up, on the kit's loop.
class MeteringChannel
{
public:
    MeteringChannel()
    {
        vapi_env_new(&vapi_);
        env_ = vapi_env_get_kit_env(vapi_);
        driver_ = vapi_env_get_loop_driver(vapi_);
        block_ = std::make_unique<kit_socket_block>();
        set_ = ctlmon_channels_new(env_, nullptr, nullptr, 1u << 1, 1);
        channel_ = ctlmon_channels_get(set_, 1);
        ok_ = ctlmon_channel_initialise_remote_unicast(channel_, 0, nullptr, nullptr) == KIT_SUCCESS;
        ctlmon_channel_set_callback(channel_, countMessage, &received);
    }
    ~MeteringChannel()
    {
        ctlmon_channels_delete(set_);
        vapi_env_delete(vapi_);
    }

    bool ok() const { return ok_; }
    uint16_t port() const { return ctlmon_channel_get_port(channel_); }

    void stepsPass() { kitStepsPass(driver_, block_.get()); }

    uint64_t received = 0;

private:
    vapi_env* vapi_ = nullptr;
    kit_env* env_ = nullptr;
    kit_loop_driver* driver_ = nullptr;
    std::unique_ptr<kit_socket_block> block_;
    ctlmon_channels* set_ = nullptr;
    ctlmon_channel* channel_ = nullptr;
    bool ok_ = false;
};

void BM_MeteringBurst_KitChannel(benchmark::State& state)
{
    MeteringChannel channel;
    if (!channel.ok())
        return state.SkipWithError("no metering socket");
    Device device(channel.port());
    const int burst = (int)state.range(0);
    uint64_t passes = 0;
    for (auto _ : state)
    {
        const uint64_t target = channel.received + burst;
        device.sendBurst(burst);
        while (channel.received < target)
        {
            channel.stepsPass();
            passes++;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * burst);
    state.counters["passes_per_burst"] = (double)passes / (double)state.iterations();
}

// The least a loop can do: epoll_wait, then recvmsg with packet information
// until the socket is empty, checking each datagram's length field.
void BM_MeteringBurst_PlainLoop(benchmark::State& state)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd, (const sockaddr*)&any, sizeof any);
    int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    socklen_t length = sizeof any;
    getsockname(fd, (sockaddr*)&any, &length);
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{};
    watch.events = EPOLLIN;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &watch);
    Device device(ntohs(any.sin_port));
    const int burst = (int)state.range(0);
    uint64_t received = 0;
    for (auto _ : state)
    {
        const uint64_t target = received + burst;
        device.sendBurst(burst);
        while (received < target)
        {
            epoll_event events[8];
            if (epoll_wait(epoll, events, 8, 0) <= 0)
                continue;
            for (;;)
            {
                uint8_t buffer[1472];
                uint8_t control[256];
                sockaddr_in from{};
                iovec io = {buffer, sizeof buffer};
                msghdr message{};
                message.msg_name = &from;
                message.msg_namelen = sizeof from;
                message.msg_iov = &io;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                const ssize_t got = recvmsg(fd, &message, 0);
                if (got < 0)
                    break;
                if (got >= 24 && ((buffer[2] << 8) | buffer[3]) == got)
                    received++;
            }
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations() * burst);
    close(epoll);
    close(fd);
}

BENCHMARK(BM_MeteringBurst_KitChannel)->Arg(64)->Arg(200);
BENCHMARK(BM_MeteringBurst_PlainLoop)->Arg(64)->Arg(200);

} // namespace
