// Tests that send multicast run only inside a private network namespace:
// the ctest launcher (scripts/netns.sh) gives every test case one of its own
// and marks it with BROLIX_IN_NETNS=1.
#pragma once

#include <cstdlib>
#include <cstring>

inline bool inPrivateNetworkNamespace()
{
    const char* flag = std::getenv("BROLIX_IN_NETNS");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}
