// What a process test of brolix-sim closes last, in the order the kit wants:
// the routing devices, their factory, then the environment.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kit/vapi_env.h"
#include "routing/dr_device.h"
#include "routing/dr_devices.h"

inline void closeRoutingAndEnvironment (std::vector<dr_device*>& devices, dr_devices*& factory, vapi_env*& vapi)
{
    for (dr_device* device : devices)
        EXPECT_EQ (dr_device_close (device), KIT_SUCCESS);
    devices.clear();
    if (factory != nullptr)
    {
        EXPECT_EQ (dr_devices_delete (factory), KIT_SUCCESS);
    }
    factory = nullptr;
    if (vapi != nullptr)
    {
        EXPECT_EQ (vapi_env_delete (vapi), KIT_SUCCESS);
    }
    vapi = nullptr;
}
