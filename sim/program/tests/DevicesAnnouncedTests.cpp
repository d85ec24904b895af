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

#include "sim/ctlmon/Device.h"
#include "support/BrolixSim.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetns.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Counts rather than a set of names: a device that leaves and returns is added twice, and the
// second test waits for exactly that.
struct Seen
{
    std::map<std::string, int> adds, removals;
    uint32_t interfaceIndex = 0;
};

// Runs only while pumpUntil processes the ref. The Add flag picks the map, and an event without it
// counts as a removal.
void DNSSD_API onBrowse (DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
                         const char* name, const char*, const char*, void* context)
{
    EXPECT_EQ (error, kDNSServiceErr_NoError);
    auto* seen = static_cast<Seen*> (context);
    ((flags & kDNSServiceFlagsAdd) != 0 ? seen->adds : seen->removals)[name]++;
    seen->interfaceIndex = interfaceIndex;
}

// Works for a browse or a resolve alike, since it needs only the ref's socket. The time left is
// worked out anew on each turn, so a stream of unrelated events cannot stretch the limit.
bool pumpUntil (DNSServiceRef ref, int limitMs, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    while (! done())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watch = { DNSServiceRefSockFD (ref), POLLIN, 0 };
        // A timeout or an interrupted poll falls through to the loop head, where the condition and
        // the deadline are checked again.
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
    ASSERT_EQ (DNSServiceBrowse (&ref, 0, 0, "_velonet-cmc._udp.,TarrowAu", "local", onBrowse, &seen),
               kDNSServiceErr_NoError);
    brolix::test::ChildProcess sim (BROLIX_SIM_PATH, { "--device", "tandi-0a1b2c", "--device", "qvr-042" });
    EXPECT_TRUE (
        pumpUntil (ref, 10000, [&] { return seen.adds.count ("tandi-0a1b2c") && seen.adds.count ("qvr-042"); }));
    EXPECT_EQ (seen.interfaceIndex, if_nametoindex ("lo"));

    EXPECT_EQ (sim.stop(), 0) << "ends cleanly on SIGTERM";
    EXPECT_TRUE (
        pumpUntil (ref, 5000, [&] { return seen.removals.count ("tandi-0a1b2c") && seen.removals.count ("qvr-042"); }));
    DNSServiceRefDeallocate (ref);
}

namespace
{
// The TXT record is a run of length-prefixed strings and may hold zero bytes, so it is copied by
// its length and not as a C string. On an error the string stays empty and the wait for it runs
// out.
void DNSSD_API onResolve (DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*, const char*,
                          uint16_t, uint16_t txtLength, const unsigned char* txt, void* context)
{
    if (error == kDNSServiceErr_NoError)
        static_cast<std::string*> (context)->assign ((const char*) txt, txtLength);
}
} // namespace

TEST (BrolixSim, DevicesLeaveWithAGoodbyeAndComeBackAnnounced)
{
    REQUIRE_PRIVATE_NETNS();
    Seen seen;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ (DNSServiceBrowse (&ref, 0, 0, "_velonet-cmc._udp.,TarrowAu", "local", onBrowse, &seen),
               kDNSServiceErr_NoError);
    brolix::test::BrolixSim sim;
    ASSERT_TRUE (sim.launch (BROLIX_SIM_PATH, {}));
    // The map's size counts distinct names, so a repeated add of one device does not bring the
    // total nearer to three.
    EXPECT_TRUE (pumpUntil (ref, 10000, [&] { return seen.adds.size() == 3; })) << "one device of each model";

    EXPECT_EQ (sim.command ("leave QVR-Mic"), "ok leave QVR-Mic");
    // The goodbye must be seen before the return is asked for, otherwise the second add could not
    // be told from a device that never left.
    EXPECT_TRUE (pumpUntil (ref, 5000, [&] { return seen.removals.count ("QVR-Mic") == 1; }));
    EXPECT_EQ (sim.command ("return QVR-Mic"), "ok return QVR-Mic");
    // The first announcement left this count at 1, so 2 means the device was announced afresh.
    EXPECT_TRUE (pumpUntil (ref, 5000, [&] { return seen.adds["QVR-Mic"] == 2; }));
    DNSServiceRefDeallocate (ref);

    // Its TXT record names its model and channels.
    std::string txt;
    // The browse ref was released above, so the variable can carry a second operation, which needs
    // its own deallocation at the end.
    ASSERT_EQ (DNSServiceResolve (&ref, 0, 0, "QVR-Mic", "_velonet-cmc._udp.", "local", onResolve, &txt),
               kDNSServiceErr_NoError);
    EXPECT_TRUE (pumpUntil (ref, 5000, [&] { return ! txt.empty(); }));
    // Searching the raw record works because each key=value pair lies unbroken between the length
    // bytes.
    EXPECT_NE (txt.find ("model=QVR"), std::string::npos);
    EXPECT_NE (txt.find ("channels=4"), std::string::npos);
    // The id its CtlMon messages carry, byte for byte.
    EXPECT_NE (txt.find ("id=" + sim::ctlmon::idHex (sim::ctlmon::idForName ("QVR-Mic"))), std::string::npos);
    DNSServiceRefDeallocate (ref);
}
