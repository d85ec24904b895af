// A simulated device's identity and the multicast DNS records that describe it.
#include "sim/mdns/Device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const char sim_mdns_maker_subtype[] = "TarrowAu";

static const char sim_mdns__cmc_type[] = "_velonet-cmc._udp.local.";
static const char sim_mdns__arc_type[] = "_velonet-arc._udp.local.";
static const char sim_mdns__services[] = "_services._dns-sd._udp.local.";

// A stable device id per name, so devices differ without being configured.
static uint64_t sim_mdns__name_hash (const char* name)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* p = name; *p; p++)
    {
        hash ^= (uint8_t) *p;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

int sim_mdns_device_init (sim_mdns_device* device, const char* name)
{
    if (! device || ! name)
        return -EINVAL;
    size_t length = strlen (name);
    if (length == 0 || length >= sizeof device->name)
        return -EINVAL;
    memset (device, 0, sizeof *device);
    memcpy (device->name, name, length + 1);
    // Host labels keep to letters, digits and '-'.
    for (size_t i = 0; i < length; i++)
    {
        char c = name[i];
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        device->host[i] = plain ? c : '-';
    }
    device->cmc_port = 8700;
    device->arc_port = 4440;
    device->with_subtype = true;
    device->address[0] = 127;
    device->address[3] = 1;

    char id[64];
    snprintf (id, sizeof id, "id=%016llx", (unsigned long long) sim_mdns__name_hash (name));
    const char* cmc[] = { "cmcp_vers=1.2.0", "cmcp_min=1.0.0", id,
                          "process=0",       "vid=TarrowAu",   "vba=1.0.0.0",
                          "mf=TarrowAu",     "model=Tandi",    "server_vers=1.2.0",
                          "channels=8" };
    for (const char* entry : cmc)
        sim_mdns_txt_set (&device->cmc_txt, entry);
    sim_mdns_txt_set (&device->arc_txt, "vrcp_vers=2.8.13");
    sim_mdns_txt_set (&device->arc_txt, "router_vers=1.4.2");
    return 0;
}

static size_t sim_mdns__key_length (const char* entry)
{
    const char* equals = strchr (entry, '=');
    return equals ? (size_t) (equals - entry) : strlen (entry);
}

int sim_mdns_txt_set (sim_mdns_txt* txt, const char* entry)
{
    if (! txt || ! entry)
        return -EINVAL;
    size_t length = strlen (entry);
    size_t key_length = sim_mdns__key_length (entry);
    if (key_length == 0 || length >= SIM_MDNS_TXT_ENTRY_SIZE)
        return -EINVAL;
    for (size_t i = 0; i < txt->count; i++)
    {
        if (sim_mdns__key_length (txt->entries[i]) == key_length && strncmp (txt->entries[i], entry, key_length) == 0)
        {
            memcpy (txt->entries[i], entry, length + 1);
            return 0;
        }
    }
    if (txt->count == SIM_MDNS_MAX_TXT_ENTRIES)
        return -ENOSPC;
    memcpy (txt->entries[txt->count++], entry, length + 1);
    return 0;
}

int sim_mdns_txt_encode (const sim_mdns_txt* txt, uint8_t* out, size_t capacity, size_t* length)
{
    size_t at = 0;
    for (size_t i = 0; i < txt->count; i++)
    {
        size_t n = strlen (txt->entries[i]);
        if (at + 1 + n > capacity)
            return -ENOSPC;
        out[at] = (uint8_t) n;
        memcpy (out + at + 1, txt->entries[i], n);
        at += 1 + n;
    }
    if (at == 0)
    {
        // RFC 6763 6.1: never an empty rdata, one empty string instead.
        if (capacity < 1)
            return -ENOSPC;
        out[at++] = 0;
    }
    *length = at;
    return 0;
}

static int sim_mdns__name (dnswire_name* out, const char* first_label, const char* rest)
{
    dnswire_name suffix;
    if (dnswire_name_from_text (&suffix, rest) != DNSWIRE_OK)
        return -EINVAL;
    dnswire_name_clear (out);
    if (first_label
        && dnswire_name_append_label (out, (const uint8_t*) first_label, strlen (first_label)) != DNSWIRE_OK)
        return -EINVAL;
    return dnswire_name_append_name (out, &suffix) == DNSWIRE_OK ? 0 : -EINVAL;
}

static sim_mdns_record* sim_mdns__next (sim_mdns_record* records, size_t capacity, size_t* count, uint16_t type,
                                        bool unique, uint32_t ttl)
{
    if (*count == capacity)
        return nullptr;
    sim_mdns_record* r = &records[(*count)++];
    memset (r, 0, sizeof *r);
    r->type = type;
    r->unique = unique;
    r->ttl = ttl;
    return r;
}

int sim_mdns_device_records (const sim_mdns_device* device, uint32_t ttl_shared, uint32_t ttl_unique,
                             sim_mdns_record* records, size_t capacity, size_t* count)
{
    if (! device || ! records || ! count)
        return -EINVAL;
    *count = 0;
    dnswire_name host, cmc_type, arc_type, cmc_instance, arc_instance, subtype, services;
    if (sim_mdns__name (&host, device->host[0] ? device->host : nullptr, "local.") != 0
        || dnswire_name_label_count (&host) != 2 || sim_mdns__name (&cmc_type, nullptr, sim_mdns__cmc_type) != 0
        || sim_mdns__name (&arc_type, nullptr, sim_mdns__arc_type) != 0
        || sim_mdns__name (&cmc_instance, device->name, sim_mdns__cmc_type) != 0
        || sim_mdns__name (&arc_instance, device->name, sim_mdns__arc_type) != 0
        || sim_mdns__name (&services, nullptr, sim_mdns__services) != 0)
        return -EINVAL;
    dnswire_name_clear (&subtype);
    dnswire_name_append_label (&subtype, (const uint8_t*) sim_mdns_maker_subtype, strlen (sim_mdns_maker_subtype));
    dnswire_name_append_label (&subtype, (const uint8_t*) "_sub", 4);
    dnswire_name_append_name (&subtype, &cmc_type);

    struct Service
    {
        const dnswire_name* type;
        const dnswire_name* instance;
        uint16_t port;
        const sim_mdns_txt* txt;
        bool with_subtype;
    } services_of_device[] = {
        { &cmc_type, &cmc_instance, device->cmc_port, &device->cmc_txt, device->with_subtype },
        { &arc_type, &arc_instance, device->arc_port, &device->arc_txt, false },
    };
    for (const Service& s : services_of_device)
    {
        sim_mdns_record* r = sim_mdns__next (records, capacity, count, DNSWIRE_TYPE_PTR, false, ttl_shared);
        if (! r)
            return -ENOSPC;
        r->name = *s.type;
        r->target = *s.instance;
        if (s.with_subtype)
        {
            r = sim_mdns__next (records, capacity, count, DNSWIRE_TYPE_PTR, false, ttl_shared);
            if (! r)
                return -ENOSPC;
            r->name = subtype;
            r->target = *s.instance;
        }
        r = sim_mdns__next (records, capacity, count, DNSWIRE_TYPE_SRV, true, ttl_unique);
        if (! r)
            return -ENOSPC;
        r->name = *s.instance;
        r->srv.port = s.port;
        r->srv.target = host;
        r = sim_mdns__next (records, capacity, count, DNSWIRE_TYPE_TXT, true, ttl_shared);
        if (! r)
            return -ENOSPC;
        r->name = *s.instance;
        size_t length = 0;
        int err = sim_mdns_txt_encode (s.txt, r->rdata, sizeof r->rdata, &length);
        if (err != 0)
            return err;
        r->rdlength = (uint16_t) length;
        r = sim_mdns__next (records, capacity, count, DNSWIRE_TYPE_PTR, false, ttl_shared);
        if (! r)
            return -ENOSPC;
        r->name = services;
        r->target = *s.type;
    }
    sim_mdns_record* a = sim_mdns__next (records, capacity, count, DNSWIRE_TYPE_A, true, ttl_unique);
    if (! a)
        return -ENOSPC;
    a->name = host;
    a->rdlength = 4;
    memcpy (a->rdata, device->address, 4);
    return 0;
}

bool sim_mdns_record_equal (const sim_mdns_record* a, const sim_mdns_record* b)
{
    if (a->type != b->type || ! dnswire_name_equal (&a->name, &b->name))
        return false;
    switch (a->type)
    {
        case DNSWIRE_TYPE_PTR:
            return dnswire_name_equal (&a->target, &b->target);
        case DNSWIRE_TYPE_SRV:
            return a->srv.port == b->srv.port && a->srv.priority == b->srv.priority && a->srv.weight == b->srv.weight
                   && dnswire_name_equal (&a->srv.target, &b->srv.target);
        default:
            return a->rdlength == b->rdlength && memcmp (a->rdata, b->rdata, a->rdlength) == 0;
    }
}

int sim_mdns_record_write (dnswire_builder* builder, enum dnswire_section section, const sim_mdns_record* record,
                           bool cache_flush, uint32_t ttl)
{
    switch (record->type)
    {
        case DNSWIRE_TYPE_PTR:
            return dnswire_builder_add_name_record (
                builder, section, &record->name, record->type, DNSWIRE_CLASS_IN, cache_flush, ttl, &record->target);
        case DNSWIRE_TYPE_SRV:
            return dnswire_builder_add_srv (
                builder, section, &record->name, DNSWIRE_CLASS_IN, cache_flush, ttl, &record->srv);
        default:
            return dnswire_builder_add_record (builder,
                                               section,
                                               &record->name,
                                               record->type,
                                               DNSWIRE_CLASS_IN,
                                               cache_flush,
                                               ttl,
                                               record->rdata,
                                               record->rdlength);
    }
}
