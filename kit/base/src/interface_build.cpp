// Turns the host's raw interface entries into the kit's interface list: merge
// by index, classify, fill and order. No system calls here.
#include "interface_raw.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "kit/format.h"
#include "kit/text.h"

// The first matching test decides, so the order is part of the result. A wireless interface that
// is also virtual counts as wireless, and software is reported only when no more specific kind
// applies.
uint32_t kit_interface_classify(const kit_interface_raw* raw)
{
    if ((raw->flags & IFF_LOOPBACK) || raw->hardware_type == ARPHRD_LOOPBACK)
        return KIT_INTERFACE_KIND_LOOPBACK;
    if (raw->wireless || raw->hardware_type == ARPHRD_IEEE80211 || raw->hardware_type == ARPHRD_IEEE80211_RADIOTAP)
        return KIT_INTERFACE_KIND_WIRELESS;
    if (raw->bluetooth)
        return KIT_INTERFACE_KIND_BLUETOOTH;
    if (raw->hardware_type == ARPHRD_IEEE1394)
        return KIT_INTERFACE_KIND_FIREWIRE;
    if (raw->is_virtual)
        return KIT_INTERFACE_KIND_SOFTWARE;
    return KIT_INTERFACE_KIND_ORDINARY;
}

// Returns a pointer into list, or null. The caller passes the number of filled entries, not the
// capacity.
static kit_interface* find_index(kit_interface* list, size_t count, uint32_t index)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i].index == index)
            return &list[i];
    return nullptr;
}

static uint32_t saturated_bits_per_second(int32_t mbits)
{
    if (mbits <= 0)
        return 0;
    // The product is formed in 64 bits because 32 are soon too few: 1000 Mbit/s gives 1000000000,
    // but 10000 Mbit/s exceeds UINT32_MAX and is held there. An unknown speed, zero or below,
    // gives 0.
    uint64_t bits = (uint64_t)mbits * 1000000u;
    return bits > UINT32_MAX ? UINT32_MAX : (uint32_t)bits;
}

// The interface-wide fields, taken from the first entry of an index.
static void fill_interface(kit_log* log, const kit_interface_raw* raw, kit_interface* entry)
{
    // Log messages carry this fixed label, not the name of this function.
    static const char* const function = "kit_interface_list_with_env__inner";
    entry->kind = kit_interface_classify(raw);
    kit_mbs_to_wcs(entry->name, KIT_INTERFACE_NAME_MAX + 1, raw->name);
    // Linux has no separate friendly text for an interface; its name serves.
    kit_mbs_to_wcs(entry->description, KIT_INTERFACE_DESCRIPTION_SIZE, raw->name);
    kit_strlcpy(entry->adapter_name, raw->name, sizeof(entry->adapter_name));
    entry->index = raw->index;
    // Only the low 16 bits are kept, so index 65537 becomes 1 and triggers the warning below. The
    // full value stays in index.
    entry->pktinfo_index = raw->index & 0xFFFF;
    if (entry->pktinfo_index != entry->index)
        kit_log_printf(log, KIT_LOG_WARNING,
                       "%s: Possible windows interface index corruption: interface %s claims to have index %d."
                       "Setting pktinfo_index to %d.\n",
                       function, raw->name, (int)entry->index, (int)entry->pktinfo_index);
    // Up requires both flags: an interface that is enabled but not running counts as down.
    entry->up = (raw->flags & IFF_UP) && (raw->flags & IFF_RUNNING) ? 1 : 0;
    entry->loopback = (raw->flags & IFF_LOOPBACK) ? 1 : 0;
    entry->multicast = (raw->flags & IFF_MULTICAST) ? 1 : 0;
    uint32_t bits = saturated_bits_per_second(raw->speed);
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: UP=%u TX=%u RX=%u\n", function, entry->up, bits, bits);
    // link_speed keeps the raw Mbit/s figure, while bits serves only the log line. For a down
    // interface or an unknown speed it stays 0 from the calloc in kit_interface_list_from_raw.
    if (entry->up && raw->speed > 0)
        entry->link_speed = (uint32_t)raw->speed;
    if (raw->gateway != 0)
        kit_sockaddr_init_ipv4(&entry->gateway, raw->gateway, 0);
}

// Address entries add the interface's first IPv4 address and its hardware
// address (one link-layer entry per interface).
static void add_address(const kit_interface_raw* raw, kit_interface* entry)
{
    // Once an address is set, later IPv4 entries of the same interface are passed over. Address
    // and netmask are set together, so they come from the same raw entry.
    if (raw->family == AF_INET && kit_sockaddr_is_empty(&entry->address))
    {
        kit_sockaddr_init_ipv4(&entry->address, raw->address, 0);
        kit_sockaddr_init_ipv4(&entry->netmask, raw->netmask, 0);
    }
    if (raw->family == AF_PACKET)
        memcpy(entry->physical_address, raw->physical_address, sizeof(entry->physical_address));
}

static int compare_kind_then_index(const void* left, const void* right)
{
    const kit_interface* a = (const kit_interface*)left;
    const kit_interface* b = (const kit_interface*)right;
    // Compared rather than subtracted, since a difference of unsigned values can wrap and give the
    // wrong sign. Indexes are unique after merging, so no two entries tie and the order does not
    // depend on qsort, which is not stable.
    if (a->kind != b->kind)
        return a->kind < b->kind ? -1 : 1;
    if (a->index != b->index)
        return a->index < b->index ? -1 : 1;
    return 0;
}

kit_error kit_interface_list_from_raw(kit_log* log, const kit_interface_raw* entries, size_t count,
                                      kit_interface** list, size_t* list_count)
{
    if (list == nullptr || list_count == nullptr || (entries == nullptr && count != 0))
        return KIT_INVALIDPARAMETER;
    *list = nullptr;
    *list_count = 0;
    if (count == 0)
        return KIT_SUCCESS;

    // Each raw entry adds at most one interface, so count entries are enough. The zero fill
    // matters because fill_interface and add_address leave fields unset when a fact is absent.
    kit_interface* interfaces = (kit_interface*)calloc(count, sizeof(kit_interface));
    if (interfaces == nullptr)
        return KIT_NOMEMORY;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const kit_interface_raw* raw = &entries[i];
        // Zero is not a valid interface index; merging on it would join unrelated entries.
        if (raw->index == 0)
            continue;
        kit_interface* entry = find_index(interfaces, used, raw->index);
        if (entry == nullptr)
        {
            // Three raw entries with indexes 2, 2 and 3 fill two slots: the second finds the first
            // slot again and only adds its address.
            entry = &interfaces[used++];
            fill_interface(log, raw, entry);
        }
        add_address(raw, entry);
    }

    // When every entry was skipped the result matches empty input: success, a null list and a
    // count of 0.
    if (used == 0)
    {
        free(interfaces);
        return KIT_SUCCESS;
    }
    // Sorting moves the entries, so it must wait until merging no longer needs pointers into the
    // array. Ownership then passes to the caller.
    qsort(interfaces, used, sizeof(kit_interface), compare_kind_then_index);
    *list = interfaces;
    *list_count = used;
    return KIT_SUCCESS;
}
