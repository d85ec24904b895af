// Socket address records: construction, comparison, text forms and name
// resolution. Only IPv4 records are ever filled.
#include "kit/sockaddr.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kit/text.h"

// The structure takes 16 bytes on Linux, so its size fits in a uint8_t.
static const uint8_t ipv4_length = sizeof(struct sockaddr_in);

// Accepts null, so the getters built on it need no check of their own.
static int is_ipv4(const kit_sockaddr* record)
{
    return record != nullptr && record->addr.sa.sa_family == AF_INET;
}

// An unspecified family (0) is a caller's mistake, while a real one such as AF_INET6 is merely not
// supported.
static kit_error check_family(int family)
{
    if (family == 0)
        return KIT_INVALIDPARAMETER;
    if (family != AF_INET)
        return KIT_NOTSUPPORTED;
    return KIT_SUCCESS;
}

// The address is expected in network byte order and stored as it is; the port comes in host order
// and is swapped here.
kit_error kit_sockaddr_init_ipv4(kit_sockaddr* record, uint32_t address, uint16_t port)
{
    if (record == nullptr)
        return KIT_INVALIDPARAMETER;
    // Also zeroes the padding of sockaddr_in, which kit_sockaddr_equal compares along with the
    // address and port.
    memset(record, 0, sizeof(*record));
    record->length = ipv4_length;
    record->addr.in.sin_family = AF_INET;
    record->addr.in.sin_port = htons(port);
    record->addr.in.sin_addr.s_addr = address;
    return KIT_SUCCESS;
}

kit_error kit_sockaddr_set_from_string(kit_sockaddr* record, int family, const char* text, uint16_t port)
{
    if (record == nullptr || text == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_error error = check_family(family);
    if (error != KIT_SUCCESS)
        return error;
    // From here on a failure leaves the record empty; a rejected family returned earlier with the
    // old contents untouched.
    kit_sockaddr_clear(record);
    uint32_t address = 0;
    error = kit_inet_addr_parse(text, &address);
    if (error != KIT_SUCCESS)
        return error;
    return kit_sockaddr_init_ipv4(record, address, port);
}

kit_error kit_sockaddr_set_any(kit_sockaddr* record, int family, uint16_t port)
{
    if (record == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_error error = check_family(family);
    if (error != KIT_SUCCESS)
        return error;
    return kit_sockaddr_init_ipv4(record, htonl(INADDR_ANY), port);
}

void kit_sockaddr_clear(kit_sockaddr* record)
{
    if (record != nullptr)
        memset(record, 0, sizeof(*record));
}

int kit_sockaddr_is_empty(const kit_sockaddr* record)
{
    return record == nullptr || record->addr.sa.sa_family == 0;
}

// Compares raw bytes, so family, port and address must all match. An empty or null record equals
// nothing, not even another empty one.
int kit_sockaddr_equal(const kit_sockaddr* a, const kit_sockaddr* b)
{
    if (kit_sockaddr_is_empty(a) || kit_sockaddr_is_empty(b))
        return 0;
    size_t length = a->length;
    // Keeps the comparison inside the address storage whatever length the record claims.
    if (length > sizeof(a->addr))
        length = sizeof(a->addr);
    return memcmp(&a->addr, &b->addr, length) == 0 ? 1 : 0;
}

// Returns the port in host order; 0 stands both for a record that is not IPv4 and for a port that
// is really 0.
uint16_t kit_sockaddr_get_port(const kit_sockaddr* record)
{
    return is_ipv4(record) ? ntohs(record->addr.in.sin_port) : 0;
}

kit_error kit_sockaddr_set_port(kit_sockaddr* record, uint16_t port)
{
    if (!is_ipv4(record))
        return KIT_AFNOSUPPORT;
    record->addr.in.sin_port = htons(port);
    return KIT_SUCCESS;
}

int kit_ipv4_is_multicast(uint32_t address)
{
    return (ntohl(address) & 0xF0000000u) == 0xE0000000u ? 1 : 0;
}

int kit_sockaddr_is_multicast(const kit_sockaddr* record)
{
    return is_ipv4(record) ? kit_ipv4_is_multicast(record->addr.in.sin_addr.s_addr) : 0;
}

// Always returns the caller's pointer, so the call can sit inside a print statement. A record that
// is not IPv4 gives an empty string.
char* kit_sockaddr_to_string(const kit_sockaddr* record, char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return text;
    text[0] = '\0';
    if (!is_ipv4(record))
        return text;
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &record->addr.in.sin_addr, dotted, sizeof(dotted)) == nullptr)
        return text;
    int written = snprintf(text, size, "%s:%u (len=%u)", dotted, (unsigned)ntohs(record->addr.in.sin_port),
                           (unsigned)record->length);
    if (written < 0 || (size_t)written >= size)
        text[0] = '\0';
    return text;
}

static kit_error error_from_resolver(int result)
{
    switch (result)
    {
    case EAI_MEMORY:
        return KIT_NOMEMORY;
    case EAI_BADFLAGS:
        return KIT_INVALIDPARAMETER;
    case EAI_SOCKTYPE:
    case EAI_FAMILY:
        return KIT_NOTSUPPORTED;
    case EAI_SERVICE:
        return KIT_NOTFOUND;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return KIT_NODATA;
    case EAI_AGAIN:
        return KIT_TRYAGAIN;
    case EAI_FAIL:
        return KIT_FAULT;
    case EAI_SYSTEM:
        // Only this code leaves its reason in errno, so no other call may come between getaddrinfo
        // and here.
        return kit_error_from_errno(errno);
    default:
        return KIT_SYSTEM;
    }
}

// The family goes to the resolver unchecked, so 0 is allowed here, unlike in the setters. The
// record is written only on success.
kit_error kit_sockaddr_resolve(kit_sockaddr* record, int family, const char* host, const char* service)
{
    if (record == nullptr)
        return KIT_INVALIDPARAMETER;
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = family;
    // Fixing the type and protocol keeps the resolver from listing an address once per socket
    // type, and looks the service up for UDP.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    struct addrinfo* results = nullptr;
    int result = getaddrinfo(host, service, &hints, &results);
    if (result != 0)
        return error_from_resolver(result);

    // The record has room for an IPv4 address only; a longer one must not be
    // copied into it.
    kit_error error = KIT_AFNOSUPPORT;
    // The first IPv4 entry wins; if there is none, the result stays KIT_AFNOSUPPORT.
    for (const struct addrinfo* entry = results; entry != nullptr; entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addrlen != sizeof(struct sockaddr_in))
            continue;
        memset(record, 0, sizeof(*record));
        memcpy(&record->addr.in, entry->ai_addr, sizeof(struct sockaddr_in));
        record->length = ipv4_length;
        error = KIT_SUCCESS;
        break;
    }
    freeaddrinfo(results);
    return error;
}
