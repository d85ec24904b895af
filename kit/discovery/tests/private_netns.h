// A network namespace of the test's own, inside the one scripts/netns.sh made:
// tests that run at the same time each get their own loopback, so one test's
// multicast DNS devices and queries never reach another.
#pragma once

#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

inline bool inPrivateNetworkNamespace()
{
    const char* flag = std::getenv("BROLIX_IN_NETNS");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// Moves the process into a fresh namespace whose loopback is up, carries
// multicast, and is the route for 224.0.0.0/4. Children started afterwards
// share it. Returns an empty text on success, else what failed.
inline std::string enterOwnNetworkNamespace()
{
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return std::string("socket: ") + std::strerror(errno);

    std::string failure;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        failure = std::string("SIOCGIFFLAGS: ") + std::strerror(errno);
    request.ifr_flags |= IFF_UP | IFF_MULTICAST;
    if (failure.empty() && ioctl(fd, SIOCSIFFLAGS, &request) != 0)
        failure = std::string("SIOCSIFFLAGS: ") + std::strerror(errno);

    rtentry route {};
    char device[] = "lo";
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(0xE0000000u);  // 224.0.0.0
    sockaddr_in mask {};
    mask.sin_family = AF_INET;
    mask.sin_addr.s_addr = htonl(0xF0000000u);  // /4
    std::memcpy(&route.rt_dst, &destination, sizeof destination);
    std::memcpy(&route.rt_genmask, &mask, sizeof mask);
    route.rt_flags = RTF_UP;
    route.rt_dev = device;
    if (failure.empty() && ioctl(fd, SIOCADDRT, &route) != 0)
        failure = std::string("SIOCADDRT: ") + std::strerror(errno);
    close(fd);
    return failure;
}
