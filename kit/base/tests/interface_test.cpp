// The interface list of the host this runs on: only what every host has, the
// loopback interface; inside the private namespace it is the only one.
#include "kit/interface.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "kit/memory.h"
#include "support/PrivateNetns.h"

namespace
{

// Widens byte by byte, so it suits ASCII names only. It does not know the size of the field, so
// the name and its terminator must fit.
void set_name(char16_t* field, const char* name)
{
    size_t i = 0;
    for (; name[i] != 0; ++i)
        field[i] = (char16_t)name[i];
    field[i] = 0;
}

TEST(InterfaceHostTest, ListIsOrderedWithOneRecordPerIndex)
{
    kit_interface* list = nullptr;
    size_t count = 0;
    ASSERT_EQ(kit_interface_list(&list, &count), KIT_SUCCESS);
    ASSERT_GE(count, 1u);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < count; ++i)
    {
        // insert reports false in second when the index is already in the set, which would mean
        // that two records share one interface.
        EXPECT_TRUE(seen.insert(list[i].index).second) << list[i].index;
        EXPECT_EQ(list[i].pktinfo_index, list[i].index & 0xFFFF);
        if (i > 0)
        {
            // Both comparisons are strict, since equal kind and equal index would be a duplicate.
            // This is the order that OrderIsKindThenIndex checks on fixtures.
            const bool ordered = list[i - 1].kind < list[i].kind ||
                                 (list[i - 1].kind == list[i].kind && list[i - 1].index < list[i].index);
            EXPECT_TRUE(ordered) << i;
        }
    }
    // The exact content can be checked only where the test controls the network; on an ordinary
    // host the count and the kinds vary.
    if (brolix::test::inPrivateNetworkNamespace())
    {
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(list[0].kind, (uint32_t)KIT_INTERFACE_KIND_LOOPBACK);
        EXPECT_EQ(list[0].multicast, 1u);
    }
    kit_free(list);

    // The list is already freed and the pointer is stale, but both calls are refused, so there is
    // nothing new to free.
    EXPECT_EQ(kit_interface_list(nullptr, &count), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_interface_list(&list, nullptr), KIT_INVALIDPARAMETER);
}

TEST(InterfaceHostTest, FindsTheLoopbackInterface)
{
    kit_interface loopback;
    ASSERT_EQ(kit_interface_find_loopback(&loopback), KIT_SUCCESS);
    EXPECT_EQ(loopback.index, if_nametoindex("lo"));
    EXPECT_EQ(loopback.kind, (uint32_t)KIT_INTERFACE_KIND_LOOPBACK);
    EXPECT_EQ(loopback.loopback, 1u);
    EXPECT_EQ(loopback.up, 1u);
    // Both sides are in network byte order, so they compare without conversion.
    EXPECT_EQ(loopback.address.addr.in.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(loopback.netmask.addr.in.sin_addr.s_addr, inet_addr("255.0.0.0"));
    EXPECT_STREQ(loopback.adapter_name, "lo");
    EXPECT_EQ(kit_interface_find_loopback(nullptr), KIT_INVALIDPARAMETER);
}

TEST(InterfaceHostTest, FindByIndex)
{
    const uint32_t lo = if_nametoindex("lo");
    kit_interface record;
    ASSERT_EQ(kit_interface_find_by_index(&record, lo), KIT_SUCCESS);
    EXPECT_EQ(record.index, lo);
    // The record is optional: with null the call still says whether the index exists.
    EXPECT_EQ(kit_interface_find_by_index(nullptr, lo), KIT_SUCCESS);
    // Linux numbers interfaces from 1, so 0 matches none. The large value below stands for an
    // index no host is expected to use.
    EXPECT_EQ(kit_interface_find_by_index(&record, 0), KIT_NOTFOUND);
    EXPECT_EQ(kit_interface_find_by_index(&record, 0x7FFFFFF0u), KIT_NOTFOUND);
}

// One call handles all selectors and replaces the flags of each with either the found flag or 0.
// Selectors that match nothing do not fail the call, so a caller has to look at each one.
TEST(InterfaceHostTest, ResolveSelectors)
{
    const uint32_t lo = if_nametoindex("lo");
    kit_interface_selector selectors[5];
    memset(selectors, 0, sizeof(selectors));
    selectors[0].flags = KIT_INTERFACE_SELECT_BY_INDEX;
    selectors[0].index = lo;
    selectors[1].flags = KIT_INTERFACE_SELECT_BY_NAME;
    set_name(selectors[1].name, "lo");
    selectors[2].flags = KIT_INTERFACE_SELECT_BY_NAME;
    set_name(selectors[2].name, "LO"); // names compare exactly
    selectors[3].flags = KIT_INTERFACE_SELECT_BY_INDEX;
    selectors[3].index = 0x7FFFFFF0u;
    // A valid index without a selecting flag must not be looked up.
    selectors[4].flags = 0;
    selectors[4].index = lo;

    ASSERT_EQ(kit_interface_resolve_selectors(nullptr, selectors, 5), KIT_SUCCESS);
    EXPECT_EQ(selectors[0].flags, (uint32_t)KIT_INTERFACE_SELECT_FOUND);
    // A match by index fills in the name, and a match by name below fills in the index.
    EXPECT_EQ(selectors[0].name[0], u'l');
    EXPECT_EQ(selectors[0].name[1], u'o');
    EXPECT_EQ(selectors[0].name[2], 0);
    EXPECT_EQ(selectors[1].flags, (uint32_t)KIT_INTERFACE_SELECT_FOUND);
    EXPECT_EQ(selectors[1].index, lo);
    EXPECT_EQ(selectors[2].flags, 0u);
    EXPECT_EQ(selectors[3].flags, 0u);
    EXPECT_EQ(selectors[4].flags, 0u);

    EXPECT_EQ(kit_interface_resolve_selectors(nullptr, nullptr, 1), KIT_INVALIDPARAMETER);
    // A count of 0 is an error here, unlike in kit_interface_list_from_raw.
    EXPECT_EQ(kit_interface_resolve_selectors(nullptr, selectors, 0), KIT_INVALIDPARAMETER);
}

} // namespace
