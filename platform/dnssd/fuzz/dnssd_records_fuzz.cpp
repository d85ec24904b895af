// Fuzzes the library's handling of records that arrive from the network: one
// datagram fed as a response to a browse, a resolve and a record query, each
// with its callback, then their expiry, as the operations would meet it. The
// operations are made once; each input starts from an empty cache (the
// process-wide store is bounded and keeps what earlier inputs left). Their
// sockets join the mDNS group, so scripts/fuzz.sh runs this in a private
// network namespace; nothing here sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "dnssd_internal.h"

namespace
{
volatile size_t delivered;

void DNSSD_API on_browse(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char* name,
                         const char* type, const char* domain, void*)
{
    delivered += (name[0] != 0) + (type[0] != 0) + (domain[0] != 0);
}

void DNSSD_API on_resolve(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char* fullname,
                          const char* host, uint16_t port, uint16_t txt_length, const unsigned char* txt, void*)
{
    delivered += (fullname[0] != 0) + (host[0] != 0) + port;
    for (uint16_t i = 0; i < txt_length; ++i)
        delivered += txt[i];
}

void DNSSD_API on_record(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char* fullname,
                         uint16_t type, uint16_t, uint16_t length, const void* rdata, uint32_t ttl, void*)
{
    delivered += (fullname[0] != 0) + type + ttl;
    for (uint16_t i = 0; i < length; ++i)
        delivered += static_cast<const uint8_t*>(rdata)[i];
}

struct Operations
{
    DNSServiceRef refs[3] = {};
    size_t count = 0;

    Operations()
    {
        DNSServiceRef ref = nullptr;
        if (DNSServiceBrowse(&ref, 0, 0, "_velonet-cmc._udp,_tarrowau", "local.", on_browse, nullptr) == 0)
            refs[count++] = ref;
        if (DNSServiceResolve(&ref, 0, 0, "Tandi-8ch", "_velonet-cmc._udp.", "local.", on_resolve, nullptr) == 0)
            refs[count++] = ref;
        if (DNSServiceQueryRecord(&ref, 0, 0, "Tandi-8ch.local.", 1, 1, on_record, nullptr) == 0)
            refs[count++] = ref;
        if (count == 0)
            abort(); // no operation could start: nothing would be fuzzed
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Operations operations;
    const uint64_t now = dnssd__now_ms();
    for (size_t i = 0; i < operations.count; ++i)
    {
        DNSServiceRef ref = operations.refs[i];
        dnssd__cache_handle_response(ref, data, size, 1, htonl(INADDR_LOOPBACK));
        // What the process-wide store now holds for this operation's questions.
        (void)dnssd__store_pull(ref, now);
        // Goodbyes and the records' own lifetimes, an hour on.
        dnssd__cache_run_timers(ref, now + 3600 * 1000);
        dnssd__cache_clear(ref);
    }
    return 0;
}
