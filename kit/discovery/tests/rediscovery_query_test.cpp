// The rediscovery query on the wire: sent to 224.0.0.251:5353 from the
// interface of each network whose interface is known. Multicast, so only
// inside the private network namespace.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "adhoc_browse_internal.h"
#include "kit/socket.h"
#include "kit/text.h"
#include "support/PrivateNetns.h"

namespace
{
// A member of the mDNS group on loopback, as a responder would be.
class Listener
{
public:
    Listener()
    {
        EXPECT_EQ(kit_interface_find_loopback(&loopback), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_open_udp(&socket, AF_INET), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_set_reuseaddr(socket, 1), KIT_SUCCESS);
        kit_sockaddr any;
        EXPECT_EQ(kit_sockaddr_set_any(&any, AF_INET, 5353), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_bind(socket, &any), KIT_SUCCESS);
        uint32_t group = 0;
        EXPECT_EQ(kit_inet_addr_parse("224.0.0.251", &group), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_join_multicast(socket, group, &loopback), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_set_multicast_interface(socket, &loopback), KIT_SUCCESS);
    }

    ~Listener() { kit_socket_close(&socket); }

    // The next datagram, waiting at most five seconds.
    std::string receive(kit_sockaddr* from)
    {
        pollfd entry = {socket, POLLIN, 0};
        if (poll(&entry, 1, 5000) != 1)
            return "(nothing)";
        char buffer[512];
        size_t size = sizeof buffer;
        if (kit_socket_recvfrom(socket, buffer, &size, from) != KIT_SUCCESS)
            return "(error)";
        return std::string(buffer, size);
    }

    void sendMarker()
    {
        kit_sockaddr group;
        ASSERT_EQ(kit_sockaddr_set_from_string(&group, AF_INET, "224.0.0.251", 5353), KIT_SUCCESS);
        size_t size = 6;
        ASSERT_EQ(kit_socket_sendto(socket, "marker", &size, &group), KIT_SUCCESS);
    }

    kit_interface loopback{};
    kit_socket socket = KIT_SOCKET_NONE;
};
} // namespace

// The query is built once, from the first request's flags, and sent only
// where a network's interface is known.
TEST(RediscoveryQuerySend, FromKnownInterfacesOnlyAndBuiltOnce)
{
    if (!brolix::test::inPrivateNetworkNamespace())
        GTEST_SKIP() << "sends multicast: run inside scripts/netns.sh";
    Listener listener;
    kit_env env{};
    ASSERT_EQ(kit_event_loop_new(&env.loop), KIT_SUCCESS);
    db_adhoc_browse* browser = nullptr;
    ASSERT_EQ(db_adhoc_browse_new(&env, DB_BROWSE_TYPE_CTLMON_DEVICE, nullptr, &browser), KIT_SUCCESS);
    db_browse_config_init(&browser->config);

    // Interface not known yet: nothing goes out, but the query is built from
    // these flags.
    EXPECT_EQ(db_adhoc_browse_send_query(browser, DB_ADHOC_QUERY_CTLMON_DEVICE), KIT_SUCCESS);
    listener.sendMarker();
    kit_sockaddr from;
    EXPECT_EQ(listener.receive(&from), "marker");

    // Other flags later: the first-built query, from port 5353.
    browser->config.interface_index[0] = listener.loopback.index;
    EXPECT_EQ(db_adhoc_browse_send_query(browser, DB_ADHOC_QUERY_MEDIA_DEVICE), KIT_SUCCESS);
    uint8_t expected[256];
    size_t length = 0;
    ASSERT_EQ(db__adhoc_browse_build_query(DB_ADHOC_QUERY_CTLMON_DEVICE, expected, sizeof expected, &length),
              KIT_SUCCESS);
    EXPECT_EQ(listener.receive(&from), std::string((const char*)expected, length));
    EXPECT_EQ(kit_sockaddr_get_port(&from), 5353);

    // A network that is not in use sends nothing.
    browser->config.network_mask = 0;
    EXPECT_EQ(db_adhoc_browse_send_query(browser, 0), KIT_SUCCESS);
    listener.sendMarker();
    EXPECT_EQ(listener.receive(&from), "marker");

    EXPECT_EQ(db_adhoc_browse_free(browser), KIT_SUCCESS);
    EXPECT_EQ(kit_event_loop_delete(env.loop), KIT_SUCCESS);
}
