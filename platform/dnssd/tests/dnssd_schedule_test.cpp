// The query schedule of an operation on a clock the test gives: continuous
// querying backs off (RFC 6762 5.2), a reconfirmation asks again at once, and
// a cached record is asked for again at 80, 85, 90 and 95 % of its TTL.
#include "dnssd_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

struct RefFree
{
    void operator()(_DNSServiceRef_t* ref) const
    {
        dnssd__cache_clear(ref);
        free(ref->records);
        free(ref);
    }
};

// An operation with no interface: its queries are scheduled but go nowhere.
std::unique_ptr<_DNSServiceRef_t, RefFree> quiet_operation()
{
    auto* ref = static_cast<_DNSServiceRef_t*>(calloc(1, sizeof(_DNSServiceRef_t)));
    ref->kind = DNSSD_KIND_BROWSE;
    ref->epoll_fd = ref->socket_fd = ref->timer_fd = -1;
    ref->random_state = 0x9E3779B97F4A7C15ull;
    return std::unique_ptr<_DNSServiceRef_t, RefFree>(ref);
}

TEST(DnssdQuerySchedule, FirstQuerySoonThenIntervalsDoubleUpToAnHour)
{
    auto ref = quiet_operation();
    const uint64_t start = 50000;
    dnssd__query_schedule_first(ref.get(), start);
    EXPECT_GE(ref->next_query_ms, start + 20);
    EXPECT_LE(ref->next_query_ms, start + 120);

    // Nothing is due before its time.
    const uint64_t first = ref->next_query_ms;
    dnssd__query_run(ref.get(), first - 1);
    EXPECT_EQ(first, ref->next_query_ms);

    uint64_t now = first;
    uint64_t expected_gap = 1000;
    for (int query = 0; query < 20; query++)
    {
        dnssd__query_run(ref.get(), now);
        ASSERT_EQ(now + expected_gap, ref->next_query_ms) << "after query " << query;
        now = ref->next_query_ms;
        expected_gap = expected_gap * 2 > 3600 * 1000 ? 3600 * 1000 : expected_gap * 2;
    }
    EXPECT_EQ(3600u * 1000u, expected_gap) << "the cap was reached";
}

TEST(DnssdQuerySchedule, ReconfirmationAsksAgainAtOnceAndStartsTheBackOffOver)
{
    auto ref = quiet_operation();
    dnssd__query_schedule_first(ref.get(), 0);
    uint64_t last = 0;
    for (int query = 0; query < 5; query++)
    {
        last = ref->next_query_ms;
        dnssd__query_run(ref.get(), last);
    }
    ASSERT_EQ(last + 16000, ref->next_query_ms);
    // Half a second after the last query, someone finds a record stale.
    const uint64_t asked = last + 500;
    dnssd__query_restart(ref.get(), asked);
    EXPECT_EQ(asked, ref->next_query_ms);
    dnssd__query_run(ref.get(), asked);
    EXPECT_EQ(asked + 1000, ref->next_query_ms);
}

void ignore_query(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, uint16_t, uint16_t,
                  uint16_t, const void*, uint32_t, void*)
{}

// A responder leaves out a record the query lists with more than half its TTL
// left (RFC 6762 7.1): a maintenance query sent before then is never answered,
// and the record runs out although its owner is alive.
TEST(DnssdQuerySchedule, MaintenanceQueriesComeAtEightyToNinetyFivePercentOfTheTtl)
{
    for (uint32_t ttl : {5u, 120u, 4500u})
    {
        SCOPED_TRACE(testing::Message() << "TTL " << ttl << " s");
        auto ref = quiet_operation();
        ref->kind = DNSSD_KIND_QUERY;
        ref->query_reply = ignore_query;
        dnswire_name host;
        ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&host, "maintained.local."));
        dnssd__ref_ask(ref.get(), &host, DNSWIRE_TYPE_A, DNSWIRE_CLASS_IN);

        const uint64_t received = 70000;
        uint8_t address[4] = {10, 0, 0, 9};
        dnssd_record heard;
        memset(&heard, 0, sizeof heard);
        heard.ifindex = 1;
        heard.name = host;
        heard.type = DNSWIRE_TYPE_A;
        heard.rrclass = DNSWIRE_CLASS_IN;
        heard.rdata = address;
        heard.rdlength = sizeof address;
        heard.ttl = ttl;
        heard.received_ms = received;
        heard.expires_ms = received + ttl * 1000ull;
        dnssd__cache_take_known(ref.get(), &heard, received);
        ASSERT_EQ(1u, ref->record_count);

        // Each query in its own window of up to 2 % of the TTL, none before.
        for (unsigned stage = 0; stage < 4; stage++)
        {
            SCOPED_TRACE(testing::Message() << "query " << stage + 1);
            const uint64_t from = received + ttl * 10ull * (80 + 5 * stage);
            const uint64_t to = received + ttl * 10ull * (82 + 5 * stage);
            dnssd__cache_run_timers(ref.get(), from - 1);
            EXPECT_FALSE(ref->refresh_wanted);
            dnssd__cache_run_timers(ref.get(), to);
            EXPECT_TRUE(ref->refresh_wanted);
            ref->refresh_wanted = false;
        }
        // Unanswered, the record goes when its TTL runs out.
        dnssd__cache_run_timers(ref.get(), received + ttl * 1000ull - 1);
        EXPECT_FALSE(ref->refresh_wanted);
        EXPECT_EQ(1u, ref->record_count);
        dnssd__cache_run_timers(ref.get(), received + ttl * 1000ull);
        EXPECT_EQ(0u, ref->record_count);
    }
}

} // namespace
