// Answering multicast DNS queries from a set of records, and the unsolicited
// announcements and goodbyes. No sockets: messages go to an emit function, so
// tests can read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "sim/mdns/Record.h"

namespace sim::mdns
{

// Called once per datagram produced.
using EmitFunction = std::function<void (const uint8_t* message, size_t length)>;

// Fits an Ethernet frame; more answers go in further datagrams.
constexpr size_t messageSize = 1440;

// Answers `query` from `records`. A legacy unicast query (source port other
// than 5353, RFC 6762 6.7) gets its id and questions echoed, no cache-flush
// bits and TTLs of at most 10 s. Known answers with at least half our TTL
// suppress a record (RFC 6762 7.1). Returns the number of datagrams emitted.
size_t answerQuery (const RecordList& records, const uint8_t* query, size_t length, bool legacyUnicast,
                    const EmitFunction& emit);

// Every record once in the answer section, unique ones with the cache-flush
// bit: announce() with each record's TTL, sayGoodbye() with TTL 0. Return the
// number of datagrams emitted.
size_t announce (const RecordList& records, const EmitFunction& emit);
size_t sayGoodbye (const RecordList& records, const EmitFunction& emit);

} // namespace sim::mdns
