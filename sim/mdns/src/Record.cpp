/*
 * Compares, flattens and writes a record by switching on its type, which decides the field that
 * holds the data: `target` for PTR, `srv` for SRV, and `rdata` for everything else. A new type
 * that carries a name needs its own case in all three switches, or it is treated as plain bytes.
 * The pointer lists built here own nothing and let one set of records be answered, announced and
 * withdrawn without copies.
 */
#include "sim/mdns/Record.h"

namespace sim::mdns
{

RecordList pointersTo (const std::vector<Record>& records)
{
    RecordList pointers;
    pointers.reserve (records.size());
    for (const Record& record : records)
        pointers.push_back (&record);
    return pointers;
}

bool Record::sameAs (const Record& other) const
{
    // Past this check both records have the same type, so one switch can pick the field to compare
    // for both.
    if (type != other.type || ! dnswire_name_equal (&name, &other.name))
        return false;
    switch (type)
    {
        case DNSWIRE_TYPE_PTR:
            return dnswire_name_equal (&target, &other.target);
        case DNSWIRE_TYPE_SRV:
            return srv.port == other.srv.port && srv.priority == other.srv.priority && srv.weight == other.srv.weight
                   && dnswire_name_equal (&srv.target, &other.srv.target);
        default:
            return rdata == other.rdata;
    }
}

std::vector<uint8_t> Record::fullRdata() const
{
    switch (type)
    {
        case DNSWIRE_TYPE_PTR:
            return std::vector<uint8_t> (target.bytes, target.bytes + target.length);
        case DNSWIRE_TYPE_SRV: {
            // Three 16-bit numbers, high byte first: with priority and weight 0, port 8700 gives
            // 00 00 00 00 21 FC, then the target name.
            std::vector<uint8_t> out { static_cast<uint8_t> (srv.priority >> 8), static_cast<uint8_t> (srv.priority),
                                       static_cast<uint8_t> (srv.weight >> 8),   static_cast<uint8_t> (srv.weight),
                                       static_cast<uint8_t> (srv.port >> 8),     static_cast<uint8_t> (srv.port) };
            out.insert (out.end(), srv.target.bytes, srv.target.bytes + srv.target.length);
            return out;
        }
        default:
            return rdata;
    }
}

int Record::write (dnswire_builder& builder, dnswire_section section, bool cacheFlush, uint32_t ttlOnWire) const
{
    switch (type)
    {
        case DNSWIRE_TYPE_PTR:
            return dnswire_builder_add_name_record (
                &builder, section, &name, type, DNSWIRE_CLASS_IN, cacheFlush, ttlOnWire, &target);
        case DNSWIRE_TYPE_SRV:
            return dnswire_builder_add_srv (&builder, section, &name, DNSWIRE_CLASS_IN, cacheFlush, ttlOnWire, &srv);
        default:
            return dnswire_builder_add_record (
                &builder, section, &name, type, DNSWIRE_CLASS_IN, cacheFlush, ttlOnWire, rdata.data(), rdata.size());
    }
}

} // namespace sim::mdns
