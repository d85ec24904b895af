// An operation's cache from the inside: which record a full table gives up,
// and the lifetime a record from the wire is given.
#include "dnssd_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Sets just the fields the victim cases vary. The name, type and data stay zero, so the expected
// choice has to follow from host, age and the going mark.
dnssd_record record_from(uint32_t source, uint64_t received_ms, bool going = false)
{
    dnssd_record r;
    memset(&r, 0, sizeof r);
    r.source = source;
    r.received_ms = received_ms;
    r.going = going;
    return r;
}

TEST(DnssdCacheVictim, TheLargestHolderGivesUpItsOldestRecord)
{
    struct Case
    {
        const char* what;
        std::vector<dnssd_record> table;
        uint32_t newcomer;
        size_t victim;
    };
    // In the first case host 2 holds three of four records, and its oldest, received at 5, is
    // index 3. In the third both hosts hold two: index 0 is older overall, but the newcomer is
    // from host 2, so index 3 goes. In the last, the going record loses although it is the newest.
    const Case cases[] = {
        {"a burst from one host displaces its own oldest",
         {record_from(1, 50), record_from(2, 10), record_from(2, 20), record_from(2, 5)},
         2,
         3},
        {"a newcomer from a small host takes from the largest",
         {record_from(1, 50), record_from(2, 30), record_from(2, 20), record_from(1, 60)},
         3,
         2},
        {"between equals, the newcomer's own host gives way",
         {record_from(1, 5), record_from(2, 30), record_from(1, 60), record_from(2, 20)},
         2,
         3},
        {"a record on its way out goes first",
         {record_from(2, 10), record_from(1, 90, true), record_from(2, 20)},
         2,
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.victim, dnssd__records_victim(c.table.data(), c.table.size(), c.newcomer));
    }
}

void ignore_query(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, uint16_t, uint16_t,
                  uint16_t, const void*, uint32_t, void*)
{}

TEST(DnssdCacheLifetime, TtlsAreCutToTheLongestRfc6762Advises)
{
    auto* ref = static_cast<_DNSServiceRef_t*>(calloc(1, sizeof(_DNSServiceRef_t)));
    ref->kind = DNSSD_KIND_QUERY;
    // calloc leaves 0, which is a valid descriptor; -1 marks all three as not open.
    ref->epoll_fd = ref->socket_fd = ref->timer_fd = -1;
    ref->random_state = 0x9E3779B97F4A7C15ull;
    ref->query_reply = ignore_query;
    dnswire_name host;
    ASSERT_EQ(DNSWIRE_OK, dnswire_name_from_text(&host, "ttl-host.local."));
    dnssd__ref_ask(ref, &host, DNSWIRE_TYPE_A, DNSWIRE_CLASS_IN);

    // The first two lie above 4500 seconds (0x10000 is 65536) and must be cut; 120 must stay as
    // sent.
    for (uint32_t ttl : {0x7FFFFFFFu, 0x10000u, 120u})
    {
        uint8_t message[512];
        dnswire_builder builder;
        ASSERT_EQ(DNSWIRE_OK, dnswire_builder_init(&builder, message, sizeof message, 0, 0x8400));
        // The low byte of the TTL makes the addresses differ, ending in 255, 0 and 120. Equal data
        // would refresh one record instead of adding three.
        const uint8_t address[4] = {10, 0, 0, (uint8_t)(ttl & 0xFF)};
        ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ANSWER, &host, DNSWIRE_TYPE_A,
                                                         DNSWIRE_CLASS_IN, false, ttl, address, sizeof address));
        size_t length = 0;
        ASSERT_EQ(DNSWIRE_OK, dnswire_builder_finish(&builder, &length));
        dnssd__cache_handle_response(ref, message, length, 1, 0x0100007F);
    }
    // Must stop the test on failure, since the lines below index three records.
    ASSERT_EQ(3u, ref->record_count);
    EXPECT_EQ(4500u, ref->records[0].ttl);
    EXPECT_EQ(4500u, ref->records[1].ttl);
    EXPECT_EQ(120u, ref->records[2].ttl);
    EXPECT_LE(ref->records[0].expires_ms - ref->records[0].received_ms, 4500u * 1000);
    // The records are cleared while their array still exists; the reference goes last because it
    // holds the array's pointer.
    dnssd__cache_clear(ref);
    free(ref->records);
    free(ref);
}

} // namespace
