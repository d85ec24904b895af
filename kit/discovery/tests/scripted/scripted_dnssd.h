// A scripted stand-in for the DNS-SD client library, for driving the ad-hoc
// browser in one process: each operation gets a datagram socket pair whose
// registered end turns readable when the test queues a reply for it, and
// DNSServiceProcessResult delivers the queued replies.
#pragma once

#include <dns_sd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scripted
{
enum class Kind
{
    Browse,
    Resolve
};

struct Operation
{
    Kind kind;
    DNSServiceFlags flags;
    uint32_t interface_index;
    std::string name; // the instance name of a resolve
    std::string type;
    std::string domain;
    DNSServiceBrowseReply browse_reply;
    DNSServiceResolveReply resolve_reply;
    void* context;
    int fds[2]; // fds[0] is the operation's descriptor
    std::vector<std::function<void(DNSServiceRef)>> queued;
};

struct Reconfirm
{
    DNSServiceFlags flags;
    uint32_t interface_index;
    std::string full_name;
    uint16_t type;
    uint16_t record_class;
};

// Forgets everything; operations still open are reported as leaked.
void reset();
// The operations not yet deallocated, in the order they were made.
std::vector<DNSServiceRef> live();
Operation* operation(DNSServiceRef reference);
// The live resolve of this instance name, or null.
DNSServiceRef find_resolve(const std::string& name);
DNSServiceRef find_browse();
size_t live_count(Kind kind);
// Operations made in total, deallocated or not.
size_t made_count(Kind kind);

void queue_browse(DNSServiceRef browse, DNSServiceFlags flags, uint32_t interface_index, const std::string& name,
                  const std::string& type = "_velonet-cmc._udp.", DNSServiceErrorType error = 0);
void queue_resolve(DNSServiceRef resolve, uint32_t interface_index, const std::string& host, uint16_t port,
                   const std::vector<uint8_t>& txt, DNSServiceErrorType error = 0);

// The next DNSServiceBrowse / DNSServiceResolve fails with this (0: none).
void fail_next_browse(DNSServiceErrorType error);
void fail_next_resolve(DNSServiceErrorType error);

const std::vector<Reconfirm>& reconfirms();

// TXT record bytes: each entry as a length-prefixed string.
inline std::vector<uint8_t> txt(const std::vector<std::string>& entries)
{
    std::vector<uint8_t> bytes;
    for (const std::string& entry : entries)
    {
        bytes.push_back((uint8_t)entry.size());
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
}
} // namespace scripted
