// The control round trip against the simulated local CtlMon service
// (sim_ctlmon, a child process), in the same run: a control request to an
// echoing device, the service's response and the device's reply relayed on the
// status channel. Rows:
//   Kit: the CtlMon client driven as the engine drives it
//        (kit_loop_driver_run_once);
//   KitSteps: the same client driven in the steps of a pass (prepare, poll(),
//        process), as the tests' loop drives it;
//   PlainSocket: the floor, a blocking UDP socket sending the same datagrams
//        and reading the two answers.
// Each iteration is one round trip, started when the last one ended, so
// items_per_second is the back-to-back rate; median_us and p99_us are the
// latency, wakeups_per_trip and preempted_per_trip the thread's voluntary
// context switches (times it slept) and involuntary ones, passes_per_trip the
// loop passes. Count system calls with
// strace -c -f and a --benchmark_filter per row.
// Run: build/bench/kit_ctlmon_bench (taskset, KIT_CTLMON_BENCH_SERVICE_CPUS
// below and --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N compare the rows fairly on a busy machine).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctlmon/ctlmon_client.h"
#include "ctlmon_local_codec.h"
#include "kit/loop_driver.h"
#include "kit/vapi_env.h"
#include "support/ChildProcess.h"

namespace
{
using Clock = std::chrono::steady_clock;

const char* const k_device = "Bench-Echo";
const char* const k_client_name = "kit_ctlmon_bench";
const kit_id64 k_vendor = {{'B', 'e', 'n', 'c', 'h', 'V', 'n', 'd'}};
const uint16_t k_message_type = 0xFFFF;
const uint16_t k_version = 0x1503;
// The size of the engine's control bodies.
const size_t k_body_size = 1028;

// sim_ctlmon with one echoing device, started once for the whole run.
class Service
{
public:
    static Service& get()
    {
        static Service service;
        return service;
    }
    uint16_t port() const { return port_; }

private:
    Service() : process_(program(), arguments())
    {
        const std::string first = process_.nextLine();
        const auto colon = first.rfind(':');
        if (first.find("listening on") != std::string::npos && colon != std::string::npos)
            port_ = (uint16_t)std::stoi(first.substr(colon + 1));
    }

    // KIT_CTLMON_BENCH_SERVICE_CPUS (a taskset list) pins the service apart
    // from the benchmark, so that each datagram crosses between two CPUs.
    static const char* cpus() { return getenv("KIT_CTLMON_BENCH_SERVICE_CPUS"); }
    static std::string program() { return cpus() != nullptr ? "/usr/bin/taskset" : SIM_CTLMON_PATH; }
    static std::vector<std::string> arguments()
    {
        std::vector<std::string> service = {SIM_CTLMON_PATH, "--port", "0", "--device", k_device};
        if (cpus() == nullptr)
            return {service.begin() + 1, service.end()};
        service.insert(service.begin(), {"-c", cpus()});
        return service;
    }

    brolix::test::ChildProcess process_;
    uint16_t port_ = 0;
};

// Latencies and wake-ups of the timed round trips.
class TripRecord
{
public:
    void begin()
    {
        latencies_.reserve(1u << 16);
        sleeps_ = sleepCount();
        preempts_ = preemptCount();
    }
    void add(Clock::duration taken) { latencies_.push_back(std::chrono::duration<double, std::micro>(taken).count()); }

    void report(benchmark::State& state, uint64_t passes)
    {
        if (latencies_.empty())
            return;
        const double trips = (double)latencies_.size();
        state.counters["wakeups_per_trip"] = (double)(sleepCount() - sleeps_) / trips;
        state.counters["preempted_per_trip"] = (double)(preemptCount() - preempts_) / trips;
        if (passes != 0)
            state.counters["passes_per_trip"] = (double)passes / trips;
        std::sort(latencies_.begin(), latencies_.end());
        state.counters["median_us"] = latencies_[latencies_.size() / 2];
        state.counters["p99_us"] = latencies_[latencies_.size() * 99 / 100];
        state.SetItemsProcessed((int64_t)latencies_.size());
    }

private:
    static long sleepCount()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    static long preemptCount()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nivcsw;
    }

    std::vector<double> latencies_;
    long sleeps_ = 0;
    long preempts_ = 0;
};

// ---------------------------------------------------------------------------
// The kit's client

struct KitSeen
{
    int replies = 0;
    int responses = 0;
    kit_error last = KIT_SUCCESS;
};

void onKitReply(ctlmon_client* client, uint16_t, uint16_t, const ctlmon_message_header*, const uint8_t*)
{
    static_cast<KitSeen*>(ctlmon_client_get_context(client))->replies++;
}

void onKitResponse(ctlmon_client* client, ctlmon_client_request*, kit_error result)
{
    KitSeen* seen = static_cast<KitSeen*>(ctlmon_client_get_context(client));
    seen->responses++;
    seen->last = result;
}

class KitClient
{
public:
    using Pass = std::function<void(kit_loop_driver*)>;

    explicit KitClient(Pass pass) : pass_(std::move(pass))
    {
        vapi_env_new(&vapi_);
        driver_ = vapi_env_get_loop_driver(vapi_);
        config_ = ctlmon_client_config_new(k_client_name);
        kit_sockaddr_set_port(&config_->service_address, Service::get().port());
        if (ctlmon_client_new(vapi_env_get_kit_env(vapi_), config_, &client_) != KIT_SUCCESS)
            return;
        ctlmon_client_set_context(client_, &seen_);
        ctlmon_client_auto_connect(client_);
        if (!runUntil([this] { return ctlmon_client_get_connection_state(client_) == CTLMON_CLIENT_CONNECTED; }))
            return;
        ctlmon_client_register_monitoring_messages(client_, onKitResponse, nullptr, CTLMON_CHANNEL_STATUS,
                                                   CTLMON_SCOPE_OTHERS, onKitReply);
        ctlmon_client_subscribe_global(client_, onKitResponse, nullptr, CTLMON_CHANNEL_STATUS);
        ready_ = runUntil([this] { return seen_.responses == 2; }) && seen_.last == KIT_SUCCESS;
    }

    ~KitClient()
    {
        if (client_ != nullptr)
            ctlmon_client_delete(client_);
        ctlmon_client_config_delete(config_);
        vapi_env_delete(vapi_);
    }

    bool ready() const { return ready_; }
    uint64_t passes() const { return passes_; }

    // One control message; true once its response and the device's reply are
    // in. Not inlined, so that callgrind --toggle-collect='*roundTrip*' counts
    // the round trips alone.
    __attribute__((noinline)) bool roundTrip(const uint8_t* body)
    {
        const KitSeen before = seen_;
        const kit_time timeout = {1, 0};
        if (ctlmon_client_send_control_message(client_, onKitResponse, nullptr, k_device, k_message_type, &k_vendor,
                                               body, k_body_size, &timeout) != KIT_SUCCESS)
            return false;
        return runUntil([&] { return seen_.replies > before.replies && seen_.responses > before.responses; }) &&
               seen_.last == KIT_SUCCESS;
    }

private:
    bool runUntil(const std::function<bool()>& done)
    {
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (!done())
        {
            if (Clock::now() > end)
                return false;
            pass_(driver_);
            passes_++;
        }
        return true;
    }

    Pass pass_;
    vapi_env* vapi_ = nullptr;
    kit_loop_driver* driver_ = nullptr;
    ctlmon_client_config* config_ = nullptr;
    ctlmon_client* client_ = nullptr;
    KitSeen seen_;
    bool ready_ = false;
    uint64_t passes_ = 0;
};

// One round trip per iteration of a client that is ready, timed.
template <typename Client>
void timeRoundTrips(benchmark::State& state, Client& client)
{
    std::vector<uint8_t> body(k_body_size, 0x5A);
    TripRecord record;
    const uint64_t passesBefore = client.passes();
    record.begin();
    for (auto _ : state)
    {
        body[0]++;
        const auto start = Clock::now();
        if (!client.roundTrip(body.data()))
            return state.SkipWithError("a round trip did not complete");
        record.add(Clock::now() - start);
    }
    record.report(state, client.passes() - passesBefore);
}

void kitRoundTrips(benchmark::State& state, KitClient::Pass pass)
{
    if (Service::get().port() == 0)
        return state.SkipWithError("sim_ctlmon did not start");
    KitClient client(std::move(pass));
    if (!client.ready())
        return state.SkipWithError("the client did not connect, register and subscribe");
    timeRoundTrips(state, client);
}

void BM_ControlRoundTrip_Kit(benchmark::State& state)
{
    kitRoundTrips(state, [](kit_loop_driver* driver) {
        const kit_time most = {0, 100 * 1000};
        kit_loop_driver_run_once(driver, &most);
    });
}

void BM_ControlRoundTrip_KitSteps(benchmark::State& state)
{
    auto block = std::make_shared<kit_socket_block>();
    kitRoundTrips(state, [block](kit_loop_driver* driver) {
        const kit_time most = {0, 100 * 1000};
        kit_time timeout = most;
        kit_socket_block_clear(block.get());
        kit_loop_driver_prepare(driver, block.get(), &timeout);
        if (kit_time_compare(&timeout, &most) > 0)
            timeout = most;
        kit_socket_block_poll(block.get(), &timeout, nullptr);
        kit_loop_driver_process(driver, block.get());
    });
}

// ---------------------------------------------------------------------------
// The floor: a blocking socket speaking the same datagrams

class PlainClient
{
public:
    PlainClient()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in service{};
        service.sin_family = AF_INET;
        service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        service.sin_port = htons(Service::get().port());
        // A lost datagram ends a wait instead of hanging the run.
        timeval limit = {2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd_, (const sockaddr*)&service, sizeof service) != 0)
            return;
        ready_ = request(ctlmon_local_message_init_connect(out_, sizeof out_, k_version, next(), k_client_name, 10)) &&
                 request(ctlmon_local_message_init_register(out_, sizeof out_, k_version, next(), 1,
                                                            CTLMON_CHANNEL_STATUS, CTLMON_SCOPE_OTHERS, 0)) &&
                 request(ctlmon_local_message_init_subscribe(out_, sizeof out_, k_version, next(),
                                                             CTLMON_CHANNEL_STATUS, "", 0));
    }

    ~PlainClient()
    {
        if (ctlmon_local_message_init_header(out_, sizeof out_, k_version, next(), CTLMON_LOCAL_OP_DISCONNECT) ==
            KIT_SUCCESS)
            sendOut();
        close(fd_);
    }

    bool ready() const { return ready_; }
    // It has no loop: it blocks in each receive.
    uint64_t passes() const { return 0; }

    __attribute__((noinline)) bool roundTrip(const uint8_t* body)
    {
        const uint16_t seqnum = next();
        if (ctlmon_local_message_init_control(out_, sizeof out_, k_version, seqnum, CTLMON_CHANNEL_CONTROL, 1, 0,
                                              k_device, k_message_type, &k_vendor, body, k_body_size) != KIT_SUCCESS ||
            !sendOut())
            return false;
        bool responded = false, replied = false;
        while (!responded || !replied)
        {
            const ssize_t got = recv(fd_, in_, sizeof in_, 0);
            if (got <= 0 || ctlmon_local_message_validate(in_, (size_t)got) != 0)
                return false;
            if (ctlmon_local_header_get_status(in_) == CTLMON_LOCAL_STATUS_EVENT)
                replied |= ctlmon_local_header_get_opcode(in_) == CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE_NAMED ||
                           ctlmon_local_header_get_opcode(in_) == CTLMON_LOCAL_EVENT_CHANNEL_MESSAGE;
            else
                responded |= ctlmon_local_header_get_seqnum(in_) == seqnum;
        }
        return true;
    }

private:
    uint16_t next() { return ++seqnum_ == 0 ? ++seqnum_ : seqnum_; }

    bool sendOut()
    {
        const size_t length = ctlmon_local_header_get_length(out_);
        return send(fd_, out_, length, 0) == (ssize_t)length;
    }

    // Sends the request just built and reads up to its response.
    bool request(kit_error built)
    {
        if (built != KIT_SUCCESS || !sendOut())
            return false;
        const uint16_t seqnum = ctlmon_local_header_get_seqnum(out_);
        for (;;)
        {
            const ssize_t got = recv(fd_, in_, sizeof in_, 0);
            if (got <= 0)
                return false;
            if (ctlmon_local_header_get_status(in_) != CTLMON_LOCAL_STATUS_EVENT &&
                ctlmon_local_header_get_seqnum(in_) == seqnum)
                return (ctlmon_local_header_get_status(in_) & CTLMON_LOCAL_STATUS_MASK) == CTLMON_LOCAL_STATUS_RESPONSE;
        }
    }

    int fd_ = -1;
    uint16_t seqnum_ = 0;
    bool ready_ = false;
    uint8_t out_[CTLMON_LOCAL_BUFFER_SIZE];
    uint8_t in_[CTLMON_LOCAL_BUFFER_SIZE];
};

void BM_ControlRoundTrip_PlainSocket(benchmark::State& state)
{
    if (Service::get().port() == 0)
        return state.SkipWithError("sim_ctlmon did not start");
    PlainClient client;
    if (!client.ready())
        return state.SkipWithError("the plain client did not connect, register and subscribe");
    timeRoundTrips(state, client);
}

BENCHMARK(BM_ControlRoundTrip_Kit)->UseRealTime();
BENCHMARK(BM_ControlRoundTrip_KitSteps)->UseRealTime();
BENCHMARK(BM_ControlRoundTrip_PlainSocket)->UseRealTime();

} // namespace
