// A simulated device as multicast DNS sees it: its instance name, host, ports,
// address and the TXT entries of its two services, and the records built from
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/mdns/Record.h"

namespace sim::mdns
{

// The maker's subtype, under which its CtlMon devices are also announced.
inline constexpr char makerSubtype[] = "TarrowAu";

// Record lifetimes in seconds (RFC 6762 10): PTR and TXT records, and the
// records that name a host (SRV and A).
constexpr uint32_t sharedTtl = 4500;
constexpr uint32_t uniqueTtl = 120;

// The TXT entries of one service, each "key=value" or a bare "key" (a boolean
// attribute).
class TxtRecord
{
public:
    static constexpr size_t maxEntries = 16;
    static constexpr size_t maxEntryLength = 255; // one length byte's worth
    static constexpr size_t maxWireSize = 1024;   // the whole record on the wire

    // Whether the entry can be carried: a key that is not empty, and at most
    // maxEntryLength bytes in all.
    static bool isValidEntry (const std::string& entry);

    // Replaces the entry with the same key, or appends one. False for an entry
    // that cannot be carried, or when the record already holds maxEntries.
    bool set (const std::string& entry);
    const std::vector<std::string>& entries() const { return list; }

    // The record on the wire; an empty set gives one empty string. None when
    // it would be longer than maxWireSize.
    std::optional<std::vector<uint8_t>> encode() const;

private:
    std::vector<std::string> list;
};

struct Device
{
    std::string name;                                // instance name of both services, 1 to 63 bytes
    std::string host;                                // host label; the record is "<host>.local."
    uint16_t cmcPort = 8700;                         // _velonet-cmc._udp
    uint16_t arcPort = 4440;                         // _velonet-arc._udp
    bool withSubtype = true;                         // also announce the CtlMon service under the maker's subtype
    std::array<uint8_t, 4> address { 127, 0, 0, 1 }; // IPv4, for the A record
    TxtRecord cmcTxt;
    TxtRecord arcTxt;

    // Defaults for a device called `name`: the host derived from the name,
    // the ports and address above, and TXT entries for every key a CtlMon and
    // a routing client read. None for a name that is empty or longer than 63
    // bytes.
    static std::optional<Device> withDefaults (const std::string& name);

    // The device's records: the services' PTRs (and the subtype's), SRV, TXT,
    // the host's A record, and the service-type enumeration PTRs (RFC 6763 9).
    // False with the reason when a name does not encode or a TXT record is too
    // long; the reasons are the system's error texts, as the responder
    // program has always printed them.
    bool makeRecords (uint32_t ttlShared, uint32_t ttlUnique, std::vector<Record>& records, std::string& error) const;
};

} // namespace sim::mdns
