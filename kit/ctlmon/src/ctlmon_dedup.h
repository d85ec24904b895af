// Recognises a CtlMon message that arrives twice: the same source and sequence
// number within the window (2 s), on either network or again on the same one.
// The ring keeps the last capacity (32) identities in arrival order.
#pragma once

#include <cstdint>

#include "ctlmon/ctlmon_message.h"
#include "kit/sockaddr.h"
#include "kit/time.h"

enum
{
    CTLMON_DEDUP_CAPACITY = 32,
    CTLMON_DEDUP_WINDOW_SECONDS = 2,
    CTLMON_DEDUP_NETWORKS = 2,
    CTLMON_DEDUP_BUCKETS = 64,
};

typedef struct ctlmon_dedup_entry
{
    uint16_t seqnum;
    ctlmon_source source;
    uint16_t network_mask; // bit n: seen on network n; 0: unused entry
    kit_sockaddr senders[CTLMON_DEDUP_NETWORKS];
    kit_time time; // arrival of the first copy
} ctlmon_dedup_entry;

typedef struct ctlmon_dedup_ring
{
    uint16_t capacity;
    uint16_t window_seconds;
    uint16_t next;
    ctlmon_dedup_entry* entries;
    // Used entries per bucket of sequence numbers (their low six bits): a
    // message whose bucket is empty is new without a scan of the ring, which
    // is the rule for a device's stream of consecutive numbers.
    uint16_t bucket_counts[CTLMON_DEDUP_BUCKETS];
} ctlmon_dedup_ring;

// None for capacity 0 or when out of memory.
ctlmon_dedup_ring* ctlmon_dedup_ring_new(uint16_t capacity, uint16_t window_seconds);
void ctlmon_dedup_ring_delete(ctlmon_dedup_ring* ring);
// 1 for a new message (recorded), 0 for a duplicate (its network and sender
// noted). now is a time on one clock for all calls of a ring.
int ctlmon_dedup_ring_check(ctlmon_dedup_ring* ring, const ctlmon_source* source, uint16_t seqnum, uint32_t network,
                            const kit_sockaddr* sender, const kit_time* now);
