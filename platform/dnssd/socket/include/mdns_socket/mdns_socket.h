// The multicast DNS socket on Linux: port 5353 shared with every other
// listener on the host, group membership and the outgoing interface by
// interface index, and the arriving interface from packet information.
// Shared by the DNS-SD client library and the simulated responder; errors
// come back as negative errno values for each caller to translate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

enum
{
    MDNS_SOCKET_PORT = 5353,
};

// Every IPv4 interface that is up and multicast-capable, each index once,
// at most `capacity` of them. 0, or -errno.
int mdns_socket_interfaces(uint32_t* interfaces, size_t capacity, size_t* count);

// A non-blocking socket bound to port 5353; the descriptor, or -errno.
int mdns_socket_open();

// Joins 224.0.0.251 on each interface. With `keep_going` an interface that
// refuses is dropped from the list; without, the first refusal returns its
// -errno and leaves the list as it was. 0 on success.
int mdns_socket_join(int fd, uint32_t* interfaces, size_t* count, bool keep_going);

// One datagram: 1 when read, 0 when none waits, -1 on error or one to skip.
// A sender address shorter than an IPv4 one comes back zeroed.
int mdns_socket_receive(int fd, uint8_t* buffer, size_t capacity, size_t* length, uint32_t* ifindex,
                        struct sockaddr_in* source);

// Sends to the group out of one interface. 0, or -errno (-EMSGSIZE when only
// part of the message went out).
int mdns_socket_send_group(int fd, uint32_t ifindex, const uint8_t* message, size_t length);
