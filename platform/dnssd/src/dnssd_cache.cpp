// The record cache of one operation: answers that match its questions, keyed by
// interface, name, type, class and data. It turns arrivals into add events and
// expiry (TTL run out, goodbye, cache-flush, failed reconfirmation) into
// removal events, and schedules the maintenance queries at 80-95 % of a TTL.
#include "dnssd_internal.h"

#include <cstdlib>
#include <cstring>

static uint8_t dnssd__lower(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? (uint8_t)(c - 'A' + 'a') : c;
}

// Names inside rdata compare ignoring case, the rest byte for byte.
static bool dnssd__rdata_equal(uint16_t type, const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length)
{
    if (a_length != b_length)
        return false;
    size_t name_at;
    switch (type) {
    case DNSWIRE_TYPE_PTR:
    case DNSWIRE_TYPE_CNAME:
    case DNSWIRE_TYPE_NS:
        name_at = 0;
        break;
    case DNSWIRE_TYPE_SRV:
        name_at = 6;
        break;
    default:
        return a_length == 0 || memcmp(a, b, a_length) == 0;
    }
    if (name_at > a_length || memcmp(a, b, name_at) != 0)
        return false;
    for (size_t i = name_at; i < a_length; i++) {
        if (dnssd__lower(a[i]) != dnssd__lower(b[i]))
            return false;
    }
    return true;
}

static bool dnssd__same_set(const dnssd_record* a, const dnssd_record* b)
{
    return a->ifindex == b->ifindex && a->type == b->type && a->rrclass == b->rrclass &&
           dnswire_name_equal(&a->name, &b->name);
}

bool dnssd_record_matches_question(DNSServiceRef ref, const dnssd_record* record)
{
    for (size_t i = 0; i < ref->question_count; i++) {
        const dnssd_question* q = &ref->questions[i];
        if ((q->type == DNSWIRE_TYPE_ANY || q->type == record->type) &&
            (q->rrclass == DNSWIRE_CLASS_ANY || q->rrclass == record->rrclass) &&
            dnswire_name_equal(&q->name, &record->name))
            return true;
    }
    return false;
}

static void dnssd__schedule_refresh(DNSServiceRef ref, dnssd_record* record)
{
    if (record->refresh_stage >= 4 || record->ttl == 0) {
        record->refresh_ms = 0;
        return;
    }
    // 80, 85, 90 and 95 % of the TTL, each with up to 2 % added at random.
    uint64_t percent_x100 = 8000 + 500 * record->refresh_stage + dnssd_random(ref, 201);
    record->refresh_ms = record->received_ms + (uint64_t)record->ttl * 10 * percent_x100 / 1000;
}

static void dnssd__notify_added(DNSServiceRef ref, const dnssd_record* record)
{
    switch (ref->kind) {
    case DNSSD_KIND_BROWSE:
        dnssd_browse_added(ref, record);
        break;
    case DNSSD_KIND_RESOLVE:
        dnssd_resolve_added(ref, record);
        break;
    case DNSSD_KIND_QUERY:
        dnssd_queryrecord_added(ref, record);
        break;
    }
}

static void dnssd__notify_removed(DNSServiceRef ref, const dnssd_record* record)
{
    switch (ref->kind) {
    case DNSSD_KIND_BROWSE:
        dnssd_browse_removed(ref, record);
        break;
    case DNSSD_KIND_RESOLVE:
        break; // a resolve reports what it found, not what went away
    case DNSSD_KIND_QUERY:
        dnssd_queryrecord_removed(ref, record);
        break;
    }
}

// Records of the same set received over a second ago and not repeated now are
// stale: they go one second from now (the grace lets a multi-packet set arrive).
static void dnssd__flush_others(DNSServiceRef ref, const dnssd_record* fresh, uint64_t now)
{
    for (size_t i = 0; i < ref->record_count; i++) {
        dnssd_record* r = &ref->records[i];
        if (!dnssd__same_set(r, fresh) ||
            dnssd__rdata_equal(r->type, r->rdata, r->rdlength, fresh->rdata, fresh->rdlength))
            continue;
        if (now - r->received_ms > DNSSD_FLUSH_GRACE_MS && r->expires_ms > now + DNSSD_FLUSH_GRACE_MS) {
            r->expires_ms = now + DNSSD_FLUSH_GRACE_MS;
            r->refresh_ms = 0;
        }
    }
}

// Adds or refreshes; the add event is sent for a record not cached before.
static void dnssd__upsert(DNSServiceRef ref, const dnssd_record* fresh, uint64_t now)
{
    for (size_t i = 0; i < ref->record_count; i++) {
        dnssd_record* r = &ref->records[i];
        if (!dnssd__same_set(r, fresh) ||
            !dnssd__rdata_equal(r->type, r->rdata, r->rdlength, fresh->rdata, fresh->rdlength))
            continue;
        if (fresh->ttl == 0) {
            // A goodbye: keep it one second so a quick re-announcement wins.
            if (r->expires_ms > now + DNSSD_FLUSH_GRACE_MS)
                r->expires_ms = now + DNSSD_FLUSH_GRACE_MS;
            r->refresh_ms = 0;
            return;
        }
        r->ttl = fresh->ttl;
        r->received_ms = now;
        r->expires_ms = now + (uint64_t)fresh->ttl * 1000;
        r->refresh_stage = 0;
        r->reconfirming = false;
        dnssd__schedule_refresh(ref, r);
        return;
    }
    if (fresh->ttl == 0 || ref->record_count == DNSSD_MAX_RECORDS)
        return;
    if (ref->record_count == ref->record_capacity) {
        size_t capacity = ref->record_capacity ? ref->record_capacity * 2 : 8;
        dnssd_record* grown = (dnssd_record*)realloc(ref->records, capacity * sizeof *grown);
        if (!grown)
            return;
        ref->records = grown;
        ref->record_capacity = capacity;
    }
    dnssd_record* r = &ref->records[ref->record_count];
    *r = *fresh;
    r->rdata = (uint8_t*)malloc(fresh->rdlength ? fresh->rdlength : 1);
    if (!r->rdata)
        return;
    if (fresh->rdlength)
        memcpy(r->rdata, fresh->rdata, fresh->rdlength);
    r->received_ms = now;
    r->expires_ms = now + (uint64_t)fresh->ttl * 1000;
    r->refresh_stage = 0;
    r->reconfirming = false;
    dnssd__schedule_refresh(ref, r);
    ref->record_count++;
    dnssd__notify_added(ref, r);
}

void dnssd_cache_handle_response(DNSServiceRef ref, const uint8_t* message, size_t length, uint32_t ifindex)
{
    dnswire_reader reader;
    if (dnswire_reader_init(&reader, message, length) != DNSWIRE_OK)
        return;
    uint16_t flags = reader.header.flags;
    // Only responses with opcode 0 and rcode 0 carry answers (RFC 6762 18.3, 18.11).
    if (!(flags & DNSWIRE_FLAG_RESPONSE) || ((flags >> 11) & 0xF) != 0 || (flags & 0xF) != 0)
        return;
    // A message that does not parse to its end is dropped whole.
    dnswire_reader check = reader;
    dnswire_record record;
    int got;
    while ((got = dnswire_reader_next_record(&check, &record)) == 1) {
    }
    if (got < 0)
        return;
    uint64_t now = dnssd_now_ms();
    while (!ref->deallocated && dnswire_reader_next_record(&reader, &record) == 1) {
        dnssd_record fresh;
        memset(&fresh, 0, sizeof fresh);
        fresh.ifindex = ifindex;
        fresh.name = record.name;
        fresh.type = record.type;
        fresh.rrclass = record.rrclass;
        fresh.ttl = record.ttl > 0x7FFFFFFFu ? 0x7FFFFFFFu : record.ttl;
        if (!dnssd_record_matches_question(ref, &fresh))
            continue;
        size_t written = 0;
        if (dnswire_record_rdata(&reader, &record, ref->rdata, sizeof ref->rdata, &written) != DNSWIRE_OK || written > 0xFFFF)
            continue;
        fresh.rdata = ref->rdata;
        fresh.rdlength = (uint16_t)written;
        if (ref->kind == DNSSD_KIND_BROWSE && !dnssd_browse_accepts(ref, &fresh))
            continue;
        if (record.cache_flush)
            dnssd__flush_others(ref, &fresh, now);
        dnssd__upsert(ref, &fresh, now);
    }
}

void dnssd_cache_run_timers(DNSServiceRef ref, uint64_t now)
{
    size_t i = 0;
    while (i < ref->record_count && !ref->deallocated) {
        dnssd_record* r = &ref->records[i];
        if (r->expires_ms <= now) {
            // Out of the table before the callback, which may end the operation.
            dnssd_record gone = *r;
            memmove(r, r + 1, (ref->record_count - i - 1) * sizeof *r);
            ref->record_count--;
            dnssd__notify_removed(ref, &gone);
            free(gone.rdata);
            continue;
        }
        if (r->refresh_ms != 0 && r->refresh_ms <= now) {
            ref->refresh_wanted = true;
            r->refresh_stage++;
            dnssd__schedule_refresh(ref, r);
        }
        i++;
    }
}

uint64_t dnssd_cache_next_deadline(DNSServiceRef ref)
{
    uint64_t due = 0;
    for (size_t i = 0; i < ref->record_count; i++) {
        const dnssd_record* r = &ref->records[i];
        if (due == 0 || r->expires_ms < due)
            due = r->expires_ms;
        if (r->refresh_ms != 0 && r->refresh_ms < due)
            due = r->refresh_ms;
    }
    return due;
}

void dnssd_cache_reconfirm(DNSServiceRef ref, const dnssd_reconfirm* request, uint64_t now)
{
    bool any = false;
    for (size_t i = 0; i < ref->record_count; i++) {
        dnssd_record* r = &ref->records[i];
        if (request->ifindex != 0 && r->ifindex != request->ifindex)
            continue;
        if (r->type != request->type || r->rrclass != request->rrclass)
            continue;
        bool match = false;
        if (dnswire_name_equal(&r->name, &request->name)) {
            match = !request->match_rdata || dnssd__rdata_equal(r->type, r->rdata, r->rdlength, request->rdata,
                                                                request->rdlength);
        } else if (r->type == DNSWIRE_TYPE_PTR && !request->match_rdata && r->rdlength == request->name.length) {
            match = dnssd__rdata_equal(r->type, r->rdata, r->rdlength, request->name.bytes, request->name.length);
        }
        if (!match)
            continue;
        r->reconfirming = true;
        r->refresh_ms = 0;
        if (r->expires_ms > now + DNSSD_RECONFIRM_MS)
            r->expires_ms = now + DNSSD_RECONFIRM_MS;
        any = true;
    }
    if (any)
        dnssd_query_restart(ref, now);
}

void dnssd_cache_clear(DNSServiceRef ref)
{
    for (size_t i = 0; i < ref->record_count; i++)
        free(ref->records[i].rdata);
    ref->record_count = 0;
}
