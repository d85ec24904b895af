// Answers to multicast DNS queries, and announcements, from a set of records.
#include "sim/mdns/Answer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

enum
{
    SIM_MDNS_MAX_QUESTIONS = 16,
    SIM_MDNS_MAX_KNOWN = 32,
    SIM_MDNS_LEGACY_TTL = 10, // RFC 6762 6.7
    SIM_MDNS_PORT = 5353,
};

struct sim_mdns_known
{
    dnswire_name name;
    uint16_t type;
    uint32_t ttl;
    uint16_t rdlength;
    uint8_t rdata[SIM_MDNS_TXT_SIZE + 6];
};

// The record's rdata as it reads with names written out in full.
static size_t sim_mdns__rdata (const sim_mdns_record* r, uint8_t* out)
{
    switch (r->type)
    {
        case DNSWIRE_TYPE_PTR:
            memcpy (out, r->target.bytes, r->target.length);
            return r->target.length;
        case DNSWIRE_TYPE_SRV:
            out[0] = (uint8_t) (r->srv.priority >> 8);
            out[1] = (uint8_t) r->srv.priority;
            out[2] = (uint8_t) (r->srv.weight >> 8);
            out[3] = (uint8_t) r->srv.weight;
            out[4] = (uint8_t) (r->srv.port >> 8);
            out[5] = (uint8_t) r->srv.port;
            memcpy (out + 6, r->srv.target.bytes, r->srv.target.length);
            return 6u + r->srv.target.length;
        default:
            memcpy (out, r->rdata, r->rdlength);
            return r->rdlength;
    }
}

// RFC 6762 7.1: the querier already holds it with at least half our TTL left.
static bool sim_mdns__known (const sim_mdns_record* r, const sim_mdns_known* known, size_t known_count)
{
    uint8_t rdata[SIM_MDNS_TXT_SIZE + 6];
    size_t length = sim_mdns__rdata (r, rdata);
    for (size_t i = 0; i < known_count; i++)
    {
        const sim_mdns_known* k = &known[i];
        if (k->type == r->type && k->rdlength == length && (uint64_t) k->ttl * 2 >= r->ttl
            && dnswire_name_equal (&k->name, &r->name) && memcmp (k->rdata, rdata, length) == 0)
            return true;
    }
    return false;
}

static bool sim_mdns__already (const sim_mdns_record* const* records, const bool* chosen, size_t count,
                               const sim_mdns_record* r)
{
    for (size_t i = 0; i < count; i++)
    {
        if (chosen[i] && sim_mdns_record_equal (records[i], r))
            return true;
    }
    return false;
}

// Writes the chosen records, starting a new datagram whenever one is full.
struct sim_mdns_packer
{
    uint8_t buffer[SIM_MDNS_MESSAGE_SIZE];
    dnswire_builder builder;
    bool has_records;
    uint16_t id;
    const dnswire_question* questions; // echoed in legacy unicast replies
    size_t question_count;
    sim_mdns_emit emit;
    void* context;
    int emitted;
};

static void sim_mdns__packer_start (sim_mdns_packer* p)
{
    dnswire_builder_init (
        &p->builder, p->buffer, sizeof p->buffer, p->id, DNSWIRE_FLAG_RESPONSE | DNSWIRE_FLAG_AUTHORITATIVE);
    for (size_t i = 0; i < p->question_count; i++)
        dnswire_builder_add_question (
            &p->builder, &p->questions[i].name, p->questions[i].type, p->questions[i].rrclass, false);
    p->has_records = false;
}

static void sim_mdns__packer_flush (sim_mdns_packer* p)
{
    size_t length = 0;
    if (! p->has_records || dnswire_builder_finish (&p->builder, &length) != DNSWIRE_OK)
        return;
    p->emit (p->context, p->buffer, length);
    p->emitted++;
}

static void sim_mdns__packer_add (sim_mdns_packer* p, enum dnswire_section section, const sim_mdns_record* r,
                                  bool cache_flush, uint32_t ttl)
{
    int err = sim_mdns_record_write (&p->builder, section, r, cache_flush, ttl);
    if (err == DNSWIRE_ERR_NOSPACE && section == DNSWIRE_SECTION_ANSWER && p->has_records)
    {
        sim_mdns__packer_flush (p);
        sim_mdns__packer_start (p);
        err = sim_mdns_record_write (&p->builder, section, r, cache_flush, ttl);
    }
    if (err == DNSWIRE_OK)
        p->has_records = true;
}

static uint32_t sim_mdns__ttl (const sim_mdns_record* r, bool legacy)
{
    return legacy && r->ttl > SIM_MDNS_LEGACY_TTL ? (uint32_t) SIM_MDNS_LEGACY_TTL : r->ttl;
}

static bool sim_mdns__matches (const dnswire_question* q, const sim_mdns_record* r)
{
    return (q->type == r->type || q->type == DNSWIRE_TYPE_ANY)
           && (q->rrclass == DNSWIRE_CLASS_IN || q->rrclass == DNSWIRE_CLASS_ANY)
           && dnswire_name_equal (&q->name, &r->name);
}

// RFC 6763 12: a PTR answer brings the instance's SRV and TXT and the host's
// address; an SRV answer brings the host's address.
static void sim_mdns__choose_additionals (const sim_mdns_record* const* records, size_t count, const bool* answer,
                                          bool* additional)
{
    for (size_t i = 0; i < count; i++)
    {
        if (! answer[i])
            continue;
        const sim_mdns_record* a = records[i];
        for (size_t j = 0; j < count; j++)
        {
            const sim_mdns_record* r = records[j];
            bool wanted = false;
            if (a->type == DNSWIRE_TYPE_PTR && (r->type == DNSWIRE_TYPE_SRV || r->type == DNSWIRE_TYPE_TXT))
                wanted = dnswire_name_equal (&r->name, &a->target);
            if (a->type == DNSWIRE_TYPE_SRV && r->type == DNSWIRE_TYPE_A)
                wanted = dnswire_name_equal (&r->name, &a->srv.target);
            if (wanted && ! answer[j] && ! sim_mdns__already (records, additional, count, r))
                additional[j] = true;
        }
    }
    // The addresses of the hosts that the additional SRV records name.
    for (size_t i = 0; i < count; i++)
    {
        if (! additional[i] || records[i]->type != DNSWIRE_TYPE_SRV)
            continue;
        for (size_t j = 0; j < count; j++)
        {
            const sim_mdns_record* r = records[j];
            if (r->type == DNSWIRE_TYPE_A && dnswire_name_equal (&r->name, &records[i]->srv.target) && ! answer[j]
                && ! sim_mdns__already (records, additional, count, r))
                additional[j] = true;
        }
    }
}

// Starts a datagram with the group's answers and the additional records they
// bring; false when any of them had no room. A record answered anywhere in
// the reply is never repeated as an additional one.
static bool sim_mdns__pack_group (sim_mdns_packer* p, const sim_mdns_record* const* records, size_t count,
                                  const bool* answer, const bool* group, bool* additional, bool legacy)
{
    memset (additional, 0, (count + 1) * sizeof *additional);
    sim_mdns__choose_additionals (records, count, group, additional);
    sim_mdns__packer_start (p);
    bool fits = true;
    for (int pass = 0; pass < 2; pass++)
    {
        enum dnswire_section section = pass == 0 ? DNSWIRE_SECTION_ANSWER : DNSWIRE_SECTION_ADDITIONAL;
        for (size_t i = 0; i < count; i++)
        {
            if (pass == 0 ? ! group[i] : (! additional[i] || answer[i]))
                continue;
            int err = sim_mdns_record_write (
                &p->builder, section, records[i], records[i]->unique && ! legacy, sim_mdns__ttl (records[i], legacy));
            if (err == DNSWIRE_OK)
                p->has_records = true;
            else
                fits = false;
        }
    }
    return fits;
}

int sim_mdns_answer_query (const sim_mdns_record* const* records, size_t count, const uint8_t* query, size_t length,
                           bool legacy_unicast, sim_mdns_emit emit, void* context)
{
    if ((! records && count > 0) || ! query || ! emit)
        return -EINVAL;
    dnswire_reader reader;
    if (dnswire_reader_init (&reader, query, length) != DNSWIRE_OK)
        return 0;
    uint16_t flags = reader.header.flags;
    if ((flags & DNSWIRE_FLAG_RESPONSE) || ((flags >> 11) & 0xF) != 0)
        return 0;
    dnswire_question questions[SIM_MDNS_MAX_QUESTIONS];
    size_t question_count = 0;
    dnswire_question question;
    int got;
    while ((got = dnswire_reader_next_question (&reader, &question)) == 1)
    {
        if (question_count < SIM_MDNS_MAX_QUESTIONS)
            questions[question_count++] = question;
    }
    if (got < 0)
        return 0;

    sim_mdns_known* known = (sim_mdns_known*) calloc (SIM_MDNS_MAX_KNOWN, sizeof *known);
    bool* answer = (bool*) calloc (count + 1, sizeof *answer);
    bool* additional = (bool*) calloc (count + 1, sizeof *additional);
    bool* group = (bool*) calloc (count + 1, sizeof *group);
    sim_mdns_packer* packer = (sim_mdns_packer*) calloc (1, sizeof *packer);
    int result = 0;
    if (! known || ! answer || ! additional || ! group || ! packer)
    {
        result = -ENOMEM;
        goto done;
    }
    {
        size_t known_count = 0;
        dnswire_record record;
        while ((got = dnswire_reader_next_record (&reader, &record)) == 1)
        {
            if (record.section != DNSWIRE_SECTION_ANSWER || known_count == SIM_MDNS_MAX_KNOWN)
                continue;
            sim_mdns_known* k = &known[known_count];
            size_t written = 0;
            if (dnswire_record_rdata (&reader, &record, k->rdata, sizeof k->rdata, &written) != DNSWIRE_OK)
                continue;
            k->name = record.name;
            k->type = record.type;
            k->ttl = record.ttl;
            k->rdlength = (uint16_t) written;
            known_count++;
        }
        if (got < 0)
            goto done; // a malformed query gets no answer

        for (size_t q = 0; q < question_count; q++)
        {
            for (size_t i = 0; i < count; i++)
            {
                const sim_mdns_record* r = records[i];
                if (! answer[i] && sim_mdns__matches (&questions[q], r) && ! sim_mdns__known (r, known, known_count)
                    && ! sim_mdns__already (records, answer, count, r))
                    answer[i] = true;
            }
        }

        bool any = false;
        for (size_t i = 0; i < count; i++)
            any = any || answer[i];
        if (! any)
            goto done;

        packer->id = legacy_unicast ? reader.header.id : 0;
        packer->questions = legacy_unicast ? questions : nullptr;
        packer->question_count = legacy_unicast ? question_count : 0;
        packer->emit = emit;
        packer->context = context;
        // Each datagram takes answers, in order, while they and their own
        // additional records still fit, so every browse answer arrives with
        // what a resolve would ask for.
        size_t members = 0;
        for (size_t i = 0; i < count;)
        {
            if (! answer[i])
            {
                i++;
                continue;
            }
            group[i] = true;
            members++;
            if (members == 1
                || sim_mdns__pack_group (packer, records, count, answer, group, additional, legacy_unicast))
            {
                i++;
                continue;
            }
            group[i] = false; // starts the next datagram
            sim_mdns__pack_group (packer, records, count, answer, group, additional, legacy_unicast);
            sim_mdns__packer_flush (packer);
            memset (group, 0, (count + 1) * sizeof *group);
            members = 0;
        }
        if (members > 0)
        {
            sim_mdns__pack_group (packer, records, count, answer, group, additional, legacy_unicast);
            sim_mdns__packer_flush (packer);
        }
        result = packer->emitted;
    }
done:
    free (known);
    free (answer);
    free (additional);
    free (group);
    free (packer);
    return result;
}

int sim_mdns_announce (const sim_mdns_record* const* records, size_t count, long ttl_override, sim_mdns_emit emit,
                       void* context)
{
    if ((! records && count > 0) || ! emit)
        return -EINVAL;
    bool* chosen = (bool*) calloc (count + 1, sizeof *chosen);
    sim_mdns_packer* packer = (sim_mdns_packer*) calloc (1, sizeof *packer);
    if (! chosen || ! packer)
    {
        free (chosen);
        free (packer);
        return -ENOMEM;
    }
    packer->emit = emit;
    packer->context = context;
    sim_mdns__packer_start (packer);
    for (size_t i = 0; i < count; i++)
    {
        if (sim_mdns__already (records, chosen, count, records[i]))
            continue;
        chosen[i] = true;
        uint32_t ttl = ttl_override >= 0 ? (uint32_t) ttl_override : records[i]->ttl;
        sim_mdns__packer_add (packer, DNSWIRE_SECTION_ANSWER, records[i], records[i]->unique, ttl);
    }
    sim_mdns__packer_flush (packer);
    int emitted = packer->emitted;
    free (chosen);
    free (packer);
    return emitted;
}
