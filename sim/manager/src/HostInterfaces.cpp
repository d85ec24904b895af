/*
 * Builds the default interface list from getifaddrs, keeping link-level entries only, and returns
 * it empty when the system call fails.
 */
#include "sim/manager/HostInterfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace sim::manager
{

std::vector<Interface> hostInterfaces()
{
    std::vector<Interface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return out;

    for (auto* a = list; a != nullptr; a = a->ifa_next)
    {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*> (a->ifa_addr);
        Interface i;
        i.name = widen (a->ifa_name);
        if (i.name.size() > 63)
            i.name.resize (63);
        // Bounded by both sizes; a shorter hardware address leaves the remaining bytes zero.
        for (size_t k = 0; k < i.mac.size() && k < link->sll_halen; ++k)
            i.mac[k] = link->sll_addr[k];
        out.push_back (i);
        // At most 16 are offered; break rather than return, so the list is still freed.
        if (out.size() == 16)
            break;
    }
    freeifaddrs (list);
    return out;
}

} // namespace sim::manager
