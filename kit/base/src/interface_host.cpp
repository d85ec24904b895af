// Reads the host's interfaces: getifaddrs for names, indexes, flags and
// addresses; /sys/class/net for the kind and link speed; /proc/net/route for
// gateways. The list is read fresh on every call.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface_raw.h"
#include "kit/env.h"
#include "kit/format.h"
#include "kit/memory.h"

static const char sys_class_net[] = "/sys/class/net";
static const char proc_net_route[] = "/proc/net/route";

// Route flags of /proc/net/route (linux/route.h).
enum
{
    route_up = 0x1,
    route_gateway = 0x2
};

static bool sys_path(char* path, size_t size, const char* name, const char* item)
{
    return kit_snprintf(path, size, "%s/%s/%s", sys_class_net, name, item) < size;
}

static bool sys_exists(const char* name, const char* item)
{
    char path[512];
    struct stat info;
    return sys_path(path, sizeof(path), name, item) && stat(path, &info) == 0;
}

// The first line of a sysfs attribute; false when it cannot be read (a down
// interface refuses its speed, for instance).
static bool sys_read(const char* name, const char* item, char* text, size_t size)
{
    char path[512];
    if (!sys_path(path, sizeof(path), name, item))
        return false;
    FILE* file = fopen(path, "re");
    if (file == nullptr)
        return false;
    bool read = fgets(text, (int)size, file) != nullptr;
    fclose(file);
    return read;
}

static long sys_read_number(const char* name, const char* item, long fallback)
{
    char text[64];
    if (!sys_read(name, item, text, sizeof(text)))
        return fallback;
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    return (end == text || errno != 0) ? fallback : value;
}

static bool sys_is_bluetooth(const char* name)
{
    char path[512];
    if (!sys_path(path, sizeof(path), name, "uevent"))
        return false;
    FILE* file = fopen(path, "re");
    if (file == nullptr)
        return false;
    bool bluetooth = false;
    char line[256];
    while (!bluetooth && fgets(line, sizeof(line), file) != nullptr)
        bluetooth = strcmp(line, "DEVTYPE=bluetooth\n") == 0;
    fclose(file);
    return bluetooth;
}

static void read_interface_facts(kit_interface_raw* raw)
{
    raw->hardware_type = (uint32_t)sys_read_number(raw->name, "type", 0);
    long speed = sys_read_number(raw->name, "speed", -1);
    raw->speed = (speed > 0 && speed <= INT32_MAX) ? (int32_t)speed : -1;
    raw->wireless = sys_exists(raw->name, "wireless") || sys_exists(raw->name, "phy80211");
    raw->bluetooth = sys_is_bluetooth(raw->name);
    // Hardware adapters have a device behind them; bridges, tunnels, veth
    // pairs and the like do not.
    raw->is_virtual = !sys_exists(raw->name, "device");
}

// The first gateway that /proc/net/route lists through the interface, network
// order; 0 when it has none.
static uint32_t read_gateway(const char* name)
{
    FILE* file = fopen(proc_net_route, "re");
    if (file == nullptr)
        return 0;
    uint32_t found = 0;
    char line[512];
    while (found == 0 && fgets(line, sizeof(line), file) != nullptr)
    {
        char device[IFNAMSIZ + 1];
        unsigned destination = 0, gateway = 0, flags = 0;
        if (sscanf(line, "%16s %x %x %x", device, &destination, &gateway, &flags) != 4)
            continue; // the heading line
        if (strcmp(device, name) == 0 && (flags & route_up) && (flags & route_gateway) && gateway != 0)
            found = gateway; // the file shows it as the kernel stores it: network order
    }
    fclose(file);
    return found;
}

// Copies the facts of an interface already read, so each interface is read
// from sysfs once per list.
static bool copy_known_facts(const kit_interface_raw* entries, size_t count, kit_interface_raw* raw)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (entries[i].index != raw->index)
            continue;
        raw->hardware_type = entries[i].hardware_type;
        raw->speed = entries[i].speed;
        raw->wireless = entries[i].wireless;
        raw->bluetooth = entries[i].bluetooth;
        raw->is_virtual = entries[i].is_virtual;
        raw->gateway = entries[i].gateway;
        return true;
    }
    return false;
}

static void read_entry(const struct ifaddrs* item, kit_interface_raw* raw)
{
    memset(raw, 0, sizeof(*raw));
    kit_strlcpy(raw->name, item->ifa_name, sizeof(raw->name));
    char* label = strchr(raw->name, ':');
    if (label != nullptr)
        *label = '\0';
    raw->flags = item->ifa_flags;
    raw->family = item->ifa_addr != nullptr ? item->ifa_addr->sa_family : 0;
    if (raw->family == AF_INET)
    {
        raw->address = ((const struct sockaddr_in*)item->ifa_addr)->sin_addr.s_addr;
        if (item->ifa_netmask != nullptr)
            raw->netmask = ((const struct sockaddr_in*)item->ifa_netmask)->sin_addr.s_addr;
    }
    if (raw->family == AF_PACKET)
    {
        const struct sockaddr_ll* link = (const struct sockaddr_ll*)item->ifa_addr;
        size_t length =
            link->sll_halen < sizeof(raw->physical_address) ? link->sll_halen : sizeof(raw->physical_address);
        memcpy(raw->physical_address, link->sll_addr, length);
        raw->index = (uint32_t)link->sll_ifindex;
    }
    else
    {
        raw->index = if_nametoindex(raw->name);
    }
}

kit_error kit_interface_list_with_env(kit_env* env, kit_interface** list, size_t* count)
{
    if (list == nullptr || count == nullptr)
        return KIT_INVALIDPARAMETER;
    *list = nullptr;
    *count = 0;
    struct ifaddrs* items = nullptr;
    if (getifaddrs(&items) != 0)
        return kit_error_from_errno(errno);

    size_t total = 0;
    for (const struct ifaddrs* item = items; item != nullptr; item = item->ifa_next)
        ++total;
    kit_interface_raw* entries = total ? (kit_interface_raw*)calloc(total, sizeof(kit_interface_raw)) : nullptr;
    if (total != 0 && entries == nullptr)
    {
        freeifaddrs(items);
        return KIT_NOMEMORY;
    }
    size_t used = 0;
    for (const struct ifaddrs* item = items; item != nullptr; item = item->ifa_next)
    {
        kit_interface_raw* raw = &entries[used];
        read_entry(item, raw);
        if (raw->index == 0)
            continue; // gone since getifaddrs looked
        if (!copy_known_facts(entries, used, raw))
        {
            read_interface_facts(raw);
            raw->gateway = read_gateway(raw->name);
        }
        ++used;
    }
    freeifaddrs(items);

    kit_error error = kit_interface_list_from_raw(env != nullptr ? env->log : nullptr, entries, used, list, count);
    free(entries);
    return error;
}

kit_error kit_interface_list(kit_interface** list, size_t* count)
{
    return kit_interface_list_with_env(nullptr, list, count);
}
