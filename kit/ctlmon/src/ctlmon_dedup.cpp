// The duplicate ring of a CtlMon channel.
#include "ctlmon_dedup.h"

#include <cstdlib>
#include <cstring>

// Remembers recently seen messages so that copies arriving over several networks are accepted
// once. The ring is a fixed array overwritten in order, and the bucket counts hold how many used
// entries share a seqnum modulo CTLMON_DEDUP_BUCKETS, which spares most searches for new messages.
// ctlmon_dedup_ring_check returns 1 for a new message and 0 for a duplicate.
ctlmon_dedup_ring* ctlmon_dedup_ring_new(uint16_t capacity, uint16_t window_seconds)
{
    if (capacity == 0)
        return nullptr;
    auto* ring = (ctlmon_dedup_ring*)calloc(1, sizeof(ctlmon_dedup_ring));
    if (ring == nullptr)
        return nullptr;
    ring->entries = (ctlmon_dedup_entry*)calloc(capacity, sizeof(ctlmon_dedup_entry));
    if (ring->entries == nullptr)
    {
        free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    ring->window_seconds = window_seconds;
    return ring;
}

void ctlmon_dedup_ring_delete(ctlmon_dedup_ring* ring)
{
    if (ring == nullptr)
        return;
    free(ring->entries);
    free(ring);
}

// Networks add up in the mask: a copy on network 0 and one on network 1 give 1, then 3.
static void note_network(ctlmon_dedup_entry* entry, uint32_t network, const kit_sockaddr* sender)
{
    if (network >= CTLMON_DEDUP_NETWORKS)
        return;
    entry->network_mask |= (uint16_t)(1u << network);
    if (sender != nullptr)
        entry->senders[network] = *sender;
    else
        kit_sockaddr_clear(&entry->senders[network]);
}

static uint16_t* bucket_of(ctlmon_dedup_ring* ring, uint16_t seqnum)
{
    return &ring->bucket_counts[seqnum % CTLMON_DEDUP_BUCKETS];
}

int ctlmon_dedup_ring_check(ctlmon_dedup_ring* ring, const ctlmon_source* source, uint16_t seqnum, uint32_t network,
                            const kit_sockaddr* sender, const kit_time* now)
{
    if (ring == nullptr || source == nullptr || now == nullptr)
        return 1;
    // A zero count proves that no used entry has this seqnum, so the scan is skipped.
    const bool may_be_known = *bucket_of(ring, seqnum) != 0;
    for (uint16_t i = 0; may_be_known && i < ring->capacity; ++i)
    {
        ctlmon_dedup_entry* entry = &ring->entries[i];
        if (entry->network_mask == 0 || entry->seqnum != seqnum || !ctlmon_source_equal(&entry->source, source))
            continue;
        kit_time window_end = entry->time;
        window_end.seconds += ring->window_seconds;
        // The window runs from the first copy, as duplicates do not refresh the time. The scan
        // goes on because a newer entry may match.
        if (kit_time_compare(now, &window_end) >= 0)
            continue; // that copy is too old to matter
        note_network(entry, network, sender);
        return 0;
    }
    ctlmon_dedup_entry* entry = &ring->entries[ring->next];
    // The count must drop before the entry is cleared, while its old seqnum is still readable.
    if (entry->network_mask != 0)
        --*bucket_of(ring, entry->seqnum);
    memset(entry, 0, sizeof *entry);
    ++*bucket_of(ring, seqnum);
    entry->seqnum = seqnum;
    entry->source = *source;
    entry->time = *now;
    note_network(entry, network, sender);
    // A network beyond the ring's two still marks the entry as used.
    if (entry->network_mask == 0)
        entry->network_mask = 0x8000;
    // With a capacity of 4, index 3 is followed by 0, the oldest entry.
    ring->next = (uint16_t)((ring->next + 1) % ring->capacity);
    return 1;
}
