/*
 * Checks the platform helpers against what the system itself reports through getpid and uname, and
 * checks that startup and shutdown calls may be repeated.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

#include "kit/platform.h"

namespace
{

TEST(Platform, StartupAndShutdownPair)
{
    EXPECT_EQ(kit_platform_startup(), KIT_SUCCESS);
    EXPECT_EQ(kit_platform_startup(), KIT_SUCCESS);
    EXPECT_EQ(kit_platform_shutdown(), KIT_SUCCESS);
    EXPECT_EQ(kit_platform_shutdown(), KIT_SUCCESS);
    // One more than were started is not a failure.
    EXPECT_EQ(kit_platform_shutdown(), KIT_SUCCESS);
}

TEST(Platform, ProcessId)
{
    uint32_t id = 0;
    EXPECT_EQ(kit_process_id_get(&id), KIT_SUCCESS);
    EXPECT_EQ(id, (uint32_t)getpid());
    EXPECT_EQ(kit_process_id_get(nullptr), KIT_INVALIDPARAMETER);
}

TEST(Platform, KernelVersion)
{
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    unsigned major = 0, minor = 0;
    // A release such as 6.8.0-generic yields 6 and 8; both numbers are needed for the comparisons
    // below, so the test stops without them.
    ASSERT_EQ(sscanf(name.release, "%u.%u", &major, &minor), 2);

    uint8_t got_major = 0, got_minor = 0;
    EXPECT_EQ(kit_os_version_get(&got_major, &got_minor), KIT_SUCCESS);
    // The expected numbers are narrowed to eight bits like the outputs, so a minor of 300 would
    // compare as 44.
    EXPECT_EQ(got_major, (uint8_t)major);
    EXPECT_EQ(got_minor, (uint8_t)minor);
    EXPECT_EQ(kit_os_version_get(nullptr, &got_minor), KIT_INVALIDPARAMETER);
}

} // namespace
