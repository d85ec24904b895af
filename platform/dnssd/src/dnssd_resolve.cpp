// Resolving: SRV and TXT of one instance, delivered together once both are
// known on an interface, and again whenever either changes.
#include "dnssd_internal.h"

#include <cstring>

// Turns one instance name into SRV and TXT questions, and the records that come back into calls of
// the client's callback. DNSServiceResolve builds the names first, so a bad argument returns
// before a reference exists; it then fills the reference and starts it last. dnssd__resolve_added
// works from the reference's record table: it looks up the latest SRV and TXT on the interface of
// the record it is given and stays silent until both are there. Records of different interfaces
// are never combined in one reply.
DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                const char* name, const char* regtype, const char* domain,
                                                DNSServiceResolveReply callBack, void* context)
{
    (void)flags;
    if (!sdRef || !name || !regtype || !callBack)
        return kDNSServiceErr_BadParam;
    dnswire_name type;
    dnswire_name service;
    dnswire_name instance;
    DNSServiceErrorType err = dnssd__parse_service(regtype, strlen(regtype), domain, &type, &service);
    if (err != kDNSServiceErr_NoError)
        return err;
    err = dnssd__instance_name(name, &service, &instance);
    if (err != kDNSServiceErr_NoError)
        return err;

    DNSServiceRef ref = nullptr;
    err = dnssd__ref_new(DNSSD_KIND_RESOLVE, interfaceIndex, &ref);
    if (err != kDNSServiceErr_NoError)
        return err;
    dnswire_name_to_text(&instance, ref->full_name, sizeof ref->full_name);
    dnssd__ref_ask(ref, &instance, DNSWIRE_TYPE_SRV, DNSWIRE_CLASS_IN);
    dnssd__ref_ask(ref, &instance, DNSWIRE_TYPE_TXT, DNSWIRE_CLASS_IN);
    ref->resolve_reply = callBack;
    ref->context = context;
    return dnssd__ref_start(ref, sdRef);
}

// The most recently received record of a type on one interface.
static const dnssd_record* dnssd__latest(DNSServiceRef ref, uint32_t ifindex, uint16_t type)
{
    const dnssd_record* best = nullptr;
    for (size_t i = 0; i < ref->record_count; i++)
    {
        const dnssd_record* r = &ref->records[i];
        // On equal times the later table entry wins: with both at 500, index 2 beats index 0.
        if (r->ifindex == ifindex && r->type == type && (!best || r->received_ms >= best->received_ms))
            best = r;
    }
    return best;
}

void dnssd__resolve_added(DNSServiceRef ref, const dnssd_record* record)
{
    const dnssd_record* srv = dnssd__latest(ref, record->ifindex, DNSWIRE_TYPE_SRV);
    const dnssd_record* txt = dnssd__latest(ref, record->ifindex, DNSWIRE_TYPE_TXT);
    // SRV data is priority, weight and port (6 bytes), then the target name, whose shortest form
    // is one byte. The upper bound must hold before the length is narrowed to uint8_t and copied:
    // rdlength 20 gives a 14-byte target.
    if (!srv || !txt || srv->rdlength < 7 || srv->rdlength - 6 > DNSWIRE_MAX_NAME)
        return;
    dnswire_name target;
    target.length = (uint8_t)(srv->rdlength - 6);
    memcpy(target.bytes, srv->rdata + 6, target.length);
    char host[DNSWIRE_MAX_TEXT];
    if (dnswire_name_to_text(&target, host, sizeof host) != DNSWIRE_OK)
        return;
    uint16_t port_network_order;
    // Copied because rdata + 4 need not be aligned. The bytes stay in network order: port 4440 is
    // 0x11 0x58, and the client converts it.
    memcpy(&port_network_order, srv->rdata + 4, sizeof port_network_order);
    // An empty TXT record is one empty string on the wire (RFC 6763 6.1).
    static const unsigned char empty_txt[1] = {0};
    const unsigned char* txt_bytes = txt->rdlength ? txt->rdata : empty_txt;
    uint16_t txt_length = txt->rdlength ? txt->rdlength : 1;
    ref->resolve_reply(ref, 0, record->ifindex, kDNSServiceErr_NoError, ref->full_name, host, port_network_order,
                       txt_length, txt_bytes, ref->context);
}
