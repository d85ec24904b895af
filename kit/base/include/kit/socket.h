// Thin wrappers over BSD UDP sockets: one function per socket operation, each
// returning a kit_error mapped from errno. Sockets that the event loop reads are
// switched to non-blocking by their owners.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"
#include "kit/sockaddr.h"

typedef int kit_socket;

// No socket. Owners keep it in the field while none is open.
#define KIT_SOCKET_NONE (-1)

typedef struct kit_interface kit_interface;

// Items of kit_recv_info.flags: wanted on entry, delivered on return.
enum
{
    KIT_RECV_SOURCE = 1,
    KIT_RECV_DESTINATION = 2,
    KIT_RECV_INTERFACE = 8
};

// The optional extra results of kit_socket_recvmsg.
typedef struct kit_recv_info
{
    uint8_t flags;
    kit_sockaddr source;
    // The local address the datagram was sent to (a group address for
    // multicast) with the socket's own port.
    kit_sockaddr destination;
    uint32_t interface_index;
} kit_recv_info;

// Opens into a handle that holds KIT_SOCKET_NONE; it stays so on failure.
kit_error kit_socket_open_udp(kit_socket* handle, int family);
kit_error kit_socket_connect(kit_socket socket, const kit_sockaddr* address);
// Opens and connects; on a connect failure the socket is closed again.
kit_error kit_socket_open_connected(kit_socket* handle, const kit_sockaddr* address);
kit_error kit_socket_bind(kit_socket socket, const kit_sockaddr* address);
// Closes an open socket and puts KIT_SOCKET_NONE back; a closed handle is fine.
kit_error kit_socket_close(kit_socket* handle);
int kit_socket_is_valid(kit_socket socket);
kit_error kit_socket_get_local_address(kit_socket socket, kit_sockaddr* address);
// A nonzero flag makes the socket blocking, zero non-blocking.
kit_error kit_socket_set_blocking(kit_socket socket, int blocking);
// The options below are on only when the flag is exactly 1.
kit_error kit_socket_set_reuseaddr(kit_socket socket, int flag);
kit_error kit_socket_set_multicast_loop(kit_socket socket, int flag);
kit_error kit_socket_set_pktinfo(kit_socket socket, int flag);
// Multicast sends leave by this interface (by index); null lets the system choose.
kit_error kit_socket_set_multicast_interface(kit_socket socket, const kit_interface* iface);
// The group is an IPv4 address in network order inside 224.0.0.0/4; a null
// interface means any.
kit_error kit_socket_join_multicast(kit_socket socket, uint32_t group, const kit_interface* iface);
kit_error kit_socket_leave_multicast(kit_socket socket, uint32_t group, const kit_interface* iface);
// Sizes are in/out: the size of the data on entry, the bytes moved on return.
kit_error kit_socket_send(kit_socket socket, const void* data, size_t* size);
kit_error kit_socket_sendto(kit_socket socket, const void* data, size_t* size, const kit_sockaddr* address);
// Receives report TIMEDOUT when a non-blocking socket has nothing to read,
// MSGSIZE for a datagram larger than the buffer (the size then counts the
// bytes kept; the rest is lost) and CONNRESET on a connected socket whose
// earlier datagram found no listener (the peer is gone). A send may report
// that last case as CONNREFUSED.
kit_error kit_socket_recv(kit_socket socket, void* buffer, size_t* size);
kit_error kit_socket_recvfrom(kit_socket socket, void* buffer, size_t* size, kit_sockaddr* from);
kit_error kit_socket_recvmsg(kit_socket socket, void* buffer, size_t* size, kit_recv_info* info);

// Most datagrams one kit_socket_recvmsg_batch takes.
enum
{
    KIT_RECV_BATCH_MAX = 8
};

// One datagram of a batch receive: the caller's buffer, its size and the
// items wanted on entry; the bytes received, the items delivered and the
// datagram's own result (SUCCESS, or MSGSIZE when it was larger than the
// buffer) on return.
typedef struct kit_recv_datagram
{
    void* buffer;
    size_t size;
    kit_recv_info info;
    kit_error result;
} kit_recv_datagram;

// Receives up to count (at most KIT_RECV_BATCH_MAX) datagrams that wait, each
// as kit_socket_recvmsg receives one, in one system call; *received counts
// them. Fewer than count means no more waited then, so draining a socket takes
// no extra call to learn that it is empty. With none waiting, the errors of
// kit_socket_recvmsg (TIMEDOUT on a non-blocking socket, CONNRESET...); a
// blocking socket waits for the first datagram only. INVALIDPARAMETER for a
// null array or buffer, a count of 0 or a null count pointer.
kit_error kit_socket_recvmsg_batch(kit_socket socket, kit_recv_datagram* datagrams, uint32_t count, uint32_t* received);
