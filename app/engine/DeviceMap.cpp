// Thread: whichever thread holds the engine's short lock.
#include "engine/DeviceMap.h"

// Finds, creates and replaces records by exact name; a pointer or reference handed out survives
// later inserts, but not clear().
DeviceRecord* DeviceMap::find (const std::string& name)
{
    auto it = records.find (name);
    return it == records.end() ? nullptr : &it->second;
}

const DeviceRecord* DeviceMap::find (const std::string& name) const
{
    auto it = records.find (name);
    return it == records.end() ? nullptr : &it->second;
}

DeviceRecord& DeviceMap::findOrInsert (const std::string& name)
{
    // An existing record is left untouched; only a new one is given its name.
    auto [it, inserted] = records.try_emplace (name);
    if (inserted)
        it->second.name = name;
    return it->second;
}

void DeviceMap::insert (std::string name, DeviceRecord record)
{
    records.insert_or_assign (std::move (name), std::move (record));
}
