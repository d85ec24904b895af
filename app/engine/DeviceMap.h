// Thread: written on the event-loop thread; every access from another thread
// goes through the engine's short lock (the map itself takes none).
#pragma once

#include <string>
#include <unordered_map>

#include "engine/DeviceRecord.h"

/** One DeviceRecord per device name. Keys are byte strings compared byte for
    byte, so names that differ only in letter case are two devices. No order.
*/
class DeviceMap
{
public:
    using Container = std::unordered_map<std::string, DeviceRecord>;

    /** The record of name, or nullptr; never inserts. */
    DeviceRecord* find (const std::string& name);
    const DeviceRecord* find (const std::string& name) const;

    bool contains (const std::string& name) const { return records.count (name) != 0; }

    /** The record of name, inserting a default record carrying the name first
        when the name is absent.
    */
    DeviceRecord& findOrInsert (const std::string& name);

    /** Moves record in under name, replacing any record the name had. */
    void insert (std::string name, DeviceRecord record);

    void clear() { records.clear(); }
    size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }

    Container::iterator begin() { return records.begin(); }
    Container::iterator end() { return records.end(); }
    Container::const_iterator begin() const { return records.begin(); }
    Container::const_iterator end() const { return records.end(); }

private:
    Container records;
};
