// Process-wide platform services. POSIX sockets need no start-up of their
// own; the count keeps start-up and shut-down paired as callers expect.
#include "kit/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/utsname.h>
#include <unistd.h>

static std::atomic<uint32_t> s_startups{0};

kit_error kit_platform_startup(void)
{
    s_startups.fetch_add(1);
    return KIT_SUCCESS;
}

kit_error kit_platform_shutdown(void)
{
    // A shut-down without a start-up is not a failure.
    uint32_t count = s_startups.load();
    while (count > 0 && !s_startups.compare_exchange_weak(count, count - 1))
    {}
    return KIT_SUCCESS;
}

kit_error kit_process_id_get(uint32_t* id)
{
    if (id == nullptr)
        return KIT_INVALIDPARAMETER;
    *id = (uint32_t)getpid();
    return KIT_SUCCESS;
}

kit_error kit_os_version_get(uint8_t* major, uint8_t* minor)
{
    if (major == nullptr || minor == nullptr)
        return KIT_INVALIDPARAMETER;
    struct utsname name;
    if (uname(&name) != 0)
        return kit_error_from_errno(errno);
    unsigned release_major = 0;
    unsigned release_minor = 0;
    if (sscanf(name.release, "%u.%u", &release_major, &release_minor) != 2)
        return KIT_INVALIDDATA;
    *major = (uint8_t)release_major;
    *minor = (uint8_t)release_minor;
    return KIT_SUCCESS;
}
