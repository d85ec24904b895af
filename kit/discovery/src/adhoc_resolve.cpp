// The resolve queue of the ad-hoc browser: advertised instances wait in the
// pending list, at most the resolve limit of them run at once (each with its
// own socket), and finished records wait on the free list for reuse until the
// pass ends.
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "adhoc_browse_internal.h"
#include "kit/format.h"

// Turns advertised instances into device updates by way of DNS-SD resolves. Scheduling only queues
// a record; starting opens the DNS-SD operation and watches its socket; the reply, delivered while
// a pass processes that socket, runs the type's handler and releases the record. Results travel
// back to the pass through the browser's pass fields rather than return values. Moving a record
// between lists relies on kit_list_append taking the link off the list it is on. Network indexes
// from network_count up map to the loopback interface, both when a resolve starts and when its
// reply is checked.
uint32_t db__adhoc_browse_network_interface(const db_adhoc_browse* browser, uint32_t network_index)
{
    if (network_index < browser->config.network_count)
        return browser->config.interface_index[network_index];
    return browser->loopback_index;
}

// Opens nothing with the library; the record waits until db__adhoc_browse_start_resolves reaches
// it. Names already queued are not looked for, so scheduling one twice makes two records.
kit_error db__adhoc_browse_schedule_resolve(db_adhoc_browse* browser, uint32_t network_index, uint32_t type_index,
                                            const char* name)
{
    db_adhoc_resolve* resolve = nullptr;
    if (browser->free_list.head != nullptr)
    {
        resolve = (db_adhoc_resolve*)browser->free_list.head->owner;
        kit_list_remove(&resolve->link);
    }
    else
    {
        resolve = (db_adhoc_resolve*)calloc(1, sizeof(db_adhoc_resolve));
        if (resolve == nullptr)
            return KIT_NOMEMORY;
        // Needed only for new memory: a record from the free list still has its link set up with
        // itself as owner.
        kit_list_link_init(&resolve->link, resolve);
    }
    // A reused record carries values from its last use, so every field but the link is set again.
    resolve->browser = browser;
    resolve->resolving = 0;
    resolve->network_index = network_index;
    resolve->type_index = type_index;
    // A service instance name is a single DNS label of at most 63 bytes, so it fits the 64-byte
    // field with its terminator.
    kit_strlcpy(resolve->name, name, sizeof resolve->name);
    resolve->reference = nullptr;
    resolve->socket.browser = browser;
    resolve->socket.socket = KIT_SOCKET_NONE;
    resolve->socket.tag = DB_ADHOC_SOCKET_TAG;
    resolve->socket.ready = 0;
    resolve->deadline = kit_time{0, 0};
    kit_list_append(&browser->pending, &resolve->link);
    kit_log_printf(browser->env->log, KIT_LOG_DEBUG, "%s: scheduling resolve for browse type: %s\n", __func__,
                   db_browse_types[type_index].description);
    return KIT_SUCCESS;
}

static kit_error db_resolve_resolve(db_adhoc_resolve* resolve)
{
    db_adhoc_browse* browser = resolve->browser;
    kit_log* log = browser->env->log;
    if (resolve->resolving)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: Error resolving %s: already resolving\n", __func__, resolve->name);
        return KIT_INVALIDSTATE;
    }
    const db_browse_type* row = &db_browse_types[resolve->type_index];
    DNSServiceRef reference = nullptr;
    // The record itself is the callback context, so it must stay allocated until the reference is
    // deallocated.
    const DNSServiceErrorType dnssd_error =
        DNSServiceResolve(&reference, 0, db__adhoc_browse_network_interface(browser, resolve->network_index),
                          resolve->name, row->full_type, "local", db__dnssd_resolve, resolve);
    if (dnssd_error != kDNSServiceErr_NoError || reference == nullptr)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: Error resolving %s: %d\n", __func__, resolve->name, dnssd_error);
        return KIT_DNSSDFAIL;
    }
    const kit_error error = db__adhoc_browse_watch(&resolve->socket, browser, reference);
    if (error != KIT_SUCCESS)
    {
        // The record has not taken the reference yet, so it is given back here; the caller sees a
        // record that never started.
        DNSServiceRefDeallocate(reference);
        return error;
    }
    resolve->reference = reference;
    // Counted from the start of the pass, the same time expiry compares against. With a pass
    // starting at 100 s and a timeout of 5 s the deadline is 105 s, and a pass starting at exactly
    // 105 s drops the resolve.
    resolve->deadline = browser->pass_start;
    kit_time_add(&resolve->deadline, &browser->config.resolve_timeout);
    resolve->resolving = 1;
    browser->pass_sockets_changed = 1;
    return KIT_SUCCESS;
}

// The type index becomes one past the last table row, so a cleared record must not be used to look
// up its type. Callers that still need the name or type read them before releasing.
static void db__adhoc_resolve_clear(db_adhoc_resolve* resolve)
{
    resolve->network_index = 0;
    resolve->type_index = DB_ADHOC_TYPE_NONE;
    resolve->name[0] = '\0';
}

void db__adhoc_browse_start_resolves(db_adhoc_browse* browser)
{
    // With a limit of 3, one running and four pending, two are started and two stay pending. Each
    // round takes the head off the pending list, whether it starts or fails, so the loop ends.
    while (browser->running.count < browser->resolve_limit && browser->pending.head != nullptr)
    {
        db_adhoc_resolve* resolve = (db_adhoc_resolve*)browser->pending.head->owner;
        if (db_resolve_resolve(resolve) == KIT_SUCCESS)
        {
            kit_list_append(&browser->running, &resolve->link);
            continue;
        }
        // A resolve that fails to start is dropped, not retried, and takes no running slot, so the
        // next pending one gets its turn. It holds no reference or watched socket, so clearing it
        // is enough.
        db__adhoc_resolve_clear(resolve);
        kit_list_append(&browser->free_list, &resolve->link);
    }
}

// Works for running and pending records alike; a pending one has nothing open and just changes
// lists. It can run inside the library's reply callback, while the pass is still walking the
// running list.
void db__adhoc_browse_release_resolve(db_adhoc_resolve* resolve)
{
    db_adhoc_browse* browser = resolve->browser;
    if (resolve->resolving)
    {
        // Out of the loop before the library closes the descriptor.
        db__adhoc_browse_unwatch(&resolve->socket);
        DNSServiceRefDeallocate(resolve->reference);
        resolve->reference = nullptr;
        resolve->resolving = 0;
        browser->pass_sockets_changed = 1;
    }
    db__adhoc_resolve_clear(resolve);
    // The memory is kept, not freed, because the pass may still read this record's link after the
    // callback returns.
    kit_list_append(&browser->free_list, &resolve->link);
}

// Releasing moves a record to the free list, so each walk takes its next link
// before releasing the current one.
static void db__adhoc_release_matching(kit_list* list, uint32_t network_index, const char* name)
{
    kit_list_link* link = list->head;
    while (link != nullptr)
    {
        kit_list_link* next = link->next;
        db_adhoc_resolve* resolve = (db_adhoc_resolve*)link->owner;
        // A null name matches every record, whatever the network. Otherwise the type is not
        // compared, so a name is released for all types on that network.
        if (name == nullptr || (resolve->network_index == network_index && strcmp(resolve->name, name) == 0))
            db__adhoc_browse_release_resolve(resolve);
        link = next;
    }
}

void db__adhoc_browse_release_named(db_adhoc_browse* browser, uint32_t network_index, const char* name)
{
    db__adhoc_release_matching(&browser->running, network_index, name);
    db__adhoc_release_matching(&browser->pending, network_index, name);
}

void db__adhoc_browse_release_all(db_adhoc_browse* browser)
{
    // The network index of 0 has no effect here, since the null name already matches everything.
    db__adhoc_release_matching(&browser->running, 0, nullptr);
    db__adhoc_release_matching(&browser->pending, 0, nullptr);
}

void db__adhoc_browse_free_released(db_adhoc_browse* browser)
{
    // A pass may still hold a link into the free list; it frees the list itself.
    if (browser->in_pass)
        return;
    while (browser->free_list.head != nullptr)
    {
        db_adhoc_resolve* resolve = (db_adhoc_resolve*)browser->free_list.head->owner;
        kit_list_remove(&resolve->link);
        free(resolve);
    }
}

// Runs from within DNSServiceProcessResult, so it has no way to return an error; pass_error is
// checked by the pass as soon as that call returns.
void DNSSD_API db__dnssd_resolve(DNSServiceRef reference, DNSServiceFlags flags, uint32_t interface_index,
                                 DNSServiceErrorType error, const char* full_name, const char* host_target,
                                 uint16_t port, uint16_t txt_length, const unsigned char* txt, void* context)
{
    (void)reference;
    (void)flags;
    (void)full_name;
    db_adhoc_resolve* resolve = (db_adhoc_resolve*)context;
    db_adhoc_browse* browser = resolve->browser;
    if (error != kDNSServiceErr_NoError)
    {
        kit_log_printf(browser->env->log, KIT_LOG_ERROR, "%s: Error resolving '%s' using socket %d (dns error=%d)\n",
                       __func__, resolve->name, resolve->socket.socket, error);
        // Ends the pass's socket processing early; sockets not yet handled keep their ready mark
        // for a later pass.
        browser->pass_error = KIT_DNSSDFAIL;
        db__adhoc_browse_release_resolve(resolve);
        return;
    }

    const uint32_t expected = db__adhoc_browse_network_interface(browser, resolve->network_index);
    // A reply from another interface does not finish the resolve: it keeps running until a
    // matching reply arrives or its deadline passes. Only configured networks log this; a mismatch
    // on the local-host network is silent.
    if (interface_index != expected)
    {
        if (resolve->network_index < browser->config.network_count)
            kit_log_printf(browser->env->log, KIT_LOG_WARNING, "%s: ignoring resolve for %s on interface %u (not %u)",
                           __func__, resolve->name, interface_index, expected);
        return;
    }

    const db_browse_type* row = &db_browse_types[resolve->type_index];
    // The library gives the port in network byte order: the bytes 0x1f 0x90 become 8080, which is
    // what handlers receive.
    if (row->resolved)
        row->resolved(resolve, host_target, ntohs(port), txt_length, txt);
    // Comes after the handler, which still reads the record's name and network index. The first
    // accepted reply ends the resolve, even if the handler refused the device.
    db__adhoc_browse_release_resolve(resolve);
}

void db__adhoc_browse_ctlmon_device_resolved(db_adhoc_resolve* resolve, const char* host_target, uint16_t port,
                                             uint16_t txt_length, const unsigned char* txt)
{
    db_adhoc_browse* browser = resolve->browser;
    kit_log* log = browser->env->log;
    // The resolve counts as finished even when the device is refused here, so it is not tried
    // again by this code.
    if (port == 0 && !browser->allow_zero_port)
    {
        kit_log_printf(log, KIT_LOG_WARNING, "%s: Warning: NOT adding ctlmon device %s with target port of zero\n",
                       __func__, resolve->name);
        return;
    }

    db_ctlmon_txt_info info;
    static const uint8_t empty_txt = 0;
    // A reply without TXT data is parsed as an empty record through a valid pointer. A record that
    // does not parse drops the device without setting pass_error, so the rest of the pass goes on.
    if (parse_ctlmon_txt_record(&info, txt ? txt : &empty_txt, txt ? txt_length : 0) != KIT_SUCCESS)
        return;

    kit_log_printf(log, KIT_LOG_DEBUG, "%s: Adding ctlmon device \"%s\" (device_fqdn='%s')\n", __func__, resolve->name,
                   host_target ? host_target : "");
    int changed = 0;
    const kit_error error = db_browse_network_update_device(browser->network, resolve->network_index, resolve->name,
                                                            host_target, port, &info, &changed);
    // Only marks the change; a pass that completes without error sends one notification, however
    // many devices changed in it.
    if (changed)
        browser->pass_network_changed = 1;
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: Error adding ctlmon device \"%s\" to tree\n", __func__, resolve->name);
        // Unlike a refused device, a failed update stops the pass from processing further sockets.
        browser->pass_error = error;
    }
}

// Removes only the listed device; resolves still queued or running under the name are left to
// db__adhoc_browse_release_named.
void db__adhoc_browse_ctlmon_device_lost(db_adhoc_browse* browser, uint32_t network_index, const char* name)
{
    kit_log_printf(browser->env->log, KIT_LOG_INFO, "%s: Removing ctlmon device \"%s\" from network %u\n", __func__,
                   name, network_index);
    int changed = 0;
    // A device that was never listed (not resolved yet, or refused) has no node.
    db_browse_network_remove_device(browser->network, network_index, name, &changed);
    if (changed)
        browser->pass_network_changed = 1;
}
