// A simulated device as multicast DNS sees it: its instance name, host, ports,
// address and the TXT entries of its two services, and the records built from
// them.
#pragma once

#include "dnswire/dnswire.h"

#include <cstddef>
#include <cstdint>

enum
{
    SIM_MDNS_MAX_TXT_ENTRIES = 16,
    SIM_MDNS_TXT_ENTRY_SIZE = 256, // one length byte's worth, terminated
    SIM_MDNS_TXT_SIZE = 1024,      // a service's whole TXT record on the wire
    SIM_MDNS_RECORDS_PER_DEVICE = 10,
    SIM_MDNS_TTL_SHARED = 4500, // PTR and TXT (RFC 6762 10)
    SIM_MDNS_TTL_UNIQUE = 120,  // SRV and A: records naming a host
};

// The maker's subtype, under which its CtlMon devices are also announced.
extern const char sim_mdns_maker_subtype[];

struct sim_mdns_txt
{
    size_t count;
    char entries[SIM_MDNS_MAX_TXT_ENTRIES][SIM_MDNS_TXT_ENTRY_SIZE]; // "key=value" or "key"
};

struct sim_mdns_device
{
    char name[64];      // instance name of both services, 1 to 63 bytes
    char host[64];      // host label; the record is "<host>.local."
    uint16_t cmc_port;  // _velonet-cmc._udp, host order
    uint16_t arc_port;  // _velonet-arc._udp, host order
    bool with_subtype;  // also announce the CtlMon service under the maker's subtype
    uint8_t address[4]; // IPv4 address for the A record
    sim_mdns_txt cmc_txt;
    sim_mdns_txt arc_txt;
};

// Defaults for a device called `name`: host derived from the name, CtlMon port
// 8700, VRCP port 4440, the subtype on, address 127.0.0.1, and TXT entries for
// every key a CtlMon and a routing client read. -EINVAL for a name that is
// empty or longer than 63 bytes.
int sim_mdns_device_init (sim_mdns_device* device, const char* name);

// Replaces the entry with the same key, or appends one. "key" alone is a
// boolean attribute. -EINVAL for an empty key or an entry over 255 bytes,
// -ENOSPC when the record is full.
int sim_mdns_txt_set (sim_mdns_txt* txt, const char* entry);

// The TXT record on the wire; an empty set gives one empty string.
int sim_mdns_txt_encode (const sim_mdns_txt* txt, uint8_t* out, size_t capacity, size_t* length);

struct sim_mdns_record
{
    dnswire_name name;
    uint16_t type;
    bool unique; // announced with the cache-flush bit
    uint32_t ttl;
    dnswire_name target; // PTR
    dnswire_srv srv;     // SRV
    uint16_t rdlength;   // TXT and A
    uint8_t rdata[SIM_MDNS_TXT_SIZE];
};

// The device's records: the services' PTRs (and the subtype's), SRV, TXT,
// the host's A record, and the service-type enumeration PTRs (RFC 6763 9).
int sim_mdns_device_records (const sim_mdns_device* device, uint32_t ttl_shared, uint32_t ttl_unique,
                             sim_mdns_record* records, size_t capacity, size_t* count);

bool sim_mdns_record_equal (const sim_mdns_record* a, const sim_mdns_record* b);
// Adds the record to a message; a goodbye (ttl 0) keeps everything but the TTL.
int sim_mdns_record_write (dnswire_builder* builder, enum dnswire_section section, const sim_mdns_record* record,
                           bool cache_flush, uint32_t ttl);
