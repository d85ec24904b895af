// The parts of dns_sd.h that need no network: names, TXT records and the
// checks done before any socket is opened.
#include "dns_sd.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Covers escaping and refusals. A space becomes \032, a dot inside the instance name gets a
// backslash, and a backslash is doubled. A null or empty domain means local. A null service leaves
// just type and domain, whereas an empty service is refused.
TEST(DnssdFullName, ConstructsEscapedNames)
{
    struct Case
    {
        const char* service;
        const char* regtype;
        const char* domain;
        DNSServiceErrorType expected;
        const char* full;
    } cases[] = {
        {"Tandi-1", "_velonet-cmc._udp.", "local", kDNSServiceErr_NoError, "Tandi-1._velonet-cmc._udp.local."},
        {"Tandi-1", "_velonet-arc._udp", "local.", kDNSServiceErr_NoError, "Tandi-1._velonet-arc._udp.local."},
        {"My Mic.2", "_velonet-cmc._udp.", nullptr, kDNSServiceErr_NoError, "My\\032Mic\\.2._velonet-cmc._udp.local."},
        {"back\\slash", "_velonet-cmc._udp.", "", kDNSServiceErr_NoError, "back\\\\slash._velonet-cmc._udp.local."},
        {nullptr, "_velonet-cmc._udp.", "local", kDNSServiceErr_NoError, "_velonet-cmc._udp.local."},
        {"Tandi-1", "velonet-cmc._udp.", "local", kDNSServiceErr_BadParam, nullptr},
        {"Tandi-1", "_velonet-cmc._sctp.", "local", kDNSServiceErr_BadParam, nullptr},
        {"Tandi-1", "_velonet-cmc", "local", kDNSServiceErr_BadParam, nullptr},
        {"", "_velonet-cmc._udp.", "local", kDNSServiceErr_BadParam, nullptr},
        {"Tandi-1", "_velonet-cmc._udp.", "example.com", kDNSServiceErr_Unsupported, nullptr},
    };
    for (const Case& c : cases)
    {
        // The trace needs real text, and one row has a null service.
        SCOPED_TRACE(c.service ? c.service : "(none)");
        char full[kDNSServiceMaxDomainName];
        EXPECT_EQ(c.expected, DNSServiceConstructFullName(full, c.service, c.regtype, c.domain));
        if (c.expected == kDNSServiceErr_NoError)
        {
            EXPECT_STREQ(c.full, full);
        }
    }
    // A DNS label holds at most 63 bytes, so 64 is the shortest length refused for its size.
    std::string sixty_four(64, 'n');
    char full[kDNSServiceMaxDomainName];
    EXPECT_EQ(kDNSServiceErr_BadParam,
              DNSServiceConstructFullName(full, sixty_four.c_str(), "_velonet-cmc._udp.", "local"));
}

// Builds the wire form of a TXT record: "a=1" becomes the byte 3 followed by those three
// characters. The length goes into one byte, so an entry must not exceed 255 bytes.
std::string txt(std::initializer_list<std::string> entries)
{
    std::string out;
    for (const std::string& e : entries)
    {
        out.push_back((char)e.size());
        out += e;
    }
    return out;
}

TEST(DnssdTxt, FindsKeysAndValues)
{
    // The entries cover a repeated key, a key without '=', an empty value and mixed case. Looking
    // up "vrcp" must fail although it is a prefix of "vrcp_vers", since key lengths have to agree.
    const std::string record = txt({"vrcp_vers=2.8.13", "safe", "empty=", "Router_Vers=1.4.2", "vrcp_vers=9.9.9"});
    struct Case
    {
        const char* key;
        bool contained;
        const char* value; // nullptr: no value pointer
    } cases[] = {
        {"vrcp_vers", true, "2.8.13"}, // the first occurrence counts
        {"safe", true, nullptr},        {"empty", true, ""},
        {"router_vers", true, "1.4.2"}, // keys ignore case
        {"vrcp", false, nullptr},       {"vrcp_vers=", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        const uint16_t length = (uint16_t)record.size();
        EXPECT_EQ(c.contained ? 1 : 0, TXTRecordContainsKey(length, record.data(), c.key));
        // Starts at a length no row expects, so the "empty" row passes only if the call writes 0.
        uint8_t value_length = 99;
        const char* value = (const char*)TXTRecordGetValuePtr(length, record.data(), c.key, &value_length);
        if (!c.value)
        {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        ASSERT_NE(nullptr, value);
        // The value has no terminator: the next entry's length byte follows it directly, so the
        // string is built from pointer and length.
        EXPECT_EQ(std::string(c.value), std::string(value, value_length));
    }
}

TEST(DnssdTxt, StopsAtAnEntryRunningPastTheEnd)
{
    // The second entry claims 40 bytes where 5 are left: never read beyond.
    std::string record = txt({"a=1"});
    // The literal is split because a hex escape takes every hex digit after it, and the 'b' would
    // join \x28. The count of 6 is the length byte plus five characters.
    record += std::string("\x28"
                          "b=2xx",
                          6);
    EXPECT_EQ(1, TXTRecordContainsKey((uint16_t)record.size(), record.data(), "a"));
    EXPECT_EQ(0, TXTRecordContainsKey((uint16_t)record.size(), record.data(), "b"));
    // One zero byte is a record holding a single empty string: the search steps over it and ends.
    // The last check passes a null record of length 0.
    const std::string empty(1, '\0');
    EXPECT_EQ(0, TXTRecordContainsKey(1, empty.data(), "a"));
    EXPECT_EQ(0, TXTRecordContainsKey(0, nullptr, "a"));
}

// These callbacks do nothing: they let a call get past the null-callback check, so that another
// argument is what gets refused.
void ignore_browse(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*, const char*,
                   void*)
{}
void ignore_resolve(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*, uint16_t,
                    uint16_t, const unsigned char*, void*)
{}
void ignore_query(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, uint16_t, uint16_t,
                  uint16_t, const void*, uint32_t, void*)
{}

// Every case fails before a socket exists, so it runs outside the namespace too.
TEST(DnssdOperations, RefuseBadArguments)
{
    // Shared by all the calls below. The later check that it is still null shows that no refused
    // call stored a reference.
    DNSServiceRef ref = nullptr;
    struct BrowseCase
    {
        const char* regtype;
        const char* domain;
        // In order: a comma with no subtype after it, two subtypes, a type without its leading
        // underscore, a domain other than local, and no type at all.
        DNSServiceErrorType expected;
    } browses[] = {
        {"_velonet-cmc._udp.,", "local", kDNSServiceErr_BadParam},
        {"_velonet-cmc._udp.,a,b", "local", kDNSServiceErr_BadParam},
        {"velonet-cmc._udp.", "local", kDNSServiceErr_BadParam},
        {"_velonet-cmc._udp.", "example.org", kDNSServiceErr_Unsupported},
        {nullptr, "local", kDNSServiceErr_BadParam},
    };
    for (const BrowseCase& c : browses)
    {
        SCOPED_TRACE(c.regtype ? c.regtype : "(none)");
        EXPECT_EQ(c.expected, DNSServiceBrowse(&ref, 0, 0, c.regtype, c.domain, ignore_browse, nullptr));
    }
    // Everything but the callback is valid, so the missing callback must be the cause.
    EXPECT_EQ(kDNSServiceErr_BadParam, DNSServiceBrowse(&ref, 0, 0, "_velonet-cmc._udp.", "local", nullptr, nullptr));
    // An instance name must be one label of 1 to 63 bytes; the empty name and the 64-byte one lie
    // just outside either end.
    EXPECT_EQ(kDNSServiceErr_BadParam,
              DNSServiceResolve(&ref, 0, 0, "", "_velonet-arc._udp.", "local", ignore_resolve, nullptr));
    EXPECT_EQ(kDNSServiceErr_BadParam, DNSServiceResolve(&ref, 0, 0, std::string(64, 'x').c_str(), "_velonet-arc._udp.",
                                                         "local", ignore_resolve, nullptr));
    // "a..local" has an empty label in the middle, and "." is the root, with no label to ask
    // about.
    EXPECT_EQ(kDNSServiceErr_BadParam, DNSServiceQueryRecord(&ref, 0x500, 0, "a..local", kDNSServiceType_A,
                                                             kDNSServiceClass_IN, ignore_query, nullptr));
    EXPECT_EQ(kDNSServiceErr_BadParam, DNSServiceQueryRecord(&ref, 0x500, 0, ".", kDNSServiceType_A,
                                                             kDNSServiceClass_IN, ignore_query, nullptr));
    // The name and callback are valid here, so the interface index is what gets refused.
    EXPECT_EQ(kDNSServiceErr_BadInterfaceIndex,
              DNSServiceQueryRecord(&ref, 0x500, 0x7ffffff0u, "host.local.", kDNSServiceType_A, kDNSServiceClass_IN,
                                    ignore_query, nullptr));
    EXPECT_EQ(nullptr, ref);
    EXPECT_EQ(-1, DNSServiceRefSockFD(nullptr));
    EXPECT_EQ(kDNSServiceErr_BadReference, DNSServiceProcessResult(nullptr));
    // Has no result to check: the test passes if the call returns.
    DNSServiceRefDeallocate(nullptr);
    EXPECT_EQ(kDNSServiceErr_BadParam,
              DNSServiceReconfirmRecord(0, 0, nullptr, kDNSServiceType_PTR, kDNSServiceClass_IN, 0, nullptr));
    // No operation is open in this test, so nothing holds the record; a well-formed request still
    // succeeds.
    EXPECT_EQ(kDNSServiceErr_NoError, DNSServiceReconfirmRecord(0, 0, "Tandi-1._velonet-cmc._udp.local.",
                                                                kDNSServiceType_PTR, kDNSServiceClass_IN, 0, nullptr));
}

} // namespace
