// Thread: any (a pure function of its arguments; the engine calls it under its
// short lock).
#pragma once

#include <string>
#include <vector>

#include "engine/DeviceMap.h"

/** The map a device-list refresh puts in place: one record per browsed name,
    in which known names keep their records (and routing devices) and new
    names get default records; and the routing devices of the names no longer
    browsed, which the caller closes.
*/
struct RefreshedMap
{
    DeviceMap devices;
    std::vector<dr_device*> dropped;
};

RefreshedMap buildRefreshedMap (const DeviceMap& current, const std::vector<std::string>& names);
