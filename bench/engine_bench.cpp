// The engine against brolix-sim (a child process), run inside a private network
// namespace: bash scripts/netns.sh build/bench/engine_bench
// Figures are counters: the flag-to-record round trip of a control change
// (median and p99 over 1,000 changes) beside the kit's own CtlMon request round
// trip to the same simulated device; a device-list refresh of 1 and of 32
// devices with the resident memory after it; the CPU time of the idle engine
// over 10 s; beside a device that answers pings but no request (and with none
// such), how soon the healthy devices are listed and how long a gain change
// raised during a refresh takes to reach a healthy device (p50 and p99).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ctlmon/ctlmon_client.h"
#include "engine/VeloLoop.h"
#include "engine/protocol/ControlMessageBody.h"
#include "kit/vapi_env.h"
#include "support/ChildProcess.h"
#include "support/KitLoop.h"
#include "support/PrivateNetns.h"

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Changes timed inside the single iteration of each round-trip benchmark. With 1,000 samples the
// p99 is sorted element 990, so ten samples lie at or above it.
constexpr int roundTrips = 1000;

// Starts the simulator in the caller's ChildProcess and blocks until its running line is seen;
// false when the start fails or that line does not come. The caller keeps sim alive for as long as
// the devices are needed.
bool startSim(brolix::test::ChildProcess& sim, std::vector<std::string> arguments)
{
    // The common options go in front, so the caller's device options keep their order behind them.
    // The vector is a copy, so the caller's own list is unchanged.
    arguments.insert(arguments.begin(), {"--manager-interface", "velo0=02:00:00:00:00:01", "--no-record"});
    return sim.start(BROLIX_SIM_PATH, arguments) && !sim.waitFor("brolix-sim: running").empty();
}

// Polls condition on the calling thread about once a millisecond. What it times is therefore only
// good to about a millisecond, and a condition that blocks can overrun the bound.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto end = Clock::now() + bound;
    while (!condition())
    {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds even with a bound of zero.
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Sorts its own copy and sets the counters from it. The list must not be empty: back() and element
// 0 would not exist. With few samples the p99 is simply the largest: for 20, 20 * 99 / 100 = 19,
// the last index; for 200 it is 198.
void reportLatencies(benchmark::State& state, std::vector<double> microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
    state.counters["max_us"] = microseconds.back();
}

// Resident memory of this process, without the simulator's, as that is a child; 0 when no VmRSS
// line is found. The kernel gives the figure in kB: for "VmRSS:   20480 kB", stod skips the
// blanks, stops at the unit and yields 20480, which is 20 MB.
double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// CPU time of all threads of this process together, so the engine's loop thread is counted while
// the caller sleeps. The simulator, being another process, is not.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// The engine with its loop on a thread of its own, as the window runs it.
struct RunningEngine
{
    VeloControl engine;
    RequestFlags flags;
    ControlValues values;
    // Built from the three members above, so it must stay declared after them: members are
    // constructed in this order and destroyed in reverse.
    VeloLoop loop{engine, flags, values};
    std::atomic<bool> exit{false};
    std::thread thread;

    // Call at most once, after setting the values the loop should find at its start: assigning to
    // a thread that is still joinable terminates the process.
    void start()
    {
        thread = std::thread([this] { loop.run([this] { return exit.load(); }); });
    }

    // The exit flag is set before requestStop, so a loop that returns to its exit check because of
    // the stop already finds it true. The join must finish before the members go, since the thread
    // uses them; an engine that was never started has nothing to join.
    ~RunningEngine()
    {
        exit.store(true);
        engine.requestStop();
        if (thread.joinable())
            thread.join();
    }

    // True when exactly count devices are listed and each has a known model. A name alone is not
    // enough, as a device can be listed before its record is filled.
    bool hasDevices(size_t count)
    {
        const auto names = engine.getDeviceNames();
        if (names.size() != count)
            return false;
        for (const auto& name : names)
            if (engine.getDeviceRecord(name).model == DeviceModel::unknown)
                return false;
        return true;
    }
};

// A macro and not a function, because its return has to leave the benchmark that uses it.
#define REQUIRE_NETNS(state)                                                      \
    if (!brolix::test::inPrivateNetworkNamespace())                               \
    {                                                                             \
        state.SkipWithError("run inside scripts/netns.sh: it starts brolix-sim"); \
        return;                                                                   \
    }

//==============================================================================
void BM_FlagToRecordRoundTrip(benchmark::State& state)
{
    REQUIRE_NETNS(state);
    brolix::test::ChildProcess sim;
    if (!startSim(sim, {"--device", "Tandi-8ch", "--model", "tandi"}))
        return state.SkipWithError("brolix-sim did not start");
    // Declared after sim, so on every way out the engine stops and joins its thread while the
    // simulator is still running.
    RunningEngine running;
    // The gain request below carries no device name; the target is given here, before the loop
    // thread starts.
    running.values.deviceName.set("Tandi-8ch");
    running.start();
    if (!waitUntil([&] { return running.hasDevices(1); }, 20s))
        return state.SkipWithError("the engine did not list the device");

    std::vector<double> latencies;
    for (auto _ : state)
    {
        for (int i = 0; i < roundTrips; ++i)
        {
            // Runs from -8 to 34 and then starts again (i = 42 gives 34, i = 43 gives -8).
            // Neighbouring values differ, so the previous change's record cannot end the wait, and
            // whole numbers this small are exact in a float, so comparing with != is sound.
            const float gain = (float)(i % 43) - 8.0f;
            const auto start = Clock::now();
            // The value goes in before the flag and the flag before the wake, so a loop roused by
            // the wake finds both the request and its new gain.
            running.values.mainGain.store(gain);
            running.flags.raise(RequestFlags::mainGain);
            running.engine.wake();
            // Spins with a yield where waitUntil would sleep: a 1 ms sleep would be added to the
            // very latency being measured.
            while (running.engine.getDeviceRecord("Tandi-8ch").mainGain != gain)
            {
                if (Clock::now() - start > 2s)
                    return state.SkipWithError("a change never came back");
                std::this_thread::yield();
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    reportLatencies(state, latencies);
}
// The one iteration holds all the changes, so the time column is for the whole batch; the time per
// change is in the counters.
BENCHMARK(BM_FlagToRecordRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

//==============================================================================
// The floor: the kit's CtlMon client alone, a set-parameter request and the
// device's status reply, on one thread.
struct KitRoundTrip
{
    std::atomic<int> replies{0};

    static void onStatus(ctlmon_client* client, uint16_t, uint16_t, const ctlmon_message_header*, const uint8_t*)
    {
        // The callback is static and finds its object through the client's context, which must be
        // set before messages can arrive.
        static_cast<KitRoundTrip*>(ctlmon_client_get_context(client))->replies++;
    }

    // Ignored on purpose: a trip ends with the device's status message, so a request that fails
    // shows up as a missing reply.
    static void onResponse(ctlmon_client*, ctlmon_client_request*, kit_error) {}
};

void BM_KitCtlMonRoundTrip(benchmark::State& state)
{
    REQUIRE_NETNS(state);
    brolix::test::ChildProcess sim;
    if (!startSim(sim, {"--device", "Tandi-8ch", "--model", "tandi"}))
        return state.SkipWithError("brolix-sim did not start");
    vapi_env* env = nullptr;
    vapi_env_new(&env);
    brolix::test::KitLoop loop(vapi_env_get_loop_driver(env));
    ctlmon_client_config* config = ctlmon_client_config_new("bench");
    ctlmon_client* client = nullptr;
    ctlmon_client_new(vapi_env_get_kit_env(env), config, &client);
    KitRoundTrip seen;
    ctlmon_client_set_context(client, &seen);
    ctlmon_client_auto_connect(client);
    loop.runUntil([&] { return ctlmon_client_get_connection_state(client) == CTLMON_CLIENT_CONNECTED; }, 5s, 50ms);
    ctlmon_client_register_monitoring_messages(client, KitRoundTrip::onResponse, nullptr, CTLMON_CHANNEL_STATUS,
                                               CTLMON_SCOPE_OTHERS, KitRoundTrip::onStatus);
    ctlmon_client_subscribe_global(client, KitRoundTrip::onResponse, nullptr, CTLMON_CHANNEL_STATUS);
    // The condition never holds, so this runs the loop for the full 200 ms. Responses to the two
    // requests above, and early status messages, are taken in before the first trip is timed.
    loop.runUntil([] { return false; }, 200ms, 50ms);

    std::vector<double> latencies;
    uint8_t body[ControlMessageBody::size];
    const kit_time oneSecond{1, 0};
    for (auto _ : state)
    {
        for (int i = 0; i < roundTrips; ++i)
        {
            // The last byte cycles through 0 to 42, so consecutive requests differ.
            buildControlMessageBody(body, VendorCode::setParameter, ControlMessageBody::requestKind, 4,
                                    (uint8_t)(i % 43));
            // Read before sending, so that any status message after this point counts as the
            // reply. Only one request is timed at a time.
            const int before = seen.replies.load();
            const auto start = Clock::now();
            ctlmon_client_send_control_message(client, KitRoundTrip::onResponse, nullptr, "Tandi-8ch", 0xFFFF,
                                               &tarrowVendorId, body, sizeof body, &oneSecond);
            if (!loop.runUntil([&] { return seen.replies.load() > before; }, 2s, 100ms))
            {
                state.SkipWithError("no reply");
                // Leaves by break and not return, because the client, its configuration and the
                // environment are raw pointers released at the end of the function.
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    // A failure on the first trip leaves no samples, which reportLatencies cannot take.
    if (!latencies.empty())
        reportLatencies(state, latencies);
    // Released in reverse order of creation: the client was made from the other two.
    ctlmon_client_delete(client);
    ctlmon_client_config_delete(config);
    vapi_env_delete(env);
}
BENCHMARK(BM_KitCtlMonRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

//==============================================================================
void BM_DeviceListRefresh(benchmark::State& state)
{
    REQUIRE_NETNS(state);
    const auto count = (uint32_t)state.range(0);
    brolix::test::ChildProcess sim;
    if (!startSim(sim, {"--devices", std::to_string(count), "--meter-ms", "1000"}))
        return state.SkipWithError("brolix-sim did not start");
    VeloControl engine;
    // There is no loop thread here: the benchmark's own thread pumps the events and calls the
    // refresh directly, so no hand-over between threads enters the time.
    const VeloControl::LoopThreadScope loopThread;
    engine.initialiseVelo();
    const auto end = Clock::now() + 30s;
    // Discovery is finished before the timed part. The loop can also end on the deadline, hence
    // the second look at the count after it.
    while (engine.getDeviceState().browseDeviceCount.load() < count && Clock::now() < end)
        engine.processVeloEvents(20ms);
    if (engine.getDeviceState().browseDeviceCount.load() < count)
        return state.SkipWithError("discovery did not find every device");

    for (auto _ : state)
        engine.refreshDeviceList();
    // Devices without a known model lower this counter instead of failing the run, so compare it
    // with the argument before trusting the time.
    size_t answered = 0;
    for (const auto& name : engine.getDeviceNames())
        answered += engine.getDeviceRecord(name).model != DeviceModel::unknown ? 1 : 0;
    state.counters["devices_answered"] = (double)answered;
    state.counters["rss_MB"] = residentMegabytes();
}
BENCHMARK(BM_DeviceListRefresh)->Arg(1)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

//==============================================================================
void BM_IdleEngineCpu(benchmark::State& state)
{
    REQUIRE_NETNS(state);
    brolix::test::ChildProcess sim;
    if (!startSim(sim, {}))
        return state.SkipWithError("brolix-sim did not start");
    RunningEngine running;
    running.start();
    // Checks by name, so further devices in the list do no harm.
    const auto listed = [&] {
        for (const char* name : {"Plindar-Amb", "QVR-Mic", "Tandi-8ch"})
            if (running.engine.getDeviceRecord(name).model == DeviceModel::unknown)
                return false;
        return true;
    };
    if (!waitUntil(listed, 30s))
        return state.SkipWithError("the engine did not list the devices");
    // Let the start-up's refreshes settle before measuring.
    std::this_thread::sleep_for(3s);
    for (auto _ : state)
    {
        // This thread only sleeps in between, so the difference is the cost of the engine's
        // threads: 0.012 s gives 12 ms, or 0.12 % of one CPU over the 10 s.
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(10s);
        state.counters["cpu_ms_per_10s"] = (processCpuSeconds() - before) * 1000.0;
    }
}
BENCHMARK(BM_IdleEngineCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
//==============================================================================
// Three devices, the first of them silent when the argument is 1: it answers
// pings but no request. Each gain change is raised while a refresh runs (some
// time after it began, spread over a request's wait). Run each argument in a
// process of its own (--benchmark_filter=GainChange.*/1, then /0).
void BM_GainChangeDuringRefresh(benchmark::State& state)
{
    REQUIRE_NETNS(state);
    const bool silent = state.range(0) != 0;
    std::vector<std::string> arguments{"--meter-ms", "1000", "--device", "Silent-Mic", "--model", "qvr"};
    // The fault has to come right after Silent-Mic's options and before the next --device. With
    // argument 0 the same device is present but healthy, so both runs have three devices.
    if (silent)
        arguments.insert(arguments.end(), {"--fault", "no-answer=all"});
    arguments.insert(arguments.end(),
                     {"--device", "QVR-Mic", "--model", "qvr", "--device", "Tandi-8ch", "--model", "tandi"});
    brolix::test::ChildProcess sim;
    if (!startSim(sim, arguments))
        return state.SkipWithError("brolix-sim did not start");
    RunningEngine running;
    running.values.deviceName.set("Tandi-8ch");
    // Silent-Mic is left out, as it may answer no request.
    const auto healthyListed = [&] {
        return running.engine.getDeviceRecord("QVR-Mic").model != DeviceModel::unknown &&
               running.engine.getDeviceRecord("Tandi-8ch").model != DeviceModel::unknown;
    };
    // Taken before the start, so healthy_listed_ms includes the engine's start-up and discovery.
    const auto started = Clock::now();
    running.start();
    if (!waitUntil(healthyListed, 180s))
        return state.SkipWithError("the engine did not list the healthy devices");
    state.counters["healthy_listed_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - started).count();

    uint64_t nextLine = 0;
    const auto refreshBegan = [&] {
        for (const auto& line : running.engine.getLog().copyLinesFrom(nextLine))
            if (line.find(": Refreshing connected device list") != std::string::npos)
                return true;
        return false;
    };
    // Bounded in count and in time: a change held behind a whole refresh takes long.
    const int changes = silent ? 20 : 200;
    // Checked only before each change, so one begun just inside the budget can still run on for
    // the length of its own waits.
    const auto budget = Clock::now() + (silent ? 300s : 60s);
    std::vector<double> latencies;
    for (auto _ : state)
    {
        for (int i = 0; i < changes && Clock::now() < budget; ++i)
        {
            // Called for its effect on nextLine: lines already logged are passed over, so
            // refreshBegan can only be satisfied by a refresh that starts from here on.
            running.engine.getLog().copyLinesFrom(nextLine);
            running.loop.requestImmediateRefresh();
            // Breaking off keeps the samples gathered so far, which are still reported.
            if (!waitUntil(refreshBegan, 120s))
                break;
            // With a silent device the delays are 0, 250, up to 4750 ms, each used once over the
            // 20 changes; otherwise they cycle through 0 to 4 ms, as a refresh is then short.
            std::this_thread::sleep_for(std::chrono::milliseconds(silent ? (i * 250) % 5000 : i % 5));
            // Alternates so that the record left by the previous change cannot satisfy the wait
            // below.
            const float gain = (float)(i % 2 == 0 ? 10 : 11);
            const auto start = Clock::now();
            running.values.mainGain.store(gain);
            running.flags.raise(RequestFlags::mainGain);
            running.engine.wake();
            if (!waitUntil([&] { return running.engine.getDeviceRecord("Tandi-8ch").mainGain == gain; }, 120s))
                break;
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    if (latencies.empty())
        return state.SkipWithError("no change reached the device");
    // Tells how many samples the figures rest on, as the budget or a timeout can end the loop
    // early.
    state.counters["changes"] = (double)latencies.size();
    reportLatencies(state, latencies);
}
BENCHMARK(BM_GainChangeDuringRefresh)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
