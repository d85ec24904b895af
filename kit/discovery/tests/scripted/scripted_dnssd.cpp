/*
 * Implements the DNS-SD client functions in process, under the library's own names, so the browser
 * links against them unchanged. Starting a browse or resolve creates an operation with a socket
 * pair, stores the callback and lists the operation as live. A test queues a reply, which makes
 * the operation's descriptor readable; the loop then calls DNSServiceProcessResult, which runs the
 * queued replies through the stored callback. The lists, counters and armed errors are globals
 * without locks, so tests must stay on one thread and call reset between cases.
 */
#include "scripted_dnssd.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// The library header only declares this struct, and DNSServiceRef is a pointer to it, so the
// definition here is free to hold the scripted state.
struct _DNSServiceRef_t
{
    scripted::Operation operation;
};

namespace scripted
{
namespace
{
// Owns the open operations in creation order; the find functions therefore return the oldest
// match.
std::vector<DNSServiceRef> g_live;
std::vector<Reconfirm> g_reconfirms;
// Indexed by Kind, Browse at 0 and Resolve at 1. Deallocation does not lower the counts.
size_t g_made[2];
DNSServiceErrorType g_browse_error;
DNSServiceErrorType g_resolve_error;

// The sockets are non-blocking so that draining one ends when it is empty instead of hanging. The
// operation is listed only once its sockets exist; on failure the caller gets null and reports
// kDNSServiceErr_NoMemory.
DNSServiceRef make(Kind kind)
{
    DNSServiceRef reference = new _DNSServiceRef_t();
    reference->operation.kind = kind;
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0, reference->operation.fds) != 0)
    {
        delete reference;
        return nullptr;
    }
    g_live.push_back(reference);
    g_made[(int)kind]++;
    return reference;
}

// Does not remove the reference from g_live; the callers see to that.
void destroy(DNSServiceRef reference)
{
    close(reference->operation.fds[0]);
    close(reference->operation.fds[1]);
    delete reference;
}

// Compares pointers without reading through them, so it may be asked about a reference that has
// already been freed.
bool is_live(DNSServiceRef reference)
{
    return std::find(g_live.begin(), g_live.end(), reference) != g_live.end();
}

// The reference must be live. The byte only wakes the loop and carries no data. A failed send on a
// full buffer does no harm, since the descriptor is then readable already.
void queue(DNSServiceRef reference, std::function<void(DNSServiceRef)> reply)
{
    reference->operation.queued.push_back(std::move(reply));
    const char byte = 1;
    (void)send(reference->operation.fds[1], &byte, 1, 0);
}
} // namespace

// Replies still queued are dropped without running, and armed errors are cleared so they cannot
// fail a start in the next test.
void reset()
{
    for (DNSServiceRef reference : g_live)
    {
        std::fprintf(stderr, "scripted dnssd: operation left open\n");
        destroy(reference);
    }
    g_live.clear();
    g_reconfirms.clear();
    g_made[0] = g_made[1] = 0;
    g_browse_error = 0;
    g_resolve_error = 0;
}

// Returns a copy, which does not change when operations are opened or closed later.
std::vector<DNSServiceRef> live()
{
    return g_live;
}

// The pointer is valid only until the operation is deallocated.
Operation* operation(DNSServiceRef reference)
{
    return reference ? &reference->operation : nullptr;
}

DNSServiceRef find_resolve(const std::string& name)
{
    for (DNSServiceRef reference : g_live)
        if (reference->operation.kind == Kind::Resolve && reference->operation.name == name)
            return reference;
    return nullptr;
}

DNSServiceRef find_browse()
{
    for (DNSServiceRef reference : g_live)
        if (reference->operation.kind == Kind::Browse)
            return reference;
    return nullptr;
}

size_t live_count(Kind kind)
{
    return (size_t)std::count_if(g_live.begin(), g_live.end(),
                                 [kind](DNSServiceRef reference) { return reference->operation.kind == kind; });
}

size_t made_count(Kind kind)
{
    return g_made[(int)kind];
}

void queue_browse(DNSServiceRef browse, DNSServiceFlags flags, uint32_t interface_index, const std::string& name,
                  const std::string& type, DNSServiceErrorType error)
{
    // Captures by value, because the reply runs in a later pass when the caller's strings may be
    // gone.
    queue(browse, [=](DNSServiceRef reference) {
        Operation& op = reference->operation;
        op.browse_reply(reference, flags, interface_index, error, name.c_str(), type.c_str(), "local.", op.context);
    });
}

void queue_resolve(DNSServiceRef resolve, uint32_t interface_index, const std::string& host, uint16_t port,
                   const std::vector<uint8_t>& txt, DNSServiceErrorType error)
{
    queue(resolve, [=](DNSServiceRef reference) {
        Operation& op = reference->operation;
        const std::string full_name = op.name + "." + op.type + "local.";
        // An empty TXT record arrives as one zero byte.
        static const uint8_t empty = 0;
        // The library hands over the port in network byte order, hence htons: 4440 is 0x1158 and
        // is stored as bytes 11 58. The callback may free the operation, so op is not used after
        // this call.
        op.resolve_reply(reference, 0, interface_index, error, full_name.c_str(), host.c_str(), htons(port),
                         txt.empty() ? 1 : (uint16_t)txt.size(), txt.empty() ? &empty : txt.data(), op.context);
    });
}

void fail_next_browse(DNSServiceErrorType error)
{
    g_browse_error = error;
}

void fail_next_resolve(DNSServiceErrorType error)
{
    g_resolve_error = error;
}

const std::vector<Reconfirm>& reconfirms()
{
    return g_reconfirms;
}
} // namespace scripted

using scripted::Kind;

DNSServiceErrorType DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                     const char* regtype, const char* domain, DNSServiceBrowseReply callBack,
                                     void* context)
{
    // An armed error fails one call and is then cleared. No operation is made and *sdRef is left
    // alone.
    if (scripted::g_browse_error != 0)
    {
        const DNSServiceErrorType error = scripted::g_browse_error;
        scripted::g_browse_error = 0;
        return error;
    }
    DNSServiceRef reference = scripted::make(Kind::Browse);
    if (reference == nullptr)
        return kDNSServiceErr_NoMemory;
    scripted::Operation& op = reference->operation;
    op.flags = flags;
    op.interface_index = interfaceIndex;
    op.type = regtype ? regtype : "";
    op.domain = domain ? domain : "";
    op.browse_reply = callBack;
    op.context = context;
    *sdRef = reference;
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      const char* name, const char* regtype, const char* domain,
                                      DNSServiceResolveReply callBack, void* context)
{
    if (scripted::g_resolve_error != 0)
    {
        const DNSServiceErrorType error = scripted::g_resolve_error;
        scripted::g_resolve_error = 0;
        return error;
    }
    DNSServiceRef reference = scripted::make(Kind::Resolve);
    if (reference == nullptr)
        return kDNSServiceErr_NoMemory;
    scripted::Operation& op = reference->operation;
    op.flags = flags;
    op.interface_index = interfaceIndex;
    op.name = name ? name : "";
    op.type = regtype ? regtype : "";
    op.domain = domain ? domain : "";
    op.resolve_reply = callBack;
    op.context = context;
    *sdRef = reference;
    return kDNSServiceErr_NoError;
}

// Gives out the reading end; the other end stays here for queue to write to.
dnssd_sock_t DNSServiceRefSockFD(DNSServiceRef sdRef)
{
    return sdRef ? sdRef->operation.fds[0] : -1;
}

DNSServiceErrorType DNSServiceProcessResult(DNSServiceRef sdRef)
{
    if (!scripted::is_live(sdRef))
        return kDNSServiceErr_BadReference;
    char bytes[64];
    // Drained before the replies run; leftover bytes would keep the descriptor readable and wake
    // the loop for nothing.
    while (recv(sdRef->operation.fds[0], bytes, sizeof bytes, 0) > 0)
    {}
    // Liveness is tested first in each round, because a reply may have freed the operation and its
    // queue with it. A reply queued from within a callback is still delivered in this call.
    while (scripted::is_live(sdRef) && !sdRef->operation.queued.empty())
    {
        // Moved out and erased before the call, so the function being run survives if the callback
        // deallocates the operation.
        auto reply = std::move(sdRef->operation.queued.front());
        sdRef->operation.queued.erase(sdRef->operation.queued.begin());
        reply(sdRef); // may deallocate sdRef
    }
    return kDNSServiceErr_NoError;
}

void DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
    auto& live = scripted::g_live;
    auto found = std::find(live.begin(), live.end(), sdRef);
    // A reference that is not listed, null included, is ignored.
    if (found == live.end())
        return;
    live.erase(found);
    scripted::destroy(sdRef);
}

DNSServiceErrorType DNSServiceConstructFullName(char* fullName, const char* service, const char* regtype,
                                                const char* domain)
{
    std::snprintf(fullName, kDNSServiceMaxDomainName, "%s.%s%s.", service ? service : "", regtype, domain);
    return kDNSServiceErr_NoError;
}

// Only records the request. No removal follows by itself; a test that wants one has to queue it.
DNSServiceErrorType DNSServiceReconfirmRecord(DNSServiceFlags flags, uint32_t interfaceIndex, const char* fullname,
                                              uint16_t rrtype, uint16_t rrclass, uint16_t rdlen, const void* rdata)
{
    (void)rdlen;
    (void)rdata;
    scripted::g_reconfirms.push_back({flags, interfaceIndex, fullname, rrtype, rrclass});
    return kDNSServiceErr_NoError;
}
