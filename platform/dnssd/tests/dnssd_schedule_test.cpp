// The query schedule of an operation on a clock the test gives: continuous
// querying backs off (RFC 6762 5.2), and a reconfirmation asks again at once.
#include "dnssd_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

struct RefFree
{
    void operator()(_DNSServiceRef_t* ref) const { free(ref); }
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

} // namespace
