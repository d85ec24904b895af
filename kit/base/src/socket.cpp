// UDP socket wrappers over BSD sockets. Each reports the first failing system
// call as a kit_error and never retries; the caller decides what comes next.
#include "kit/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/interface.h"

// Control space for the packet information of one datagram, with room to spare.
enum
{
    control_size = 1024
};

static kit_error last_error(void)
{
    return kit_error_from_errno(errno);
}

static kit_error set_int_option(kit_socket socket, int level, int name, int value)
{
    if (socket == KIT_SOCKET_NONE)
        return KIT_INVALIDPARAMETER;
    if (setsockopt(socket, level, name, &value, sizeof(value)) != 0)
        return last_error();
    return KIT_SUCCESS;
}

static socklen_t address_size(const kit_sockaddr* address)
{
    return address->length <= sizeof(address->addr) ? address->length : sizeof(address->addr);
}

kit_error kit_socket_open_udp(kit_socket* handle, int family)
{
    if (handle == nullptr || *handle != KIT_SOCKET_NONE)
        return KIT_INVALIDPARAMETER;
    // Unconnected UDP sockets on Linux ignore ICMP reports already, which is
    // what the kit wants of them; nothing to switch off here.
    int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return last_error();
    *handle = fd;
    return KIT_SUCCESS;
}

kit_error kit_socket_connect(kit_socket socket, const kit_sockaddr* address)
{
    if (socket == KIT_SOCKET_NONE || address == nullptr)
        return KIT_INVALIDPARAMETER;
    // A connected UDP socket reports an ICMP port-unreachable answer on its next
    // receive, which is how its owner learns that the peer is gone.
    if (::connect(socket, &address->addr.sa, address_size(address)) != 0)
        return last_error();
    return KIT_SUCCESS;
}

kit_error kit_socket_open_connected(kit_socket* handle, const kit_sockaddr* address)
{
    if (handle == nullptr || address == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_error error = kit_socket_open_udp(handle, address->addr.sa.sa_family);
    if (error != KIT_SUCCESS)
        return error;
    error = kit_socket_connect(*handle, address);
    if (error != KIT_SUCCESS)
        kit_socket_close(handle);
    return error;
}

kit_error kit_socket_bind(kit_socket socket, const kit_sockaddr* address)
{
    if (socket == KIT_SOCKET_NONE || address == nullptr)
        return KIT_INVALIDPARAMETER;
    if (::bind(socket, &address->addr.sa, address_size(address)) != 0)
        return last_error();
    return KIT_SUCCESS;
}

kit_error kit_socket_close(kit_socket* handle)
{
    if (handle == nullptr)
        return KIT_INVALIDPARAMETER;
    if (*handle == KIT_SOCKET_NONE)
        return KIT_SUCCESS;
    int result = ::close(*handle);
    // The descriptor is gone even when close reports an error; never close it twice.
    *handle = KIT_SOCKET_NONE;
    return result == 0 ? KIT_SUCCESS : last_error();
}

int kit_socket_is_valid(kit_socket socket)
{
    return socket != KIT_SOCKET_NONE ? 1 : 0;
}

kit_error kit_socket_get_local_address(kit_socket socket, kit_sockaddr* address)
{
    if (socket == KIT_SOCKET_NONE || address == nullptr)
        return KIT_INVALIDPARAMETER;
    memset(address, 0, sizeof(*address));
    socklen_t size = sizeof(address->addr);
    if (getsockname(socket, &address->addr.sa, &size) != 0)
        return last_error();
    address->length = (uint8_t)(size <= sizeof(address->addr) ? size : sizeof(address->addr));
    return KIT_SUCCESS;
}

kit_error kit_socket_set_blocking(kit_socket socket, int blocking)
{
    if (socket == KIT_SOCKET_NONE)
        return KIT_INVALIDPARAMETER;
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0)
        return last_error();
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(socket, F_SETFL, flags) != 0)
        return last_error();
    return KIT_SUCCESS;
}

kit_error kit_socket_set_reuseaddr(kit_socket socket, int flag)
{
    return set_int_option(socket, SOL_SOCKET, SO_REUSEADDR, flag == 1 ? 1 : 0);
}

kit_error kit_socket_set_multicast_loop(kit_socket socket, int flag)
{
    return set_int_option(socket, IPPROTO_IP, IP_MULTICAST_LOOP, flag == 1 ? 1 : 0);
}

kit_error kit_socket_set_pktinfo(kit_socket socket, int flag)
{
    kit_error error = set_int_option(socket, IPPROTO_IP, IP_PKTINFO, flag == 1 ? 1 : 0);
    if (error != KIT_SUCCESS)
        return error;
    // The original destination carries the port too, which spares a
    // getsockname() per datagram; without it the receive falls back to that.
    (void)set_int_option(socket, IPPROTO_IP, IP_RECVORIGDSTADDR, flag == 1 ? 1 : 0);
    return KIT_SUCCESS;
}

kit_error kit_socket_set_multicast_interface(kit_socket socket, const kit_interface* iface)
{
    if (socket == KIT_SOCKET_NONE)
        return KIT_INVALIDPARAMETER;
    // By index, not by address: an interface may have no address, or share one.
    struct ip_mreqn request;
    memset(&request, 0, sizeof(request));
    if (iface != nullptr)
        request.imr_ifindex = (int)iface->index;
    if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof(request)) != 0)
        return last_error();
    return KIT_SUCCESS;
}

static kit_error change_membership(kit_socket socket, int option, uint32_t group, const kit_interface* iface)
{
    if (socket == KIT_SOCKET_NONE || !kit_ipv4_is_multicast(group))
        return KIT_INVALIDPARAMETER;
    struct ip_mreqn request;
    memset(&request, 0, sizeof(request));
    request.imr_multiaddr.s_addr = group;
    if (iface != nullptr)
        request.imr_ifindex = (int)iface->index;
    if (setsockopt(socket, IPPROTO_IP, option, &request, sizeof(request)) != 0)
        return last_error();
    return KIT_SUCCESS;
}

kit_error kit_socket_join_multicast(kit_socket socket, uint32_t group, const kit_interface* iface)
{
    if (socket == KIT_SOCKET_NONE || !kit_ipv4_is_multicast(group))
        return KIT_INVALIDPARAMETER;
    // Linux otherwise hands a socket bound to the group's port the datagrams of
    // every group that any socket on the host has joined.
    kit_error error = set_int_option(socket, IPPROTO_IP, IP_MULTICAST_ALL, 0);
    if (error != KIT_SUCCESS)
        return error;
    return change_membership(socket, IP_ADD_MEMBERSHIP, group, iface);
}

kit_error kit_socket_leave_multicast(kit_socket socket, uint32_t group, const kit_interface* iface)
{
    return change_membership(socket, IP_DROP_MEMBERSHIP, group, iface);
}

kit_error kit_socket_send(kit_socket socket, const void* data, size_t* size)
{
    if (socket == KIT_SOCKET_NONE || data == nullptr || size == nullptr)
        return KIT_INVALIDPARAMETER;
    ssize_t sent = ::send(socket, data, *size, MSG_NOSIGNAL);
    if (sent < 0)
    {
        *size = 0;
        return last_error();
    }
    *size = (size_t)sent;
    return KIT_SUCCESS;
}

kit_error kit_socket_sendto(kit_socket socket, const void* data, size_t* size, const kit_sockaddr* address)
{
    if (socket == KIT_SOCKET_NONE || data == nullptr || size == nullptr || address == nullptr)
        return KIT_INVALIDPARAMETER;
    ssize_t sent = ::sendto(socket, data, *size, MSG_NOSIGNAL, &address->addr.sa, address_size(address));
    if (sent < 0)
    {
        *size = 0;
        return last_error();
    }
    *size = (size_t)sent;
    return KIT_SUCCESS;
}

// The error of a receive that took no datagram.
static kit_error receive_failed(void)
{
    // Linux reports the ICMP port-unreachable answer to a connected UDP
    // socket as ECONNREFUSED; the kit's owners know a gone peer as a reset
    // connection, as a receive reports it elsewhere.
    return kit_error_from_errno(errno == ECONNREFUSED ? ECONNRESET : errno);
}

// A datagram longer than the buffer is an error of its own (the rest of it is
// lost); the size then holds the bytes kept.
static kit_error received_whole(const struct msghdr* message)
{
    return (message->msg_flags & MSG_TRUNC) ? kit_error_from_errno(EMSGSIZE) : KIT_SUCCESS;
}

// Receives one datagram.
static kit_error receive_one(kit_socket socket, struct msghdr* message, size_t* size)
{
    ssize_t received = ::recvmsg(socket, message, 0);
    if (received < 0)
    {
        *size = 0;
        return receive_failed();
    }
    *size = (size_t)received;
    return received_whole(message);
}

static void take_name(kit_sockaddr* address, const struct msghdr* message)
{
    socklen_t size = message->msg_namelen;
    address->length = (uint8_t)(size <= sizeof(address->addr) ? size : sizeof(address->addr));
}

kit_error kit_socket_recv(kit_socket socket, void* buffer, size_t* size)
{
    return kit_socket_recvfrom(socket, buffer, size, nullptr);
}

kit_error kit_socket_recvfrom(kit_socket socket, void* buffer, size_t* size, kit_sockaddr* from)
{
    if (socket == KIT_SOCKET_NONE || buffer == nullptr || size == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_sockaddr source;
    memset(&source, 0, sizeof(source));
    struct iovec data = {buffer, *size};
    struct msghdr message;
    memset(&message, 0, sizeof(message));
    message.msg_name = &source.addr;
    message.msg_namelen = sizeof(source.addr);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    kit_error error = receive_one(socket, &message, size);
    if (error != KIT_SUCCESS)
        return error;
    if (from != nullptr)
    {
        take_name(&source, &message);
        *from = source;
    }
    return KIT_SUCCESS;
}

// The datagram's destination is the header address of its packet information
// (a group address for multicast) with the socket's own port (from the
// original destination when the socket reports it, port_known).
static void deliver_pktinfo(kit_socket socket, const struct in_pktinfo* pktinfo, int port_known, uint16_t port,
                            uint8_t wanted, kit_recv_info* info)
{
    if (wanted & KIT_RECV_DESTINATION)
    {
        kit_sockaddr local;
        if (!port_known && kit_socket_get_local_address(socket, &local) == KIT_SUCCESS)
            port = kit_sockaddr_get_port(&local);
        kit_sockaddr_init_ipv4(&info->destination, pktinfo->ipi_addr.s_addr, port);
        info->flags |= KIT_RECV_DESTINATION;
    }
    if (wanted & KIT_RECV_INTERFACE)
    {
        info->interface_index = (uint32_t)pktinfo->ipi_ifindex;
        info->flags |= KIT_RECV_INTERFACE;
    }
}

// The parts of a receive with packet information: the sender's address, the
// caller's buffer and the control space, for one datagram.
typedef struct recv_slot
{
    kit_sockaddr source;
    struct iovec data;
    union
    {
        struct cmsghdr header;
        unsigned char bytes[control_size];
    } control;
} recv_slot;

static void prepare_message(recv_slot* slot, void* buffer, size_t size, struct msghdr* message)
{
    memset(&slot->source, 0, sizeof(slot->source));
    slot->data.iov_base = buffer;
    slot->data.iov_len = size;
    memset(message, 0, sizeof(*message));
    message->msg_name = &slot->source.addr;
    message->msg_namelen = sizeof(slot->source.addr);
    message->msg_iov = &slot->data;
    message->msg_iovlen = 1;
    message->msg_control = slot->control.bytes;
    message->msg_controllen = sizeof(slot->control.bytes);
}

// Fills the wanted items of the info from a received message.
static void take_info(kit_socket socket, recv_slot* slot, struct msghdr* message, uint8_t wanted, kit_recv_info* info)
{
    info->flags = 0;
    int have_pktinfo = 0;
    struct in_pktinfo pktinfo;
    int port_known = 0;
    uint16_t port = 0;
    for (struct cmsghdr* item = CMSG_FIRSTHDR(message); item != nullptr; item = CMSG_NXTHDR(message, item))
    {
        if (item->cmsg_level != IPPROTO_IP)
            continue;
        if (item->cmsg_type == IP_PKTINFO && item->cmsg_len >= CMSG_LEN(sizeof(struct in_pktinfo)))
        {
            memcpy(&pktinfo, CMSG_DATA(item), sizeof(pktinfo));
            have_pktinfo = 1;
        }
        else if (item->cmsg_type == IP_ORIGDSTADDR && item->cmsg_len >= CMSG_LEN(sizeof(struct sockaddr_in)))
        {
            struct sockaddr_in original;
            memcpy(&original, CMSG_DATA(item), sizeof(original));
            port = ntohs(original.sin_port);
            port_known = 1;
        }
    }
    if (have_pktinfo)
        deliver_pktinfo(socket, &pktinfo, port_known, port, wanted, info);
    if (wanted & KIT_RECV_SOURCE)
    {
        take_name(&slot->source, message);
        info->source = slot->source;
        info->flags |= KIT_RECV_SOURCE;
    }
}

kit_error kit_socket_recvmsg(kit_socket socket, void* buffer, size_t* size, kit_recv_info* info)
{
    if (socket == KIT_SOCKET_NONE || buffer == nullptr || size == nullptr || info == nullptr)
        return KIT_INVALIDPARAMETER;
    uint8_t wanted = info->flags;
    info->flags = 0;
    recv_slot slot;
    struct msghdr message;
    prepare_message(&slot, buffer, *size, &message);
    kit_error error = receive_one(socket, &message, size);
    if (error != KIT_SUCCESS)
        return error;
    take_info(socket, &slot, &message, wanted, info);
    return KIT_SUCCESS;
}

kit_error kit_socket_recvmsg_batch(kit_socket socket, kit_recv_datagram* datagrams, uint32_t count, uint32_t* received)
{
    if (received != nullptr)
        *received = 0;
    if (socket == KIT_SOCKET_NONE || datagrams == nullptr || count == 0 || received == nullptr)
        return KIT_INVALIDPARAMETER;
    if (count > KIT_RECV_BATCH_MAX)
        count = KIT_RECV_BATCH_MAX;
    recv_slot slots[KIT_RECV_BATCH_MAX];
    struct mmsghdr messages[KIT_RECV_BATCH_MAX];
    for (uint32_t i = 0; i < count; i++)
    {
        if (datagrams[i].buffer == nullptr)
            return KIT_INVALIDPARAMETER;
        prepare_message(&slots[i], datagrams[i].buffer, datagrams[i].size, &messages[i].msg_hdr);
        messages[i].msg_len = 0;
    }
    // Waits (on a blocking socket) for the first datagram only.
    int got = ::recvmmsg(socket, messages, count, MSG_WAITFORONE, nullptr);
    if (got < 0)
        return receive_failed();
    for (uint32_t i = 0; i < (uint32_t)got; i++)
    {
        kit_recv_datagram* datagram = &datagrams[i];
        datagram->size = messages[i].msg_len;
        datagram->result = received_whole(&messages[i].msg_hdr);
        take_info(socket, &slots[i], &messages[i].msg_hdr, datagram->info.flags, &datagram->info);
    }
    *received = (uint32_t)got;
    return KIT_SUCCESS;
}
