// The browse object: its component, the domain it browses, its start
// configuration and the ad-hoc browser that fills its network.
#include <cstdlib>
#include <cstring>

#include "discovery/adhoc_browse.h"
#include "discovery/browse.h"
#include "kit/component.h"
#include "kit/domain.h"
#include "kit/log.h"

// Ties a network table, which lives from db_browse_new to db_browse_delete, to an ad-hoc browser
// that fills it and is rebuilt each time the domain is configured. With a component, the domain is
// read at each start and no browser exists before the first one. Without a component, the domain
// is fixed at creation and the browser is kept across stops and starts. Settings are therefore
// held here and pushed into the browser by db__browse_start.
struct db_browse
{
    kit_env* env;
    velo_domain_uuid domain;
    uint32_t domain_flags;
    uint32_t domain_enable;
    vapi_core_component* component;
    db_browse_config config;
    // Nonzero once config holds the caller's values or the defaults; a later start with a null
    // config then reuses them.
    int32_t config_stored;
    uint32_t types;
    uint32_t socket_count; // sockets the types need
    uint32_t max_sockets;  // 0: the browser's default
    // Kept apart from filter, so that an all-zero id can be told from no filter.
    int32_t filter_on;
    kit_id64 filter;
    // Null when the domain is not enabled or lacks the ad-hoc flag, or when the types ask for no
    // ad-hoc browsing. A start still succeeds then.
    db_adhoc_browse* adhoc;
    // Owned here. It keeps a pointer to config above, so this object must stay at its address
    // while the network lives.
    db_browse_network* network;
    void* context;
    int32_t started;
};

void db_browse_config_init(db_browse_config* config)
{
    if (config == nullptr)
        return;
    memset(config, 0, sizeof *config);
    config->network_count = 1;
    config->network_mask = 0xFFFFFFFFu;
    config->loopback_accept = 1;
    config->resolve_timeout.seconds = 30;
    config->resolve_timeout.microseconds = 0;
}

// The domain never changes once a component exists in this system; the
// browse object takes its domain from the component at each start.
static void db_browse_handle_component_event(void* context, vapi_component* component, const vapi_domain_event* event)
{
    (void)component;
    db_browse* browse = (db_browse*)context;
    kit_log_printf(browse->env->log, KIT_LOG_DEBUG, "%s: domain event %u\n", __func__, event ? event->kind : 0);
}

// No device-discovery transport exists here, so no packet ever arrives.
static void db_browse_handle_vdp_packet(void* context, vapi_component* component, const void* data, uint32_t size)
{
    (void)context;
    (void)component;
    (void)data;
    (void)size;
}

// Clearing the pointer makes a second call do nothing, so it can run whether or not a browser was
// built.
static void db__browse_drop_browsers(db_browse* browse)
{
    if (browse->adhoc != nullptr)
    {
        db_adhoc_browse_free(browse->adhoc);
        browse->adhoc = nullptr;
    }
}

// Replaces the domain and rebuilds the browser for it. The table is emptied without reports, so
// devices of the previous domain vanish silently. Bit 0 of enable decides whether anything is
// browsed: when it is clear, the result is success with no browser.
static kit_error db_browse_configure_domain(db_browse* browse, const velo_domain_uuid* uuid, uint32_t flags,
                                            uint32_t enable)
{
    browse->domain = *uuid;
    browse->domain_flags = flags;
    browse->domain_enable = enable;
    db_browse_network_clear(browse->network, 0);
    db__browse_drop_browsers(browse);
    if ((enable & 1u) == 0)
        return KIT_SUCCESS;

    // Devices of a managed domain and session browsing (flags 2, 4 with a
    // session type, 8) are not part of this system: only the ad-hoc browser.
    if ((flags & DB_BROWSE_DOMAIN_ADHOC_DNSSD) && (browse->types & DB_BROWSE_TYPES_ADHOC))
    {
        const kit_error error = db_adhoc_browse_new(browse->env, browse->types, browse->network, &browse->adhoc);
        if (error != KIT_SUCCESS)
        {
            kit_log_printf(browse->env->log, KIT_LOG_ERROR, "%s: Error constructing Adhoc browsing : %d\n", __func__,
                           error);
            browse->adhoc = nullptr;
            memset(&browse->domain, 0, sizeof browse->domain);
            return error;
        }
        db_adhoc_browse_set_owner(browse->adhoc, browse);
        db_adhoc_browse_set_allow_zero_port(browse->adhoc, 0);
    }
    return KIT_SUCCESS;
}

// At least one of the low eight type bits must be set. Once the arguments are accepted, *browse is
// null on failure and is set only when all parts exist.
kit_error db_browse_new(kit_env* env, uint32_t types, db_browse** browse)
{
    if (env == nullptr || browse == nullptr || (types & 0xFFu) == 0)
        return KIT_INVALIDPARAMETER;
    *browse = nullptr;
    db_browse* created = (db_browse*)calloc(1, sizeof(db_browse));
    if (created == nullptr)
        return KIT_NOMEMORY;
    created->env = env;
    created->types = types;
    created->socket_count = db_adhoc_browse_count_types(types);
    db_browse_config_init(&created->config);
    // The network gets the address of created->config, not a copy, and created as the context its
    // callbacks receive.
    kit_error error = db_browse_network_new(&created->config, types, created, &created->network);
    if (error != KIT_SUCCESS)
    {
        free(created);
        return error;
    }

    // With a component list the domain waits for db_browse_start. Without one the ad-hoc domain is
    // configured at once, so a failure to build the browser already shows here.
    vapi_component_list* list = kit_env_get_component_list(env);
    if (list != nullptr)
    {
        created->component =
            vapi_core_component_new(list, created, db_browse_handle_component_event, db_browse_handle_vdp_packet);
        if (created->component == nullptr)
            error = KIT_NOMEMORY;
    }
    else
    {
        error = db_browse_configure_domain(created, &VELO_DOMAIN_UUID_ADHOC,
                                           DB_BROWSE_DOMAIN_ADHOC_DNSSD | DB_BROWSE_DOMAIN_SAP, 1);
    }
    // The component is null on this path: either its creation was what failed or it was never
    // tried. It needs no delete.
    if (error != KIT_SUCCESS)
    {
        db__browse_drop_browsers(created);
        db_browse_network_delete(created->network);
        free(created);
        return error;
    }
    *browse = created;
    return KIT_SUCCESS;
}

// The order matters: stopping comes first, so the component is inactive and the browser halted
// before either is freed, and the browser goes before the network because it was built with a
// pointer to it.
kit_error db_browse_delete(db_browse* browse)
{
    if (browse == nullptr)
        return KIT_INVALIDPARAMETER;
    db_browse_stop(browse);
    db__browse_drop_browsers(browse);
    db_browse_network_delete(browse->network);
    vapi_core_component_delete(browse->component);
    free(browse);
    return KIT_SUCCESS;
}

void db_browse_set_context(db_browse* browse, void* context)
{
    if (browse != nullptr)
        browse->context = context;
}

void* db_browse_get_context(const db_browse* browse)
{
    return browse ? browse->context : nullptr;
}

// The callback receives the browse object itself, not the pointer given to db_browse_set_context;
// it can fetch that one with db_browse_get_context.
void db_browse_set_network_changed_callback(db_browse* browse, db_browse_network_changed_callback callback)
{
    if (browse != nullptr)
        browse->network->network_changed = callback;
}

void db_browse_set_node_changed_callback(db_browse* browse, db_browse_node_changed_callback callback)
{
    if (browse != nullptr)
        browse->network->node_changed = callback;
}

// The limit is handed over at the next start, so it is refused while started. It must exceed the
// sockets the types need: with a socket_count of 2, n = 2 is refused and 3 is stored. With session
// browsing the least is 4, stored as 3.
kit_error db_browse_set_max_sockets(db_browse* browse, uint32_t n)
{
    if (browse == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browse->started)
        return KIT_INVALIDSTATE;
    // In this branch n == 0 is tested first, because n - 1 would wrap to 0xFFFFFFFF and pass the
    // comparison.
    if (browse->types & DB_BROWSE_TYPES_SESSION)
    {
        // Session browsing keeps one socket of its own.
        if (n == 0 || n - 1 <= browse->socket_count)
            return KIT_INVALIDPARAMETER;
        browse->max_sockets = n - 1;
        return KIT_SUCCESS;
    }
    if (n <= browse->socket_count)
        return KIT_INVALIDPARAMETER;
    browse->max_sockets = n;
    return KIT_SUCCESS;
}

// Works before or after a start: the filter is stored for later browsers and also passed to the
// present one, if there is one. A null id turns filtering off.
kit_error db_browse_set_manufacturer_filter(db_browse* browse, const kit_id64* id)
{
    if (browse == nullptr)
        return KIT_INVALIDPARAMETER;
    browse->filter_on = id != nullptr;
    if (id != nullptr)
        browse->filter = *id;
    else
        memset(&browse->filter, 0, sizeof browse->filter);
    if (browse->adhoc != nullptr)
        return db_adhoc_browse_set_manufacturer_filter(browse->adhoc, browse->filter_on ? &browse->filter : nullptr);
    return KIT_SUCCESS;
}

// Settles the config, then the domain, then the browser's settings. Configuring the domain may
// have replaced the browser, so the filter and the socket limit have to be pushed again before it
// runs.
static kit_error db__browse_start(db_browse* browse)
{
    if (!browse->config_stored)
    {
        db_browse_config_init(&browse->config);
        browse->config_stored = 1;
    }
    if (browse->component != nullptr)
    {
        velo_domain_uuid uuid;
        vapi_component_get_domain_id(browse->component, &uuid);
        const kit_error error =
            db_browse_configure_domain(browse, &uuid, vapi_vdp_component_init_request(browse->component),
                                       vapi_component_get_capabilities(browse->component));
        if (error != KIT_SUCCESS)
            return error;
    }
    if (browse->adhoc == nullptr)
        return KIT_SUCCESS;

    db_adhoc_browse_set_manufacturer_filter(browse->adhoc, browse->filter_on ? &browse->filter : nullptr);
    if (browse->max_sockets != 0)
    {
        const kit_error error = db_adhoc_browse_set_max_sockets(browse->adhoc, browse->max_sockets);
        if (error != KIT_SUCCESS)
            return error;
    }
    return db_adhoc_browse_start_config(browse->adhoc, &browse->config, 0);
}

// The config is copied before the start is tried, so it stays stored even if the start fails. A
// failed start leaves started at 0 and may be tried again.
kit_error db_browse_start(db_browse* browse, const db_browse_config* config)
{
    if (browse == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browse->started)
        return KIT_INVALIDSTATE;
    if (config != nullptr)
    {
        browse->config = *config;
        browse->config_stored = 1;
    }
    const kit_error error = db__browse_start(browse);
    if (error != KIT_SUCCESS)
        return error;
    browse->started = 1;
    if (browse->component != nullptr)
        vapi_component_set_active(browse->component, 1);
    return KIT_SUCCESS;
}

// The browser is stopped but not freed, so an object without a component can use it again at the
// next start. The table is emptied without removal reports. Stopping an object that is not started
// succeeds.
kit_error db_browse_stop(db_browse* browse)
{
    if (browse == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browse->component != nullptr)
        vapi_component_set_active(browse->component, 0);
    if (!browse->started)
        return KIT_SUCCESS;
    if (browse->adhoc != nullptr)
        db_adhoc_browse_stop(browse->adhoc, 0);
    db_browse_network_clear(browse->network, 0);
    browse->started = 0;
    return KIT_SUCCESS;
}

// Depends on a browser existing, not on started: with a component the result is KIT_NOTSUPPORTED
// until a start has built one.
kit_error db_browse_rediscover(db_browse* browse, uint32_t flags)
{
    if (browse == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browse->adhoc == nullptr)
        return KIT_NOTSUPPORTED;
    return db_adhoc_browse_send_query(browse->adhoc, flags);
}

// The network stays owned by the browse object. Its address holds until db_browse_delete, since
// starts and stops only empty it.
db_browse_network* db_browse_get_network(const db_browse* browse)
{
    return browse ? browse->network : nullptr;
}
