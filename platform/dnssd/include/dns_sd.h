/* DNS Service Discovery client interface, speaking multicast DNS on the local
 * link directly (no daemon). Each operation owns a descriptor that turns
 * readable when there is work; DNSServiceProcessResult then delivers the
 * replies without blocking. An operation's reference is used by one thread at
 * a time; DNSServiceReconfirmRecord may be called from any thread. */
#ifndef VELO_DNS_SD_H
#define VELO_DNS_SD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define DNSSD_API

    typedef struct _DNSServiceRef_t* DNSServiceRef;
    typedef uint32_t DNSServiceFlags;
    typedef int32_t DNSServiceErrorType;
    typedef int dnssd_sock_t;

    enum
    {
        kDNSServiceFlagsMoreComing = 0x1,
        kDNSServiceFlagsAdd = 0x2, /* in a reply: added; clear: removed */
        kDNSServiceFlagsDefault = 0x4,
        kDNSServiceFlagsNoAutoRename = 0x8,
        kDNSServiceFlagsShared = 0x10,
        kDNSServiceFlagsUnique = 0x20,
        kDNSServiceFlagsBrowseDomains = 0x40,
        kDNSServiceFlagsRegistrationDomains = 0x80,
        kDNSServiceFlagsLongLivedQuery = 0x100,
        kDNSServiceFlagsAllowRemoteQuery = 0x200,
        kDNSServiceFlagsForceMulticast = 0x400
    };

    enum
    {
        kDNSServiceErr_NoError = 0,
        kDNSServiceErr_Unknown = -65537,
        kDNSServiceErr_NoSuchName = -65538,
        kDNSServiceErr_NoMemory = -65539,
        kDNSServiceErr_BadParam = -65540,
        kDNSServiceErr_BadReference = -65541,
        kDNSServiceErr_BadState = -65542,
        kDNSServiceErr_BadFlags = -65543,
        kDNSServiceErr_Unsupported = -65544,
        kDNSServiceErr_NotInitialized = -65545,
        kDNSServiceErr_AlreadyRegistered = -65547,
        kDNSServiceErr_NameConflict = -65548,
        kDNSServiceErr_Invalid = -65549,
        kDNSServiceErr_Firewall = -65550,
        kDNSServiceErr_Incompatible = -65551,
        kDNSServiceErr_BadInterfaceIndex = -65552,
        kDNSServiceErr_Refused = -65553,
        kDNSServiceErr_NoSuchRecord = -65554,
        kDNSServiceErr_NoAuth = -65555,
        kDNSServiceErr_NoSuchKey = -65556,
        kDNSServiceErr_ServiceNotRunning = -65563
    };

    enum
    {
        kDNSServiceType_A = 1,
        kDNSServiceType_NS = 2,
        kDNSServiceType_CNAME = 5,
        kDNSServiceType_PTR = 12,
        kDNSServiceType_TXT = 16,
        kDNSServiceType_AAAA = 28,
        kDNSServiceType_SRV = 33,
        kDNSServiceType_ANY = 255
    };

    enum
    {
        kDNSServiceClass_IN = 1
    };

/* Buffer sizes: a service instance name (63 bytes and a terminator) and a full
 * domain name in presentation form with every byte escaped. */
#define kDNSServiceMaxServiceName 64
#define kDNSServiceMaxDomainName 1009

/* 0: every multicast-capable interface that is up and has an IPv4 address. */
#define kDNSServiceInterfaceIndexAny 0
#define kDNSServiceInterfaceIndexLocalOnly ((uint32_t)-1)

    /* serviceName is the raw instance name; regtype is the base type ("_x._udp.")
 * even when a subtype was browsed; replyDomain is "local.". */
    typedef void(DNSSD_API* DNSServiceBrowseReply)(DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                   DNSServiceErrorType errorCode, const char* serviceName,
                                                   const char* regtype, const char* replyDomain, void* context);

    /* fullname and hosttarget are in escaped presentation form; port is in network
 * byte order; an empty TXT record arrives as one zero byte. */
    typedef void(DNSSD_API* DNSServiceResolveReply)(DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                    DNSServiceErrorType errorCode, const char* fullname,
                                                    const char* hosttarget, uint16_t port, uint16_t txtLen,
                                                    const unsigned char* txtRecord, void* context);

    /* rdata names (PTR, SRV, CNAME, NS) arrive uncompressed. */
    typedef void(DNSSD_API* DNSServiceQueryRecordReply)(DNSServiceRef sdRef, DNSServiceFlags flags,
                                                        uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                                        const char* fullname, uint16_t rrtype, uint16_t rrclass,
                                                        uint16_t rdlen, const void* rdata, uint32_t ttl, void* context);

    /* regtype: "_service._udp." or "_service._tcp.", optionally followed by
 * "," and one subtype; domain: NULL, "" or "local". */
    DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                   const char* regtype, const char* domain,
                                                   DNSServiceBrowseReply callBack, void* context);

    /* name: the raw instance name as a browse reply gave it. */
    DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                    uint32_t interfaceIndex, const char* name, const char* regtype,
                                                    const char* domain, DNSServiceResolveReply callBack, void* context);

    DNSServiceErrorType DNSSD_API DNSServiceQueryRecord(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                        uint32_t interfaceIndex, const char* fullname, uint16_t rrtype,
                                                        uint16_t rrclass, DNSServiceQueryRecordReply callBack,
                                                        void* context);

    /* The descriptor to watch for reading; -1 for no reference. */
    dnssd_sock_t DNSSD_API DNSServiceRefSockFD(DNSServiceRef sdRef);

    /* Delivers the replies that are ready, never blocking; each reply comes in a
 * callback of its own (kDNSServiceFlagsMoreComing is never set). A callback
 * may deallocate the reference it was called for. A call made from inside one
 * of the same reference's callbacks does nothing. */
    DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef sdRef);

    /* Ends the operation and closes its descriptor; called from one of the
 * reference's own callbacks, the closing waits until DNSServiceProcessResult
 * returns. */
    void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef sdRef);

    /* fullName must hold kDNSServiceMaxDomainName bytes. service may be NULL. */
    DNSServiceErrorType DNSSD_API DNSServiceConstructFullName(char* fullName, const char* service, const char* regtype,
                                                              const char* domain);

    /* Asks the operations of this process that hold the record to verify it: they
 * query again at once and drop it after ten seconds without an answer. Without
 * rdata a PTR reconfirmation also matches the PTR records that point at
 * fullname. */
    DNSServiceErrorType DNSSD_API DNSServiceReconfirmRecord(DNSServiceFlags flags, uint32_t interfaceIndex,
                                                            const char* fullname, uint16_t rrtype, uint16_t rrclass,
                                                            uint16_t rdlen, const void* rdata);

    /* Keys compare ignoring ASCII case; the first occurrence of a key counts. */
    int DNSSD_API TXTRecordContainsKey(uint16_t txtLen, const void* txtRecord, const char* key);

    /* The value of key and its length; NULL when the key is absent or has no '='. */
    const void* DNSSD_API TXTRecordGetValuePtr(uint16_t txtLen, const void* txtRecord, const char* key,
                                               uint8_t* valueLen);

#ifdef __cplusplus
}
#endif

#endif
