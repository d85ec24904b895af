// Record queries: a continuous query for one name and type, reporting each
// answer as it is added and again when it goes away.
#include "dnssd_internal.h"

#include <cstring>

DNSServiceErrorType DNSSD_API DNSServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                    uint32_t interfaceIndex, const char* fullname, uint16_t rrtype,
                                                    uint16_t rrclass, DNSServiceQueryRecordReply callBack,
                                                    void* context)
{
    // Every query goes out by multicast, so the force-multicast and long-lived
    // flags ask for what happens anyway.
    (void)flags;
    if (!sdRef || !fullname || !callBack || rrclass == 0)
        return kDNSServiceErr_BadParam;
    dnswire_name name;
    if (dnswire_name_from_text(&name, fullname) != DNSWIRE_OK || dnswire_name_label_count(&name) == 0)
        return kDNSServiceErr_BadParam;

    DNSServiceRef ref = nullptr;
    DNSServiceErrorType err = dnssd__ref_new(DNSSD_KIND_QUERY, interfaceIndex, &ref);
    if (err != kDNSServiceErr_NoError)
        return err;
    dnswire_name_to_text(&name, ref->full_name, sizeof ref->full_name);
    dnssd__ref_ask(ref, &name, rrtype, rrclass);
    ref->query_reply = callBack;
    ref->context = context;
    return dnssd__ref_start(ref, sdRef);
}

static void dnssd__report(DNSServiceRef ref, const dnssd_record* record, DNSServiceFlags flags, uint32_t ttl)
{
    char owner[DNSWIRE_MAX_TEXT];
    if (dnswire_name_to_text(&record->name, owner, sizeof owner) != DNSWIRE_OK)
        return;
    ref->query_reply(ref, flags, record->ifindex, kDNSServiceErr_NoError, owner, record->type, record->rrclass,
                     record->rdlength, record->rdata, ttl, ref->context);
}

void dnssd__queryrecord_added(DNSServiceRef ref, const dnssd_record* record)
{
    dnssd__report(ref, record, kDNSServiceFlagsAdd, record->ttl);
}

void dnssd__queryrecord_removed(DNSServiceRef ref, const dnssd_record* record)
{
    dnssd__report(ref, record, 0, 0);
}
