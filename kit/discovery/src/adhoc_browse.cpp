// The ad-hoc browser's life: creation, start (with an optional delay), the
// DNS-SD browse of each type, the browse replies and stop.
#include <cstdlib>
#include <cstring>

#include "adhoc_browse_internal.h"
#include "kit/format.h"

// Runs a state machine from idle through a start delay to browsing and back, with one DNS-SD
// browse reference and one watched socket for each selected type. db_adhoc_browse_start_config
// copies the configuration and arms the start timer or goes straight on to
// db_adhoc_browse_start_continue, which opens the browses. Replies then arrive in
// db__dnssd_browse, which maps the interface to a network and the type to a table row, then queues
// a resolve or drops the name. db_adhoc_browse_stop undoes all of this from either active state,
// so failed starts and db_adhoc_browse_free use it too.
uint32_t db_adhoc_browse_count_types(uint32_t types)
{
    uint32_t count = 0;
    // Bits above the type table are ignored: 0x3D has bits 0, 2, 3, 4 and 5 set and gives 5, while
    // 0xC0 gives 0, which db_adhoc_browse_new rejects.
    for (uint32_t bit = 0; bit < DB_ADHOC_TYPE_COUNT; bit++)
        count += (types >> bit) & 1u;
    return count;
}

static void db__adhoc_socket_init(db_adhoc_socket* record, db_adhoc_browse* browser)
{
    record->browser = browser;
    // The zero fill from calloc is not enough here, because 0 can be a valid descriptor.
    record->socket = KIT_SOCKET_NONE;
    record->tag = DB_ADHOC_SOCKET_TAG;
    record->ready = 0;
}

kit_error db_adhoc_browse_new(kit_env* env, uint32_t types, db_browse_network* network, db_adhoc_browse** browser)
{
    if (env == nullptr || env->loop == nullptr || browser == nullptr)
        return KIT_INVALIDPARAMETER;
    *browser = nullptr;
    kit_log_printf(env->log, KIT_LOG_DEBUG, "%s: creating new browse (types=0x%08x)\n", __func__, types);
    const uint32_t type_count = db_adhoc_browse_count_types(types);
    if (type_count == 0)
        return KIT_INVALIDPARAMETER;

    // The zero fill matters: it makes the state DB_ADHOC_IDLE and leaves the browse references
    // null, the deferred handle 0 and the manufacturer filter empty, which the other functions
    // test for.
    db_adhoc_browse* created = (db_adhoc_browse*)calloc(1, sizeof(db_adhoc_browse));
    if (created == nullptr)
        return KIT_NOMEMORY;
    created->env = env;
    created->loop = env->loop;
    created->types = types;
    created->type_count = type_count;
    created->resolve_limit = DB_ADHOC_DEFAULT_RESOLVE_LIMIT;
    created->mode = DB_ADHOC_MODE_SOCKET_PER_REFERENCE;
    created->clock = kit_time_monotonic;
    kit_list_init(&created->running);
    kit_list_init(&created->pending);
    kit_list_init(&created->free_list);
    // Slots of types that were not asked for are initialised too, so a slot's index is always its
    // type bit.
    for (uint32_t bit = 0; bit < DB_ADHOC_TYPE_COUNT; bit++)
        db__adhoc_socket_init(&created->browse_sockets[bit], created);

    char text[KIT_ERROR_TEXT_SIZE];
    kit_error error =
        kit_timer_new(created->loop, db__adhoc_browse_handle_process_timer, created, &created->process_timer);
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(env->log, KIT_LOG_ERROR, "%s: Error initialising timer : %s (%d)", __func__,
                       kit_error_to_string(error, text), error);
        free(created);
        return error;
    }
    error = kit_timer_new(created->loop, db__adhoc_browse_handle_start_timer, created, &created->start_timer);
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(env->log, KIT_LOG_ERROR, "%s: Error initialising startup timer : %s (%d)", __func__,
                       kit_error_to_string(error, text), error);
        // The process timer was created with this browser as its context, so it has to go before
        // the memory does.
        kit_timer_delete(created->process_timer);
        free(created);
        return error;
    }

    created->network = network;
    // Failing to find the loopback interface is not fatal. loopback_index then stays 0, and
    // db__adhoc_browse_map_interface treats 0 as no loopback, so only the configured networks are
    // served.
    error = kit_interface_find_loopback(&created->loopback);
    if (error == KIT_SUCCESS)
        created->loopback_index = created->loopback.index;
    else
        kit_log_printf(env->log, KIT_LOG_WARNING, "%s: Error getting localhost interface index: %d\n", __func__, error);
    *browser = created;
    return KIT_SUCCESS;
}

// The caller must not use the browser after this returns, even when the memory itself is released
// later. Nodes still in the network are dropped without a removal report.
kit_error db_adhoc_browse_free(db_adhoc_browse* browser)
{
    if (browser == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browser->state != DB_ADHOC_IDLE)
        db_adhoc_browse_stop(browser, 0);
    kit_timer_delete(browser->process_timer);
    kit_timer_delete(browser->start_timer);
    browser->process_timer = nullptr;
    browser->start_timer = nullptr;
    // A deferred call still queued in the event loop carries this browser as its context and would
    // run on freed memory. It is cancelled with the same function and context that identify it.
    if (browser->deferred != 0)
        kit_event_loop_cancel_deferred(browser->loop, browser->deferred, db__adhoc_browse_handle_deferred_process,
                                       browser);
    browser->deferred = 0;
    db__adhoc_browse_release_all(browser);
    // A callback made during a pass can end up here. Freeing now would pull the browser out from
    // under the frames that are still using it, so only the flag is set and the memory stays until
    // the pass ends.
    if (browser->in_pass > 0)
    {
        // A pass further up still walks the browser; the network goes with
        // the browse object now.
        browser->network = nullptr;
        browser->free_at_pass_end = 1;
        return KIT_SUCCESS;
    }
    db__adhoc_browse_destroy(browser);
    return KIT_SUCCESS;
}

// Last step of freeing: the timers must already be deleted and the deferred call cancelled.
// Resolves that were released but kept allocated are freed first, since the browser holds the list
// that leads to them.
void db__adhoc_browse_destroy(db_adhoc_browse* browser)
{
    db__adhoc_browse_free_released(browser);
    free(browser);
}

void db_adhoc_browse_set_owner(db_adhoc_browse* browser, db_browse* owner)
{
    browser->owner = owner;
}

db_browse* db_adhoc_browse_get_owner(const db_adhoc_browse* browser)
{
    return browser ? browser->owner : nullptr;
}

void db_adhoc_browse_set_sockets_changed_callback(db_adhoc_browse* browser,
                                                  db_adhoc_browse_sockets_changed_callback callback)
{
    browser->sockets_changed = callback;
}

void db_adhoc_browse_set_allow_zero_port(db_adhoc_browse* browser, int32_t allow)
{
    browser->allow_zero_port = allow;
}

int32_t db_adhoc_browse_get_state(const db_adhoc_browse* browser)
{
    return browser ? browser->state : DB_ADHOC_IDLE;
}

// Only the id's text form is kept, and db_adhoc_browse_start_continue reads it when it opens the
// browses. A change made while browsing therefore has no effect until the next start.
kit_error db_adhoc_browse_set_manufacturer_filter(db_adhoc_browse* browser, const kit_id64* id)
{
    if (browser == nullptr)
        return KIT_INVALIDPARAMETER;
    if (id == nullptr)
        browser->manufacturer_filter[0] = '\0';
    else
        kit_id64_to_string(id, browser->manufacturer_filter);
    return KIT_SUCCESS;
}

kit_error db_adhoc_browse_set_max_sockets(db_adhoc_browse* browser, uint32_t n)
{
    // At least one socket must remain for resolves, otherwise no advertised instance could be
    // resolved. With 5 types the smallest accepted n is 6.
    if (browser == nullptr || n < browser->type_count + 1)
        return KIT_INVALIDPARAMETER;
    // Asking for the current total succeeds even while browsing, because this test comes before
    // the state check. With 5 types and the default limit of 16 that total is 21.
    if (n == browser->type_count + browser->resolve_limit)
        return KIT_SUCCESS;
    if (browser->state == DB_ADHOC_BROWSING)
        return KIT_INVALIDSTATE;
    browser->resolve_limit = n - browser->type_count;
    return KIT_SUCCESS;
}

kit_error db_adhoc_browse_start_config(db_adhoc_browse* browser, const db_browse_config* config, uint32_t delay_seconds)
{
    if (browser == nullptr || config == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browser->state != DB_ADHOC_IDLE)
        return KIT_INVALIDSTATE;

    // Nodes left from before are dropped without a report, so the new run begins with an empty
    // table.
    db_browse_network_clear(browser->network, 0);
    // The browser works on its own copy because db__adhoc_browse_map_interface writes learned
    // interface indexes into it. The caller's structure stays unchanged, and each start begins
    // again from the caller's values.
    browser->config = *config;
    // The loops over interface_index run up to this count, so clamping it keeps them inside the
    // array: a count of 3 becomes 2.
    if (browser->config.network_count > DB_BROWSE_MAX_NETWORKS)
        browser->config.network_count = DB_BROWSE_MAX_NETWORKS;

    // One index needs at most a comma, 10 digits and the terminator, which is the 12 bytes of the
    // inner buffer. Two networks take at most 10 + 11 + 1 = 22 bytes here.
    char indexes[32] = "";
    for (uint32_t n = 0; n < browser->config.network_count; n++)
    {
        char one[12];
        kit_snprintf(one, sizeof one, n == 0 ? "%u" : ",%u", browser->config.interface_index[n]);
        kit_strlcat(indexes, one, sizeof indexes);
    }
    kit_log_printf(browser->env->log, KIT_LOG_INFO, "%s: starting on interfaces %s\n", __func__, indexes);

    // Set before going on, since db_adhoc_browse_start_continue refuses any other state.
    browser->state = DB_ADHOC_START_DELAY;
    kit_timer_cancel(browser->start_timer);
    // Without a delay the caller gets the result of opening the browses directly. With one, the
    // return value tells only whether the timer was started.
    if (delay_seconds == 0)
        return db_adhoc_browse_start_continue(browser);
    const kit_time delay = {(int32_t)delay_seconds, 0};
    return kit_timer_start_once(browser->start_timer, nullptr, &delay);
}

kit_error db_adhoc_browse_start_continue(db_adhoc_browse* browser)
{
    if (browser == nullptr)
        return KIT_INVALIDPARAMETER;
    if (browser->state != DB_ADHOC_START_DELAY)
    {
        kit_log_printf(browser->env->log, KIT_LOG_ERROR, "%s: Not in start-delay state\n", __func__);
        return KIT_INVALIDSTATE;
    }

    for (uint32_t bit = 0; bit < DB_ADHOC_TYPE_COUNT; bit++)
    {
        if ((browser->types & (1u << bit)) == 0)
            continue;
        const db_browse_type* row = &db_browse_types[bit];
        char service_type[DB_ADHOC_SERVICE_TYPE_SIZE];
        kit_strlcpy(service_type, row->full_type, sizeof service_type);
        // The DNS-SD library takes a subtype after a comma in the service type, so the filter is
        // applied by the browse itself and not to the replies.
        if (browser->manufacturer_filter[0] != '\0')
        {
            kit_strlcat(service_type, ",", sizeof service_type);
            kit_strlcat(service_type, browser->manufacturer_filter, sizeof service_type);
        }

        DNSServiceRef reference = nullptr;
        // Interface index 0 browses on all interfaces. Replies from interfaces that belong to no
        // configured network are therefore sorted out later, in db__dnssd_browse.
        const DNSServiceErrorType dnssd_error =
            DNSServiceBrowse(&reference, 0, 0, service_type, "local", db__dnssd_browse, browser);
        if (dnssd_error != kDNSServiceErr_NoError || reference == nullptr)
        {
            if (reference != nullptr && dnssd_error != kDNSServiceErr_NoError)
                DNSServiceRefDeallocate(reference);
            // Types earlier in the loop may already be browsing; stopping closes them as well and
            // returns the browser to idle, so that it can be started again.
            db_adhoc_browse_stop(browser, 0);
            kit_log_printf(browser->env->log, KIT_LOG_ERROR, "%s: Error starting %s (%s) browse (dnssd err=%d)\n",
                           __func__, row->description, service_type, dnssd_error);
            return KIT_DNSSDFAIL;
        }
        // Stored before the socket is watched, because db_adhoc_browse_stop finds what to release
        // through this array. If watching fails, the reference is still deallocated.
        browser->browse_references[bit] = reference;
        const kit_error error = db__adhoc_browse_watch(&browser->browse_sockets[bit], browser, reference);
        if (error != KIT_SUCCESS)
        {
            db_adhoc_browse_stop(browser, 0);
            return error;
        }
    }
    browser->state = DB_ADHOC_BROWSING;
    return KIT_SUCCESS;
}

kit_error db_adhoc_browse_stop(db_adhoc_browse* browser, int report)
{
    if (browser == nullptr)
        return KIT_INVALIDPARAMETER;
    // The rest also runs when the browser is already idle: the timers are cancelled and the
    // network is emptied in any case.
    if (browser->state != DB_ADHOC_IDLE)
    {
        for (uint32_t bit = 0; bit < DB_ADHOC_TYPE_COUNT; bit++)
        {
            if ((browser->types & (1u << bit)) == 0 || browser->browse_references[bit] == nullptr)
                continue;
            kit_log_printf(browser->env->log, KIT_LOG_INFO, "%s: Stopping browsing for type %s using socket %d\n",
                           __func__, db_browse_types[bit].description, browser->browse_sockets[bit].socket);
            // Out of the loop before the library closes the descriptor.
            db__adhoc_browse_unwatch(&browser->browse_sockets[bit]);
            DNSServiceRefDeallocate(browser->browse_references[bit]);
            // A null reference marks the type as closed, so a second stop does not deallocate it
            // again.
            browser->browse_references[bit] = nullptr;
        }
        db__adhoc_browse_release_all(browser);
        db__adhoc_browse_free_released(browser);
    }
    kit_timer_cancel(browser->process_timer);
    kit_timer_cancel(browser->start_timer);
    // The removal reports run before the state becomes idle. A callback that tries to restart a
    // browser being stopped from an active state gets KIT_INVALIDSTATE.
    db_browse_network_clear(browser->network, report);
    browser->state = DB_ADHOC_IDLE;
    return KIT_SUCCESS;
}

// The network an advertisement on this interface belongs to; 0 when it is
// none of ours. A network whose interface is not known yet takes this one.
static int db__adhoc_browse_map_interface(db_adhoc_browse* browser, uint32_t interface_index, uint32_t* network_index)
{
    db_browse_config* config = &browser->config;
    // Networks are tried in order. With indexes {4, 0} and both mask bits set, interface 4 gives
    // network 0; interface 7 then fixes network 1 to 7, and interface 9 afterwards matches
    // neither.
    for (uint32_t n = 0; n < config->network_count; n++)
    {
        if ((config->network_mask & (1u << n)) == 0)
            continue;
        if (config->interface_index[n] == 0)
        {
            kit_log_printf(browser->env->log, KIT_LOG_WARNING,
                           "%s: No interface index filter defined for network %u, setting interface index to %d\n",
                           __func__, n, (int)interface_index);
            config->interface_index[n] = interface_index;
            *network_index = n;
            return 1;
        }
        if (config->interface_index[n] == interface_index)
        {
            *network_index = n;
            return 1;
        }
    }
    // Tested after the loop, so a configured network that matches the loopback interface wins. The
    // result equals the network count, one past the last real network, which the browse network
    // takes as the local-host network.
    if (config->loopback_accept != 0 && browser->loopback_index != 0 && interface_index == browser->loopback_index)
    {
        *network_index = config->network_count;
        return 1;
    }
    return 0;
}

static int db__adhoc_browse_find_type(const db_adhoc_browse* browser, const char* type, uint32_t* type_index)
{
    for (uint32_t bit = 0; bit < DB_ADHOC_TYPE_COUNT; bit++)
    {
        // The comparison is exact, so a difference in letter case or a trailing dot makes the type
        // unknown. Types this browser was not created for are not found either.
        if ((browser->types & (1u << bit)) != 0 && strcmp(db_browse_types[bit].full_type, type) == 0)
        {
            *type_index = bit;
            return 1;
        }
    }
    return 0;
}

// Called by the DNS-SD library for each instance that appears or goes away. It returns nothing, so
// failures are left in pass_error.
void DNSSD_API db__dnssd_browse(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interface_index,
                                DNSServiceErrorType error, const char* name, const char* type, const char* domain,
                                void* context)
{
    (void)reference;
    db_adhoc_browse* browser = (db_adhoc_browse*)context;
    kit_log* log = browser->env->log;
    // Null texts become empty ones, so the comparison, the length check and the log calls below
    // have a string to work on. An empty name is then turned away by the name check.
    if (name == nullptr)
        name = "";
    if (type == nullptr)
        type = "";
    if (error != kDNSServiceErr_NoError)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: browse %s.%s.%s failed: %d\n", __func__, name, type,
                       domain ? domain : "", error);
        browser->pass_error = KIT_DNSSDFAIL;
        return;
    }
    // With no networks configured, loopback answers are ignored too, although the mapping below
    // could accept them.
    if (browser->config.network_count == 0)
        return;
    uint32_t network_index = 0;
    if (!db__adhoc_browse_map_interface(browser, interface_index, &network_index))
        return;

    uint32_t type_index = 0;
    if (!db__adhoc_browse_find_type(browser, type, &type_index))
    {
        kit_log_printf(log, KIT_LOG_WARNING, "%s: unknown service type %s\n", __func__, type);
        return;
    }
    const db_browse_type* row = &db_browse_types[type_index];
    // The limit counts the terminator: with a limit of 32, a name of 31 bytes is accepted and one
    // of 32 is ignored.
    if (name[0] == '\0' || strlen(name) >= row->max_name_length)
    {
        kit_log_printf(log, KIT_LOG_WARNING, "%s: Ignoring invalid name \"%s\" for service type %s\n", __func__, name,
                       type);
        return;
    }

    if (flags & kDNSServiceFlagsAdd)
    {
        if (db__adhoc_browse_schedule_resolve(browser, network_index, type_index, name) != KIT_SUCCESS)
            browser->pass_error = KIT_NOMEMORY;
        // Called even when scheduling this instance failed, so that resolves already waiting still
        // get their chance to start.
        db__adhoc_browse_start_resolves(browser);
        return;
    }
    // Without the add flag the instance has gone away. The row's handler is optional, but the
    // resolves held under this name are released either way, so a late answer cannot bring the
    // device back.
    if (row->lost)
        row->lost(browser, network_index, name);
    db__adhoc_browse_release_named(browser, network_index, name);
}
