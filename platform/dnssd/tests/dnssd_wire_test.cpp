// The library on the wire, against datagrams the test writes itself: what it
// asks, and what it makes of answers good and bad. Multicast, so only inside
// the private network namespace.
#include "dns_sd.h"
#include "dnswire/dnswire.h"
#include "support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Processes the reference until `done` holds or the time runs out.
bool pump_until(DNSServiceRef ref, int limit_ms, const std::function<bool()>& done)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done())
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        struct pollfd watch = {DNSServiceRefSockFD(ref), POLLIN, 0};
        if (poll(&watch, 1, (int)left) > 0)
        {
            EXPECT_EQ(kDNSServiceErr_NoError, DNSServiceProcessResult(ref));
        }
    }
    return true;
}

// Plays the other side of the link: a socket on 5353 in the group, on lo.
class Peer
{
public:
    // `source` (optional): the address the peer's datagrams come from.
    explicit Peer(uint16_t port = 5353, const char* source = nullptr)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (source)
            inet_pton(AF_INET, source, &address.sin_addr);
        EXPECT_EQ(0, bind(fd_, (struct sockaddr*)&address, sizeof address));
        struct ip_mreqn request = {};
        inet_pton(AF_INET, "224.0.0.251", &request.imr_multiaddr);
        request.imr_ifindex = (int)lo_index();
        if (port == 5353)
        {
            EXPECT_EQ(0, setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request));
        }
        struct ip_mreqn out = {};
        out.imr_ifindex = (int)lo_index();
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    }
    ~Peer() { close(fd_); }

    static uint32_t lo_index() { return if_nametoindex("lo"); }

    void send(const std::vector<uint8_t>& message)
    {
        struct sockaddr_in group = {};
        group.sin_family = AF_INET;
        group.sin_port = htons(5353);
        inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
        ASSERT_EQ((ssize_t)message.size(),
                  sendto(fd_, message.data(), message.size(), 0, (struct sockaddr*)&group, sizeof group));
    }

    // The next query (not response) asking about `about` seen within the
    // limit; empty when none. Other tests may be querying on the same link.
    std::vector<uint8_t> next_query(const char* about, int limit_ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            struct pollfd watch = {fd_, POLLIN, 0};
            if (poll(&watch, 1, left > 0 ? (int)left : 0) <= 0)
            {
                if (left <= 0)
                    return {};
                continue;
            }
            uint8_t buffer[9000];
            ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got >= 12 && !(buffer[2] & 0x80) && asks_about(buffer, (size_t)got, about))
                return std::vector<uint8_t>(buffer, buffer + got);
        }
    }

    void drain(const char* about)
    {
        while (!next_query(about, 0).empty())
        {}
    }

    static bool asks_about(const uint8_t* message, size_t length, const char* about)
    {
        dnswire_name wanted;
        dnswire_reader reader;
        dnswire_question question;
        return dnswire_name_from_text(&wanted, about) == DNSWIRE_OK &&
               dnswire_reader_init(&reader, message, length) == DNSWIRE_OK &&
               dnswire_reader_next_question(&reader, &question) == 1 && dnswire_name_equal(&wanted, &question.name);
    }

private:
    int fd_ = -1;
};

dnswire_name name_of(const char* text)
{
    dnswire_name name;
    EXPECT_EQ(DNSWIRE_OK, dnswire_name_from_text(&name, text));
    return name;
}

// Builds a response with the records added by the helpers below.
class Response
{
public:
    Response() { dnswire_builder_init(&builder_, buffer_, sizeof buffer_, 0, 0x8400); }

    // The records added from here on go to the additional section.
    Response& additionals()
    {
        section_ = DNSWIRE_SECTION_ADDITIONAL;
        return *this;
    }

    Response& ptr(const char* name, const char* target, uint32_t ttl = 4500)
    {
        dnswire_name owner = name_of(name), to = name_of(target);
        EXPECT_EQ(DNSWIRE_OK, dnswire_builder_add_name_record(&builder_, section_, &owner, DNSWIRE_TYPE_PTR,
                                                              DNSWIRE_CLASS_IN, false, ttl, &to));
        return *this;
    }
    Response& srv(const char* name, uint16_t port, const char* host, uint32_t ttl = 120)
    {
        dnswire_name owner = name_of(name);
        dnswire_srv srv = {0, 0, port, name_of(host)};
        EXPECT_EQ(DNSWIRE_OK, dnswire_builder_add_srv(&builder_, section_, &owner, DNSWIRE_CLASS_IN, true, ttl, &srv));
        return *this;
    }
    Response& raw(const char* name, uint16_t type, bool flush, const std::vector<uint8_t>& rdata, uint32_t ttl = 120)
    {
        dnswire_name owner = name_of(name);
        EXPECT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder_, section_, &owner, type, DNSWIRE_CLASS_IN, flush,
                                                         ttl, rdata.data(), rdata.size()));
        return *this;
    }
    std::vector<uint8_t> bytes()
    {
        size_t length = 0;
        dnswire_builder_finish(&builder_, &length);
        return std::vector<uint8_t>(buffer_, buffer_ + length);
    }

private:
    uint8_t buffer_[1500];
    dnswire_builder builder_;
    dnswire_section section_ = DNSWIRE_SECTION_ANSWER;
};

struct BrowseEvent
{
    DNSServiceFlags flags;
    uint32_t ifindex;
    std::string name, type, domain;
};

void on_browse(DNSServiceRef, DNSServiceFlags flags, uint32_t ifindex, DNSServiceErrorType err, const char* name,
               const char* type, const char* domain, void* context)
{
    EXPECT_EQ(kDNSServiceErr_NoError, err);
    static_cast<std::vector<BrowseEvent>*>(context)->push_back({flags, ifindex, name, type, domain});
}

// Each test browses a service type of its own: tests run side by side on the
// same link, and other suites announce devices there too.
struct TestType
{
    explicit TestType(const char* label) : type(std::string(label) + "._udp."), service(type + "local.") {}
    std::string instance(const char* name) const { return std::string(name) + "." + service; }
    std::string type, service;
};

// Browses the test's type and has the peer announce one instance, until the
// browse reports it.
// `announcement` (optional) replaces the plain PTR answer.
void browse_until_found(DNSServiceRef* ref, const TestType& t, Peer& peer, std::vector<BrowseEvent>* events,
                        const char* instance, const std::vector<uint8_t>& announcement = {})
{
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceBrowse(ref, 0, 0, t.type.c_str(), "local", on_browse, events));
    peer.send(announcement.empty() ? Response().ptr(t.service.c_str(), t.instance(instance).c_str()).bytes()
                                   : announcement);
    ASSERT_TRUE(pump_until(*ref, 2000, [&] { return events->size() == 1; }));
}

TEST(DnssdWire, BrowseAsksForTheSubtypeAndSendsWhatItKnows)
{
    REQUIRE_PRIVATE_NETNS();
    Peer peer;
    std::vector<BrowseEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError,
              DNSServiceBrowse(&ref, 0, 0, "_velonet-cmc._udp.,WireTest", "local", on_browse, &events));

    const char subtype[] = "WireTest._sub._velonet-cmc._udp.local.";
    std::vector<uint8_t> first;
    ASSERT_TRUE(pump_until(ref, 2000, [&] {
        first = peer.next_query(subtype, 0);
        return !first.empty();
    }));
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, first.data(), first.size()));
    dnswire_question question;
    ASSERT_EQ(1, dnswire_reader_next_question(&reader, &question));
    dnswire_name expected = name_of(subtype);
    EXPECT_TRUE(dnswire_name_equal(&expected, &question.name));
    EXPECT_EQ(DNSWIRE_TYPE_PTR, question.type);
    EXPECT_FALSE(question.unicast_response);
    EXPECT_EQ(0, reader.header.counts[DNSWIRE_SECTION_ANSWER]);

    peer.send(Response().ptr(subtype, "Tandi-1._velonet-cmc._udp.local.").bytes());
    ASSERT_TRUE(pump_until(ref, 2000, [&] { return !events.empty(); }));
    EXPECT_EQ(kDNSServiceFlagsAdd, events[0].flags & kDNSServiceFlagsAdd);
    EXPECT_EQ(Peer::lo_index(), events[0].ifindex);
    EXPECT_EQ("Tandi-1", events[0].name);
    EXPECT_EQ("_velonet-cmc._udp.", events[0].type);
    EXPECT_EQ("local.", events[0].domain);

    // The next scheduled query carries the answer we hold, so the device need not repeat it.
    std::vector<uint8_t> next;
    pump_until(ref, 5000, [&] {
        next = peer.next_query(subtype, 0);
        return !next.empty();
    });
    ASSERT_FALSE(next.empty());
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, next.data(), next.size()));
    EXPECT_EQ(1, reader.header.counts[DNSWIRE_SECTION_ANSWER]);
    dnswire_record known;
    ASSERT_EQ(1, dnswire_reader_next_record(&reader, &known));
    EXPECT_EQ(DNSWIRE_TYPE_PTR, known.type);
    EXPECT_GT(known.ttl, 4500u / 2);
    DNSServiceRefDeallocate(ref);
}

TEST(DnssdWire, OneAddPerInstanceAndBadDatagramsIgnored)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-once");
    Peer peer;
    Peer other_port(5354);
    std::vector<BrowseEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceBrowse(&ref, 0, 0, t.type.c_str(), nullptr, on_browse, &events));

    std::vector<uint8_t> loop = {0,    0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0,    0xc0,
                                 0x0c, 0, 12,   0, 1, 0, 0, 0, 9, 0, 2, 0xc0, 0x0c};
    std::vector<uint8_t> cut = Response().ptr(t.service.c_str(), t.instance("Cut-short").c_str()).bytes();
    cut.resize(cut.size() - 3);
    std::vector<uint8_t> foreign_type = Response().ptr(t.service.c_str(), "Elsewhere._other._udp.local.").bytes();
    std::vector<uint8_t> good = Response().ptr(t.service.c_str(), t.instance("Tandi-1").c_str()).bytes();
    // Answers must come from port 5353 (RFC 6762 6).
    other_port.send(Response().ptr(t.service.c_str(), t.instance("Wrong-port").c_str()).bytes());
    peer.send(loop);
    peer.send(cut);
    peer.send(foreign_type);
    peer.send(good);
    peer.send(good);
    peer.send(Response().ptr(t.service.c_str(), t.instance("TANDI-1").c_str()).bytes()); // names ignore case
    peer.send(Response().ptr(t.service.c_str(), t.instance("Tandi-2").c_str()).bytes());

    ASSERT_TRUE(pump_until(ref, 2000, [&] { return events.size() >= 2; }));
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("Tandi-1", events[0].name);
    EXPECT_EQ("Tandi-2", events[1].name);
    DNSServiceRefDeallocate(ref);
}

TEST(DnssdWire, GoodbyeRemovesAfterOneSecond)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-bye");
    Peer peer;
    std::vector<BrowseEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_NO_FATAL_FAILURE(browse_until_found(&ref, t, peer, &events, "Tandi-1"));
    auto goodbye_sent = Clock::now();
    peer.send(Response().ptr(t.service.c_str(), t.instance("Tandi-1").c_str(), 0).bytes());
    ASSERT_TRUE(pump_until(ref, 3000, [&] { return events.size() == 2; }));
    EXPECT_GE(Clock::now() - goodbye_sent, std::chrono::milliseconds(900));
    EXPECT_EQ(0u, events[1].flags & kDNSServiceFlagsAdd);
    EXPECT_EQ("Tandi-1", events[1].name);
    DNSServiceRefDeallocate(ref);
}

struct ResolveResult
{
    int calls = 0;
    uint32_t ifindex = 0;
    std::string full, host;
    uint16_t port = 0;
    std::vector<uint8_t> txt;
};

void on_resolve(DNSServiceRef, DNSServiceFlags, uint32_t ifindex, DNSServiceErrorType err, const char* full,
                const char* host, uint16_t port, uint16_t txt_length, const unsigned char* txt, void* context)
{
    EXPECT_EQ(kDNSServiceErr_NoError, err);
    auto* r = static_cast<ResolveResult*>(context);
    r->calls++;
    r->ifindex = ifindex;
    r->full = full;
    r->host = host;
    r->port = ntohs(port);
    r->txt.assign(txt, txt + txt_length);
}

TEST(DnssdWire, ResolveWaitsForSrvAndTxtAndGivesAnEmptyTxtAsOneZeroByte)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-resolve");
    Peer peer;
    ResolveResult result;
    DNSServiceRef ref = nullptr;
    // On a named interface, as a browser resolves what it found there.
    ASSERT_EQ(kDNSServiceErr_NoError,
              DNSServiceResolve(&ref, 0, Peer::lo_index(), "My Mic", t.type.c_str(), "local", on_resolve, &result));
    const std::string instance_name = t.instance("My\\032Mic");
    const char* instance = instance_name.c_str();
    std::vector<uint8_t> query;
    ASSERT_TRUE(pump_until(ref, 2000, [&] {
        query = peer.next_query(instance, 0);
        return !query.empty();
    }));
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, query.data(), query.size()));
    EXPECT_EQ(2, reader.header.counts[DNSWIRE_SECTION_QUESTION]);

    peer.send(Response().srv(instance, 4440, "My-Mic.local.").bytes());
    // SRV alone is not a resolve yet.
    pump_until(ref, 300, [&] { return result.calls > 0; });
    EXPECT_EQ(0, result.calls);
    peer.send(Response().raw(instance, DNSWIRE_TYPE_TXT, true, {}).bytes());
    ASSERT_TRUE(pump_until(ref, 2000, [&] { return result.calls > 0; }));
    EXPECT_EQ(1, result.calls);
    EXPECT_EQ(Peer::lo_index(), result.ifindex);
    EXPECT_EQ(instance, result.full);
    EXPECT_EQ("My-Mic.local.", result.host);
    EXPECT_EQ(4440, result.port);
    EXPECT_EQ(std::vector<uint8_t>{0}, result.txt);
    DNSServiceRefDeallocate(ref);
}

struct QueryEvent
{
    DNSServiceFlags flags;
    std::vector<uint8_t> rdata;
};

void on_query(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType err, const char* full, uint16_t type,
              uint16_t rrclass, uint16_t rdlen, const void* rdata, uint32_t, void* context)
{
    EXPECT_EQ(kDNSServiceErr_NoError, err);
    EXPECT_STREQ("host-a.local.", full);
    EXPECT_EQ(kDNSServiceType_A, type);
    EXPECT_EQ(kDNSServiceClass_IN, rrclass);
    const uint8_t* bytes = static_cast<const uint8_t*>(rdata);
    static_cast<std::vector<QueryEvent>*>(context)->push_back({flags, std::vector<uint8_t>(bytes, bytes + rdlen)});
}

TEST(DnssdWire, CacheFlushReplacesAnOlderAddress)
{
    REQUIRE_PRIVATE_NETNS();
    Peer peer;
    std::vector<QueryEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceQueryRecord(&ref, 0x500, 0, "host-a.local.", kDNSServiceType_A,
                                                            kDNSServiceClass_IN, on_query, &events));
    const std::vector<uint8_t> old_address = {127, 0, 0, 3}, new_address = {127, 0, 0, 4};
    peer.send(Response().raw("host-a.local.", DNSWIRE_TYPE_A, true, old_address).bytes());
    ASSERT_TRUE(pump_until(ref, 2000, [&] { return events.size() == 1; }));
    EXPECT_EQ(old_address, events[0].rdata);
    // The flush spares records received within the last second; let the old one age past that.
    EXPECT_FALSE(pump_until(ref, 1100, [&] { return events.size() > 1; }));
    peer.send(Response().raw("host-a.local.", DNSWIRE_TYPE_A, true, new_address).bytes());
    ASSERT_TRUE(pump_until(ref, 3000, [&] { return events.size() == 3; }));
    EXPECT_EQ(kDNSServiceFlagsAdd, events[1].flags);
    EXPECT_EQ(new_address, events[1].rdata);
    EXPECT_EQ(0u, events[2].flags);
    EXPECT_EQ(old_address, events[2].rdata);
    DNSServiceRefDeallocate(ref);
}

TEST(DnssdWire, DeallocatingInsideItsOwnCallbackIsSafe)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-dealloc");
    Peer peer;
    struct Context
    {
        DNSServiceRef ref = nullptr;
        int calls = 0;
    } context;
    auto callback = [](DNSServiceRef ref, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*,
                       const char*, void* raw) {
        auto* c = static_cast<Context*>(raw);
        c->calls++;
        DNSServiceRefDeallocate(ref);
        c->ref = nullptr;
    };
    ASSERT_EQ(kDNSServiceErr_NoError,
              DNSServiceBrowse(&context.ref, 0, 0, t.type.c_str(), "local", callback, &context));
    int fd = DNSServiceRefSockFD(context.ref);
    // Two instances in one datagram: the second must not reach a freed reference.
    peer.send(Response()
                  .ptr(t.service.c_str(), t.instance("Tandi-1").c_str())
                  .ptr(t.service.c_str(), t.instance("Tandi-2").c_str())
                  .bytes());
    auto deadline = Clock::now() + std::chrono::seconds(2);
    while (context.ref && Clock::now() < deadline)
    {
        struct pollfd watch = {fd, POLLIN, 0};
        if (poll(&watch, 1, 100) > 0)
        {
            EXPECT_EQ(kDNSServiceErr_NoError, DNSServiceProcessResult(context.ref));
        }
    }
    EXPECT_EQ(1, context.calls);
    EXPECT_EQ(nullptr, context.ref);
}

// The event loop may call in when the descriptor is not readable (Linux can
// report a datagram socket readable with nothing to read): no call may wait.
TEST(DnssdWire, ProcessingWithNothingWaitingReturnsAtOnce)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-idle");
    std::vector<BrowseEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceBrowse(&ref, 0, 0, t.type.c_str(), "local", on_browse, &events));
    auto started = Clock::now();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(kDNSServiceErr_NoError, DNSServiceProcessResult(ref));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    EXPECT_TRUE(events.empty());
    DNSServiceRefDeallocate(ref);
}

TEST(DnssdWire, ReconfirmDropsAnUnansweredRecord)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-reconfirm");
    Peer peer;
    std::vector<BrowseEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_NO_FATAL_FAILURE(browse_until_found(&ref, t, peer, &events, "Tandi-1"));
    peer.drain(t.service.c_str());
    auto asked = Clock::now();
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceReconfirmRecord(0, Peer::lo_index(), t.instance("Tandi-1").c_str(),
                                                                kDNSServiceType_PTR, kDNSServiceClass_IN, 0, nullptr));
    // The library asks again at once, without the record among its known answers.
    std::vector<uint8_t> query;
    ASSERT_TRUE(pump_until(ref, 2000, [&] {
        query = peer.next_query(t.service.c_str(), 0);
        return !query.empty();
    }));
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, query.data(), query.size()));
    EXPECT_EQ(0, reader.header.counts[DNSWIRE_SECTION_ANSWER]);
    ASSERT_TRUE(pump_until(ref, 15000, [&] { return events.size() == 2; }));
    EXPECT_GE(Clock::now() - asked, std::chrono::seconds(9));
    EXPECT_EQ(0u, events[1].flags & kDNSServiceFlagsAdd);
    DNSServiceRefDeallocate(ref);
}

// The browse answer brings the instance's address, port and text along; the
// resolve and the address query that follow take them from there, although
// the peer never answers their questions.
TEST(DnssdWire, ResolveAndAddressQueryCompleteFromTheRecordsThatCameWithTheBrowseAnswer)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-known");
    Peer peer;
    std::vector<BrowseEvent> events;
    DNSServiceRef browse = nullptr;
    const std::string instance = t.instance("Known");
    ASSERT_NO_FATAL_FAILURE(browse_until_found(&browse, t, peer, &events, "Known",
                                               Response()
                                                   .ptr(t.service.c_str(), instance.c_str())
                                                   .additionals()
                                                   .srv(instance.c_str(), 4441, "host-a.local.")
                                                   .raw(instance.c_str(), DNSWIRE_TYPE_TXT, true, {3, 'a', '=', '1'})
                                                   .raw("host-a.local.", DNSWIRE_TYPE_A, true, {127, 0, 0, 9})
                                                   .bytes()));

    ResolveResult result;
    DNSServiceRef resolve = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError,
              DNSServiceResolve(&resolve, 0, Peer::lo_index(), "Known", t.type.c_str(), "local", on_resolve, &result));
    // One processing step: nothing is asked or waited for.
    ASSERT_TRUE(pump_until(resolve, 2000, [&] { return result.calls > 0; }));
    EXPECT_EQ(1, result.calls);
    EXPECT_EQ("host-a.local.", result.host);
    EXPECT_EQ(4441, result.port);
    EXPECT_EQ((std::vector<uint8_t>{3, 'a', '=', '1'}), result.txt);

    std::vector<QueryEvent> addresses;
    DNSServiceRef query = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceQueryRecord(&query, 0, 0, "host-a.local.", kDNSServiceType_A,
                                                            kDNSServiceClass_IN, on_query, &addresses));
    ASSERT_TRUE(pump_until(query, 2000, [&] { return !addresses.empty(); }));
    EXPECT_EQ((std::vector<uint8_t>{127, 0, 0, 9}), addresses[0].rdata);

    // The resolve's own query carries what it holds and needs no direct answer.
    std::vector<uint8_t> asked;
    ASSERT_TRUE(pump_until(resolve, 2000, [&] {
        asked = peer.next_query(instance.c_str(), 0);
        return !asked.empty();
    }));
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, asked.data(), asked.size()));
    dnswire_question question;
    ASSERT_EQ(1, dnswire_reader_next_question(&reader, &question));
    EXPECT_FALSE(question.unicast_response);
    EXPECT_EQ(2, reader.header.counts[DNSWIRE_SECTION_ANSWER]);
    DNSServiceRefDeallocate(query);
    DNSServiceRefDeallocate(resolve);
    DNSServiceRefDeallocate(browse);
}

// With nothing known, the first resolve query asks for a direct answer
// (RFC 6762 5.4); the ones after it do not.
TEST(DnssdWire, FirstResolveQueryOfAnUnknownInstanceAsksForAUnicastAnswer)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-qu");
    Peer peer;
    ResolveResult result;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError,
              DNSServiceResolve(&ref, 0, 0, "Unknown", t.type.c_str(), "local", on_resolve, &result));
    const std::string instance = t.instance("Unknown");
    std::vector<bool> unicast;
    ASSERT_TRUE(pump_until(ref, 4000, [&] {
        std::vector<uint8_t> query = peer.next_query(instance.c_str(), 0);
        dnswire_reader reader;
        dnswire_question question;
        if (!query.empty() && dnswire_reader_init(&reader, query.data(), query.size()) == DNSWIRE_OK &&
            dnswire_reader_next_question(&reader, &question) == 1)
            unicast.push_back(question.unicast_response);
        return unicast.size() == 2;
    }));
    EXPECT_EQ((std::vector<bool>{true, false}), unicast);
    DNSServiceRefDeallocate(ref);
}

// One host announces 300 made-up instances before the real one: the browse's
// table stays bounded, and the real instance still gets in, with no room
// taken from it while the flood goes on.
TEST(DnssdWire, AFloodOfMadeUpInstancesFromOneHostCannotKeepAnotherHostsOut)
{
    REQUIRE_PRIVATE_NETNS();
    const TestType t("_wire-flood");
    Peer flooder(5353, "127.0.0.2");
    Peer real;
    std::vector<BrowseEvent> events;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError, DNSServiceBrowse(&ref, 0, 0, t.type.c_str(), "local", on_browse, &events));
    // A TTL far past what RFC 6762 advises is cut to it.
    const uint32_t huge_ttl = 0x7FFFFFFF;
    for (int i = 0; i < 300; i++)
    {
        const std::string fake = t.instance(("fake-" + std::to_string(i)).c_str());
        flooder.send(Response().ptr(t.service.c_str(), fake.c_str(), huge_ttl).bytes());
        if (i % 32 == 31)
            pump_until(ref, 50, [] { return false; });
    }
    // The real host repeats itself, as it would answer the browse's queries:
    // on a slow machine the flood's backlog can still fill the socket and cost
    // it a datagram. The bound only guards against a hang.
    const std::string instance = t.instance("Real");
    const auto real_listed = [&] {
        for (const BrowseEvent& e : events)
        {
            if (e.name == "Real" && (e.flags & kDNSServiceFlagsAdd))
                return true;
        }
        return false;
    };
    for (int round = 0; round < 600 && !real_listed(); round++)
    {
        real.send(Response().ptr(t.service.c_str(), instance.c_str()).bytes());
        pump_until(ref, 50, real_listed);
    }
    ASSERT_TRUE(real_listed());
    // More made-up ones never push the real one out again.
    for (int i = 300; i < 600; i++)
        flooder.send(
            Response().ptr(t.service.c_str(), t.instance(("fake-" + std::to_string(i)).c_str()).c_str()).bytes());
    pump_until(ref, 300, [] { return false; });
    int held = 0;
    int peak = 0;
    for (const BrowseEvent& e : events)
    {
        held += (e.flags & kDNSServiceFlagsAdd) ? 1 : -1;
        peak = std::max(peak, held);
        EXPECT_FALSE(e.name == "Real" && !(e.flags & kDNSServiceFlagsAdd)) << "the real instance was dropped";
    }
    EXPECT_LE(peak, 256);
    DNSServiceRefDeallocate(ref);
}

// What the process-wide store hands a browse started after another one closed:
// a record stays there only while some operation listens on its interface,
// since only then is the goodbye of a service that leaves heard. An instance
// that said goodbye while nobody listened must not come back to a later
// browse as if present; one still there is taken at once while another
// operation kept listening.
struct LaterBrowseCase
{
    const char* label;
    bool keeper_listens; // a second browse of the type stays open throughout
    bool goodbye;        // the instance leaves after the first browse closed
    bool later_reports_it;
};

void PrintTo(const LaterBrowseCase& c, std::ostream* out)
{
    *out << c.label;
}

class DnssdLaterBrowse : public ::testing::TestWithParam<LaterBrowseCase>
{};

TEST_P(DnssdLaterBrowse, ReportsOnlyWhatIsStillThere)
{
    REQUIRE_PRIVATE_NETNS();
    const LaterBrowseCase& c = GetParam();
    const TestType t("_wire-later");
    Peer peer;
    const std::string left = t.instance("Left");
    const std::vector<uint8_t> announcement = Response()
                                                  .ptr(t.service.c_str(), left.c_str())
                                                  .additionals()
                                                  .srv(left.c_str(), 4441, "host-l.local.")
                                                  .raw("host-l.local.", DNSWIRE_TYPE_A, true, {127, 0, 0, 9})
                                                  .bytes();

    std::vector<BrowseEvent> keeper_events;
    DNSServiceRef keeper = nullptr;
    if (c.keeper_listens)
    {
        ASSERT_EQ(kDNSServiceErr_NoError,
                  DNSServiceBrowse(&keeper, 0, 0, t.type.c_str(), "local", on_browse, &keeper_events));
    }
    std::vector<BrowseEvent> first_events;
    DNSServiceRef first = nullptr;
    ASSERT_NO_FATAL_FAILURE(browse_until_found(&first, t, peer, &first_events, "Left", announcement));
    if (keeper)
    {
        ASSERT_TRUE(pump_until(keeper, 2000, [&] { return keeper_events.size() == 1; }));
    }
    DNSServiceRefDeallocate(first);

    if (c.goodbye)
    {
        peer.send(Response().ptr(t.service.c_str(), left.c_str(), 0).bytes());
        // Heard by the keeper, if there is one: its removal comes after the one-second grace.
        if (keeper)
        {
            ASSERT_TRUE(pump_until(keeper, 3000, [&] { return keeper_events.size() == 2; }));
        }
    }

    // The later browse takes what the store holds in its first processing
    // step, before it reads the answer that comes over the wire.
    std::vector<BrowseEvent> later_events;
    DNSServiceRef later = nullptr;
    ASSERT_EQ(kDNSServiceErr_NoError,
              DNSServiceBrowse(&later, 0, 0, t.type.c_str(), "local", on_browse, &later_events));
    peer.send(Response().ptr(t.service.c_str(), t.instance("Fresh").c_str()).bytes());
    ASSERT_TRUE(pump_until(later, 2000, [&] {
        return std::any_of(later_events.begin(), later_events.end(),
                           [](const BrowseEvent& e) { return e.name == "Fresh"; });
    }));
    std::vector<std::string> reported;
    for (const BrowseEvent& e : later_events)
        reported.push_back(e.name);
    const std::vector<std::string> expected =
        c.later_reports_it ? std::vector<std::string>{"Left", "Fresh"} : std::vector<std::string>{"Fresh"};
    EXPECT_EQ(expected, reported);
    DNSServiceRefDeallocate(later);
    if (keeper)
        DNSServiceRefDeallocate(keeper);
}

const LaterBrowseCase later_browse_cases[] = {
    {"StillThereWhileAnotherListens", true, false, true},
    {"GoodbyeHeardByAnotherListener", true, true, false},
    {"GoodbyeWhileNobodyListened", false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, DnssdLaterBrowse, ::testing::ValuesIn(later_browse_cases),
                         [](const ::testing::TestParamInfo<LaterBrowseCase>& info) { return info.param.label; });

} // namespace
