// Processing passes of the ad-hoc browser. Readiness of any of its sockets
// queues one deferred pass, so many ready sockets lead to one pass; the
// processing timer runs a pass when the first running resolve runs out.
#include "adhoc_browse_internal.h"

int db__adhoc_deadline_passed(const kit_time* deadline, const kit_time* now)
{
    return kit_time_compare(deadline, now) <= 0;
}

kit_error db__adhoc_browse_watch(db_adhoc_socket* record, db_adhoc_browse* browser, DNSServiceRef reference)
{
    record->browser = browser;
    record->tag = DB_ADHOC_SOCKET_TAG;
    record->ready = 0;
    record->socket = DNSServiceRefSockFD(reference);
    if (record->socket < 0)
    {
        record->socket = KIT_SOCKET_NONE;
        return KIT_DNSSDFAIL;
    }
    const kit_error error = kit_event_loop_set_socket(browser->loop, record->socket, KIT_SOCKET_READ,
                                                      db__adhoc_browse_handle_socket_event, record, KIT_SET_SOCKET_ANY);
    if (error != KIT_SUCCESS)
        record->socket = KIT_SOCKET_NONE;
    return error;
}

void db__adhoc_browse_unwatch(db_adhoc_socket* record)
{
    if (record->socket != KIT_SOCKET_NONE)
        kit_event_loop_set_socket(record->browser->loop, record->socket, KIT_SOCKET_READ, nullptr, nullptr,
                                  KIT_SET_SOCKET_ANY);
    record->socket = KIT_SOCKET_NONE;
    record->ready = 0;
}

static int db__adhoc_resolve_is_running(const db_adhoc_browse* browser, const kit_list_link* link)
{
    return link != nullptr && link->list == &browser->running;
}

// Step 2: the replies of ready resolves. A reply releases its resolve (it
// moves to the free list), so the walk takes the next link first, and stops
// when that one has left the running list meanwhile.
static kit_error db__adhoc_process_resolves(db_adhoc_browse* browser)
{
    kit_list_link* link = browser->running.head;
    while (db__adhoc_resolve_is_running(browser, link))
    {
        kit_list_link* next = link->next;
        db_adhoc_resolve* resolve = (db_adhoc_resolve*)link->owner;
        if (resolve->socket.ready)
        {
            resolve->socket.ready = 0;
            if (DNSServiceProcessResult(resolve->reference) != kDNSServiceErr_NoError)
                return KIT_DNSSDFAIL;
            if (browser->pass_error != KIT_SUCCESS)
                return browser->pass_error;
        }
        link = next;
    }
    return KIT_SUCCESS;
}

// Step 3: resolves that ran out are dropped, and the library is asked to
// check the advertisement that led to them.
static void db__adhoc_expire_resolves(db_adhoc_browse* browser)
{
    kit_list_link* link = browser->running.head;
    while (db__adhoc_resolve_is_running(browser, link))
    {
        kit_list_link* next = link->next;
        db_adhoc_resolve* resolve = (db_adhoc_resolve*)link->owner;
        if (db__adhoc_deadline_passed(&resolve->deadline, &browser->pass_start))
        {
            const db_browse_type* row = &db_browse_types[resolve->type_index];
            char full_name[kDNSServiceMaxDomainName];
            full_name[0] = '\0';
            DNSServiceConstructFullName(full_name, resolve->name, row->full_type, "local");
            kit_log_printf(browser->env->log, KIT_LOG_WARNING,
                           "%s: Resolve %s/%s (%s) timed out, removing and reconfirming\n", __func__, resolve->name,
                           row->full_type, full_name);
            const uint32_t interface_index = db__adhoc_browse_network_interface(browser, resolve->network_index);
            db__adhoc_browse_release_resolve(resolve);
            DNSServiceReconfirmRecord(0, interface_index, full_name, kDNSServiceType_PTR, kDNSServiceClass_IN, 0,
                                      nullptr);
        }
        link = next;
    }
}

// Step 4: the browse replies of each type.
static kit_error db__adhoc_process_browses(db_adhoc_browse* browser)
{
    for (uint32_t bit = 0; bit < DB_ADHOC_TYPE_COUNT; bit++)
    {
        db_adhoc_socket* record = &browser->browse_sockets[bit];
        if (record->socket == KIT_SOCKET_NONE || !record->ready || browser->browse_references[bit] == nullptr)
            continue;
        record->ready = 0;
        if (DNSServiceProcessResult(browser->browse_references[bit]) != kDNSServiceErr_NoError)
            return KIT_DNSSDFAIL;
        if (browser->pass_error != KIT_SUCCESS)
            return browser->pass_error;
    }
    return KIT_SUCCESS;
}

// Step 7: one timer at the earliest deadline of the running resolves.
static void db__adhoc_arm_process_timer(db_adhoc_browse* browser)
{
    const kit_time* earliest = nullptr;
    for (kit_list_link* link = browser->running.head; link != nullptr; link = link->next)
    {
        const db_adhoc_resolve* resolve = (const db_adhoc_resolve*)link->owner;
        if (earliest == nullptr || kit_time_compare(&resolve->deadline, earliest) < 0)
            earliest = &resolve->deadline;
    }
    if (earliest != nullptr)
        kit_timer_start_once(browser->process_timer, earliest, nullptr);
}

kit_error db__adhoc_browse_process_ready_sockets(db_adhoc_browse* browser)
{
    browser->clock(&browser->pass_start);
    browser->pass_error = KIT_SUCCESS;
    browser->pass_sockets_changed = 0;
    browser->pass_network_changed = 0;
    browser->in_pass++;

    kit_error error = db__adhoc_process_resolves(browser);
    if (error == KIT_SUCCESS)
    {
        db__adhoc_expire_resolves(browser);
        error = db__adhoc_process_browses(browser);
    }
    if (error == KIT_SUCCESS)
    {
        db__adhoc_browse_start_resolves(browser);
        if (browser->pass_network_changed && !browser->free_at_pass_end)
            db_browse_network_notify_changed(browser->network);
        if (browser->pass_sockets_changed && browser->sockets_changed && !browser->free_at_pass_end)
            browser->sockets_changed(browser);
    }

    // Even a pass that ended early frees its released records and keeps a
    // timer on the running resolves, so none of them outlives its deadline
    // for want of a later event.
    browser->in_pass--;
    if (browser->in_pass > 0)
        return error;
    if (browser->free_at_pass_end)
    {
        db__adhoc_browse_destroy(browser);
        return error;
    }
    db__adhoc_browse_free_released(browser);
    if (browser->state == DB_ADHOC_BROWSING)
        db__adhoc_arm_process_timer(browser);
    return error;
}

// The browser may be gone when the pass returns (a callback deleted it).
static void db__adhoc_run_pass(db_adhoc_browse* browser)
{
    kit_log* log = browser->env->log;
    const kit_error error = db__adhoc_browse_process_ready_sockets(browser);
    if (error != KIT_SUCCESS)
    {
        char text[KIT_ERROR_TEXT_SIZE];
        kit_log_printf(log, KIT_LOG_ERROR, "%s: Error processing fdset: %s\n", __func__,
                       kit_error_to_string(error, text));
    }
}

void db__adhoc_browse_handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context)
{
    (void)socket;
    db_adhoc_socket* record = (db_adhoc_socket*)context;
    if (status != KIT_SUCCESS || kind != KIT_SOCKET_READ || record == nullptr || record->tag != DB_ADHOC_SOCKET_TAG)
        return;
    record->ready = 1;
    db_adhoc_browse* browser = record->browser;
    if (browser->deferred == 0)
        kit_event_loop_defer(browser->loop, &browser->deferred, db__adhoc_browse_handle_deferred_process, browser);
}

void db__adhoc_browse_handle_deferred_process(uint32_t cause, kit_event_loop* loop, kit_deferred_handle handle,
                                              void* argument)
{
    (void)loop;
    (void)handle;
    db_adhoc_browse* browser = (db_adhoc_browse*)argument;
    browser->deferred = 0;
    if (cause == KIT_DEFERRED_RUN)
        db__adhoc_run_pass(browser);
}

void db__adhoc_browse_handle_process_timer(uint32_t cause, kit_timer* timer)
{
    if (cause != KIT_TIMER_FIRED)
        return;
    db__adhoc_run_pass((db_adhoc_browse*)kit_timer_get_context(timer));
}

void db__adhoc_browse_handle_start_timer(uint32_t cause, kit_timer* timer)
{
    if (cause != KIT_TIMER_FIRED)
        return;
    db_adhoc_browse* browser = (db_adhoc_browse*)kit_timer_get_context(timer);
    const kit_error error = db_adhoc_browse_start_continue(browser);
    if (error != KIT_SUCCESS)
        kit_log_printf(browser->env->log, KIT_LOG_ERROR, "%s: Error starting browsing: %d\n", __func__, error);
}
