// Address resolution of a device opened by name: resolve its instance of
// "_velonet-arc._udp." through DNS-SD, then (unless the answer came on the
// loopback interface) query the A record of the host it names. The device's
// versions come from the TXT record on the way.
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dns_sd.h"
#include "dr_internal.h"
#include "dr_resolve_internal.h"
#include "kit/format.h"

static const char* const dr__service_type = "_velonet-arc._udp.";
static const char* const dr__domain = "local";

static void dr_device_address_handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context);

static dr_device* dr__device(const dr_address_entry* entry)
{
    return entry->set->device;
}

static kit_log* dr__log(const dr_address_entry* entry)
{
    return dr__device(entry)->log;
}

// The socket belongs to the ref and is closed with it, so the loop has to let go of it before the
// ref is deallocated. Both fields are reset, which makes a second call harmless.
static void dr__unwatch(dr_address_entry* entry)
{
    if (entry->socket != KIT_SOCKET_NONE)
        dr__devices_watch_socket(dr__device(entry)->factory, entry->socket, NULL, NULL);
    if (entry->ref != NULL)
        DNSServiceRefDeallocate(entry->ref);
    entry->ref = NULL;
    entry->socket = KIT_SOCKET_NONE;
}

// Ends the running operation but keeps DR_ADDRESS_RESOLVED, the host name and the pending port, so
// a found address or the data for the next query survives.
static void dr__stop_entry(dr_address_entry* entry)
{
    dr__unwatch(entry);
    entry->flags &= ~(uint32_t)(DR_ADDRESS_RESOLVING | DR_ADDRESS_QUERYING);
}

void dr__address_set_stop_all(dr_address_set* set)
{
    // The NULL test is part of the loop condition and comes before count is read, so a NULL set
    // does nothing.
    for (uint32_t i = 0; set != NULL && i < set->count; ++i)
        dr__stop_entry(&set->entries[i]);
}

// Expects a live ref in the entry. On failure it deallocates the ref and clears both fields, so
// callers only have to return the error.
static kit_error dr__watch(dr_address_entry* entry)
{
    entry->socket = DNSServiceRefSockFD(entry->ref);
    // The entry itself is the context of the socket event, so it must stay at its address for as
    // long as the socket is watched.
    kit_error result = entry->socket >= 0 ? dr__devices_watch_socket(dr__device(entry)->factory, entry->socket,
                                                                     dr_device_address_handle_socket_event, entry)
                                          : KIT_DNSSDFAIL;
    if (result != KIT_SUCCESS)
    {
        entry->socket = KIT_SOCKET_NONE;
        DNSServiceRefDeallocate(entry->ref);
        entry->ref = NULL;
    }
    return result;
}

// 1 when a reply on this interface may be used; the first reply fixes an
// entry that was started on any interface.
static int dr__take_interface(dr_address_entry* entry, uint32_t interface_index)
{
    // An entry started with 0 whose first reply comes on interface 4 is fixed to 4. A later reply
    // on 5 is then refused, while one on the loopback interface is still taken.
    if (entry->interface_index == 0)
        entry->interface_index = interface_index;
    return interface_index == entry->interface_index || interface_index == dr__device(entry)->factory->loopback_index;
}

// Runs inside DNSServiceProcessResult and cannot return a result. It leaves its outcome in the
// entry and its errors in set->error, and dr_device_address_process_socket reads both afterwards.
void DNSSD_API dr__device_address_resolve_callback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index,
                                                   DNSServiceErrorType error, const char* fullname,
                                                   const char* hosttarget, uint16_t port, uint16_t txt_length,
                                                   const unsigned char* txt, void* context)
{
    static const char* const function = "dr__device_address_resolve_callback";
    (void)ref;
    dr_address_entry* entry = (dr_address_entry*)context;
    dr_device* device = dr__device(entry);
    kit_log* log = dr__log(entry);
    if (error != kDNSServiceErr_NoError)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: dnssd error resolving record '%s': %d\n", function, device->opened_name,
                       (int)error);
        entry->set->error = KIT_DNSSDFAIL;
        return;
    }
    if (!dr__take_interface(entry, interface_index))
    {
        kit_log_printf(log, KIT_LOG_INFO, "%s: Resolved device '%s' on invalid interface index %u using socket %d\n",
                       function, device->opened_name, interface_index, entry->socket);
        return;
    }
    // A pending port means an earlier reply already named a host. Further replies are dropped, so
    // the host name and the port stay a pair from the same reply.
    if (entry->pending_port != 0)
        return;
    // DNS-SD hands over the port in network byte order; from here on it is kept in host order. The
    // bytes 0x1F 0x90 give 8080.
    uint16_t host_port = ntohs(port);
    kit_log_printf(log, KIT_LOG_INFO, "%s: Resolved device '%s' using socket %d\n", function, device->opened_name,
                   entry->socket);
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: interface_index=%u flags=0x%08x fullname=%s hosttarget=%s port=%u)\n",
                   function, interface_index, flags, fullname != NULL ? fullname : "",
                   hosttarget != NULL ? hosttarget : "", host_port);

    const dr_devices* factory = device->factory;
    // A loopback index of 0 does not count as a match; such a reply takes the other branch and
    // needs the address query.
    if (interface_index == factory->loopback_index && factory->loopback_index != 0)
    {
        // A service on this machine needs no A record: the factory's loopback address is copied
        // and only the port is replaced.
        entry->address = factory->loopback.address;
        kit_sockaddr_set_port(&entry->address, host_port);
        entry->flags |= DR_ADDRESS_RESOLVED;
    }
    else
    {
        kit_strlcpy(entry->host_target, hosttarget != NULL ? hosttarget : "", sizeof(entry->host_target));
        // Kept for the query callback, because an A record holds an address but no port.
        entry->pending_port = host_port;
    }

    // With this key the versions are not read at all, so their absence is no error for such a
    // device.
    if (TXTRecordContainsKey(txt_length, txt, "safe"))
    {
        kit_log_printf(log, KIT_LOG_INFO, "%s: txt record has 'safe' key, marking as being in safe mode\n", function);
        device->safe_mode = 1;
    }
    else if (dr_device_extract_vrcp_info(device, txt, txt_length) != KIT_SUCCESS)
    {
        // This fails the round even if an address was found above, since the recorded error is
        // looked at before the flags. Whatever the parser returned becomes KIT_DNSSDFAIL.
        entry->set->error = KIT_DNSSDFAIL;
    }
}

void DNSSD_API dr__device_address_query_callback(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface_index,
                                                 DNSServiceErrorType error, const char* fullname, uint16_t type,
                                                 uint16_t record_class, uint16_t length, const void* data, uint32_t ttl,
                                                 void* context)
{
    static const char* const function = "dr__device_address_query_callback";
    (void)ref;
    (void)fullname;
    (void)type;
    (void)record_class;
    (void)ttl;
    dr_address_entry* entry = (dr_address_entry*)context;
    dr_device* device = dr__device(entry);
    kit_log* log = dr__log(entry);
    // The port is cleared once an address is taken. If a host has two A records and both arrive in
    // one round, the first one wins and the second stops here.
    if (entry->pending_port == 0)
        return;
    if (error != kDNSServiceErr_NoError)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: dnssd error querying device %s: %d\n", function, device->opened_name,
                       (int)error);
        entry->set->error = KIT_DNSSDFAIL;
        return;
    }
    if (!dr__take_interface(entry, interface_index))
    {
        kit_log_printf(log, KIT_LOG_INFO, "%s: Query result for %s on invalid interface %u\n", function,
                       device->opened_name, interface_index);
        return;
    }
    // The data of an A record is an IPv4 address of exactly 4 bytes, and the code below reads all
    // 4.
    if (length != 4 || data == NULL)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: invalid rdlen querying device %s: %d\n", function, device->opened_name,
                       (int)length);
        entry->set->error = KIT_INVALIDDATA;
        return;
    }
    uint32_t address = 0;
    memcpy(&address, data, 4); // network order, as the record holds it
    kit_sockaddr_init_ipv4(&entry->address, address, entry->pending_port);
    const uint8_t* b = (const uint8_t*)data;
    kit_log_printf(log, KIT_LOG_INFO,
                   "%s: queried device %s on interface %u using socket %d (flags=0x%08x host=%u.%u.%u.%u)\n", function,
                   device->opened_name, interface_index, entry->socket, flags, b[0], b[1], b[2], b[3]);
    entry->flags |= DR_ADDRESS_RESOLVED;
    // Cleared only after the port has gone into the address; from now on further answers are
    // ignored.
    entry->host_target[0] = '\0';
    entry->pending_port = 0;
}

// Starts the resolution of one entry over again. Success means only that the operation is running
// and watched; the address arrives later through socket events. An interface index of 0 lets
// DNS-SD use any interface.
kit_error dr__device_addresses_resolve_address_at_index(dr_address_set* set, uint32_t index, uint32_t interface_index)
{
    static const char* const function = "dr__device_addresses_resolve_address_at_index";
    if (set == NULL || index >= set->count)
        return KIT_INVALIDPARAMETER;
    dr_address_entry* entry = &set->entries[index];
    dr_device* device = set->device;
    // An operation still running is released first, because the new one overwrites its ref. The
    // socket and the ref are set and cleared together, so testing the socket is enough.
    if (entry->socket != KIT_SOCKET_NONE)
        dr__unwatch(entry);
    // The old address no longer counts from here. The pending port has to be zero as well, or the
    // resolve callback would ignore every reply.
    entry->flags &= ~(uint32_t)DR_ADDRESS_RESOLVED;
    entry->host_target[0] = '\0';
    entry->pending_port = 0;
    entry->interface_index = interface_index;

    DNSServiceErrorType error =
        DNSServiceResolve(&entry->ref, 0, interface_index, device->opened_name, dr__service_type, dr__domain,
                          dr__device_address_resolve_callback, entry);
    if (error != kDNSServiceErr_NoError)
    {
        // No operation exists after a failed start, so the field must not hold anything that
        // dr__unwatch would try to deallocate.
        entry->ref = NULL;
        return KIT_DNSSDFAIL;
    }
    kit_error result = dr__watch(entry);
    if (result != KIT_SUCCESS)
        return result;
    kit_log_printf(device->log, KIT_LOG_INFO, "%s: Resolving device '%s' on interface %d using socket %d\n", function,
                   device->opened_name, (int)interface_index, entry->socket);
    // Setting the flag last is soon enough: the callback runs only when a socket event leads to
    // DNSServiceProcessResult. A failed start never leaves this call's flag behind.
    entry->flags |= DR_ADDRESS_RESOLVING;
    return KIT_SUCCESS;
}

// One round of the library's work on an entry's socket; *finished is set when
// an address was found.
static kit_error dr_device_address_process_socket(dr_address_entry* entry, int* finished)
{
    static const char* const function = "dr_device_address_process_socket";
    dr_device* device = dr__device(entry);
    kit_log* log = dr__log(entry);
    *finished = 0;

    // The loop may report a socket that has nothing to read; never block on it.
    struct pollfd check = {entry->socket, POLLIN, 0};
    // The timeout of 0 makes poll return at once; a result of 0 means nothing is waiting, and
    // DNSServiceProcessResult would block.
    int ready = poll(&check, 1, 0);
    if (ready == 0)
    {
        fprintf(
            stderr,
            "%s(device=%s state=%d sdref=%p socket=%d): ERROR, about to read blocked mDNS socket (%s returned %d)\n",
            function, device->opened_name, (int)device->state, (void*)entry->ref, entry->socket, "select", 0);
        return KIT_INVALIDSTATE;
    }
    if (ready < 0)
        fprintf(stderr,
                "%s(device=%s state=%d sdref=%p socket=%d): ERROR, about to read blocked mDNS socket (%s returned %d "
                "errno=%d)\n",
                function, device->opened_name, (int)device->state, (void*)entry->ref, entry->socket, "select", ready,
                errno);

    kit_log_printf(log, KIT_LOG_VERBOSE, "%s: dt_dns_sd_process_result starting!\n", function);
    // The resolve or query callback is called before this returns, so the error, flags and host
    // name checked below are already up to date.
    DNSServiceErrorType error = DNSServiceProcessResult(entry->ref);
    if (error != kDNSServiceErr_NoError)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: dt_dns_sd_process_result finished, dns error=%d!\n", function,
                       (int)error);
        dr__stop_entry(entry);
        return KIT_DNSSDFAIL;
    }
    // The error field is shared by all entries of the set. It is taken and cleared here, so that
    // it does not fail the next round of this or another entry.
    kit_error recorded = entry->set->error;
    if (recorded != KIT_SUCCESS)
    {
        entry->set->error = KIT_SUCCESS;
        kit_log_printf(log, KIT_LOG_ERROR, "%s: dt_dns_sd_process_result finished, velocore error=%d!\n", function,
                       recorded);
        dr__stop_entry(entry);
        return recorded;
    }
    // Second phase: the A query is running. Without an address yet, for example after an answer on
    // a refused interface, the entry stays watched for the next event.
    if (entry->flags & DR_ADDRESS_QUERYING)
    {
        if (entry->flags & DR_ADDRESS_RESOLVED)
        {
            kit_log_printf(log, KIT_LOG_DEBUG, "%s: dt_dns_sd_process_result finished, queried an address\n", function);
            dr__stop_entry(entry);
            *finished = 1;
        }
        else
            kit_log_printf(log, KIT_LOG_VERBOSE, "%s: dt_dns_sd_process_result finished, query still pending\n",
                           function);
        return KIT_SUCCESS;
    }
    if ((entry->flags & DR_ADDRESS_RESOLVING) == 0)
        return KIT_INVALIDSTATE;
    // During the resolve phase only a loopback reply sets this flag, and then the A query is
    // skipped.
    if (entry->flags & DR_ADDRESS_RESOLVED)
    {
        kit_log_printf(log, KIT_LOG_DEBUG, "%s: dt_dns_sd_process_result finished, resolved an address\n", function);
        dr__stop_entry(entry);
        *finished = 1;
        return KIT_SUCCESS;
    }
    // No usable reply has named a host yet, so the resolve goes on.
    if (entry->host_target[0] == '\0')
    {
        kit_log_printf(log, KIT_LOG_VERBOSE, "%s: dt_dns_sd_process_result finished, resolve still pending\n",
                       function);
        return KIT_SUCCESS;
    }

    // The resolve must be released before the query reuses its ref and socket fields. The host
    // name and the pending port are left in place for the query.
    dr__stop_entry(entry);
    kit_log_printf(log, KIT_LOG_DEBUG, "%s: dt_dns_sd_process_result finished, resolve finished, time to query\n",
                   function);
    // The query goes out on any interface (0); dr__take_interface in the callback then sorts out
    // answers from the wrong one.
    error = DNSServiceQueryRecord(&entry->ref, kDNSServiceFlagsForceMulticast | kDNSServiceFlagsLongLivedQuery, 0,
                                  entry->host_target, kDNSServiceType_A, kDNSServiceClass_IN,
                                  dr__device_address_query_callback, entry);
    if (error != kDNSServiceErr_NoError)
    {
        entry->ref = NULL;
        kit_log_printf(log, KIT_LOG_ERROR, "%s: Error querying device %s: %d\n", function, device->opened_name,
                       (int)error);
        return KIT_DNSSDFAIL;
    }
    // The same handler is registered again, so the answer to the query comes back into this
    // function and takes the QUERYING branch.
    kit_error result = dr__watch(entry);
    if (result != KIT_SUCCESS)
        return result;
    entry->flags |= DR_ADDRESS_QUERYING;
    kit_log_printf(log, KIT_LOG_INFO, "%s: Querying device %s using socket %d\n", function, device->opened_name,
                   entry->socket);
    return KIT_SUCCESS;
}

static void dr_device_address_handle_socket_event(kit_error status, kit_socket socket, uint32_t kind, void* context)
{
    (void)socket;
    if (status != KIT_SUCCESS || kind != KIT_SOCKET_READ || context == NULL)
        return;
    dr_address_entry* entry = (dr_address_entry*)context;
    int finished = 0;
    dr_device_address_process_socket(entry, &finished);
    // A round that only moves from the resolve to the query leaves finished at 0; the deferred
    // changes are queued once an address is there.
    if (finished)
        dr__device_queue_deferred_changes(dr__device(entry));
}

// "major.minor.bugfix" of a TXT value of 1 to 63 characters; 0 when missing.
static int dr__txt_value(const uint8_t* txt, uint16_t length, const char* key, char text[64])
{
    uint8_t size = 0;
    const void* value = TXTRecordGetValuePtr(length, txt, key, &size);
    // TXT values carry no terminator. The limit of 63 leaves the last byte of text for the one
    // added below, which sscanf needs.
    if (value == NULL || size == 0 || size > 63)
        return 0;
    memcpy(text, value, size);
    text[size] = '\0';
    return 1;
}

// Reads the two versions in turn and stores each as soon as it is parsed. If router_vers fails,
// the new vrcp_version therefore stays in the device although KIT_NOTFOUND is returned.
kit_error dr_device_extract_vrcp_info(dr_device* device, const uint8_t* txt, uint16_t length)
{
    static const char* const function = "dr_device_extract_vrcp_info";
    if (device == NULL)
        return KIT_INVALIDPARAMETER;
    char text[64];
    unsigned major = 0, minor = 0, bugfix = 0;
    if (!dr__txt_value(txt, length, "vrcp_vers", text))
    {
        kit_log_printf(device->log, KIT_LOG_WARNING, "%s: txt record has missing or empty field 'vrcp_vers'\n",
                       function);
        return KIT_NOTFOUND;
    }
    // All three numbers are required here: "2.7" yields two and is refused.
    if (sscanf(text, "%u.%u.%u", &major, &minor, &bugfix) != 3)
    {
        kit_log_printf(device->log, KIT_LOG_WARNING, "%s: error parsing txt record field 'vrcp_vers'\n", function);
        return KIT_NOTFOUND;
    }
    // Packs 4 bits of major, 4 of minor and 8 of bugfix: 2.7.3 gives 0x2000 | 0x0700 | 0x03 =
    // 0x2703.
    device->vrcp_version = (uint16_t)((major << 12) | ((minor << 8) & 0x0FFF) | (bugfix & 0xFF));
    kit_log_printf(device->log, KIT_LOG_INFO, "%s: device %s has vrcp version %u.%u.%u (0x%04x)\n", function,
                   device->opened_name, major, minor, bugfix, device->vrcp_version);

    if (!dr__txt_value(txt, length, "router_vers", text))
    {
        kit_log_printf(device->log, KIT_LOG_WARNING, "%s: txt record has missing or empty field 'router_vers'\n",
                       function);
        return KIT_NOTFOUND;
    }
    // The variables still hold the protocol version. Zeroing them makes parts missing from
    // router_vers count as 0, so "12.4" is read as 12.4.0.
    major = minor = bugfix = 0;
    // Unlike the protocol version, the major number alone is enough, but it must not be 0.
    if (sscanf(text, "%u.%u.%u", &major, &minor, &bugfix) < 1 || major == 0)
    {
        kit_log_printf(device->log, KIT_LOG_WARNING, "%s: error parsing txt record field 'router_vers'\n", function);
        return KIT_NOTFOUND;
    }
    device->router_major = (uint8_t)major;
    device->router_minor = (uint8_t)minor;
    device->router_bugfix = (uint16_t)bugfix;
    kit_log_printf(device->log, KIT_LOG_INFO, "%s: device %s has apec version %u.%u.%u\n", function,
                   device->opened_name, major, minor, bugfix);
    return KIT_SUCCESS;
}
