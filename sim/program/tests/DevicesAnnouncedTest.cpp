// brolix-sim as a process: the devices it simulates are found by our DNS-SD
// library under the maker's subtype, and go away with its goodbyes when it
// stops. Multicast, so only inside the private network namespace.
#include <dns_sd.h>

#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateNetns.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Both counts only ever grow, so a name in adds shows that it was announced at some point, not
// that it is still there.
struct Seen
{
    std::map<std::string, int> adds, removals;
    uint32_t interfaceIndex = 0;
};

void DNSSD_API onBrowse (DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
                         const char* name, const char*, const char*, void* context)
{
    EXPECT_EQ (error, kDNSServiceErr_NoError);
    auto* seen = static_cast<Seen*> (context);
    ((flags & kDNSServiceFlagsAdd) != 0 ? seen->adds : seen->removals)[name]++;
    seen->interfaceIndex = interfaceIndex;
}

// Callbacks run on this thread, inside DNSServiceProcessResult, so the condition may read Seen
// without a lock. The condition is tested before the clock, so one that already holds succeeds
// whatever the limit.
bool pumpUntil (DNSServiceRef ref, int limitMs, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    while (! done())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // DNSServiceProcessResult blocks when nothing is waiting, so poll comes first and keeps
        // the deadline in force.
        pollfd watch = { DNSServiceRefSockFD (ref), POLLIN, 0 };
        if (poll (&watch, 1, (int) left) > 0)
        {
            EXPECT_EQ (DNSServiceProcessResult (ref), kDNSServiceErr_NoError);
        }
    }
    return true;
}
} // namespace

TEST (BrolixSim, DevicesAreAnnouncedAndSayGoodbye)
{
    REQUIRE_PRIVATE_NETNS();
    Seen seen;
    DNSServiceRef ref = nullptr;
    // The text after the comma is the subtype, which narrows the browse to devices registered
    // under it. Browsing starts before the simulator does, so the adds come from live
    // announcements.
    ASSERT_EQ (DNSServiceBrowse (&ref, 0, 0, "_velonet-cmc._udp.,TarrowAu", "local", onBrowse, &seen),
               kDNSServiceErr_NoError);
    brolix::test::ChildProcess sim (BROLIX_SIM_PATH, { "--device", "tandi-0a1b2c", "--device", "qvr-042" });
    EXPECT_TRUE (pumpUntil (ref, 10000, [&] { return seen.adds.count ("tandi-0a1b2c") && seen.adds.count ("qvr-042"); }));
    // Holds the interface of the latest event only, since each callback overwrites it.
    EXPECT_EQ (seen.interfaceIndex, if_nametoindex ("lo"));

    // The browse stays open across the stop, because the removals are delivered through the same
    // ref.
    EXPECT_EQ (sim.stop(), 0) << "ends cleanly on SIGTERM";
    EXPECT_TRUE (pumpUntil (ref, 5000, [&] { return seen.removals.count ("tandi-0a1b2c") && seen.removals.count ("qvr-042"); }));
    DNSServiceRefDeallocate (ref);
}
