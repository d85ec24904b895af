// The kit's loop beside its references, in the same run: libuv and a bare
// epoll loop doing the same work. Compare the rows of one group:
//   IdlePass/<idle>: one pass with one ready socket among <idle> idle ones;
//   TimerRestart/<pending>: restarting one of <pending> queued timers.
// Run: build/bench/kit_reference_bench
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <memory>
#include <random>
#include <vector>

#include "kit/env.h"
#include "kit/event_loop.h"
#include "kit/loop_driver.h"
#include "kit/timer.h"
#include "kit_steps_pass.h"

namespace
{

// Socket pairs: the first is kept readable (a datagram nobody reads), the
// others stay idle.
class Pairs
{
public:
    // Opens idle + 1 pairs because index 0 is the readable one: idle = 10 gives 11 pairs and 22
    // descriptors. The first failing socketpair() ends the loop early, which complete() then
    // reports.
    explicit Pairs(int idle)
    {
        for (int i = 0; i <= idle; i++)
        {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, ends) != 0)
                break;
            local_.push_back(ends[0]);
            remote_.push_back(ends[1]);
        }
        // Sent from the remote end, so it is local_[0] that becomes readable, and it stays so on
        // every pass because no callback receives the datagram.
        char byte = 'x';
        if (!local_.empty() && send(remote_[0], &byte, 1, 0) != 1)
            local_.clear();
    }
    ~Pairs()
    {
        for (int fd : local_)
            close(fd);
        for (int fd : remote_)
            close(fd);
    }
    const std::vector<int>& local() const { return local_; }
    // Checked before timing starts, so that no row is measured with fewer descriptors than its
    // label says.
    bool complete(int idle) const { return (int)local_.size() == idle + 1; }

private:
    std::vector<int> local_;
    std::vector<int> remote_;
};

void countSocket(kit_error, kit_socket, uint32_t, void* context)
{
    ++*static_cast<uint64_t*>(context);
}

class KitLoop
{
public:
    explicit KitLoop(const Pairs& pairs) : pairs_(pairs)
    {
        kit_event_loop_new(&env_.loop);
        kit_loop_driver_new(&env_, &driver_);
        block_ = std::make_unique<kit_socket_block>();
        for (int fd : pairs.local())
            kit_event_loop_set_socket(env_.loop, fd, KIT_SOCKET_READ, countSocket, &calls, KIT_SET_SOCKET_NEW);
    }
    // Undoes the constructor in reverse: sockets first, then the driver, then the loop. The
    // descriptors are still open here, since Pairs closes them later.
    ~KitLoop()
    {
        for (int fd : pairs_.local())
            kit_event_loop_set_socket(env_.loop, fd, KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_ANY);
        kit_loop_driver_delete(driver_);
        kit_event_loop_delete(env_.loop);
    }

    void stepsPass() { kitStepsPass(driver_, block_.get()); }

    void runOnce()
    {
        kit_time zero = {0, 0};
        kit_loop_driver_run_once(driver_, &zero);
    }

    // The loop holds this field's address as the callback context, so the object must stay in
    // place while its sockets are registered.
    uint64_t calls = 0;

private:
    // A reference, not a copy: the destructor walks the same descriptors again, so the Pairs must
    // outlive this object.
    const Pairs& pairs_;
    kit_env env_ = {};
    kit_loop_driver* driver_ = nullptr;
    std::unique_ptr<kit_socket_block> block_;
};

// One socket is ready per pass, so 1000 iterations must give exactly 1000 calls. A missed and a
// doubled dispatch both turn the row into an error.
void checkOnePerPass(benchmark::State& state, uint64_t calls)
{
    if (calls != (uint64_t)state.iterations())
        state.SkipWithError("the ready socket was not dispatched once per pass");
}

// One pass of the kit's loop at a time, in the way given.
void idlePass(benchmark::State& state, void (KitLoop::*pass)())
{
    Pairs pairs((int)state.range(0));
    if (!pairs.complete((int)state.range(0)))
        return state.SkipWithError("out of descriptors");
    // Declared after pairs and therefore destroyed before it, as the destructor of KitLoop needs.
    KitLoop loop(pairs);
    for (auto _ : state)
        (loop.*pass)();
    checkOnePerPass(state, loop.calls);
}

void BM_IdlePass_KitSteps(benchmark::State& state)
{
    idlePass(state, &KitLoop::stepsPass);
}

void BM_IdlePass_KitRunOnce(benchmark::State& state)
{
    idlePass(state, &KitLoop::runOnce);
}

void countUvPoll(uv_poll_t* handle, int, int)
{
    ++*static_cast<uint64_t*>(handle->data);
}

void BM_IdlePass_Libuv(benchmark::State& state)
{
    Pairs pairs((int)state.range(0));
    if (!pairs.complete((int)state.range(0)))
        return state.SkipWithError("out of descriptors");
    uv_loop_t loop;
    uv_loop_init(&loop);
    uint64_t calls = 0;
    // Sized once, before any handle is initialised: libuv keeps pointers to the handles, so the
    // vector must not reallocate.
    std::vector<uv_poll_t> polls(pairs.local().size());
    for (size_t i = 0; i < polls.size(); i++)
    {
        uv_poll_init(&loop, &polls[i], pairs.local()[i]);
        polls[i].data = &calls;
        uv_poll_start(&polls[i], UV_READABLE, countUvPoll);
    }
    for (auto _ : state)
        uv_run(&loop, UV_RUN_NOWAIT);
    checkOnePerPass(state, calls);
    for (uv_poll_t& poll : polls)
        uv_close((uv_handle_t*)&poll, nullptr);
    // uv_close() only requests the close. This run completes it, while polls is still alive;
    // without it uv_loop_close() would find the loop busy.
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
}

// The least a loop can do: one epoll_wait and a call per ready descriptor.
void BM_IdlePass_BareEpoll(benchmark::State& state)
{
    Pairs pairs((int)state.range(0));
    if (!pairs.complete((int)state.range(0)))
        return state.SkipWithError("out of descriptors");
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    uint64_t calls = 0;
    for (int fd : pairs.local())
    {
        struct epoll_event event = {};
        // Without EPOLLET the watch is level-triggered, so the unread datagram is reported again
        // by every epoll_wait.
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    // Hiding the pointer's value from the optimiser keeps a real indirect call per event, instead
    // of an inlined increment.
    void (*callback)(kit_error, kit_socket, uint32_t, void*) = countSocket;
    benchmark::DoNotOptimize(callback);
    for (auto _ : state)
    {
        struct epoll_event events[64];
        int count = epoll_wait(epoll, events, 64, 0);
        for (int i = 0; i < count; i++)
            callback(KIT_SUCCESS, events[i].data.fd, KIT_SOCKET_READ, &calls);
    }
    checkOnePerPass(state, calls);
    close(epoll);
}

BENCHMARK(BM_IdlePass_KitSteps)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_IdlePass_KitRunOnce)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_IdlePass_Libuv)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_IdlePass_BareEpoll)->Arg(10)->Arg(100)->Arg(1000);

// Due times in milliseconds, spread so that restarts land all over the queue.
std::vector<uint64_t> randomDelays(size_t count)
{
    // The fixed seed gives the kit and libuv the same delays, in every run.
    std::mt19937_64 random(42);
    // 1000 to 2000 seconds, both ends included.
    std::uniform_int_distribution<uint64_t> spread(1000 * 1000, 2000 * 1000);
    std::vector<uint64_t> delays(count);
    for (uint64_t& delay : delays)
        delay = spread(random);
    return delays;
}

void neverFires(uint32_t, kit_timer*) {}

void BM_TimerRestart_Kit(benchmark::State& state)
{
    const size_t pending = (size_t)state.range(0);
    const std::vector<uint64_t> delays = randomDelays(4096);
    kit_event_loop* loop = nullptr;
    kit_event_loop_new(&loop);
    std::vector<kit_timer*> timers(pending);
    for (size_t i = 0; i < pending; i++)
    {
        kit_timer_new(loop, neverFires, nullptr, &timers[i]);
        // The starting queue uses whole seconds: 1234567 ms becomes 1234 s. This fill is not
        // timed.
        kit_time delay = {(int32_t)(delays[i % delays.size()] / 1000), 0};
        kit_timer_start_once(timers[i], nullptr, &delay);
    }
    size_t next = 0;
    for (auto _ : state)
    {
        uint64_t ms = delays[next % delays.size()];
        // Splits milliseconds into seconds and microseconds: 1234567 ms gives 1234 and 567000.
        kit_time delay = {(int32_t)(ms / 1000), (int32_t)(ms % 1000) * 1000};
        // Timers are taken in turn and are already queued, so the number pending stays constant.
        // With 10 pending, step 4096 restarts timer 6 with delay 0, so the pairing shifts as the
        // delays wrap.
        kit_timer_start_once(timers[next % pending], nullptr, &delay);
        next++;
    }
    for (kit_timer* timer : timers)
        kit_timer_delete(timer);
    kit_event_loop_delete(loop);
}

void neverFiresUv(uv_timer_t*) {}

void BM_TimerRestart_Libuv(benchmark::State& state)
{
    const size_t pending = (size_t)state.range(0);
    const std::vector<uint64_t> delays = randomDelays(4096);
    uv_loop_t loop;
    uv_loop_init(&loop);
    std::vector<uv_timer_t> timers(pending);
    for (size_t i = 0; i < pending; i++)
    {
        uv_timer_init(&loop, &timers[i]);
        uv_timer_start(&timers[i], neverFiresUv, delays[i % delays.size()], 0);
    }
    size_t next = 0;
    for (auto _ : state)
    {
        // Starting an active uv timer first stops it, then queues it anew. The due time counts
        // from the loop's cached time, so no clock is read here.
        uv_timer_start(&timers[next % pending], neverFiresUv, delays[next % delays.size()], 0);
        next++;
    }
    for (uv_timer_t& timer : timers)
        uv_close((uv_handle_t*)&timer, nullptr);
    // Lets the requested closes finish before the loop and the timers' storage go away.
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
}

BENCHMARK(BM_TimerRestart_Kit)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_TimerRestart_Libuv)->Arg(10)->Arg(100)->Arg(1000);

} // namespace
