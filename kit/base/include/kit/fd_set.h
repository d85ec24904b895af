// A fixed-size set of socket handles, kept in the order the sockets were
// added. The event loop keeps one per kind of readiness for its registered
// sockets, and the loop driver's socket block carries one per kind between
// prepare, the wait and process.
#pragma once

#include <cstdint>

#include "kit/error.h"
#include "kit/socket.h"

enum
{
    KIT_FD_SET_SIZE = 1024
};

typedef struct kit_fd_set
{
    uint32_t count;
    kit_socket sockets[KIT_FD_SET_SIZE];
} kit_fd_set;

void kit_fd_set_clear(kit_fd_set* set);

// Nonzero when the socket is in the set.
int kit_fd_set_contains(const kit_fd_set* set, kit_socket socket);

// SUCCESS also when the socket is there already; NOBUFS when the set is full.
kit_error kit_fd_set_add(kit_fd_set* set, kit_socket socket);

// Removes the socket, moving the later handles down; nonzero when it was there.
int kit_fd_set_remove(kit_fd_set* set, kit_socket socket);
