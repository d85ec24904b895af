// Discovery as the application meets devices, against the simulated responder:
// browse, resolve each instance found (host, port, TXT), then its address.
// Each iteration runs in a fresh child process, so it starts from an empty
// cache, as an application that has just started does. Its reference, in the
// same run: found_ms, when the first browse answer came (our first query plus
// the responder's own delay, one round); resolved_ms is when the last device
// had its address. Multicast: run inside the private network namespace,
//   bash scripts/netns.sh build/bench/kit_discovery_bench
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dns_sd.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetns.h"

namespace
{

using Clock = std::chrono::steady_clock;

struct Discovery
{
    size_t wanted = 0;
    Clock::time_point start;
    double found_ms = -1;
    size_t resolved = 0;
    std::vector<DNSServiceRef> refs;
    std::vector<std::string> seen;
};

double since(const Discovery& d)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - d.start).count();
}

void DNSSD_API onAddress(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error, const char*,
                         uint16_t, uint16_t, uint16_t, const void*, uint32_t, void* context)
{
    if (error == kDNSServiceErr_NoError && (flags & kDNSServiceFlagsAdd))
        static_cast<Discovery*>(context)->resolved++;
}

void DNSSD_API onResolve(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*,
                         const char* host, uint16_t, uint16_t, const unsigned char*, void* context)
{
    auto* d = static_cast<Discovery*>(context);
    DNSServiceRef query = nullptr;
    if (error == kDNSServiceErr_NoError &&
        DNSServiceQueryRecord(&query, 0, 0, host, kDNSServiceType_A, kDNSServiceClass_IN, onAddress, d) ==
            kDNSServiceErr_NoError)
        d->refs.push_back(query);
}

void DNSSD_API onBrowse(DNSServiceRef, DNSServiceFlags flags, uint32_t ifindex, DNSServiceErrorType error,
                        const char* name, const char* type, const char* domain, void* context)
{
    auto* d = static_cast<Discovery*>(context);
    if (error != kDNSServiceErr_NoError || !(flags & kDNSServiceFlagsAdd))
        return;
    if (d->found_ms < 0)
        d->found_ms = since(*d);
    for (const std::string& known : d->seen)
        if (known == name)
            return;
    d->seen.push_back(name);
    DNSServiceRef resolve = nullptr;
    if (DNSServiceResolve(&resolve, 0, ifindex, name, type, domain, onResolve, d) == kDNSServiceErr_NoError)
        d->refs.push_back(resolve);
}

// Browse to every device's address, in this process; {found_ms, resolved_ms},
// negative when it did not finish within five seconds.
std::pair<double, double> discover(size_t devices)
{
    Discovery d;
    d.wanted = devices;
    d.start = Clock::now();
    DNSServiceRef browse = nullptr;
    if (DNSServiceBrowse(&browse, 0, 0, "_velonet-cmc._udp", "local", onBrowse, &d) != kDNSServiceErr_NoError)
        return {-1, -1};
    d.refs.push_back(browse);
    while (d.resolved < d.wanted && since(d) < 5000)
    {
        std::vector<pollfd> watch;
        for (DNSServiceRef ref : d.refs)
            watch.push_back({DNSServiceRefSockFD(ref), POLLIN, 0});
        if (poll(watch.data(), watch.size(), 50) <= 0)
            continue;
        // Callbacks add references: walk the ones polled by index.
        for (size_t i = 0; i < watch.size(); i++)
            if (watch[i].revents & POLLIN)
                DNSServiceProcessResult(d.refs[i]);
    }
    double resolved_ms = d.resolved >= d.wanted ? since(d) : -1;
    for (DNSServiceRef ref : d.refs)
        DNSServiceRefDeallocate(ref);
    return {d.found_ms, resolved_ms};
}

// One cold discovery in a child process of its own.
std::pair<double, double> discoverCold(size_t devices)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {-1, -1};
    pid_t child = fork();
    if (child == 0)
    {
        close(pipe_ends[0]);
        std::pair<double, double> result = discover(devices);
        double values[2] = {result.first, result.second};
        ssize_t written = write(pipe_ends[1], values, sizeof values);
        _exit(written == (ssize_t)sizeof values ? 0 : 1);
    }
    close(pipe_ends[1]);
    double values[2] = {-1, -1};
    if (child < 0 || read(pipe_ends[0], values, sizeof values) != (ssize_t)sizeof values)
        values[0] = values[1] = -1;
    close(pipe_ends[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return {values[0], values[1]};
}

void BM_DiscoveryCold(benchmark::State& state)
{
    if (!brolix::test::inPrivateNetworkNamespace())
        return state.SkipWithError("sends multicast: run inside scripts/netns.sh");
    const size_t devices = (size_t)state.range(0);
    std::vector<std::string> arguments;
    for (size_t i = 0; i < devices; i++)
    {
        arguments.push_back("--device");
        arguments.push_back("Bench-" + std::to_string(i));
    }
    brolix::test::ChildProcess responder(SIM_MDNS_RESPONDER_PATH, arguments);
    if (responder.waitFor("ready").empty())
        return state.SkipWithError("the responder did not start");

    double found_total = 0;
    double resolved_total = 0;
    for (auto _ : state)
    {
        std::pair<double, double> result = discoverCold(devices);
        if (result.second < 0)
            return state.SkipWithError("not every device was resolved within 5 s");
        found_total += result.first;
        resolved_total += result.second;
        state.SetIterationTime(result.second / 1000);
    }
    state.counters["found_ms"] = found_total / (double)state.iterations();
    state.counters["resolved_ms"] = resolved_total / (double)state.iterations();
}
BENCHMARK(BM_DiscoveryCold)->Arg(1)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
