// The record cache of one operation: answers that match its questions, keyed by
// interface, name, type, class and data. It turns arrivals into add events and
// expiry (TTL run out, goodbye, cache-flush, failed reconfirmation, or room
// given up to another host's record) into removal events, and schedules the
// maintenance queries at 80-95 % of a TTL.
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
    switch (type)
    {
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
    for (size_t i = name_at; i < a_length; i++)
    {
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

bool dnssd__record_same(const dnssd_record* a, const dnssd_record* b)
{
    return dnssd__same_set(a, b) && dnssd__rdata_equal(a->type, a->rdata, a->rdlength, b->rdata, b->rdlength);
}

size_t dnssd__records_victim(const dnssd_record* records, size_t count, uint32_t source)
{
    // A record already on its way out goes first.
    for (size_t i = 0; i < count; i++)
    {
        if (records[i].going)
            return i;
    }
    struct tally
    {
        uint32_t source;
        size_t count;
        size_t oldest; // index of its record confirmed longest ago
    };
    tally* tallies = (tally*)malloc((count + 1) * sizeof(tally));
    if (!tallies)
        return 0;
    size_t sources = 0;
    tallies[sources++] = tally{source, 1, count}; // the newcomer, which has no index yet
    for (size_t i = 0; i < count; i++)
    {
        size_t k = 0;
        while (k < sources && tallies[k].source != records[i].source)
            k++;
        if (k == sources)
            tallies[sources++] = tally{records[i].source, 0, i};
        tally* t = &tallies[k];
        t->count++;
        if (t->oldest == count || records[i].received_ms < records[t->oldest].received_ms)
            t->oldest = i;
    }
    // The largest holder gives up its oldest; among equals, the newcomer's
    // own host first, then the host whose oldest record is oldest.
    size_t pick = count;
    size_t most = 0;
    for (size_t k = 0; k < sources; k++)
    {
        const tally* t = &tallies[k];
        if (t->oldest == count)
            continue;
        bool better =
            t->count > most ||
            (t->count == most && (t->source == source || (records[t->oldest].received_ms < records[pick].received_ms &&
                                                          records[pick].source != source)));
        if (better)
        {
            most = t->count;
            pick = t->oldest;
        }
    }
    free(tallies);
    return pick == count ? 0 : pick;
}

bool dnssd__reconfirm_matches(const dnssd_reconfirm* request, const dnssd_record* r)
{
    if (request->ifindex != 0 && r->ifindex != request->ifindex)
        return false;
    if (r->type != request->type || r->rrclass != request->rrclass)
        return false;
    if (dnswire_name_equal(&r->name, &request->name))
        return !request->match_rdata ||
               dnssd__rdata_equal(r->type, r->rdata, r->rdlength, request->rdata, request->rdlength);
    if (r->type == DNSWIRE_TYPE_PTR && !request->match_rdata && r->rdlength == request->name.length)
        return dnssd__rdata_equal(r->type, r->rdata, r->rdlength, request->name.bytes, request->name.length);
    return false;
}

bool dnssd__record_matches_question(DNSServiceRef ref, const dnssd_record* record)
{
    for (size_t i = 0; i < ref->question_count; i++)
    {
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
    if (record->refresh_stage >= 4 || record->ttl == 0)
    {
        record->refresh_ms = 0;
        return;
    }
    // 80, 85, 90 and 95 % of the TTL, each with up to 2 % added at random,
    // in hundredths of a percent. Not earlier: until less than half the TTL is
    // left the query lists the record as known and no responder answers it.
    uint64_t percent_x100 = 8000 + 500 * record->refresh_stage + dnssd__random(ref, 201);
    record->refresh_ms = record->received_ms + (uint64_t)record->ttl * 1000 * percent_x100 / 10000;
}

static void dnssd__notify_added(DNSServiceRef ref, const dnssd_record* record)
{
    switch (ref->kind)
    {
    case DNSSD_KIND_BROWSE:
        dnssd__browse_added(ref, record);
        break;
    case DNSSD_KIND_RESOLVE:
        dnssd__resolve_added(ref, record);
        break;
    case DNSSD_KIND_QUERY:
        dnssd__queryrecord_added(ref, record);
        break;
    }
}

static void dnssd__notify_removed(DNSServiceRef ref, const dnssd_record* record)
{
    switch (ref->kind)
    {
    case DNSSD_KIND_BROWSE:
        dnssd__browse_removed(ref, record);
        break;
    case DNSSD_KIND_RESOLVE:
        break; // a resolve reports what it found, not what went away
    case DNSSD_KIND_QUERY:
        dnssd__queryrecord_removed(ref, record);
        break;
    }
}

// Records of the same set received over a second ago and not repeated now are
// stale: they go one second from now (the grace lets a multi-packet set arrive).
static void dnssd__flush_others(DNSServiceRef ref, const dnssd_record* fresh, uint64_t now)
{
    for (size_t i = 0; i < ref->record_count; i++)
    {
        dnssd_record* r = &ref->records[i];
        if (!dnssd__same_set(r, fresh) ||
            dnssd__rdata_equal(r->type, r->rdata, r->rdlength, fresh->rdata, fresh->rdlength))
            continue;
        if (now - r->received_ms > DNSSD_FLUSH_GRACE_MS && r->expires_ms > now + DNSSD_FLUSH_GRACE_MS)
        {
            r->expires_ms = now + DNSSD_FLUSH_GRACE_MS;
            r->refresh_ms = 0;
            r->going = true;
        }
    }
}

// Takes the record out of the table before the removal event, which may end
// the operation.
static void dnssd__drop(DNSServiceRef ref, size_t index)
{
    dnssd_record gone = ref->records[index];
    memmove(&ref->records[index], &ref->records[index + 1], (ref->record_count - index - 1) * sizeof gone);
    ref->record_count--;
    dnssd__notify_removed(ref, &gone);
    free(gone.rdata);
}

// Adds or refreshes a record whose ttl, received and expiry times are set;
// the add event is sent for a record not cached before. A full table gives up
// one record (dnssd__records_victim), so a flood cannot lock others out.
static void dnssd__upsert(DNSServiceRef ref, const dnssd_record* fresh, uint64_t now)
{
    for (size_t i = 0; i < ref->record_count; i++)
    {
        dnssd_record* r = &ref->records[i];
        if (!dnssd__record_same(r, fresh))
            continue;
        if (fresh->ttl == 0)
        {
            // A goodbye: keep it one second so a quick re-announcement wins.
            if (r->expires_ms > now + DNSSD_FLUSH_GRACE_MS)
                r->expires_ms = now + DNSSD_FLUSH_GRACE_MS;
            r->refresh_ms = 0;
            r->going = true;
            return;
        }
        // What the store hands on may be older than what this cache heard.
        if (fresh->received_ms < r->received_ms)
            return;
        r->ttl = fresh->ttl;
        r->received_ms = fresh->received_ms;
        r->expires_ms = fresh->expires_ms;
        r->source = fresh->source;
        r->refresh_stage = 0;
        r->reconfirming = false;
        r->going = false;
        dnssd__schedule_refresh(ref, r);
        return;
    }
    if (fresh->ttl == 0 || fresh->expires_ms <= now)
        return;
    if (ref->record_count == DNSSD_MAX_RECORDS)
    {
        dnssd__drop(ref, dnssd__records_victim(ref->records, ref->record_count, fresh->source));
        if (ref->deallocated)
            return;
    }
    if (ref->record_count == ref->record_capacity)
    {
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
    r->refresh_stage = 0;
    r->reconfirming = false;
    r->going = false;
    dnssd__schedule_refresh(ref, r);
    ref->record_count++;
    dnssd__notify_added(ref, r);
}

// Whether the operation keeps the record at all.
static bool dnssd__wanted(DNSServiceRef ref, const dnssd_record* record)
{
    if (!dnssd__record_matches_question(ref, record))
        return false;
    return ref->kind != DNSSD_KIND_BROWSE || dnssd__browse_accepts(ref, record);
}

void dnssd__cache_take_known(DNSServiceRef ref, const dnssd_record* known, uint64_t now)
{
    if (dnssd__wanted(ref, known))
        dnssd__upsert(ref, known, now);
}

// A record from the wire as this cache keeps it; its rdata (names
// decompressed) lies in the operation's scratch buffer until the next call.
static bool dnssd__read_record(DNSServiceRef ref, const dnswire_reader* reader, const dnswire_record* record,
                               uint32_t ifindex, uint32_t source, uint64_t now, dnssd_record* fresh)
{
    memset(fresh, 0, sizeof *fresh);
    fresh->ifindex = ifindex;
    fresh->source = source;
    fresh->name = record->name;
    fresh->type = record->type;
    fresh->rrclass = record->rrclass;
    // A cache entry never outlives the longest lifetime RFC 6762 advises.
    fresh->ttl = record->ttl > DNSSD_MAX_TTL ? (uint32_t)DNSSD_MAX_TTL : record->ttl;
    fresh->received_ms = now;
    fresh->expires_ms = now + (uint64_t)fresh->ttl * 1000;
    size_t written = 0;
    if (dnswire_record_rdata(reader, record, ref->rdata, sizeof ref->rdata, &written) != DNSWIRE_OK || written > 0xFFFF)
        return false;
    fresh->rdata = ref->rdata;
    fresh->rdlength = (uint16_t)written;
    return true;
}

void dnssd__cache_handle_response(DNSServiceRef ref, const uint8_t* message, size_t length, uint32_t ifindex,
                                  uint32_t source)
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
    while ((got = dnswire_reader_next_record(&check, &record)) == 1)
    {}
    if (got < 0)
        return;
    uint64_t now = dnssd__now_ms();
    dnssd_record fresh;

    // Every record goes to the store first, wanted here or not: the address,
    // port and text that come along with a browse answer serve the resolve
    // that follows it, and the address behind an SRV answer serves the query
    // that the resolve's callback starts while this message is walked.
    const size_t record_total = (size_t)reader.header.counts[1] + reader.header.counts[2] + reader.header.counts[3];
    dnssd_record* heard = (dnssd_record*)malloc((record_total ? record_total : 1) * sizeof(dnssd_record));
    size_t heard_count = 0;
    check = reader;
    while (dnswire_reader_next_record(&check, &record) == 1)
    {
        if (!dnssd__read_record(ref, &check, &record, ifindex, source, now, &fresh))
            continue;
        dnssd__store_put(&fresh, record.cache_flush, now);
        if (heard && heard_count < record_total)
        {
            heard[heard_count] = fresh;
            heard[heard_count++].rdata = nullptr;
        }
    }
    // Another operation's socket may not have heard it (a unicast answer).
    if (heard && heard_count > 0)
        dnssd__registry_wake_askers(ref, heard, heard_count);
    free(heard);

    while (!ref->deallocated && dnswire_reader_next_record(&reader, &record) == 1)
    {
        if (!dnssd__read_record(ref, &reader, &record, ifindex, source, now, &fresh) || !dnssd__wanted(ref, &fresh))
            continue;
        if (record.cache_flush)
            dnssd__flush_others(ref, &fresh, now);
        dnssd__upsert(ref, &fresh, now);
    }
}

void dnssd__cache_run_timers(DNSServiceRef ref, uint64_t now)
{
    size_t i = 0;
    while (i < ref->record_count && !ref->deallocated)
    {
        dnssd_record* r = &ref->records[i];
        if (r->expires_ms <= now)
        {
            dnssd__drop(ref, i);
            continue;
        }
        if (r->refresh_ms != 0 && r->refresh_ms <= now)
        {
            ref->refresh_wanted = true;
            r->refresh_stage++;
            dnssd__schedule_refresh(ref, r);
        }
        i++;
    }
}

uint64_t dnssd__cache_next_deadline(DNSServiceRef ref)
{
    uint64_t due = 0;
    for (size_t i = 0; i < ref->record_count; i++)
    {
        const dnssd_record* r = &ref->records[i];
        if (due == 0 || r->expires_ms < due)
            due = r->expires_ms;
        if (r->refresh_ms != 0 && r->refresh_ms < due)
            due = r->refresh_ms;
    }
    return due;
}

void dnssd__cache_reconfirm(DNSServiceRef ref, const dnssd_reconfirm* request, uint64_t now)
{
    bool any = false;
    for (size_t i = 0; i < ref->record_count; i++)
    {
        dnssd_record* r = &ref->records[i];
        if (!dnssd__reconfirm_matches(request, r))
            continue;
        r->reconfirming = true;
        r->refresh_ms = 0;
        if (r->expires_ms > now + DNSSD_RECONFIRM_MS)
            r->expires_ms = now + DNSSD_RECONFIRM_MS;
        any = true;
    }
    if (any)
        dnssd__query_restart(ref, now);
}

void dnssd__cache_clear(DNSServiceRef ref)
{
    for (size_t i = 0; i < ref->record_count; i++)
        free(ref->records[i].rdata);
    ref->record_count = 0;
}
