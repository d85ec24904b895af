// The rediscovery query: one multicast DNS message asking for the PTR records
// of the device types, sent from each network's interface so that devices
// announce themselves again. Each browser builds it once, with the DNS codec's
// builder, names written whole.
#include <arpa/inet.h>

#include "adhoc_browse_internal.h"
#include "dnswire/dnswire.h"
#include "kit/format.h"
#include "kit/memory.h"

// Sending takes the stored query bytes, building them first if none are stored, then walks the
// configured networks and matches each one to an entry of the current interface list. Each match
// gets its own short-lived IPv4 UDP socket, closed straight after the send. No answer is read
// here: responders answer to the multicast group, and the results come back through the DNS-SD
// browses.
enum
{
    DB_MDNS_PORT = 5353
};

static const char db_mdns_group[] = "224.0.0.251";

static kit_error db__adhoc_add_question(dnswire_builder* builder, const char* type)
{
    char text[DNSWIRE_MAX_TEXT];
    // Nothing is put between the two parts, so the type must end in a dot: "_x._tcp." becomes
    // "_x._tcp.local".
    kit_snprintf(text, sizeof text, "%slocal", type);
    dnswire_name name;
    if (dnswire_name_from_text(&name, text) != DNSWIRE_OK)
        return KIT_INVALIDDATA;
    return dnswire_builder_add_question(builder, &name, DNSWIRE_TYPE_PTR, DNSWIRE_CLASS_IN, false) == DNSWIRE_OK
               ? KIT_SUCCESS
               : KIT_NOBUFS;
}

kit_error db__adhoc_browse_build_query(uint32_t flags, uint8_t* buffer, size_t size, size_t* length)
{
    if (buffer == nullptr || length == nullptr)
        return KIT_INVALIDPARAMETER;
    dnswire_builder builder;
    if (dnswire_builder_init(&builder, buffer, size, 0, 0) != DNSWIRE_OK)
        return KIT_INVALIDPARAMETER;
    dnswire_builder_set_uncompressed(&builder);
    kit_error error = KIT_SUCCESS;
    // Naming neither type means asking for both. Flags of 0 give two questions, the media flag
    // alone gives one from row 0, and both flags together give two again, since each test below
    // then holds by itself.
    const int both = (flags & (DB_ADHOC_QUERY_MEDIA_DEVICE | DB_ADHOC_QUERY_CTLMON_DEVICE)) == 0;
    if (both || (flags & DB_ADHOC_QUERY_MEDIA_DEVICE))
        error = db__adhoc_add_question(&builder, db_browse_types[0].full_type);
    if (error == KIT_SUCCESS && (both || (flags & DB_ADHOC_QUERY_CTLMON_DEVICE)))
        error = db__adhoc_add_question(&builder, db_browse_types[2].full_type);
    if (error != KIT_SUCCESS)
        return error;
    return dnswire_builder_finish(&builder, length) == DNSWIRE_OK ? KIT_SUCCESS : KIT_NOBUFS;
}

static kit_error db__adhoc_send_from(const db_adhoc_browse* browser, const kit_interface* iface)
{
    kit_socket socket = KIT_SOCKET_NONE;
    kit_error error = kit_socket_open_udp(&socket, AF_INET);
    if (error != KIT_SUCCESS)
        return error;
    kit_sockaddr local;
    kit_sockaddr group;
    // Must come before the bind: the system's own multicast DNS responder usually holds port 5353
    // already. Sending from that port matters too, as responders treat a query from another port
    // as a one-off and answer it by unicast.
    error = kit_socket_set_reuseaddr(socket, 1);
    if (error == KIT_SUCCESS)
        error = kit_sockaddr_set_any(&local, AF_INET, DB_MDNS_PORT);
    if (error == KIT_SUCCESS)
        error = kit_socket_bind(socket, &local);
    if (error == KIT_SUCCESS)
        error = kit_socket_set_multicast_interface(socket, iface);
    if (error == KIT_SUCCESS)
        error = kit_sockaddr_set_from_string(&group, AF_INET, db_mdns_group, DB_MDNS_PORT);
    if (error == KIT_SUCCESS)
    {
        // The send takes the size by address, so it gets a copy and the stored query length stays
        // as built.
        size_t size = browser->query_length;
        error = kit_socket_sendto(socket, browser->query, &size, &group);
    }
    kit_socket_close(&socket);
    return error;
}

kit_error db_adhoc_browse_send_query(db_adhoc_browse* browser, uint32_t flags)
{
    if (browser == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_log* log = browser->env->log;
    char text[KIT_ERROR_TEXT_SIZE];
    if (browser->query_length == 0)
    {
        size_t length = 0;
        const kit_error error = db__adhoc_browse_build_query(flags, browser->query, sizeof browser->query, &length);
        if (error != KIT_SUCCESS)
            return error;
        // Set only after a successful build, so a failed build leaves the length at zero and the
        // next call tries again.
        browser->query_length = length;
    }

    kit_interface* interfaces = nullptr;
    size_t count = 0;
    kit_error error = kit_interface_list_with_env(browser->env, &interfaces, &count);
    if (error != KIT_SUCCESS)
    {
        kit_log_printf(log, KIT_LOG_ERROR, "%s: failed to get interface list: %s (%d)", __func__,
                       kit_error_to_string(error, text), error);
        return error;
    }

    const db_browse_config* config = &browser->config;
    for (uint32_t n = 0; n < config->network_count; n++)
    {
        // Bit n of the mask enables network n: with three networks and a mask of 5, networks 0 and
        // 2 are sent to and 1 is skipped.
        if ((config->network_mask & (1u << n)) == 0)
            continue;
        for (size_t i = 0; i < count; i++)
        {
            // Index 0 means the network has no interface, so it matches nothing.
            if (interfaces[i].index != config->interface_index[n] || config->interface_index[n] == 0)
                continue;
            const kit_error sent = db__adhoc_send_from(browser, &interfaces[i]);
            // A failed send is only logged, so one bad interface does not keep the query from the
            // other networks, and the call still succeeds.
            if (sent != KIT_SUCCESS)
                kit_log_printf(log, KIT_LOG_ERROR, "%s: send on interface %u (#%u) failed: %s (%d)", __func__,
                               interfaces[i].index, n, kit_error_to_string(sent, text), sent);
            break;
        }
    }
    kit_free(interfaces);
    return KIT_SUCCESS;
}
