// Helpers of the socket tests: loopback sockets and bounded waits.
#pragma once

#include <poll.h>

#include "kit/socket.h"

// Waits at most a few seconds for the socket to have something to report.
inline bool wait_readable(kit_socket socket)
{
    struct pollfd entry = {socket, POLLIN, 0};
    return poll(&entry, 1, 5000) == 1;
}

// A non-blocking UDP socket bound to 127.0.0.1 on a port of the system's choice.
inline kit_socket open_bound_loopback(kit_sockaddr* bound)
{
    kit_socket socket = KIT_SOCKET_NONE;
    if (kit_socket_open_udp(&socket, AF_INET) != KIT_SUCCESS)
        return KIT_SOCKET_NONE;
    kit_sockaddr address;
    kit_sockaddr_set_from_string(&address, AF_INET, "127.0.0.1", 0);
    if (kit_socket_bind(socket, &address) != KIT_SUCCESS || kit_socket_set_blocking(socket, 0) != KIT_SUCCESS ||
        kit_socket_get_local_address(socket, bound) != KIT_SUCCESS)
        kit_socket_close(&socket);
    return socket;
}
