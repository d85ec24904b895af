// Building the interface list from fixtures of raw host entries: merging by
// index, classification, the derived fields and the order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/interface_raw.h"
#include "kit/memory.h"

namespace
{

// Both IFF_UP and IFF_RUNNING belong here: the builder reports an interface as up only when the
// two are set together, as the carrier case in LinkSpeedOnlyForAnUpInterface shows.
const uint32_t up_flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;

// The link-layer entry that getifaddrs gives every interface.
kit_interface_raw link_entry(const char* name, uint32_t index, uint32_t flags = up_flags,
                             uint32_t hardware_type = ARPHRD_ETHER)
{
    kit_interface_raw raw;
    // Zeroing matters because the tests set only what they check: a gateway, address, wireless,
    // bluetooth or is_virtual of 0 reads as absent.
    memset(&raw, 0, sizeof(raw));
    // snprintf cuts an overlong name to the field and terminates it, which
    // NameKeepsAtMost62Characters relies on with its 80 characters.
    snprintf(raw.name, sizeof(raw.name), "%s", name);
    raw.index = index;
    raw.flags = flags;
    raw.family = AF_PACKET;
    raw.hardware_type = hardware_type;
    // -1 is the value for a speed that is not known; the builder turns it into a link_speed of 0.
    raw.speed = -1;
    return raw;
}

// Copies the link entry, so name, index and flags agree and the builder can merge the two by
// index. Changes made to the link entry after this call do not reach the copy.
kit_interface_raw inet_entry(const kit_interface_raw& link, const char* address, const char* netmask)
{
    kit_interface_raw raw = link;
    raw.family = AF_INET;
    // Cleared so that the address entry carries no hardware address. A merge that took this field
    // from the last entry would then lose the one from the link entry, and the merge test would
    // see it.
    memset(raw.physical_address, 0, sizeof(raw.physical_address));
    // inet_addr returns network byte order, so the raw address and netmask are kept in that order.
    raw.address = inet_addr(address);
    raw.netmask = inet_addr(netmask);
    return raw;
}

// Keeps only the low byte of each unit, which is enough for the ASCII names used here. The input
// must end with a zero unit.
std::string narrow(const char16_t* wide)
{
    std::string text;
    for (; *wide != 0; ++wide)
        text += (char)*wide;
    return text;
}

// An empty record gives "", which keeps a missing address apart from a real 0.0.0.0. Only the IPv4
// member is read, so other families must not be passed.
std::string dotted(const kit_sockaddr& record)
{
    char text[INET_ADDRSTRLEN] = "";
    if (!kit_sockaddr_is_empty(&record))
        inet_ntop(AF_INET, &record.addr.in.sin_addr, text, sizeof(text));
    return text;
}

// Owns the list and frees it at the end of the scope, also when an ASSERT leaves the test early.
// Pass it by pointer or reference, because a copy would free the same list twice, and do not build
// into it again while it holds a list, because the first one would leak.
struct Built
{
    kit_interface* list = nullptr;
    size_t count = 0;
    ~Built() { kit_free(list); }
};

// An empty vector reaches the builder as a count of 0, which it accepts and answers with no list.
kit_error build(const std::vector<kit_interface_raw>& entries, Built* built, kit_log* log = nullptr)
{
    return kit_interface_list_from_raw(log, entries.data(), entries.size(), &built->list, &built->count);
}

// Reduces the list to its index values in list order, so that one comparison checks both the order
// and the set of records.
std::vector<uint32_t> indexes(const Built& built)
{
    std::vector<uint32_t> result;
    for (size_t i = 0; i < built.count; ++i)
        result.push_back(built.list[i].index);
    return result;
}

TEST(InterfaceBuildTest, LoopbackOnlyHost)
{
    kit_interface_raw lo = link_entry("lo", 1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK | IFF_MULTICAST, ARPHRD_LOOPBACK);
    Built built;
    // Two raw entries with index 1, one for the link and one for the address, must come out as a
    // single record.
    ASSERT_EQ(build({lo, inet_entry(lo, "127.0.0.1", "255.0.0.0")}, &built), KIT_SUCCESS);
    ASSERT_EQ(built.count, 1u);
    const kit_interface& entry = built.list[0];
    EXPECT_EQ(entry.kind, (uint32_t)KIT_INTERFACE_KIND_LOOPBACK);
    EXPECT_EQ(entry.loopback, 1u);
    EXPECT_EQ(entry.up, 1u);
    EXPECT_EQ(entry.multicast, 1u);
    EXPECT_EQ(narrow(entry.name), "lo");
    EXPECT_STREQ(entry.adapter_name, "lo");
    EXPECT_EQ(dotted(entry.address), "127.0.0.1");
    EXPECT_EQ(dotted(entry.netmask), "255.0.0.0");
    EXPECT_EQ(kit_sockaddr_get_port(&entry.address), 0);
    // link_entry left the speed at -1, so even an interface that is up reports 0.
    EXPECT_EQ(entry.link_speed, 0u);
}

TEST(InterfaceBuildTest, NoEntriesGiveAnEmptyList)
{
    // One Built can serve both calls only because the first leaves the list null, so nothing is
    // overwritten that needs freeing.
    Built built;
    EXPECT_EQ(build({}, &built), KIT_SUCCESS);
    EXPECT_EQ(built.list, nullptr);
    EXPECT_EQ(built.count, 0u);

    // Entries whose interface vanished (no index) count as none.
    kit_interface_raw gone = link_entry("gone0", 0);
    EXPECT_EQ(build({gone}, &built), KIT_SUCCESS);
    EXPECT_EQ(built.list, nullptr);
    EXPECT_EQ(built.count, 0u);
}

TEST(InterfaceBuildTest, NullOutPointersAreRefused)
{
    kit_interface* list = nullptr;
    size_t count = 0;
    kit_interface_raw eth = link_entry("eth0", 2);
    EXPECT_EQ(kit_interface_list_from_raw(nullptr, &eth, 1, nullptr, &count), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_interface_list_from_raw(nullptr, &eth, 1, &list, nullptr), KIT_INVALIDPARAMETER);
    // A null array is refused when the count says there is an entry to read; the count of 0 in
    // NoEntriesGiveAnEmptyList is accepted.
    EXPECT_EQ(kit_interface_list_from_raw(nullptr, nullptr, 1, &list, &count), KIT_INVALIDPARAMETER);
}

TEST(InterfaceBuildTest, EntriesOfOneIndexMergeIntoOneRecord)
{
    kit_interface_raw eth = link_entry("eth0", 2);
    const uint8_t mac[6] = {0x00, 0x1d, 0xc1, 0x0a, 0x0b, 0x0c};
    memcpy(eth.physical_address, mac, sizeof(mac));
    // Copied after the hardware address was set and then cleared below, so this later entry of
    // index 2 offers zeros that must not replace the address from the link entry.
    kit_interface_raw ipv6 = eth;
    ipv6.family = AF_INET6;
    memset(ipv6.physical_address, 0, sizeof(ipv6.physical_address));
    kit_interface_raw other = link_entry("eth1", 3);
    // getifaddrs lists the IPv4 entries after all link entries; an IPv6 entry
    // and a second IPv4 address must not replace the first IPv4 address.
    Built built;
    ASSERT_EQ(build({eth, other, inet_entry(eth, "192.168.1.20", "255.255.255.0"), ipv6,
                     inet_entry(eth, "10.9.9.9", "255.0.0.0")},
                    &built),
              KIT_SUCCESS);
    ASSERT_EQ(built.count, 2u);
    const kit_interface& entry = built.list[0];
    EXPECT_EQ(entry.index, 2u);
    EXPECT_EQ(dotted(entry.address), "192.168.1.20");
    EXPECT_EQ(dotted(entry.netmask), "255.255.255.0");
    EXPECT_EQ(memcmp(entry.physical_address, mac, sizeof(mac)), 0);
    // An interface without IPv4 address is listed with an empty address.
    EXPECT_EQ(built.list[1].index, 3u);
    EXPECT_TRUE(kit_sockaddr_is_empty(&built.list[1].address));
    EXPECT_TRUE(kit_sockaddr_is_empty(&built.list[1].netmask));
}

TEST(InterfaceBuildTest, NetmaskOfThePrefix)
{
    kit_interface_raw a = link_entry("eth0", 2);
    kit_interface_raw b = link_entry("eth1", 3);
    Built built;
    // The address entries follow both link entries, so each netmask has to find its record by
    // index and not by its position next to the link entry.
    ASSERT_EQ(
        build({a, b, inet_entry(a, "192.168.1.20", "255.255.255.0"), inet_entry(b, "10.0.0.1", "255.255.255.255")},
              &built),
        KIT_SUCCESS);
    ASSERT_EQ(built.count, 2u);
    EXPECT_EQ(dotted(built.list[0].netmask), "255.255.255.0");
    EXPECT_EQ(dotted(built.list[1].netmask), "255.255.255.255");
}

// Up needs both IFF_UP and IFF_RUNNING, and a speed is passed on only for an interface that is up
// and whose speed is known. The value 100000 also shows that the speed is not squeezed into 16
// bits, which end at 65535.
TEST(InterfaceBuildTest, LinkSpeedOnlyForAnUpInterface)
{
    struct Case
    {
        uint32_t flags;
        int32_t speed;
        uint32_t up;
        uint32_t link_speed;
    };
    const Case cases[] = {
        {up_flags, 1000, 1, 1000},
        {up_flags, 100000, 1, 100000},
        {up_flags, -1, 1, 0},                        // the driver does not know
        {IFF_UP | IFF_BROADCAST, 1000, 0, 0},        // no carrier
        {IFF_BROADCAST | IFF_MULTICAST, 1000, 0, 0}, // administratively down
    };
    for (const Case& c : cases)
    {
        kit_interface_raw eth = link_entry("eth0", 2, c.flags);
        eth.speed = c.speed;
        Built built;
        ASSERT_EQ(build({eth}, &built), KIT_SUCCESS);
        ASSERT_EQ(built.count, 1u);
        // The flags and speed are printed because all cases fail on the same source line.
        EXPECT_EQ(built.list[0].up, c.up) << c.flags << " " << c.speed;
        EXPECT_EQ(built.list[0].link_speed, c.link_speed) << c.flags << " " << c.speed;
    }
}

TEST(InterfaceBuildTest, MulticastFlag)
{
    kit_interface_raw with = link_entry("eth0", 2, up_flags);
    // The missing IFF_MULTICAST is what counts here. The entry keeps the Ethernet type and is not
    // marked virtual, so both interfaces are of one kind and stay in index order, 2 before 3.
    kit_interface_raw without = link_entry("tun0", 3, IFF_UP | IFF_RUNNING | IFF_POINTOPOINT);
    Built built;
    ASSERT_EQ(build({with, without}, &built), KIT_SUCCESS);
    ASSERT_EQ(built.count, 2u);
    EXPECT_EQ(built.list[0].multicast, 1u);
    EXPECT_EQ(built.list[1].multicast, 0u);
}

// The rows fix which property wins when several apply. Loopback, by flag or by hardware type,
// beats the virtual mark, and so does wireless; an entry that is only virtual becomes software.
// Changing the order of the checks in the classifier would break the "loopback flag" or the
// "virtual wireless" row.
TEST(InterfaceBuildTest, Classification)
{
    struct Case
    {
        const char* label;
        uint32_t flags;
        uint32_t hardware_type;
        uint32_t wireless;
        uint32_t bluetooth;
        uint32_t is_virtual;
        uint32_t kind;
    };
    const Case cases[] = {
        {"wired", up_flags, ARPHRD_ETHER, 0, 0, 0, KIT_INTERFACE_KIND_ORDINARY},
        {"loopback flag", IFF_UP | IFF_LOOPBACK, ARPHRD_LOOPBACK, 0, 0, 1, KIT_INTERFACE_KIND_LOOPBACK},
        {"loopback type", up_flags, ARPHRD_LOOPBACK, 0, 0, 1, KIT_INTERFACE_KIND_LOOPBACK},
        {"wireless device", up_flags, ARPHRD_ETHER, 1, 0, 0, KIT_INTERFACE_KIND_WIRELESS},
        {"802.11 type", up_flags, ARPHRD_IEEE80211, 0, 0, 0, KIT_INTERFACE_KIND_WIRELESS},
        {"virtual wireless", up_flags, ARPHRD_ETHER, 1, 0, 1, KIT_INTERFACE_KIND_WIRELESS},
        {"bluetooth", up_flags, ARPHRD_ETHER, 0, 1, 0, KIT_INTERFACE_KIND_BLUETOOTH},
        {"firewire", up_flags, ARPHRD_IEEE1394, 0, 0, 0, KIT_INTERFACE_KIND_FIREWIRE},
        {"bridge", up_flags, ARPHRD_ETHER, 0, 0, 1, KIT_INTERFACE_KIND_SOFTWARE},
        {"tunnel", IFF_UP | IFF_RUNNING, ARPHRD_NONE, 0, 0, 1, KIT_INTERFACE_KIND_SOFTWARE},
    };
    for (const Case& c : cases)
    {
        // The classifier is called directly on a raw entry, so a wrong kind shows up here apart
        // from merging and sorting.
        kit_interface_raw raw = link_entry("if0", 7, c.flags, c.hardware_type);
        raw.wireless = c.wireless;
        raw.bluetooth = c.bluetooth;
        raw.is_virtual = c.is_virtual;
        EXPECT_EQ(kit_interface_classify(&raw), c.kind) << c.label;
    }
}

TEST(InterfaceBuildTest, OrderIsKindThenIndex)
{
    kit_interface_raw wired12 = link_entry("eth1", 12);
    kit_interface_raw wired5 = link_entry("eth0", 5);
    kit_interface_raw wireless3 = link_entry("wlan0", 3);
    wireless3.wireless = 1;
    Built built;
    ASSERT_EQ(build({wired12, wireless3, wired5}, &built), KIT_SUCCESS);
    // Sorting by index alone would give 3, 5, 12. The kind comes first, so the wired 5 and 12
    // precede the wireless 3.
    EXPECT_EQ(indexes(built), (std::vector<uint32_t>{5, 12, 3}));

    // Every kind in one list, given in reverse order.
    kit_interface_raw lo = link_entry("lo", 1, IFF_UP | IFF_LOOPBACK, ARPHRD_LOOPBACK);
    kit_interface_raw bridge = link_entry("br0", 2);
    bridge.is_virtual = 1;
    kit_interface_raw firewire = link_entry("fw0", 4, up_flags, ARPHRD_IEEE1394);
    kit_interface_raw bnep = link_entry("bnep0", 6);
    bnep.bluetooth = 1;
    Built all;
    ASSERT_EQ(build({bnep, firewire, bridge, wireless3, lo, wired12, wired5}, &all), KIT_SUCCESS);
    // The kinds come out as ordinary (5, 12), loopback (1), wireless (3), software (2), FireWire
    // (4) and Bluetooth (6). The indexes are chosen so that a plain index sort, 1 to 6 and then
    // 12, cannot pass.
    EXPECT_EQ(indexes(all), (std::vector<uint32_t>{5, 12, 1, 3, 2, 4, 6}));
}

TEST(InterfaceBuildTest, PacketInfoIndexIsTheLow16BitsAndTheMismatchIsLogged)
{
    char* text = nullptr;
    size_t size = 0;
    // open_memstream allocates the buffer itself; text and size are dependable only after a flush
    // or close, and the caller frees the buffer.
    FILE* output = open_memstream(&text, &size);
    ASSERT_NE(output, nullptr);
    kit_log log = {KIT_LOG_VERBOSE, output};

    // 65535 is the largest index that fits in 16 bits, so it passes unchanged and must not be
    // logged.
    kit_interface_raw small = link_entry("veth1", 65535);
    // 0x12345 is 74565; its low 16 bits are 0x2345, which is 9029. These are the two numbers
    // expected in the message.
    kit_interface_raw large = link_entry("veth2", 0x12345);
    Built built;
    ASSERT_EQ(build({small, large}, &built, &log), KIT_SUCCESS);
    // Closing comes before the text is read, because it brings the buffer and its size up to date.
    fclose(output);
    ASSERT_EQ(built.count, 2u);
    EXPECT_EQ(built.list[0].pktinfo_index, 65535u);
    EXPECT_EQ(built.list[1].index, 0x12345u);
    EXPECT_EQ(built.list[1].pktinfo_index, 0x2345u);
    // Copied with its size so that the buffer can be freed before the checks run.
    std::string logged(text, size);
    free(text);
    EXPECT_EQ(logged.find("interface veth1 claims"), std::string::npos);
    EXPECT_NE(logged.find("interface veth2 claims to have index 74565.Setting pktinfo_index to 9029."),
              std::string::npos);
}

TEST(InterfaceBuildTest, GatewayAndTextFields)
{
    kit_interface_raw eth = link_entry("enp3s0", 2);
    eth.gateway = inet_addr("192.168.1.1");
    kit_interface_raw other = link_entry("enp4s0", 3);
    Built built;
    ASSERT_EQ(build({eth, other}, &built), KIT_SUCCESS);
    ASSERT_EQ(built.count, 2u);
    EXPECT_EQ(dotted(built.list[0].gateway), "192.168.1.1");
    // The description is filled from the interface name; the raw entry sets no separate text for
    // it.
    EXPECT_EQ(narrow(built.list[0].description), "enp3s0");
    EXPECT_STREQ(built.list[0].dns_suffix, "");
    EXPECT_TRUE(kit_sockaddr_is_empty(&built.list[0].dns_server));
    // The second entry kept a gateway of 0, which becomes an empty record and not the address
    // 0.0.0.0.
    EXPECT_TRUE(kit_sockaddr_is_empty(&built.list[1].gateway));
}

TEST(InterfaceBuildTest, NameKeepsAtMost62Characters)
{
    const std::string long_name(80, 'n');
    kit_interface_raw raw = link_entry(long_name.c_str(), 2);
    Built built;
    ASSERT_EQ(build({raw}, &built), KIT_SUCCESS);
    ASSERT_EQ(built.count, 1u);
    // The 62 characters are counted on the wide name after the raw field has already cut the 80.
    // The raw field must therefore hold at least 62 characters, or this would measure the wrong
    // limit.
    EXPECT_EQ(narrow(built.list[0].name), std::string(62, 'n'));
}

} // namespace
