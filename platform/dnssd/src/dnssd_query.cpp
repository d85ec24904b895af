// Continuous querying (RFC 6762 5.2): the first query 20-120 ms after the
// start, then intervals of 1, 2, 4 ... seconds up to an hour; maintenance
// queries for records near the end of their TTL; known answers attached so
// responders need not repeat what we hold (RFC 6762 7.1).
#include "dnssd_internal.h"

#include <atomic>
#include <cstring>

enum
{
    DNSSD_QUERY_SIZE = 1440, // fits an Ethernet frame; known answers that do not fit are left out
};

// The first-query time last drawn. The random delay keeps hosts that start
// together apart; operations that one host starts together (the resolves of
// one browse answer) may as well ask at the same moment, so a later one joins
// a time still within its own 20-120 ms instead of drawing its own, and the
// last of many is not left to wait for the largest of their draws.
static std::atomic<uint64_t> dnssd__first_query_slot{0};

void dnssd__query_schedule_first(DNSServiceRef ref, uint64_t now)
{
    ref->query_interval_ms = DNSSD_QUERY_INTERVAL_MIN_MS;
    uint64_t slot = dnssd__first_query_slot.load(std::memory_order_relaxed);
    if (slot >= now + DNSSD_FIRST_QUERY_MIN_MS && slot <= now + DNSSD_FIRST_QUERY_MIN_MS + DNSSD_FIRST_QUERY_SPREAD_MS)
    {
        ref->next_query_ms = slot;
        return;
    }
    ref->next_query_ms = now + DNSSD_FIRST_QUERY_MIN_MS + dnssd__random(ref, DNSSD_FIRST_QUERY_SPREAD_MS + 1);
    dnssd__first_query_slot.store(ref->next_query_ms, std::memory_order_relaxed);
}

void dnssd__query_restart(DNSServiceRef ref, uint64_t now)
{
    ref->query_interval_ms = DNSSD_QUERY_INTERVAL_MIN_MS;
    ref->next_query_ms = now;
}

static bool dnssd__name_from_bytes(const uint8_t* bytes, size_t length, dnswire_name* name)
{
    if (length == 0 || length > DNSWIRE_MAX_NAME)
        return false;
    name->length = (uint8_t)length;
    memcpy(name->bytes, bytes, length);
    return true;
}

static int dnssd__add_known_answer(dnswire_builder* builder, const dnssd_record* r, uint32_t ttl)
{
    dnswire_name target;
    switch (r->type)
    {
    case DNSWIRE_TYPE_PTR:
    case DNSWIRE_TYPE_CNAME:
    case DNSWIRE_TYPE_NS:
        if (!dnssd__name_from_bytes(r->rdata, r->rdlength, &target))
            return DNSWIRE_ERR_FORMAT;
        return dnswire_builder_add_name_record(builder, DNSWIRE_SECTION_ANSWER, &r->name, r->type, r->rrclass, false,
                                               ttl, &target);
    case DNSWIRE_TYPE_SRV: {
        dnswire_srv srv;
        if (r->rdlength < 7 || !dnssd__name_from_bytes(r->rdata + 6, r->rdlength - 6u, &srv.target))
            return DNSWIRE_ERR_FORMAT;
        srv.priority = (uint16_t)((r->rdata[0] << 8) | r->rdata[1]);
        srv.weight = (uint16_t)((r->rdata[2] << 8) | r->rdata[3]);
        srv.port = (uint16_t)((r->rdata[4] << 8) | r->rdata[5]);
        return dnswire_builder_add_srv(builder, DNSWIRE_SECTION_ANSWER, &r->name, r->rrclass, false, ttl, &srv);
    }
    default:
        return dnswire_builder_add_record(builder, DNSWIRE_SECTION_ANSWER, &r->name, r->type, r->rrclass, false, ttl,
                                          r->rdata, r->rdlength);
    }
}

static void dnssd__send_on(DNSServiceRef ref, uint32_t ifindex, uint64_t now)
{
    uint8_t message[DNSSD_QUERY_SIZE];
    dnswire_builder builder;
    if (dnswire_builder_init(&builder, message, sizeof message, 0, 0) != DNSWIRE_OK)
        return;
    for (size_t i = 0; i < ref->question_count; i++)
    {
        const dnssd_question* q = &ref->questions[i];
        if (dnswire_builder_add_question(&builder, &q->name, q->type, q->rrclass, ref->first_query_unicast) !=
            DNSWIRE_OK)
            return;
    }
    for (size_t i = 0; i < ref->record_count; i++)
    {
        const dnssd_record* r = &ref->records[i];
        if (r->ifindex != ifindex || r->reconfirming || r->expires_ms <= now)
            continue;
        // Only answers with more than half their lifetime left suppress a reply.
        uint64_t remaining_ms = r->expires_ms - now;
        if (remaining_ms * 2 <= (uint64_t)r->ttl * 1000)
            continue;
        if (dnssd__add_known_answer(&builder, r, (uint32_t)(remaining_ms / 1000)) == DNSWIRE_ERR_NOSPACE)
            break;
    }
    size_t length = 0;
    if (dnswire_builder_finish(&builder, &length) != DNSWIRE_OK)
        return;
    // A lost query is repaired by the next one in the schedule.
    (void)dnssd__socket_send(ref->socket_fd, ifindex, message, length);
}

void dnssd__query_run(DNSServiceRef ref, uint64_t now)
{
    bool scheduled = ref->next_query_ms != 0 && now >= ref->next_query_ms;
    if (!scheduled && !ref->refresh_wanted)
        return;
    ref->refresh_wanted = false;
    for (size_t i = 0; i < ref->interface_count; i++)
        dnssd__send_on(ref, ref->interfaces[i], now);
    if (scheduled)
    {
        ref->first_query_unicast = false;
        ref->next_query_ms = now + ref->query_interval_ms;
        ref->query_interval_ms *= 2;
        if (ref->query_interval_ms > DNSSD_QUERY_INTERVAL_MAX_MS)
            ref->query_interval_ms = DNSSD_QUERY_INTERVAL_MAX_MS;
    }
}
