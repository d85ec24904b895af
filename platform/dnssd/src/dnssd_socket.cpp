// The library's view of the multicast DNS socket: the shared socket module,
// with its errno results turned into DNS-SD error codes.
#include "dnssd_internal.h"
#include "mdns_socket/mdns_socket.h"

#include <cerrno>
#include <net/if.h>

// Adapts the shared socket calls to what the library expects. Interface listing and joining yield
// DNS-SD codes, while opening, receiving and sending keep plain integer results. No state is held
// here; the caller owns the descriptor and passes it to each call.
static_assert((int)DNSSD_PORT == (int)MDNS_SOCKET_PORT, "one multicast DNS port");

DNSServiceErrorType dnssd__socket_interfaces(uint32_t interface_index, uint32_t* interfaces, size_t* count)
{
    *count = 0;
    if (interface_index != kDNSServiceInterfaceIndexAny)
    {
        char name[IF_NAMESIZE];
        // The name itself is not used: the lookup only tests that the index exists. On failure the
        // count stays 0.
        if (!if_indextoname(interface_index, name))
            return kDNSServiceErr_BadInterfaceIndex;
        interfaces[0] = interface_index;
        *count = 1;
        return kDNSServiceErr_NoError;
    }
    if (mdns_socket_interfaces(interfaces, DNSSD_MAX_INTERFACES, count) != 0)
        return kDNSServiceErr_Unknown;
    return kDNSServiceErr_NoError;
}

int dnssd__socket_open()
{
    int fd = mdns_socket_open();
    if (fd < 0)
    {
        // The shared module returns the error negated: -24 becomes errno 24 and a result of -1.
        errno = -fd;
        return -1;
    }
    return fd;
}

DNSServiceErrorType dnssd__socket_join(int fd, uint32_t* interfaces, size_t* count, bool keep_going)
{
    if (mdns_socket_join(fd, interfaces, count, keep_going) != 0)
        return kDNSServiceErr_BadInterfaceIndex;
    return kDNSServiceErr_NoError;
}

int dnssd__socket_receive(int fd, uint8_t* buffer, size_t capacity, size_t* length, uint32_t* ifindex,
                          uint32_t* source_address, uint16_t* source_port)
{
    struct sockaddr_in source;
    int got = mdns_socket_receive(fd, buffer, capacity, length, ifindex, &source);
    // Zero and negative results pass through, leaving source address and port unset. On success
    // the address stays in network order, the port becomes host order.
    if (got <= 0)
        return got;
    if (source.sin_family != AF_INET)
        return -1;
    *source_address = source.sin_addr.s_addr;
    *source_port = ntohs(source.sin_port);
    return 1;
}

int dnssd__socket_send(int fd, uint32_t ifindex, const uint8_t* message, size_t length)
{
    return mdns_socket_send_group(fd, ifindex, message, length) == 0 ? 0 : -1;
}
