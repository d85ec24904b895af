/*
 * Keeps sockets packed in the first count slots of a fixed array, each at most once, so every
 * lookup is a scan of those slots.
 */
#include "kit/fd_set.h"

#include <cstring>

void kit_fd_set_clear(kit_fd_set* set)
{
    set->count = 0;
}

static int kit__fd_set_index(const kit_fd_set* set, kit_socket socket)
{
    for (uint32_t i = 0; i < set->count; i++)
    {
        if (set->sockets[i] == socket)
            return (int)i;
    }
    return -1;
}

int kit_fd_set_contains(const kit_fd_set* set, kit_socket socket)
{
    return kit__fd_set_index(set, socket) >= 0;
}

kit_error kit_fd_set_add(kit_fd_set* set, kit_socket socket)
{
    // Adding a member again succeeds even when the set is full, because this test comes before the
    // capacity check.
    if (kit_fd_set_contains(set, socket))
        return KIT_SUCCESS;
    if (set->count >= KIT_FD_SET_SIZE)
        return KIT_NOBUFS;
    set->sockets[set->count++] = socket;
    return KIT_SUCCESS;
}

int kit_fd_set_remove(kit_fd_set* set, kit_socket socket)
{
    int index = kit__fd_set_index(set, socket);
    if (index < 0)
        return 0;
    // With count 5 and index 1, the 3 later sockets move down one slot, so their order is kept.
    uint32_t later = set->count - (uint32_t)index - 1;
    memmove(&set->sockets[index], &set->sockets[index + 1], later * sizeof(kit_socket));
    set->count--;
    return 1;
}
