// What one pass of the event loop costs per ready socket and per due timer.
// Run: build/bench/kit_bench (items_per_second counts sockets or timers).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "kit/env.h"
#include "kit/event_loop.h"
#include "kit/loop_driver.h"
#include "kit/timer.h"

namespace
{

void countCall(kit_error, kit_socket, uint32_t, void* context)
{
    ++*static_cast<uint64_t*>(context);
}

void countTimer(uint32_t, kit_timer* timer)
{
    ++*static_cast<uint64_t*>(kit_timer_get_context(timer));
}

// A loop with n registered sockets that stay readable: each has one datagram
// waiting that the callback leaves unread.
class ReadySockets
{
public:
    explicit ReadySockets(int n)
    {
        kit_event_loop_new(&env_.loop);
        kit_loop_driver_new(&env_, &driver_);
        block_ = std::make_unique<kit_socket_block>();
        for (int i = 0; i < n; i++)
        {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, ends) != 0)
                break;
            char byte = 'x';
            if (send(ends[1], &byte, 1, 0) != 1)
                break;
            ends_.push_back(ends[0]);
            ends_.push_back(ends[1]);
            kit_event_loop_set_socket(env_.loop, ends[0], KIT_SOCKET_READ, countCall, &calls_, KIT_SET_SOCKET_NEW);
        }
    }

    ~ReadySockets()
    {
        for (size_t i = 0; i < ends_.size(); i += 2)
            kit_event_loop_set_socket(env_.loop, ends_[i], KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_ANY);
        kit_loop_driver_delete(driver_);
        kit_event_loop_delete(env_.loop);
        for (int fd : ends_)
            close(fd);
    }

    kit_loop_driver* driver() { return driver_; }
    kit_socket_block* block() { return block_.get(); }
    uint64_t calls() const { return calls_; }
    int64_t sockets() const { return (int64_t)ends_.size() / 2; }

private:
    kit_env env_ = {};
    kit_loop_driver* driver_ = nullptr;
    std::unique_ptr<kit_socket_block> block_;
    std::vector<int> ends_;
    uint64_t calls_ = 0;
};

// Prepare and process only: every registered socket counts as ready, so this
// is the loop's own cost without the system call.
void BM_DispatchReadySockets(benchmark::State& state)
{
    ReadySockets loop((int)state.range(0));
    for (auto _ : state)
    {
        kit_socket_block_clear(loop.block());
        kit_loop_driver_prepare(loop.driver(), loop.block(), nullptr);
        kit_loop_driver_process(loop.driver(), loop.block());
    }
    if ((int64_t)loop.calls() != loop.sockets() * (int64_t)state.iterations())
        state.SkipWithError("not every socket was dispatched");
    state.SetItemsProcessed((int64_t)state.iterations() * loop.sockets());
}
BENCHMARK(BM_DispatchReadySockets)->RangeMultiplier(4)->Range(1, 1024);

// The whole cycle the engine runs, poll() included.
void BM_PollAndDispatchReadySockets(benchmark::State& state)
{
    ReadySockets loop((int)state.range(0));
    kit_time zero = {0, 0};
    for (auto _ : state)
    {
        kit_socket_block_clear(loop.block());
        kit_loop_driver_prepare(loop.driver(), loop.block(), nullptr);
        kit_socket_block_poll(loop.block(), &zero, nullptr);
        kit_loop_driver_process(loop.driver(), loop.block());
    }
    if ((int64_t)loop.calls() != loop.sockets() * (int64_t)state.iterations())
        state.SkipWithError("not every socket was dispatched");
    state.SetItemsProcessed((int64_t)state.iterations() * loop.sockets());
}
BENCHMARK(BM_PollAndDispatchReadySockets)->RangeMultiplier(4)->Range(1, 1024);

// n recurring timers, all due at every walk: each fires and is queued again.
void BM_DueRecurringTimers(benchmark::State& state)
{
    const int n = (int)state.range(0);
    kit_event_loop* loop = nullptr;
    kit_event_loop_new(&loop);
    uint64_t fired = 0;
    std::vector<kit_timer*> timers(n);
    kit_time first = {1, 0};
    kit_time period = {1, 0};
    for (int i = 0; i < n; i++)
    {
        kit_timer_new(loop, countTimer, &fired, &timers[i]);
        kit_timer_start_recurring(timers[i], &first, &period);
    }
    kit_time now = {1, 0};
    for (auto _ : state)
    {
        kit_event_loop_run_timers(loop, &now);
        now.seconds++;
    }
    if ((int64_t)fired != (int64_t)n * (int64_t)state.iterations())
        state.SkipWithError("not every timer fired");
    state.SetItemsProcessed((int64_t)state.iterations() * n);
    for (kit_timer* timer : timers)
        kit_timer_delete(timer);
    kit_event_loop_delete(loop);
}
BENCHMARK(BM_DueRecurringTimers)->RangeMultiplier(4)->Range(1, 1024);

// One-shot timers restarted from their own callbacks, the pattern of request
// time-outs: each start happens during the walk and is queued after it.
struct RestartContext
{
    uint64_t fired = 0;
    kit_time now = {1, 0};
};

void restartInOneSecond(uint32_t, kit_timer* timer)
{
    RestartContext* context = static_cast<RestartContext*>(kit_timer_get_context(timer));
    context->fired++;
    kit_time delay = {1, 0};
    kit_timer_start_once(timer, &context->now, &delay);
}

void BM_OneShotTimersRestartedFromTheirCallbacks(benchmark::State& state)
{
    const int n = (int)state.range(0);
    kit_event_loop* loop = nullptr;
    kit_event_loop_new(&loop);
    RestartContext context;
    std::vector<kit_timer*> timers(n);
    for (int i = 0; i < n; i++)
    {
        kit_timer_new(loop, restartInOneSecond, &context, &timers[i]);
        kit_timer_start_once(timers[i], &context.now, nullptr);
    }
    for (auto _ : state)
    {
        kit_event_loop_run_timers(loop, &context.now);
        context.now.seconds++;
    }
    if ((int64_t)context.fired != (int64_t)n * (int64_t)state.iterations())
        state.SkipWithError("not every timer fired");
    state.SetItemsProcessed((int64_t)state.iterations() * n);
    for (kit_timer* timer : timers)
        kit_timer_delete(timer);
    kit_event_loop_delete(loop);
}
BENCHMARK(BM_OneShotTimersRestartedFromTheirCallbacks)->RangeMultiplier(4)->Range(1, 1024);

} // namespace
