// The resolve and address-record reply handlers, fed replies directly: a link
// with only a loopback interface never shows the non-loopback road.
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "../src/dr_internal.h"
#include "../src/dr_resolve_internal.h"
#include "routing_fixture.h"

namespace
{
// Calls the resolve and address-record handlers by hand with made-up DNS-SD replies and checks
// what they leave in the device and its address entry. The fixture opens a device with an explicit
// address, then sets its state and entry back to resolving so that a reply has something to
// settle. A reply on the loopback interface settles the address at once; on another interface the
// port and host are kept until an address record arrives. txtRecord builds the wire form of a TXT
// record, one length byte before each string, so a string may have at most 255 characters.
std::vector<unsigned char> txtRecord(const std::vector<std::string>& entries)
{
    std::vector<unsigned char> bytes;
    for (const std::string& e : entries)
    {
        bytes.push_back((unsigned char)e.size());
        bytes.insert(bytes.end(), e.begin(), e.end());
    }
    return bytes;
}
} // namespace

class ResolveReplies : public RoutingFixture
{
protected:
    void SetUp() override
    {
        RoutingFixture::SetUp();
        device = openAt(4440, &log, "resolver");
        entry = &device->addresses->entries[0];
        // As a device opened by name waits for its first reply.
        entry->flags = DR_ADDRESS_RESOLVING;
        entry->interface_index = 0;
        device->state = DR_STATE_RESOLVING;
    }

    void resolveReply(uint32_t interface_index, const std::vector<std::string>& txt, uint16_t port = 5000,
                      DNSServiceErrorType error = kDNSServiceErr_NoError)
    {
        std::vector<unsigned char> record = txtRecord(txt);
        // The port goes in network byte order, as DNS-SD delivers it. The entry is passed as the
        // context pointer of the callback.
        dr__device_address_resolve_callback(nullptr, 0, interface_index, error, "resolver._velonet-arc._udp.local.",
                                            "box.local.", htons(port), (uint16_t)record.size(), record.data(), entry);
    }

    void addressReply(uint32_t interface_index, std::vector<uint8_t> data)
    {
        // Type 1 and class 1 are an IPv4 address record in the Internet class; 120 is its time to
        // live.
        dr__device_address_query_callback(nullptr, 0, interface_index, kDNSServiceErr_NoError, "box.local.", 1, 1,
                                          (uint16_t)data.size(), data.data(), 120, entry);
    }

    const std::vector<std::string> versions = {"vrcp_vers=2.7.3", "router_vers=4.2.1"};
    CallbackLog log;
    dr_device* device = nullptr;
    dr_address_entry* entry = nullptr;
};

TEST_F(ResolveReplies, LoopbackReplyResolvesAtOnceWithTheLoopbackAddress)
{
    resolveReply(factory->loopback_index, versions, 6001);
    EXPECT_TRUE(entry->flags & DR_ADDRESS_RESOLVED);
    EXPECT_EQ(entry->pending_port, 0);
    EXPECT_EQ(entry->address.addr.in.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(kit_sockaddr_get_port(&entry->address), 6001);
    // Major and minor take four bits each and the last part eight: 2.7.3 packs to 0x2703.
    EXPECT_EQ(device->vrcp_version, 0x2703);
    EXPECT_EQ(device->router_major, 4);
    EXPECT_EQ(device->router_bugfix, 1);
    EXPECT_EQ(device->addresses->error, KIT_SUCCESS);
}

TEST_F(ResolveReplies, OtherInterfaceWaitsForTheAddressRecordOnThatInterface)
{
    const uint32_t first = factory->loopback_index + 10;
    resolveReply(first, versions, 6002);
    EXPECT_FALSE(entry->flags & DR_ADDRESS_RESOLVED);
    EXPECT_EQ(entry->pending_port, 6002);
    EXPECT_STREQ(entry->host_target, "box.local.");
    EXPECT_EQ(entry->interface_index, first);

    addressReply(first + 1, {10, 0, 0, 9}); // another interface: not ours
    EXPECT_FALSE(entry->flags & DR_ADDRESS_RESOLVED);
    addressReply(first, {10, 0, 0, 7});
    ASSERT_TRUE(entry->flags & DR_ADDRESS_RESOLVED);
    EXPECT_EQ(entry->address.addr.in.sin_addr.s_addr, inet_addr("10.0.0.7"));
    EXPECT_EQ(kit_sockaddr_get_port(&entry->address), 6002);
    // The waiting port and host are cleared once the address is in.
    EXPECT_EQ(entry->pending_port, 0);
    EXPECT_STREQ(entry->host_target, "");
}

TEST_F(ResolveReplies, AddressRecordOfTheWrongSizeIsInvalidData)
{
    resolveReply(factory->loopback_index + 10, versions);
    // Sixteen bytes is the length of an IPv6 address, where this record type carries four.
    addressReply(factory->loopback_index + 10, std::vector<uint8_t>(16, 1));
    EXPECT_EQ(device->addresses->error, KIT_INVALIDDATA);
    EXPECT_FALSE(entry->flags & DR_ADDRESS_RESOLVED);
}

// Each row gives the TXT strings and the error, version and safe mode expected afterwards. A
// protocol version needs three parts, while router_vers passes with two. With "safe" the missing
// router_vers is no error, and the device keeps the default version although 2.6.1 was sent.
TEST_F(ResolveReplies, TxtRecords)
{
    struct Case
    {
        std::vector<std::string> txt;
        kit_error recorded;
        uint16_t version;
        int safe;
    } cases[] = {
        {{"vrcp_vers=2.8.13", "router_vers=1.0"}, KIT_SUCCESS, 0x280D, 0},
        {{"vrcp_vers=2.8", "router_vers=1.0.0"}, KIT_DNSSDFAIL, VRCP_VERSION_DEFAULT, 0},
        {{"router_vers=1.0.0"}, KIT_DNSSDFAIL, VRCP_VERSION_DEFAULT, 0},
        {{"vrcp_vers=", "router_vers=1.0.0"}, KIT_DNSSDFAIL, VRCP_VERSION_DEFAULT, 0},
        {{"vrcp_vers=2.6.1"}, KIT_DNSSDFAIL, 0x2601, 0}, // the version read stays
        {{"vrcp_vers=2.6.1", "safe"}, KIT_SUCCESS, VRCP_VERSION_DEFAULT, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.txt[0]);
        // The rows share one device, so what a reply may have changed is put back first; a pending
        // port left over would make the next reply be ignored.
        device->vrcp_version = VRCP_VERSION_DEFAULT;
        device->safe_mode = 0;
        device->addresses->error = KIT_SUCCESS;
        entry->flags = DR_ADDRESS_RESOLVING;
        entry->pending_port = 0;
        resolveReply(factory->loopback_index, c.txt);
        EXPECT_EQ(device->addresses->error, c.recorded);
        EXPECT_EQ(device->vrcp_version, c.version);
        EXPECT_EQ(device->safe_mode, c.safe);
    }
}

TEST_F(ResolveReplies, ErrorsAndRepliesWhileAPortIsPending)
{
    resolveReply(factory->loopback_index, versions, 6003, kDNSServiceErr_NoSuchRecord);
    EXPECT_EQ(device->addresses->error, KIT_DNSSDFAIL);
    EXPECT_FALSE(entry->flags & DR_ADDRESS_RESOLVED);

    device->addresses->error = KIT_SUCCESS;
    resolveReply(factory->loopback_index + 10, versions, 6004);
    resolveReply(factory->loopback_index + 10, versions, 6005); // ignored: a port is pending
    EXPECT_EQ(entry->pending_port, 6004);
}
