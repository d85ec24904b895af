// Reconfirmation (RFC 6762 10.4): a record someone found stale is queried for
// again by every operation of this process that holds it, and dropped unless an
// answer comes within ten seconds.
#include "dnssd_internal.h"

#include <cstring>

DNSServiceErrorType DNSSD_API DNSServiceReconfirmRecord(DNSServiceFlags flags, uint32_t interfaceIndex,
                                                        const char* fullname, uint16_t rrtype, uint16_t rrclass,
                                                        uint16_t rdlen, const void* rdata)
{
    (void)flags;
    if (!fullname || (rdlen > 0 && !rdata))
        return kDNSServiceErr_BadParam;
    dnssd_reconfirm request;
    memset(&request, 0, sizeof request);
    if (dnswire_name_from_text(&request.name, fullname) != DNSWIRE_OK)
        return kDNSServiceErr_BadParam;
    request.ifindex = interfaceIndex;
    request.type = rrtype;
    request.rrclass = rrclass;
    if (rdlen > 0 && rdlen <= sizeof request.rdata)
    {
        memcpy(request.rdata, rdata, rdlen);
        request.rdlength = rdlen;
        request.match_rdata = true;
    }
    dnssd__registry_post_reconfirm(&request);
    return kDNSServiceErr_NoError;
}
