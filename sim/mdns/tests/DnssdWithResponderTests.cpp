// The DNS-SD library against the simulated responder running as its own
// process, as the application meets devices. Multicast, so only inside the
// private network namespace.
#include "dns_sd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateNetns.h"

namespace
{

using Clock = std::chrono::steady_clock;

// sim_mdns_responder as a child process.
class Responder : public brolix::test::ChildProcess
{
public:
    explicit Responder (const std::vector<std::string>& args) : ChildProcess (SIM_MDNS_RESPONDER_PATH, args) {}

    // Waits for the "ready" line that follows the first announcement.
    bool waitReady() { return waitFor ("ready") == "ready"; }

    // SIGTERM: the responder says goodbye and ends cleanly. SIGKILL: it just goes silent.
    void stop (int signalNumber)
    {
        // A responder that has already ended by itself fails here, so a crash is not mistaken for
        // the stop the test asked for.
        ASSERT_TRUE (running());
        const int status = ChildProcess::stop (signalNumber);
        if (signalNumber == SIGTERM)
        {
            // The responder's main returns 0 after its goodbyes. A process ended by SIGKILL has no
            // such status, so none is checked.
            EXPECT_EQ (0, status);
        }
    }
};

// Processes every given reference until `done` holds or the time runs out.
bool pumpUntil (std::vector<DNSServiceRef> refs, int limitMs, const std::function<bool()>& done)
{
    // The deadline is fixed once, so traffic that keeps arriving cannot stretch the limit.
    auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    // The condition is tested before the time, so one that already holds succeeds without polling.
    // A condition that stays false turns the call into a timed wait that still handles events.
    while (! done())
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        std::vector<struct pollfd> watch;
        // Entry i of the poll list belongs to refs[i]; the loop below relies on the two having the
        // same order.
        for (DNSServiceRef ref : refs)
            watch.push_back ({ DNSServiceRefSockFD (ref), POLLIN, 0 });
        // A timeout or an interrupted poll goes round again, where the condition and the deadline
        // decide.
        if (poll (watch.data(), watch.size(), (int) left) <= 0)
            continue;
        for (size_t i = 0; i < refs.size(); i++)
        {
            // DNSServiceProcessResult blocks when there is nothing to read, so it is called just
            // for the references that poll reports as readable.
            if (watch[i].revents & POLLIN)
            {
                // Runs the callbacks on this thread, so the state that `done` reads needs no lock.
                EXPECT_EQ (kDNSServiceErr_NoError, DNSServiceProcessResult (refs[i]));
            }
        }
    }
    return true;
}

// Everything that is already waiting, without waiting for more.
void drain (DNSServiceRef ref)
{
    // The bound keeps a steady stream of events from holding the test here.
    for (int i = 0; i < 100; i++)
    {
        struct pollfd watch = { DNSServiceRefSockFD (ref), POLLIN, 0 };
        // A timeout of 0 makes poll return at once, so an empty socket ends the loop.
        if (poll (&watch, 1, 0) <= 0)
            return;
        EXPECT_EQ (kDNSServiceErr_NoError, DNSServiceProcessResult (ref));
    }
}

// Per instance name: adds and removals seen, and the last interface.
struct Browse
{
    std::map<std::string, int> adds, removals;
    uint32_t ifindex = 0;
    std::string type, domain;
    DNSServiceRef ref = nullptr;

    // The library keeps `this` as the callback's context, so a Browse has to stay at its address
    // while it runs. A copy would also release the same reference twice.
    explicit Browse (const char* regtype)
    {
        EXPECT_EQ (kDNSServiceErr_NoError, DNSServiceBrowse (&ref, 0, 0, regtype, "local", callback, this));
    }
    ~Browse()
    {
        // Ends the browse before the maps go, so no callback reaches a destroyed object. The
        // reference is still null if the browse could not be started.
        if (ref)
            DNSServiceRefDeallocate (ref);
    }
    // An event without the add flag is a removal. Both are counted by instance name, while
    // interface, type and domain hold the values of the latest event.
    static void callback (DNSServiceRef, DNSServiceFlags flags, uint32_t ifindex, DNSServiceErrorType err,
                          const char* name, const char* type, const char* domain, void* context)
    {
        EXPECT_EQ (kDNSServiceErr_NoError, err);
        auto* self = static_cast<Browse*> (context);
        (flags & kDNSServiceFlagsAdd ? self->adds : self->removals)[name]++;
        self->ifindex = ifindex;
        self->type = type;
        self->domain = domain;
    }
    // The counts do not go down, so one removal makes this false for good, even if the device is
    // added again. The tests use it for devices that should have stayed throughout.
    bool has (const std::string& name) const { return adds.count (name) && ! removals.count (name); }
};

// Tests run side by side on one link: each serves devices of its own names
// and looks only at those.
TEST (DnssdWithResponder, SubtypeBrowseFindsOnlyDevicesUnderIt)
{
    REQUIRE_PRIVATE_NETNS();
    // The part after the comma is the subtype, which narrows the browse to devices registered
    // under it.
    Browse maker ("_velonet-cmc._udp.,TarrowAu");
    Browse all ("_velonet-cmc._udp.");
    // --no-subtype changes the device named last before it, so Subtype-Plain alone is left out of
    // the subtype.
    Responder responder ({ "--device", "Subtype-Sub", "--device", "Subtype-Plain", "--no-subtype" });
    ASSERT_TRUE (responder.waitReady());
    // Waits for the plain device in the wide browse too. Without that, its absence from the narrow
    // one could just mean that nothing had arrived yet.
    ASSERT_TRUE (pumpUntil ({ maker.ref, all.ref }, 5000, [&] {
        return maker.has ("Subtype-Sub") && all.has ("Subtype-Sub") && all.has ("Subtype-Plain");
    }));
    // Both browses saw the same datagrams: the subtype one has nothing more to learn.
    drain (maker.ref);
    EXPECT_EQ (0u, maker.adds.count ("Subtype-Plain"));
    // The reported type is the base type, without the subtype that was asked for.
    EXPECT_EQ ("_velonet-cmc._udp.", maker.type);
    EXPECT_EQ ("local.", maker.domain);
    EXPECT_EQ (if_nametoindex ("lo"), maker.ifindex);
}

// Keeps what the latest resolve callback delivered, copied, so the checks can run after the
// reference is released.
struct Resolved
{
    int calls = 0;
    uint32_t ifindex = 0;
    std::string full, host;
    uint16_t port = 0;
    std::string txt;

    static void callback (DNSServiceRef, DNSServiceFlags, uint32_t ifindex, DNSServiceErrorType err, const char* full,
                          const char* host, uint16_t port, uint16_t txtLength, const unsigned char* txt, void* context)
    {
        EXPECT_EQ (kDNSServiceErr_NoError, err);
        auto* self = static_cast<Resolved*> (context);
        self->calls++;
        self->ifindex = ifindex;
        self->full = full;
        self->host = host;
        // The library passes the port in network byte order.
        self->port = ntohs (port);
        // TXT data is a run of length-prefixed strings and may contain zero bytes, so it is copied
        // by length and not as a C string.
        self->txt.assign (reinterpret_cast<const char*> (txt), txtLength);
    }

    std::string value (const char* key) const
    {
        uint8_t length = 0;
        const void* v = TXTRecordGetValuePtr ((uint16_t) txt.size(), txt.data(), key, &length);
        return v ? std::string (static_cast<const char*> (v), length) : "<none>";
    }
};

// One device offers two services under the same instance name and host, each with its own port and
// TXT record. Distinct ports on the command line show that neither service gets the other's.
TEST (DnssdWithResponder, ResolveGivesHostPortAndTxtOfBothServices)
{
    REQUIRE_PRIVATE_NETNS();
    Responder responder ({ "--device", "Resolve-1", "--port", "9123", "--arc-port", "4441" });
    ASSERT_TRUE (responder.waitReady());
    Resolved cmc, arc;
    DNSServiceRef cmcRef = nullptr, arcRef = nullptr;
    ASSERT_EQ (kDNSServiceErr_NoError,
               DNSServiceResolve (&cmcRef, 0, 0, "Resolve-1", "_velonet-cmc._udp.", "local", Resolved::callback, &cmc));
    ASSERT_EQ (kDNSServiceErr_NoError,
               DNSServiceResolve (&arcRef, 0, 0, "Resolve-1", "_velonet-arc._udp.", "local", Resolved::callback, &arc));
    // Both resolves are pumped together, so the limit covers the pair and their answers may come
    // in either order.
    EXPECT_TRUE (pumpUntil ({ cmcRef, arcRef }, 5000, [&] { return cmc.calls > 0 && arc.calls > 0; }));
    // A resolve runs until its reference is released, so both are ended before the results are
    // compared.
    DNSServiceRefDeallocate (cmcRef);
    DNSServiceRefDeallocate (arcRef);

    EXPECT_EQ ("Resolve-1._velonet-cmc._udp.local.", cmc.full);
    EXPECT_EQ ("Resolve-1.local.", cmc.host);
    EXPECT_EQ (9123, cmc.port);
    EXPECT_EQ (if_nametoindex ("lo"), cmc.ifindex);
    EXPECT_EQ ("TarrowAu", cmc.value ("vid"));
    EXPECT_EQ ("TarrowAu", cmc.value ("mf"));
    EXPECT_EQ ("8", cmc.value ("channels"));
    // Checks the length of the id, not its value.
    EXPECT_EQ (16u, cmc.value ("id").size());

    EXPECT_EQ ("Resolve-1._velonet-arc._udp.local.", arc.full);
    EXPECT_EQ ("Resolve-1.local.", arc.host);
    EXPECT_EQ (4441, arc.port);
    EXPECT_EQ ("2.8.13", arc.value ("vrcp_vers"));
    EXPECT_EQ ("1.4.2", arc.value ("router_vers"));
    // No --arc-txt was given, so the key that the TXT unit test adds by hand must be missing here.
    EXPECT_EQ (0, TXTRecordContainsKey ((uint16_t) arc.txt.size(), arc.txt.data(), "safe"));
}

TEST (DnssdWithResponder, AddressQueryGivesTheDevicesAddress)
{
    REQUIRE_PRIVATE_NETNS();
    Responder responder ({ "--device", "Address-1", "--address", "127.0.0.2" });
    ASSERT_TRUE (responder.waitReady());
    struct Answer
    {
        int calls = 0;
        DNSServiceFlags flags = 0;
        std::vector<uint8_t> rdata;
    } answer;
    // The lambda captures nothing, so it converts to the plain function pointer the library wants;
    // the result travels through the context pointer instead.
    auto callback = [] (DNSServiceRef,
                        DNSServiceFlags flags,
                        uint32_t,
                        DNSServiceErrorType err,
                        const char* full,
                        uint16_t type,
                        uint16_t,
                        uint16_t rdlen,
                        const void* rdata,
                        uint32_t ttl,
                        void* context) {
        EXPECT_EQ (kDNSServiceErr_NoError, err);
        EXPECT_STREQ ("Address-1.local.", full);
        EXPECT_EQ (kDNSServiceType_A, type);
        // 120 s is the lifetime of an address record when --ttl is not given.
        EXPECT_EQ (120u, ttl);
        auto* a = static_cast<Answer*> (context);
        a->calls++;
        a->flags = flags;
        const uint8_t* bytes = static_cast<const uint8_t*> (rdata);
        // Copies the bytes, as the library's buffer is not for use after the callback returns.
        a->rdata.assign (bytes, bytes + rdlen);
    };
    DNSServiceRef ref = nullptr;
    ASSERT_EQ (kDNSServiceErr_NoError,
               DNSServiceQueryRecord (&ref,
                                      kDNSServiceFlagsForceMulticast | kDNSServiceFlagsLongLivedQuery,
                                      0,
                                      "Address-1.local.",
                                      kDNSServiceType_A,
                                      kDNSServiceClass_IN,
                                      callback,
                                      &answer));
    EXPECT_TRUE (pumpUntil ({ ref }, 5000, [&] { return answer.calls > 0; }));
    DNSServiceRefDeallocate (ref);
    // The announcement and the answer to the query may both bring this record, yet it must be
    // reported once.
    EXPECT_EQ (1, answer.calls);
    EXPECT_EQ (kDNSServiceFlagsAdd, answer.flags & kDNSServiceFlagsAdd);
    // The four address bytes come in network order, the order in which they are written in the
    // switch.
    EXPECT_EQ ((std::vector<uint8_t> { 127, 0, 0, 2 }), answer.rdata);
}

TEST (DnssdWithResponder, GoodbyeRemovesTheDevice)
{
    REQUIRE_PRIVATE_NETNS();
    Browse browse ("_velonet-cmc._udp.,TarrowAu");
    // Two processes, so that one can say goodbye while the other goes on serving the same service
    // type.
    Responder staying ({ "--device", "Goodbye-Stays" });
    Responder leaving ({ "--device", "Goodbye-Leaves" });
    ASSERT_TRUE (staying.waitReady());
    ASSERT_TRUE (leaving.waitReady());
    ASSERT_TRUE (pumpUntil (
        { browse.ref }, 5000, [&] { return browse.has ("Goodbye-Stays") && browse.has ("Goodbye-Leaves"); }));
    // The default lifetime of the PTR is 4500 s, so a removal within the next 5 s comes from the
    // goodbye and not from expiry.
    leaving.stop (SIGTERM);
    ASSERT_TRUE (pumpUntil ({ browse.ref }, 5000, [&] { return browse.removals.count ("Goodbye-Leaves") > 0; }));
    // Announcements, answers and repeats of one device make a single add.
    EXPECT_EQ (1, browse.adds["Goodbye-Leaves"]);
    EXPECT_EQ (1, browse.removals["Goodbye-Leaves"]);
    // The goodbye names the leaving device's own records, so the other device under the same type
    // must see no removal.
    EXPECT_TRUE (browse.has ("Goodbye-Stays"));
}

TEST (DnssdWithResponder, SilentDeviceGoesWhenItsTtlRunsOut)
{
    REQUIRE_PRIVATE_NETNS();
    Browse browse ("_velonet-cmc._udp.");
    // The device turns up after the browse's first query (due 20 to 120 ms
    // after its start), as one does that is switched on while the program
    // runs: the browse's own later queries then list its record as known, and
    // only the maintenance queries keep it.
    pumpUntil ({ browse.ref }, 500, [] { return false; });
    // A TTL of 5 s leaves the maintenance queries (80 to 95 % of it) a second
    // to be answered, even on a loaded machine.
    Responder responder ({ "--ttl", "5", "--device", "Silent-1" });
    ASSERT_TRUE (responder.waitReady());
    ASSERT_TRUE (pumpUntil ({ browse.ref }, 5000, [&] { return browse.has ("Silent-1"); }));
    // Past its first TTL, the maintenance queries keep a live device listed.
    EXPECT_FALSE (pumpUntil ({ browse.ref }, 6500, [&] { return browse.removals.count ("Silent-1") > 0; }));
    // Taken before the kill, so the measured time covers the whole silence.
    auto silenced = Clock::now();
    // SIGKILL leaves no chance for a goodbye, so what removes the device now is the end of its
    // TTL.
    responder.stop (SIGKILL);
    // Waits longer than the 6500 ms allowed below, so a removal that is somewhat late fails with
    // its measured time and not as a mere timeout.
    ASSERT_TRUE (pumpUntil ({ browse.ref }, 9000, [&] { return browse.removals.count ("Silent-1") > 0; }));
    // The last refresh came before the kill, so at most the 5 s TTL is left to run; the other 1.5
    // s are margin.
    EXPECT_LE (Clock::now() - silenced, std::chrono::milliseconds (6500));
    // The refreshes that kept the device listed must not have been reported as new adds.
    EXPECT_EQ (1, browse.adds["Silent-1"]);
}

TEST (DnssdWithResponder, LongInstanceNamesPassThrough)
{
    REQUIRE_PRIVATE_NETNS();
    const std::string name31 = "Tandi-with-a-name-of-31-chars-X";
    const std::string name32 = "Tandi-with-a-name-of-32-chars-XY";
    // Guards the two literals: the test is about names of exactly 31 and 32 characters, and an
    // edit could change their length unnoticed.
    ASSERT_EQ (31u, name31.size());
    ASSERT_EQ (32u, name32.size());
    Browse browse ("_velonet-cmc._udp.,TarrowAu");
    Responder responder ({ "--device", name31, "--device", name32 });
    ASSERT_TRUE (responder.waitReady());
    EXPECT_TRUE (pumpUntil ({ browse.ref }, 5000, [&] { return browse.has (name31) && browse.has (name32); }));
    Resolved resolved;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ (
        kDNSServiceErr_NoError,
        DNSServiceResolve (&ref, 0, 0, name32.c_str(), "_velonet-cmc._udp.", "local", Resolved::callback, &resolved));
    EXPECT_TRUE (pumpUntil ({ ref }, 5000, [&] { return resolved.calls > 0; }));
    DNSServiceRefDeallocate (ref);
    // The full name equals the plain text because the instance name has just letters, digits and
    // hyphens; the library would escape a space or a dot.
    EXPECT_EQ (name32 + "._velonet-cmc._udp.local.", resolved.full);
}

} // namespace
