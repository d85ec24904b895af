// Address sets: where a device's VRCP service listens, one entry per address.
// Resolution through DNS-SD fills them (dr_device_resolve.cpp).
#include <cstdlib>
#include <cstring>

#include "dr_internal.h"

// Keeps the fixed array of address entries of one device. A set starts zeroed, so its entries are
// unresolved until other code stores an address and sets DR_ADDRESS_RESOLVED; the lookups and the
// source matching then see flagged entries below the count and no others. Entries point back to
// their set, so a set can't be copied or moved.
kit_error dr__address_set_new(dr_device* device, uint32_t count, dr_address_set** out)
{
    if (out == NULL || count == 0 || count > DR_MAX_EXPLICIT_ADDRESSES)
        return KIT_INVALIDPARAMETER;
    dr_address_set* set = (dr_address_set*)calloc(1, sizeof(dr_address_set));
    if (set == NULL)
        return KIT_NOMEMORY;
    set->device = device;
    set->count = count;
    for (uint32_t i = 0; i < DR_MAX_EXPLICIT_ADDRESSES; ++i)
    {
        set->entries[i].set = set;
        set->entries[i].socket = KIT_SOCKET_NONE;
    }
    *out = set;
    return KIT_SUCCESS;
}

void dr__address_set_delete(dr_address_set* set)
{
    if (set == NULL)
        return;
    // Stopping comes before the free, as work still under way on an entry would reach into
    // released memory.
    dr__address_set_stop_all(set);
    free(set);
}

uint32_t dr__address_set_resolved_count(const dr_address_set* set)
{
    uint32_t resolved = 0;
    for (uint32_t i = 0; set != NULL && i < set->count; ++i)
        if (set->entries[i].flags & DR_ADDRESS_RESOLVED)
            ++resolved;
    return resolved;
}

const kit_sockaddr* dr__address_set_resolved_address(const dr_address_set* set, uint32_t index)
{
    // The index counts entries, not resolved ones: if only the second is resolved, the count is 1
    // but its address is at index 1.
    if (set == NULL || index >= set->count || (set->entries[index].flags & DR_ADDRESS_RESOLVED) == 0)
        return NULL;
    return &set->entries[index].address;
}

int dr__address_set_matches(const dr_address_set* set, const kit_sockaddr* source)
{
    if (set == NULL || source == NULL || source->addr.sa.sa_family != AF_INET)
        return 0;
    for (uint32_t i = 0; i < set->count; ++i)
    {
        const kit_sockaddr* address = dr__address_set_resolved_address(set, i);
        if (address == NULL)
            continue;
        if (address->addr.in.sin_port == source->addr.in.sin_port &&
            address->addr.in.sin_addr.s_addr == source->addr.in.sin_addr.s_addr)
            return 1;
    }
    return 0;
}
