// Whether the test runs inside the private network namespace that
// scripts/netns.sh makes (the test launcher runs every case in one), where it
// may send multicast without reaching the machine's real interfaces.
#pragma once

#include <cstdlib>
#include <cstring>

namespace brolix::test
{

inline bool inPrivateNetworkNamespace()
{
    const char* flag = std::getenv("BROLIX_IN_NETNS");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

} // namespace brolix::test

// First statement of a test that sends multicast.
#define REQUIRE_PRIVATE_NETNS()                     \
    if (!brolix::test::inPrivateNetworkNamespace()) \
    GTEST_SKIP() << "sends multicast: run inside scripts/netns.sh"
