// Service types, the domain and full service names.
#include "dnssd_internal.h"

#include <cstring>
#include <strings.h>

// "_service._udp." (trailing dot optional) into a two-label name.
static DNSServiceErrorType dnssd__parse_service_type(const char* text, size_t length, dnswire_name* type)
{
    char copy[DNSWIRE_MAX_TEXT];
    // The text need not end at `length`, so a caller can pass the front part of a longer string. A
    // length equal to the buffer size is refused too, which leaves room for the terminator written
    // below.
    if (!text || length == 0 || length >= sizeof copy)
        return kDNSServiceErr_BadParam;
    memcpy(copy, text, length);
    copy[length] = 0;
    // Exactly two labels: "_http._tcp" passes, while "_http" and "a._http._tcp" are BadParam.
    if (dnswire_name_from_text(type, copy) != DNSWIRE_OK || dnswire_name_label_count(type) != 2)
        return kDNSServiceErr_BadParam;
    const uint8_t* service;
    size_t service_length;
    const uint8_t* protocol;
    size_t protocol_length;
    dnswire_name_label(type, 0, &service, &service_length);
    dnswire_name_label(type, 1, &protocol, &protocol_length);
    // The length test comes first so that `service[0]` is read only from a label that has bytes;
    // it also refuses a lone "_".
    if (service_length < 2 || service[0] != '_')
        return kDNSServiceErr_BadParam;
    if (!dnswire_label_equal_text(protocol, protocol_length, "_udp") &&
        !dnswire_label_equal_text(protocol, protocol_length, "_tcp"))
        return kDNSServiceErr_BadParam;
    return kDNSServiceErr_NoError;
}

// NULL, "", "local" and "local." into the name local.
static DNSServiceErrorType dnssd__parse_domain(const char* text, dnswire_name* domain)
{
    // Multicast DNS answers for the local link only.
    if (text && *text && strcasecmp(text, "local") != 0 && strcasecmp(text, "local.") != 0)
        return kDNSServiceErr_Unsupported;
    dnswire_name_clear(domain);
    dnswire_name_append_label(domain, (const uint8_t*)"local", 5);
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType dnssd__parse_service(const char* regtype, size_t length, const char* domain, dnswire_name* type,
                                         dnswire_name* service)
{
    dnswire_name zone;
    // The type is checked before the domain, so when both are bad the caller gets BadParam, not
    // Unsupported. `type` may already be filled in when an error comes back; use the outputs only
    // after NoError.
    DNSServiceErrorType err = dnssd__parse_service_type(regtype, length, type);
    if (err != kDNSServiceErr_NoError)
        return err;
    err = dnssd__parse_domain(domain, &zone);
    if (err != kDNSServiceErr_NoError)
        return err;
    *service = *type;
    if (dnswire_name_append_name(service, &zone) != DNSWIRE_OK)
        return kDNSServiceErr_BadParam;
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType dnssd__instance_name(const char* instance, const dnswire_name* service, dnswire_name* out)
{
    if (!instance)
        return kDNSServiceErr_BadParam;
    size_t length = strlen(instance);
    dnswire_name_clear(out);
    // The instance goes in as a single label, so dots in it do not split it: "My.Printer" stays
    // one label in front of the service name.
    if (dnswire_name_append_label(out, (const uint8_t*)instance, length) != DNSWIRE_OK ||
        dnswire_name_append_name(out, service) != DNSWIRE_OK)
        return kDNSServiceErr_BadParam;
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType DNSSD_API DNSServiceConstructFullName(char* fullName, const char* service, const char* regtype,
                                                          const char* domain)
{
    if (!fullName || !regtype)
        return kDNSServiceErr_BadParam;
    dnswire_name type;
    dnswire_name service_name;
    dnswire_name name;
    DNSServiceErrorType err = dnssd__parse_service(regtype, strlen(regtype), domain, &type, &service_name);
    if (err != kDNSServiceErr_NoError)
        return err;
    // Only NULL means no instance: "_http._tcp" then yields the service name under local. An empty
    // string still goes through dnssd__instance_name.
    if (service)
    {
        err = dnssd__instance_name(service, &service_name, &name);
        if (err != kDNSServiceErr_NoError)
            return err;
    }
    else
    {
        name = service_name;
    }
    // The caller's size is not passed in, so `fullName` must have room for
    // kDNSServiceMaxDomainName bytes. The earlier error returns leave it untouched.
    if (dnswire_name_to_text(&name, fullName, kDNSServiceMaxDomainName) != DNSWIRE_OK)
        return kDNSServiceErr_BadParam;
    return kDNSServiceErr_NoError;
}
