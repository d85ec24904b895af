// The process-wide store of records heard by any operation. Responders send
// the address, port and text of an instance along with its browse answer, and
// RFC 6762 lets them wait a second before multicasting the same record again:
// an operation that starts later (the resolve after the browse) or whose
// answer came in on another operation's socket (a unicast reply) takes what
// it asks for from here. Only what some operation still listens for stays: a
// goodbye sent while no socket of ours is in the group on that interface is
// never heard, and a record kept past it would bring back a service that left.
// Bounded: a full store gives up a record as the caches do
// (dnssd__records_victim), and large records are not kept.
#include "dnssd_internal.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace
{

struct dnssd__store
{
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    dnssd_record records[DNSSD_STORE_RECORDS];
    uint64_t changed[DNSSD_STORE_RECORDS]; // change number of each record's last news
    size_t count = 0;
    uint64_t changes = 0;
};

dnssd__store g_store;

bool dnssd__stored_type(uint16_t type)
{
    return type == DNSWIRE_TYPE_PTR || type == DNSWIRE_TYPE_SRV || type == DNSWIRE_TYPE_TXT || type == DNSWIRE_TYPE_A ||
           type == DNSWIRE_TYPE_AAAA;
}

void dnssd__store_remove(size_t index)
{
    free(g_store.records[index].rdata);
    g_store.count--;
    g_store.records[index] = g_store.records[g_store.count];
    g_store.changed[index] = g_store.changed[g_store.count];
}

// Room for one more: expired records go first, then the victim.
void dnssd__store_make_room(uint32_t source, uint64_t now)
{
    for (size_t i = 0; i < g_store.count;)
    {
        if (g_store.records[i].expires_ms <= now)
            dnssd__store_remove(i);
        else
            i++;
    }
    if (g_store.count == DNSSD_STORE_RECORDS)
        dnssd__store_remove(dnssd__records_victim(g_store.records, g_store.count, source));
}

void dnssd__store_going(dnssd_record* r, uint64_t now, uint64_t grace_ms)
{
    if (r->expires_ms > now + grace_ms)
        r->expires_ms = now + grace_ms;
    r->going = true;
}

} // namespace

void dnssd__store_put(const dnssd_record* fresh, bool cache_flush, uint64_t now)
{
    if (!dnssd__stored_type(fresh->type) || fresh->rdlength > DNSSD_STORE_MAX_RDATA)
        return;
    pthread_mutex_lock(&g_store.lock);
    dnssd_record* found = nullptr;
    for (size_t i = 0; i < g_store.count; i++)
    {
        dnssd_record* r = &g_store.records[i];
        if (r->ifindex != fresh->ifindex || r->type != fresh->type || r->rrclass != fresh->rrclass ||
            !dnswire_name_equal(&r->name, &fresh->name))
            continue;
        if (dnssd__record_same(r, fresh))
        {
            found = r;
            g_store.changed[i] = ++g_store.changes;
        }
        else if (cache_flush && now - r->received_ms > DNSSD_FLUSH_GRACE_MS)
        {
            dnssd__store_going(r, now, DNSSD_FLUSH_GRACE_MS);
        }
    }
    if (found)
    {
        if (fresh->ttl == 0)
        {
            dnssd__store_going(found, now, DNSSD_FLUSH_GRACE_MS);
        }
        else
        {
            found->ttl = fresh->ttl;
            found->received_ms = fresh->received_ms;
            found->expires_ms = fresh->expires_ms;
            found->source = fresh->source;
            found->going = false;
        }
        pthread_mutex_unlock(&g_store.lock);
        return;
    }
    if (fresh->ttl != 0)
    {
        if (g_store.count == DNSSD_STORE_RECORDS)
            dnssd__store_make_room(fresh->source, now);
        dnssd_record* r = &g_store.records[g_store.count];
        *r = *fresh;
        r->going = false;
        r->rdata = (uint8_t*)malloc(fresh->rdlength ? fresh->rdlength : 1);
        if (r->rdata)
        {
            if (fresh->rdlength)
                memcpy(r->rdata, fresh->rdata, fresh->rdlength);
            g_store.changed[g_store.count++] = ++g_store.changes;
        }
    }
    pthread_mutex_unlock(&g_store.lock);
}

size_t dnssd__store_pull(DNSServiceRef ref, uint64_t now)
{
    pthread_mutex_lock(&g_store.lock);
    if (ref->store_seen == g_store.changes)
    {
        pthread_mutex_unlock(&g_store.lock);
        return 0;
    }
    // Copies, so the events run without the lock held: a callback may start
    // another operation, which looks here too.
    dnssd_record* taken = nullptr;
    size_t count = 0;
    for (size_t i = 0; i < g_store.count; i++)
    {
        const dnssd_record* r = &g_store.records[i];
        if (g_store.changed[i] <= ref->store_seen || r->going || r->expires_ms <= now ||
            !dnssd__record_matches_question(ref, r))
            continue;
        if (count % 16 == 0)
        {
            dnssd_record* grown = (dnssd_record*)realloc(taken, (count + 16) * sizeof *taken);
            if (!grown)
                break;
            taken = grown;
        }
        taken[count] = *r;
        taken[count].rdata = (uint8_t*)malloc(r->rdlength ? r->rdlength : 1);
        if (!taken[count].rdata)
            break;
        memcpy(taken[count].rdata, r->rdata, r->rdlength);
        count++;
    }
    ref->store_seen = g_store.changes;
    pthread_mutex_unlock(&g_store.lock);

    for (size_t i = 0; i < count; i++)
    {
        if (!ref->deallocated)
            dnssd__cache_take_known(ref, &taken[i], now);
        free(taken[i].rdata);
    }
    free(taken);
    return count;
}

bool dnssd__store_knows(DNSServiceRef ref, uint64_t now)
{
    pthread_mutex_lock(&g_store.lock);
    bool known = false;
    for (size_t i = 0; i < g_store.count && !known; i++)
    {
        const dnssd_record* r = &g_store.records[i];
        known = !r->going && r->expires_ms > now && dnssd__record_matches_question(ref, r);
    }
    pthread_mutex_unlock(&g_store.lock);
    return known;
}

void dnssd__store_reconfirm(const dnssd_reconfirm* request, uint64_t now)
{
    pthread_mutex_lock(&g_store.lock);
    // The store cannot ask; an operation that wants the record asks again.
    for (size_t i = 0; i < g_store.count; i++)
    {
        if (dnssd__reconfirm_matches(request, &g_store.records[i]))
            dnssd__store_going(&g_store.records[i], now, 0);
    }
    pthread_mutex_unlock(&g_store.lock);
}

void dnssd__store_forget_unheard(const uint32_t* listened, size_t count)
{
    pthread_mutex_lock(&g_store.lock);
    for (size_t i = 0; i < g_store.count;)
    {
        bool heard = false;
        for (size_t k = 0; k < count && !heard; k++)
            heard = listened[k] == g_store.records[i].ifindex;
        if (heard)
            i++;
        else
            dnssd__store_remove(i);
    }
    pthread_mutex_unlock(&g_store.lock);
}
