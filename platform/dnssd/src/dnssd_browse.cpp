// Browsing: a continuous PTR query for a service type or one of its subtypes,
// reporting each instance once per interface as it comes and goes.
#include "dnssd_internal.h"

#include <cstring>

// Starts a browse operation and turns its cached PTR records into callbacks. The start call checks
// the type string, builds the question name, and fills in the operation before handing it to the
// common start routine. From then on the cache drives the rest: it asks whether a record is
// acceptable before storing it, then reports its arrival and later its removal. All three steps
// extract the instance label with the same helper, so they agree on what counts as an instance.
DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                               const char* regtype, const char* domain, DNSServiceBrowseReply callBack,
                                               void* context)
{
    (void)flags;
    if (!sdRef || !regtype || !callBack)
        return kDNSServiceErr_BadParam;
    // "_service._udp." or "_service._udp.,subtype": one subtype at most.
    const char* comma = strchr(regtype, ',');
    // For "_http._tcp,printer" the base length is 10 and the subtype is "printer"; "_http._tcp,"
    // and "_http._tcp,a,b" are both refused below.
    size_t base_length = comma ? (size_t)(comma - regtype) : strlen(regtype);
    const char* subtype = comma ? comma + 1 : nullptr;
    if (subtype && (*subtype == 0 || strchr(subtype, ',')))
        return kDNSServiceErr_BadParam;
    dnswire_name type;
    dnswire_name service;
    DNSServiceErrorType err = dnssd__parse_service(regtype, base_length, domain, &type, &service);
    if (err != kDNSServiceErr_NoError)
        return err;
    dnswire_name question;
    dnswire_name_clear(&question);
    if (subtype)
    {
        // subtype._sub._service._udp.local.
        if (dnswire_name_append_label(&question, (const uint8_t*)subtype, strlen(subtype)) != DNSWIRE_OK ||
            dnswire_name_append_label(&question, (const uint8_t*)"_sub", 4) != DNSWIRE_OK)
            return kDNSServiceErr_BadParam;
    }
    if (dnswire_name_append_name(&question, &service) != DNSWIRE_OK)
        return kDNSServiceErr_BadParam;

    DNSServiceRef ref = nullptr;
    err = dnssd__ref_new(DNSSD_KIND_BROWSE, interfaceIndex, &ref);
    if (err != kDNSServiceErr_NoError)
        return err;
    // This is the base service even when a subtype was asked for, because targets are matched
    // against it and not against the longer question name.
    ref->service_name = service;
    dnswire_name_to_text(&type, ref->reply_type, sizeof ref->reply_type);
    strcpy(ref->reply_domain, "local.");
    dnssd__ref_ask(ref, &question, DNSWIRE_TYPE_PTR, DNSWIRE_CLASS_IN);
    ref->browse_reply = callBack;
    ref->context = context;
    return dnssd__ref_start(ref, sdRef);
}

// The instance label of a PTR target that is "<instance>.<service>.<domain>".
static bool dnssd__instance(DNSServiceRef ref, const dnssd_record* record, char* instance)
{
    dnswire_name target;
    // The length is checked before it is narrowed to eight bits and used for the copy.
    if (record->rdlength == 0 || record->rdlength > DNSWIRE_MAX_NAME)
        return false;
    target.length = (uint8_t)record->rdlength;
    memcpy(target.bytes, record->rdata, record->rdlength);
    dnswire_name rest;
    // Exactly one label may precede the service: "Printer._http._tcp.local." passes for
    // "_http._tcp.local.", while a target with two leading labels leaves a remainder that differs.
    if (dnswire_name_suffix(&target, 1, &rest) != DNSWIRE_OK || !dnswire_name_equal(&rest, &ref->service_name))
        return false;
    const uint8_t* label;
    size_t length;
    if (!dnswire_name_label(&target, 0, &label, &length))
        return false;
    // The name travels as a C string: a zero byte would cut it.
    if (memchr(label, 0, length))
        return false;
    memcpy(instance, label, length);
    instance[length] = 0;
    return true;
}

// A refused record never enters the cache, so it causes neither an add nor a removal event; the
// extracted label is discarded here.
bool dnssd__browse_accepts(DNSServiceRef ref, const dnssd_record* record)
{
    char instance[DNSWIRE_MAX_LABEL + 1];
    return record->type == DNSWIRE_TYPE_PTR && dnssd__instance(ref, record, instance);
}

void dnssd__browse_added(DNSServiceRef ref, const dnssd_record* record)
{
    char instance[DNSWIRE_MAX_LABEL + 1];
    if (!dnssd__instance(ref, record, instance))
        return;
    // The callback may end the operation, so nothing touches ref or record after it.
    ref->browse_reply(ref, kDNSServiceFlagsAdd, record->ifindex, kDNSServiceErr_NoError, instance, ref->reply_type,
                      ref->reply_domain, ref->context);
}

void dnssd__browse_removed(DNSServiceRef ref, const dnssd_record* record)
{
    char instance[DNSWIRE_MAX_LABEL + 1];
    if (!dnssd__instance(ref, record, instance))
        return;
    // Flags without the Add bit mark a removal. The record is already out of the table by now, and
    // its data is freed once this returns.
    ref->browse_reply(ref, 0, record->ifindex, kDNSServiceErr_NoError, instance, ref->reply_type, ref->reply_domain,
                      ref->context);
}
