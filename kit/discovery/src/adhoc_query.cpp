// The rediscovery query: one multicast DNS message asking for the PTR records
// of the device types, sent from each network's interface so that devices
// announce themselves again. It is built once and kept for the life of the
// process.
#include <arpa/inet.h>

#include "adhoc_browse_internal.h"
#include "discovery/dns_msg.h"
#include "kit/memory.h"

enum
{
    DB_QUERY_BUFFER_SIZE = 256,
    DB_MDNS_PORT = 5353
};

static const char db_mdns_group[] = "224.0.0.251";

static uint8_t db_query[DB_QUERY_BUFFER_SIZE];
static size_t db_query_length;

kit_error db_adhoc_browse_build_query(uint32_t flags, uint8_t* buffer, size_t size, size_t* length)
{
    dns_msg msg;
    kit_error error = dns_msg_init(&msg, buffer, size);
    if (error != KIT_SUCCESS)
        return error;
    const int both = (flags & (DB_ADHOC_QUERY_MEDIA_DEVICE | DB_ADHOC_QUERY_CTLMON_DEVICE)) == 0;
    if (both || (flags & DB_ADHOC_QUERY_MEDIA_DEVICE))
        error = dns_msg_add_question(&msg, DNS_MSG_TYPE_PTR, nullptr, db_browse_types[0].full_type, "local",
                                     (const char*)nullptr);
    if (error == KIT_SUCCESS && (both || (flags & DB_ADHOC_QUERY_CTLMON_DEVICE)))
        error = dns_msg_add_question(&msg, DNS_MSG_TYPE_PTR, nullptr, db_browse_types[2].full_type, "local",
                                     (const char*)nullptr);
    if (error != KIT_SUCCESS)
        return error;
    *length = msg.used;
    return KIT_SUCCESS;
}

static kit_error db__adhoc_send_from(const kit_interface* iface)
{
    kit_socket socket = KIT_SOCKET_NONE;
    kit_error error = kit_socket_open_udp(&socket, AF_INET);
    if (error != KIT_SUCCESS)
        return error;
    kit_sockaddr local;
    kit_sockaddr group;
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
        size_t size = db_query_length;
        error = kit_socket_sendto(socket, db_query, &size, &group);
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
    if (db_query_length == 0)
    {
        size_t length = 0;
        const kit_error error = db_adhoc_browse_build_query(flags, db_query, sizeof db_query, &length);
        if (error != KIT_SUCCESS)
            return error;
        db_query_length = length;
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
        if ((config->network_mask & (1u << n)) == 0)
            continue;
        for (size_t i = 0; i < count; i++)
        {
            if (interfaces[i].index != config->interface_index[n] || config->interface_index[n] == 0)
                continue;
            const kit_error sent = db__adhoc_send_from(&interfaces[i]);
            if (sent != KIT_SUCCESS)
                kit_log_printf(log, KIT_LOG_ERROR, "%s: send on interface %u (#%u) failed: %s (%d)", __func__,
                               interfaces[i].index, n, kit_error_to_string(sent, text), sent);
            break;
        }
    }
    kit_free(interfaces);
    return KIT_SUCCESS;
}
