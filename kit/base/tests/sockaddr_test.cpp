/*
 * Checks the IPv4 address record: filling it, printing it, parsing and resolving text into it, and
 * comparing it. Addresses and ports are stored in network byte order, while the port functions
 * take and return host order. A cleared record has no usable family, so it prints as empty text,
 * has port 0 and equals no other record. Most tests build their records through one small helper.
 */
#include "kit/sockaddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{

// inet_addr already returns network order, so the address goes in unchanged; the port is given in
// host order.
kit_sockaddr ipv4(const char* dotted, uint16_t port)
{
    kit_sockaddr record;
    kit_sockaddr_init_ipv4(&record, inet_addr(dotted), port);
    return record;
}

TEST(SockaddrTest, InitFillsAnIpv4RecordInNetworkOrder)
{
    kit_sockaddr record = ipv4("10.1.2.3", 8900);
    EXPECT_EQ(record.length, 16);
    EXPECT_EQ(record.addr.in.sin_family, AF_INET);
    EXPECT_EQ(record.addr.in.sin_port, htons(8900));
    // The four parts 10, 1, 2 and 3 are the bytes 0A, 01, 02 and 03, written as one host-order
    // number and then converted.
    EXPECT_EQ(record.addr.in.sin_addr.s_addr, htonl(0x0A010203));
    EXPECT_EQ(kit_sockaddr_get_port(&record), 8900);
    EXPECT_FALSE(kit_sockaddr_is_empty(&record));
}

TEST(SockaddrTest, TextFormShowsAddressPortAndLength)
{
    kit_sockaddr record = ipv4("127.0.0.1", 8900);
    char text[KIT_SOCKADDR_TEXT_SIZE];
    EXPECT_STREQ(kit_sockaddr_to_string(&record, text, sizeof(text)), "127.0.0.1:8900 (len=16)");
}

TEST(SockaddrTest, TextFormIsEmptyWhenNotIpv4OrTooSmall)
{
    char text[KIT_SOCKADDR_TEXT_SIZE];
    kit_sockaddr empty;
    kit_sockaddr_clear(&empty);
    // Old text in the buffer shows that the call really writes the empty string.
    strcpy(text, "stale");
    EXPECT_STREQ(kit_sockaddr_to_string(&empty, text, sizeof(text)), "");

    kit_sockaddr record = ipv4("127.0.0.1", 8900);
    // The text has 23 characters and needs 24 bytes. A buffer that is too small gets empty text,
    // not a shortened address.
    char small[23]; // one short of "127.0.0.1:8900 (len=16)" and its terminator
    EXPECT_STREQ(kit_sockaddr_to_string(&record, small, sizeof(small)), "");
    char exact[24];
    EXPECT_STREQ(kit_sockaddr_to_string(&record, exact, sizeof(exact)), "127.0.0.1:8900 (len=16)");
}

TEST(SockaddrTest, SetFromStringTakesDottedTextOnly)
{
    kit_sockaddr record;
    // The broadcast address has the same bits as the error value of inet_addr, so it must not be
    // mistaken for text that failed to parse.
    ASSERT_EQ(kit_sockaddr_set_from_string(&record, AF_INET, "255.255.255.255", 5353), KIT_SUCCESS);
    EXPECT_EQ(record.addr.in.sin_addr.s_addr, 0xFFFFFFFFu);
    EXPECT_EQ(kit_sockaddr_get_port(&record), 5353);

    // A host name is not looked up, and the old address does not survive.
    EXPECT_EQ(kit_sockaddr_set_from_string(&record, AF_INET, "localhost", 5353), KIT_INVALIDPARAMETER);
    EXPECT_TRUE(kit_sockaddr_is_empty(&record));
}

TEST(SockaddrTest, FamilyRules)
{
    // A missing family is a bad parameter, whereas IPv6 is a known family that is not supported.
    // Parsing text and setting the wildcard address must agree on this.
    struct Case
    {
        int family;
        kit_error expected;
    };
    const Case cases[] = {
        {0, KIT_INVALIDPARAMETER},
        {AF_INET6, KIT_NOTSUPPORTED},
        {AF_INET, KIT_SUCCESS},
    };
    for (const Case& c : cases)
    {
        kit_sockaddr record;
        EXPECT_EQ(kit_sockaddr_set_from_string(&record, c.family, "1.2.3.4", 1), c.expected) << c.family;
        EXPECT_EQ(kit_sockaddr_set_any(&record, c.family, 1), c.expected) << c.family;
    }
    kit_sockaddr any;
    ASSERT_EQ(kit_sockaddr_set_any(&any, AF_INET, 5353), KIT_SUCCESS);
    EXPECT_EQ(any.addr.in.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(kit_sockaddr_get_port(&any), 5353);
}

TEST(SockaddrTest, PortOfARecordThatIsNotIpv4)
{
    kit_sockaddr empty;
    kit_sockaddr_clear(&empty);
    EXPECT_EQ(kit_sockaddr_get_port(&empty), 0);
    EXPECT_EQ(kit_sockaddr_set_port(&empty, 80), KIT_AFNOSUPPORT);
    // A null record gives the same error as one of the wrong family, not KIT_INVALIDPARAMETER.
    EXPECT_EQ(kit_sockaddr_set_port(nullptr, 80), KIT_AFNOSUPPORT);

    kit_sockaddr record = ipv4("127.0.0.1", 1);
    // The largest port must survive the round trip through 16 bits.
    EXPECT_EQ(kit_sockaddr_set_port(&record, 65535), KIT_SUCCESS);
    EXPECT_EQ(kit_sockaddr_get_port(&record), 65535);
}

TEST(SockaddrTest, Equality)
{
    kit_sockaddr a = ipv4("127.0.0.1", 8900);
    kit_sockaddr same = ipv4("127.0.0.1", 8900);
    kit_sockaddr other_port = ipv4("127.0.0.1", 8901);
    kit_sockaddr other_address = ipv4("127.0.0.2", 8900);
    kit_sockaddr empty;
    kit_sockaddr_clear(&empty);
    kit_sockaddr also_empty;
    kit_sockaddr_clear(&also_empty);

    EXPECT_EQ(kit_sockaddr_equal(&a, &same), 1);
    EXPECT_EQ(kit_sockaddr_equal(&a, &a), 1);
    // Both address and port count, so a difference in either one is enough.
    EXPECT_EQ(kit_sockaddr_equal(&a, &other_port), 0);
    EXPECT_EQ(kit_sockaddr_equal(&a, &other_address), 0);
    EXPECT_EQ(kit_sockaddr_equal(&a, &empty), 0);
    EXPECT_EQ(kit_sockaddr_equal(&empty, &also_empty), 0); // empty records never match
    EXPECT_EQ(kit_sockaddr_equal(&a, nullptr), 0);
    EXPECT_EQ(kit_sockaddr_equal(nullptr, &a), 0);
}

TEST(SockaddrTest, MulticastRange)
{
    struct Case
    {
        const char* dotted;
        int multicast;
    };
    const Case cases[] = {
        {"223.255.255.255", 0}, {"224.0.0.0", 1}, {"224.0.0.251", 1},
        {"239.255.255.255", 1}, {"240.0.0.0", 0}, {"127.0.0.1", 0},
    };
    for (const Case& c : cases)
    {
        kit_sockaddr record = ipv4(c.dotted, 5353);
        EXPECT_EQ(kit_sockaddr_is_multicast(&record), c.multicast) << c.dotted;
        // The bare form takes the address in network order, just as inet_addr returns it, and must
        // agree with the record form.
        EXPECT_EQ(kit_ipv4_is_multicast(inet_addr(c.dotted)), c.multicast) << c.dotted;
    }
    kit_sockaddr empty;
    kit_sockaddr_clear(&empty);
    EXPECT_EQ(kit_sockaddr_is_multicast(&empty), 0);
}

TEST(SockaddrTest, ResolveNumericAddressAndService)
{
    kit_sockaddr resolved;
    // Both parts are numeric, so no name has to be looked up, and the service text becomes the
    // port.
    ASSERT_EQ(kit_sockaddr_resolve(&resolved, AF_INET, "127.0.0.1", "8900"), KIT_SUCCESS);
    kit_sockaddr expected = ipv4("127.0.0.1", 8900);
    EXPECT_EQ(resolved.length, 16);
    EXPECT_EQ(kit_sockaddr_equal(&resolved, &expected), 1);
}

TEST(SockaddrTest, ResolveRefusesAddressesThatAreNotIpv4)
{
    // An IPv6 result is longer than the record's address; it must not be
    // copied in, and the record stays as it was.
    for (int family : {AF_INET6, AF_UNSPEC})
    {
        // Filled with a valid address first, so that any write by the refused call would show in
        // the byte comparison.
        kit_sockaddr record = ipv4("10.0.0.1", 7);
        const kit_sockaddr before = record;
        EXPECT_EQ(kit_sockaddr_resolve(&record, family, "::1", "8900"), KIT_AFNOSUPPORT) << family;
        EXPECT_EQ(memcmp(&record, &before, sizeof(record)), 0) << family;
    }
}

TEST(SockaddrTest, ResolveMapsResolverFailures)
{
    kit_sockaddr record;
    EXPECT_EQ(kit_sockaddr_resolve(nullptr, AF_INET, "127.0.0.1", "8900"), KIT_INVALIDPARAMETER);
    // A service name that is not known counts as not found, while a family number that does not
    // exist counts as not supported.
    EXPECT_EQ(kit_sockaddr_resolve(&record, AF_INET, "127.0.0.1", "no-such-service-here"), KIT_NOTFOUND);
    EXPECT_EQ(kit_sockaddr_resolve(&record, 12345, "127.0.0.1", "8900"), KIT_NOTSUPPORTED);
}

} // namespace
