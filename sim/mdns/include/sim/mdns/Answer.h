// Answering multicast DNS queries from a set of records, and the unsolicited
// announcements and goodbyes. No sockets: messages go to an emit callback, so
// tests can read them.
#pragma once

#include "sim/mdns/Device.h"

// Called once per datagram produced.
typedef void (*sim_mdns_emit) (void* context, const uint8_t* message, size_t length);

enum
{
    SIM_MDNS_MESSAGE_SIZE = 1440, // fits an Ethernet frame; more answers go in further datagrams
};

// Answers `query` from `records`. A legacy unicast query (source port other
// than 5353, RFC 6762 6.7) gets its id and questions echoed, no cache-flush
// bits and TTLs of at most 10 s. Known answers with at least half our TTL
// suppress a record (RFC 6762 7.1). Returns the number of datagrams emitted.
int sim_mdns_answer_query (const sim_mdns_record* const* records, size_t count, const uint8_t* query, size_t length,
                           bool legacy_unicast, sim_mdns_emit emit, void* context);

// Every record once in the answer section, unique ones with the cache-flush
// bit; ttl_override 0 makes it a goodbye, -1 keeps each record's TTL.
int sim_mdns_announce (const sim_mdns_record* const* records, size_t count, long ttl_override, sim_mdns_emit emit,
                       void* context);
