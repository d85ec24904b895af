// One multicast DNS record a simulated device serves, as the responder keeps
// it: names in wire form, so answers compare and write without parsing.
#pragma once

#include "dnswire/dnswire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::mdns
{

struct Record
{
    dnswire_name name {};
    uint16_t type = 0;
    bool unique = false; // announced with the cache-flush bit
    uint32_t ttl = 0;
    dnswire_name target {};     // PTR
    dnswire_srv srv {};         // SRV
    std::vector<uint8_t> rdata; // TXT and A

    // The same record whatever its TTL.
    bool sameAs (const Record& other) const;
    // The rdata as it reads with names written out in full, to compare with a
    // querier's known answer.
    std::vector<uint8_t> fullRdata() const;
    // Adds the record to a message; a goodbye (ttl 0) keeps everything but the
    // TTL. The codec's result: DNSWIRE_OK, or DNSWIRE_ERR_NOSPACE when the
    // message is full.
    int write (dnswire_builder& builder, dnswire_section section, bool cacheFlush, uint32_t ttlOnWire) const;
};

using RecordList = std::vector<const Record*>;

// Points at each record in turn; the list is valid while the records stay put.
RecordList pointersTo (const std::vector<Record>& records);

} // namespace sim::mdns
