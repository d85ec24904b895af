// The multicast DNS socket: shared port 5353, group membership by interface
// index, and the arriving interface from packet information.
#include "mdns_socket/mdns_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

// Wraps one IPv4 UDP socket in plain functions that share nothing but the descriptor and this
// group address. A caller lists the usable interface indexes, opens the socket and joins the group
// on those indexes before it can hear multicast traffic; receive then reports an index of the same
// kind, which send takes to choose the way out. Failures come back as negative errno values,
// except in receive, which folds them into -1.
static const char mdns_socket__group[] = "224.0.0.251";

static bool mdns_socket__contains(const uint32_t* interfaces, size_t count, uint32_t index)
{
    for (size_t i = 0; i < count; i++)
    {
        if (interfaces[i] == index)
            return true;
    }
    return false;
}

int mdns_socket_interfaces(uint32_t* interfaces, size_t capacity, size_t* count)
{
    *count = 0;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -errno;
    for (struct ifaddrs* it = list; it; it = it->ifa_next)
    {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP) || !(it->ifa_flags & IFF_MULTICAST))
            continue;
        // getifaddrs gives one entry per address, so an interface with two IPv4 addresses turns up
        // twice and the lookup in the list built so far keeps its index single. Index 0 means the
        // name no longer resolves. Once the list is full, further interfaces are passed over and
        // the result is still 0.
        unsigned index = if_nametoindex(it->ifa_name);
        if (index == 0 || mdns_socket__contains(interfaces, *count, index) || *count == capacity)
            continue;
        interfaces[(*count)++] = index;
    }
    freeifaddrs(list);
    return 0;
}

int mdns_socket_open()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    int on = 1;
    int off = 0;
    int ttl = 255; // receivers check that answers come from the local link
    unsigned char mttl = 255;
    unsigned char loop = 1; // the peer may run on this same host
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(MDNS_SOCKET_PORT);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Both reuse options must be set before bind, or a port already held by another listener would
    // make it fail. IP_MULTICAST_ALL off limits delivery to groups joined on this socket, and
    // IP_PKTINFO supplies the index that receive depends on. The chain stops at the first failure,
    // so errno belongs to that call.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &mttl, sizeof mttl) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        bind(fd, (struct sockaddr*)&address, sizeof address) != 0)
    {
        // close may overwrite errno, so the cause is saved first.
        int saved = errno;
        close(fd);
        return -saved;
    }
    return fd;
}

int mdns_socket_join(int fd, uint32_t* interfaces, size_t* count, bool keep_going)
{
    size_t kept = 0;
    for (size_t i = 0; i < *count; i++)
    {
        struct ip_mreqn request;
        memset(&request, 0, sizeof request);
        inet_pton(AF_INET, mdns_socket__group, &request.imr_multiaddr);
        request.imr_ifindex = (int)interfaces[i];
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        {
            if (!keep_going)
                return -errno;
            continue;
        }
        // Compacts in place, which works because kept never passes i. With {2, 3, 5} and 3
        // refusing, 5 moves into slot 1 and the count becomes 2. If every interface refuses, the
        // count is 0 and the call still succeeds.
        interfaces[kept++] = interfaces[i];
    }
    *count = kept;
    return 0;
}

int mdns_socket_receive(int fd, uint8_t* buffer, size_t capacity, size_t* length, uint32_t* ifindex,
                        struct sockaddr_in* source)
{
    struct iovec vector = {buffer, capacity};
    union
    {
        // The union gives the byte buffer the alignment that the cmsghdr macros need.
        char space[CMSG_SPACE(sizeof(struct in_pktinfo))];
        struct cmsghdr align;
    } control;
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = source;
    message.msg_namelen = sizeof *source;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.space;
    message.msg_controllen = sizeof control.space;
    ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT);
    // An interrupted call counts as nothing waiting, so the caller simply tries again later.
    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
    // A datagram cut to fit the buffer cannot be parsed honestly.
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return -1;
    if (message.msg_namelen < sizeof *source)
        memset(source, 0, sizeof *source);
    bool have_info = false;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            struct in_pktinfo info;
            memcpy(&info, CMSG_DATA(c), sizeof info);
            *ifindex = (uint32_t)info.ipi_ifindex;
            have_info = true;
        }
    }
    // Without an arriving interface the datagram cannot be attributed to a link, so it is skipped
    // although it was read.
    if (!have_info)
        return -1;
    *length = (size_t)got;
    return 1;
}

int mdns_socket_send_group(int fd, uint32_t ifindex, const uint8_t* message, size_t length)
{
    struct ip_mreqn out;
    memset(&out, 0, sizeof out);
    out.imr_ifindex = (int)ifindex;
    // The outgoing interface is a setting of the socket and stays in force after the call, so it
    // is set anew before each send.
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0)
        return -errno;
    struct sockaddr_in group;
    memset(&group, 0, sizeof group);
    group.sin_family = AF_INET;
    group.sin_port = htons(MDNS_SOCKET_PORT);
    inet_pton(AF_INET, mdns_socket__group, &group.sin_addr);
    ssize_t sent = sendto(fd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL, (struct sockaddr*)&group, sizeof group);
    if (sent < 0)
        return -errno;
    return sent == (ssize_t)length ? 0 : -EMSGSIZE;
}
