/*
 * Exercises the recognition of repeated messages, the table that holds subscriptions, and the
 * decoding of subscription lists from datagrams. The ring's check answers 1 for a message to
 * deliver and 0 for a copy, and it records what it sees, so the order of the calls in a test is
 * part of the test. The setters likewise answer 1 only when the stored value changed. List entries
 * decoded from a datagram end up in the same ctlmon_subscription type that the table hands out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ctlmon_dedup.h"
#include "ctlmon/ctlmon_subscription.h"
#include "ctlmon_local_codec.h"
#include "ctlmon_test_bytes.h"

namespace
{

ctlmon_source source_of(const char* id, uint16_t process)
{
    ctlmon_source s;
    // Clearing first pads a short id with zeros, so two sources made from the same text and
    // process are equal in every byte. Ids longer than eight characters are cut without a
    // terminator.
    memset(&s, 0, sizeof s);
    memcpy(s.device_id.bytes, id, strlen(id) < 8 ? strlen(id) : 8);
    s.process = process;
    return s;
}

kit_time at(int32_t seconds, int32_t microseconds)
{
    kit_time t;
    t.seconds = seconds;
    t.microseconds = microseconds;
    return t;
}

TEST(CtlmonDedupRing, SameMessageOnBothNetworksWithinTheWindow)
{
    ctlmon_dedup_ring* ring = ctlmon_dedup_ring_new(CTLMON_DEDUP_CAPACITY, CTLMON_DEDUP_WINDOW_SECONDS);
    ASSERT_NE(nullptr, ring);
    const ctlmon_source device = source_of("DEVICE01", 3);
    kit_sockaddr a, b;
    kit_sockaddr_init_ipv4(&a, htonl(0x0A000001), 1000);
    kit_sockaddr_init_ipv4(&b, htonl(0x0A000101), 1000);

    kit_time t = at(100, 500000);
    EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, 7, 0, &a, &t));
    t = at(102, 0); // 1.5 s later, network 1
    EXPECT_EQ(0, ctlmon_dedup_ring_check(ring, &device, 7, 1, &b, &t));
    // Each network that delivered the message sets its own bit, 1 for network 0 and 2 for network
    // 1, so both give 3.
    EXPECT_EQ(3, ring->entries[0].network_mask);
    EXPECT_TRUE(kit_sockaddr_equal(&b, &ring->entries[0].senders[1]));
    // The window runs from the first arrival at 100.5 s and is not extended by the copy seen at
    // 102.0 s. It is 2 s long with its end excluded: 102.499999 is still a copy and 102.5 is not.
    t = at(102, 499999);
    EXPECT_EQ(0, ctlmon_dedup_ring_check(ring, &device, 7, 0, &a, &t)) << "just inside the window";
    t = at(102, 500000);
    EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, 7, 0, &a, &t)) << "window over: delivered again";

    // Another process of the same device, or another sequence number, is another message.
    const ctlmon_source other = source_of("DEVICE01", 4);
    EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &other, 7, 0, &a, &t));
    EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, 8, 0, &a, &t));
    ctlmon_dedup_ring_delete(ring);
}

TEST(CtlmonDedupRing, ThirtyThreeMessagesPushTheFirstOut)
{
    ctlmon_dedup_ring* ring = ctlmon_dedup_ring_new(CTLMON_DEDUP_CAPACITY, CTLMON_DEDUP_WINDOW_SECONDS);
    const ctlmon_source device = source_of("DEVICE01", 3);
    kit_time t = at(10, 0);
    // Time stands still in this loop, so an entry can only be lost to lack of space. The ring
    // holds 32, and number 33 takes the place of number 1. A null sender is accepted.
    for (uint16_t seq = 1; seq <= 33; ++seq)
        EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, seq, 0, nullptr, &t));
    // This check stores number 1 again and costs the oldest remaining entry. Number 33 is among
    // the newest, so it is still known on the next line.
    EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, 1, 0, nullptr, &t)) << "first one forgotten";
    EXPECT_EQ(0, ctlmon_dedup_ring_check(ring, &device, 33, 0, nullptr, &t));
    ctlmon_dedup_ring_delete(ring);
}

// Sequence numbers 64 apart share the ring's bucket of low bits: a copy is
// still found among them, and pushed-out ones stop counting in their own
// bucket, through several turns of the ring with two buckets taking turns.
TEST(CtlmonDedupRing, NumbersOfOneBucketAcrossTurnsOfTheRing)
{
    ctlmon_dedup_ring* ring = ctlmon_dedup_ring_new(CTLMON_DEDUP_CAPACITY, CTLMON_DEDUP_WINDOW_SECONDS);
    const ctlmon_source device = source_of("DEVICE01", 3);
    kit_time t = at(10, 0);
    for (uint16_t turn = 0; turn < 3 * CTLMON_DEDUP_CAPACITY; ++turn)
    {
        // The low six bits are 5 or 6 in turn. The largest value, at turn 95, is 5 + 1 + 6080 =
        // 6086, so nothing wraps in 16 bits.
        const uint16_t seq = (uint16_t)(5 + turn % 2 + 64 * turn);
        EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, seq, 0, nullptr, &t)) << seq;
        EXPECT_EQ(0, ctlmon_dedup_ring_check(ring, &device, seq, 1, nullptr, &t)) << seq;
        if (turn < CTLMON_DEDUP_CAPACITY)
            continue;
        // This is the number used 32 turns earlier, in the same bucket because 32 is even: turn 32
        // has 2053 and looks back at 5. Checking it stores it again, so from here on each turn
        // fills two places.
        const uint16_t pushed_out = (uint16_t)(seq - 64 * CTLMON_DEDUP_CAPACITY);
        EXPECT_EQ(1, ctlmon_dedup_ring_check(ring, &device, pushed_out, 0, nullptr, &t)) << pushed_out;
    }
    ctlmon_dedup_ring_delete(ring);
}

TEST(CtlmonSubscriptionTable, AddFindRemoveAndFull)
{
    ctlmon_subscription_table* table = ctlmon_subscription_table_new(2);
    ASSERT_NE(nullptr, table);
    ctlmon_subscription* r = nullptr;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_subscription_table_add(table, 2, "Plindar-013897", 1, &r));
    EXPECT_EQ((uint32_t)CTLMON_SUBSCRIPTION_IN_USE, r->flags);
    // Names are compared without regard to case, but the channel has to match as well.
    EXPECT_EQ(r, ctlmon_subscription_table_find(table, 2, "PLINDAR-013897"));
    EXPECT_EQ(nullptr, ctlmon_subscription_table_find(table, 1, "plindar-013897"));
    // With this key the plain find passes the row over, while the search by name still returns it.
    r->key = 5;
    EXPECT_EQ(nullptr, ctlmon_subscription_table_find(table, 2, "plindar-013897"));
    EXPECT_EQ(r, ctlmon_subscription_table_find_by_name(table, 2, "plindar-013897"));

    // A missing name is stored as an empty one, and the result pointer may be null. This takes the
    // second and last row, so the next add fails until one is removed.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_subscription_table_add(table, 2, nullptr, 0, nullptr));
    EXPECT_NE(nullptr, ctlmon_subscription_table_find(table, 2, ""));
    EXPECT_EQ(KIT_NOBUFS, ctlmon_subscription_table_add(table, 1, "x", 0, nullptr));
    ctlmon_subscription_table_remove(table, r);
    EXPECT_EQ(KIT_SUCCESS, ctlmon_subscription_table_add(table, 1, std::string(40, 'y').c_str(), 0, &r));
    EXPECT_EQ(31u, strlen(r->device_name));
    ctlmon_subscription_table_clear(table);
    EXPECT_EQ(0u, ctlmon_subscription_table_get(table, 0)->flags);
    // Valid indexes are 0 and 1 for a table of two; the first one past the end gives null.
    EXPECT_EQ(nullptr, ctlmon_subscription_table_get(table, 2));
    ctlmon_subscription_table_delete(table);

    // A table without rows can be created and deleted, and is simply full from the start.
    ctlmon_subscription_table* empty = ctlmon_subscription_table_new(0);
    EXPECT_EQ(KIT_NOBUFS, ctlmon_subscription_table_add(empty, 1, "x", 0, nullptr));
    ctlmon_subscription_table_delete(empty);
}

TEST(CtlmonSubscription, SettersReportChanges)
{
    ctlmon_subscription r;
    memset(&r, 0, sizeof r);
    r.flags = CTLMON_SUBSCRIPTION_IN_USE;
    const ctlmon_source id = source_of("DEV", 1);
    EXPECT_EQ(1, ctlmon_subscription_set_identity(&r, &id));
    EXPECT_EQ(0, ctlmon_subscription_set_identity(&r, &id));
    // A null identity withdraws the stored one and clears its valid flag. Doing so twice is no
    // change the second time.
    EXPECT_EQ(1, ctlmon_subscription_set_identity(&r, nullptr));
    EXPECT_EQ(0u, r.flags & CTLMON_SUBSCRIPTION_IDENTITY_VALID);
    EXPECT_EQ(0, ctlmon_subscription_set_identity(&r, nullptr));

    kit_address_list list;
    memset(&list, 0, sizeof list);
    list.count = 1;
    list.mask = 1;
    list.entries[0].port = 9;
    EXPECT_EQ(1, ctlmon_subscription_set_addresses(&r, &list));
    EXPECT_EQ(0, ctlmon_subscription_set_addresses(&r, &list));
    // The list is compared by content: the pointer, count and mask stay the same, and the port
    // alone makes it a change.
    list.entries[0].port = 10;
    EXPECT_EQ(1, ctlmon_subscription_set_addresses(&r, &list));

    EXPECT_EQ(0, ctlmon_subscription_set_status(&r, 0));
    EXPECT_EQ(1, ctlmon_subscription_set_status(&r, 2));
    // The order matters: status3 must hold 0x0F before status2 is set to 0x03, so that 0x0F & 0x03
    // = 0x03 can be seen.
    EXPECT_EQ(1, ctlmon_subscription_set_status3(&r, 0x0F));
    EXPECT_EQ(1, ctlmon_subscription_set_status2(&r, 0x03));
    EXPECT_EQ(0x03, r.status3) << "bits the new status2 lacks are cleared";
    EXPECT_EQ(0, ctlmon_subscription_set_status2(&r, 0x03));
}

TEST(CtlmonSubscriptionList, EntriesOfTheNewerForm)
{
    // Entries start at 16 and 88, and the datagram ends at 160.
    TestBytes b(16 + 2 * 72);
    b.local(0x1503, 4, 0x310, 1).le16(10, 2).le16(12, 1);
    // Entry 0: identity and addresses present, flag bytes 0x05 and 0x07.
    b.fill(16, 1, 3).le16(18, 2).text(20, "plindar-013897").text(52, "IDIDIDID").le16(60, 9).le16(62, 1);
    b.fill(66, 1, 0x05).fill(67, 1, 0x07);
    b.le16(68, 1).le16(70, 1).fill(72, 1, 10).fill(75, 1, 7).le16(76, 4444);
    // Entry 1: the subscription to all devices, nothing resolved.
    b.le16(16 + 72 + 2, 2);
    ASSERT_EQ(CTLMON_LOCAL_VALID, ctlmon_local_message_validate(b.data(), b.size()));

    uint16_t kind = 0, count = 0;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_subscription_list_get_info(b.data(), b.size(), &kind, &count));
    EXPECT_EQ(1, kind);
    EXPECT_EQ(2, count);

    ctlmon_subscription r;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_subscription_list_get_entry(b.data(), b.size(), 0, &r));
    EXPECT_EQ((uint32_t)(CTLMON_SUBSCRIPTION_IN_USE | CTLMON_SUBSCRIPTION_IDENTITY_VALID |
                         CTLMON_SUBSCRIPTION_ADDRESSES_VALID),
              r.flags);
    EXPECT_EQ(2, r.channel);
    EXPECT_STREQ("plindar-013897", r.device_name);
    EXPECT_EQ(0, memcmp("IDIDIDID", r.identity.device_id.bytes, 8));
    EXPECT_EQ(9, r.identity.process);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0x05, r.status2);
    // The datagram carries 0x07 here, but bit 0x02 is absent from status2, so 0x07 & 0x05 = 0x05
    // is what the reader stores.
    EXPECT_EQ(0x05, r.status3);
    EXPECT_EQ(1, r.addresses.count);
    EXPECT_EQ(4444, r.addresses.entries[0].port);
    EXPECT_EQ(10, ((const uint8_t*)&r.addresses.entries[0].address)[0]);

    // The same r is used again, so the flags and the name of entry 0 must not survive the second
    // read.
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_subscription_list_get_entry(b.data(), b.size(), 1, &r));
    EXPECT_EQ((uint32_t)CTLMON_SUBSCRIPTION_IN_USE, r.flags);
    EXPECT_STREQ("", r.device_name);
    // Index 2 is outside the count of 2, which is the caller's mistake and not a fault in the
    // data.
    EXPECT_EQ(KIT_INVALIDPARAMETER, ctlmon_local_subscription_list_get_entry(b.data(), b.size(), 2, &r));
    // A count larger than the datagram holds never reads past it.
    b.le16(10, 3);
    // With the count raised to 3 the index is allowed, but the entry would span 160 to 232 in a
    // datagram of 160 bytes, so the data is now to blame.
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_local_subscription_list_get_entry(b.data(), b.size(), 2, &r));
}

TEST(CtlmonSubscriptionList, OldFormAndMissingList)
{
    TestBytes b(12 + 48);
    // The old entry at 12 has its channel at 14, its name at 16 and its identity at 48. Nothing is
    // stored between the count and the entry, yet a kind of 1 is reported.
    b.local(0x1000, 4, 0x521, 2).le16(10, 1).fill(12, 1, 1).le16(14, 1).text(16, "old").text(48, "OLDIDENT");
    uint16_t kind = 0, count = 0;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_subscription_list_get_info(b.data(), b.size(), &kind, &count));
    EXPECT_EQ(1, kind);
    ctlmon_subscription r;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_local_subscription_list_get_entry(b.data(), b.size(), 0, &r));
    EXPECT_STREQ("old", r.device_name);
    EXPECT_NE(0u, r.flags & CTLMON_SUBSCRIPTION_IDENTITY_VALID);

    // A bare header is a valid subscribe response, so the lack of a list only shows when the list
    // is asked for.
    TestBytes none(10);
    none.local(0x1503, 4, 0x310, 1);
    EXPECT_EQ(KIT_INVALIDDATA, ctlmon_local_subscription_list_get_info(none.data(), none.size(), &kind, &count));
}

} // namespace
