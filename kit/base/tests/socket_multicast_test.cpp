// Multicast over the loopback interface. These send to groups, so they run only
// inside the private network namespace of the test command.
#include "kit/interface.h"
#include "kit/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>

#include "socket_test_util.h"
#include "support/PrivateNetns.h"

namespace
{

class SocketMulticastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!brolix::test::inPrivateNetworkNamespace())
            GTEST_SKIP() << "multicast runs only inside the private network namespace";
        memset(&loopback, 0, sizeof(loopback));
        loopback.index = if_nametoindex("lo");
        ASSERT_NE(loopback.index, 0u);

        ASSERT_EQ(kit_socket_open_udp(&sender, AF_INET), KIT_SUCCESS);
        ASSERT_EQ(kit_socket_set_multicast_interface(sender, &loopback), KIT_SUCCESS);
        ASSERT_EQ(kit_socket_set_multicast_loop(sender, 1), KIT_SUCCESS);
    }

    void TearDown() override
    {
        kit_socket_close(&sender);
        kit_socket_close(&member);
        kit_socket_close(&other_member);
    }

    // A non-blocking socket bound to any address on the port (0: a new one).
    kit_socket open_group_socket(uint16_t port)
    {
        kit_socket socket = KIT_SOCKET_NONE;
        kit_sockaddr any;
        kit_sockaddr_set_any(&any, AF_INET, port);
        EXPECT_EQ(kit_socket_open_udp(&socket, AF_INET), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_set_reuseaddr(socket, 1), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_bind(socket, &any), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_set_blocking(socket, 0), KIT_SUCCESS);
        EXPECT_EQ(kit_socket_set_pktinfo(socket, 1), KIT_SUCCESS);
        return socket;
    }

    uint16_t port_of(kit_socket socket)
    {
        kit_sockaddr local;
        EXPECT_EQ(kit_socket_get_local_address(socket, &local), KIT_SUCCESS);
        return kit_sockaddr_get_port(&local);
    }

    void send_to(const char* group, uint16_t port, const char* text)
    {
        kit_sockaddr destination;
        kit_sockaddr_set_from_string(&destination, AF_INET, group, port);
        size_t size = strlen(text);
        ASSERT_EQ(kit_socket_sendto(sender, text, &size, &destination), KIT_SUCCESS);
    }

    // Reads the next datagram's text; "" when there is none.
    std::string receive(kit_socket socket, kit_recv_info* info = nullptr)
    {
        char buffer[64];
        size_t size = sizeof(buffer);
        kit_recv_info scratch = {};
        kit_error error = kit_socket_recvmsg(socket, buffer, &size, info ? info : &scratch);
        return error == KIT_SUCCESS ? std::string(buffer, size) : std::string();
    }

    kit_interface loopback;
    kit_socket sender = KIT_SOCKET_NONE;
    kit_socket member = KIT_SOCKET_NONE;
    kit_socket other_member = KIT_SOCKET_NONE;
};

TEST_F(SocketMulticastTest, GroupDatagramArrivesWithGroupPortAndInterface)
{
    member = open_group_socket(0);
    const uint16_t port = port_of(member);
    ASSERT_EQ(kit_socket_join_multicast(member, inet_addr("239.255.0.1"), &loopback), KIT_SUCCESS);

    send_to("239.255.0.1", port, "group");
    ASSERT_TRUE(wait_readable(member));
    kit_recv_info info = {};
    info.flags = KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE;
    EXPECT_EQ(receive(member, &info), "group");
    EXPECT_EQ(info.flags, KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE);
    kit_sockaddr group;
    kit_sockaddr_set_from_string(&group, AF_INET, "239.255.0.1", port);
    EXPECT_EQ(kit_sockaddr_equal(&info.destination, &group), 1);
    EXPECT_EQ(info.interface_index, loopback.index);
    EXPECT_EQ(kit_sockaddr_get_port(&info.source), port_of(sender));
}

TEST_F(SocketMulticastTest, JoiningOnAnyInterfaceWorks)
{
    member = open_group_socket(0);
    ASSERT_EQ(kit_socket_join_multicast(member, inet_addr("239.255.0.2"), nullptr), KIT_SUCCESS);
    send_to("239.255.0.2", port_of(member), "any");
    ASSERT_TRUE(wait_readable(member));
    EXPECT_EQ(receive(member), "any");
}

TEST_F(SocketMulticastTest, MemberHearsOnlyTheGroupsItJoined)
{
    // Two sockets on one port, each in its own group. Without switching off
    // Linux's delivery of every joined group, each would hear both.
    member = open_group_socket(0);
    const uint16_t port = port_of(member);
    other_member = open_group_socket(port);
    ASSERT_EQ(kit_socket_join_multicast(member, inet_addr("239.255.0.1"), &loopback), KIT_SUCCESS);
    ASSERT_EQ(kit_socket_join_multicast(other_member, inet_addr("239.255.0.3"), &loopback), KIT_SUCCESS);

    send_to("239.255.0.1", port, "first");
    send_to("239.255.0.3", port, "second");
    ASSERT_TRUE(wait_readable(member));
    ASSERT_TRUE(wait_readable(other_member));
    EXPECT_EQ(receive(member), "first");
    EXPECT_EQ(receive(other_member), "second");
    // Both datagrams were delivered before the readiness above, so whatever
    // else either socket would have had is there by now.
    EXPECT_EQ(receive(member), "");
    EXPECT_EQ(receive(other_member), "");
}

TEST_F(SocketMulticastTest, LeavingTheGroupStopsDelivery)
{
    member = open_group_socket(0);
    const uint16_t port = port_of(member);
    ASSERT_EQ(kit_socket_join_multicast(member, inet_addr("239.255.0.4"), &loopback), KIT_SUCCESS);
    ASSERT_EQ(kit_socket_leave_multicast(member, inet_addr("239.255.0.4"), &loopback), KIT_SUCCESS);

    send_to("239.255.0.4", port, "left");
    // A unicast datagram sent after it takes the same loopback path, so once it
    // is here the group datagram would have been too.
    send_to("127.0.0.1", port, "mark");
    ASSERT_TRUE(wait_readable(member));
    EXPECT_EQ(receive(member), "mark");
}

TEST_F(SocketMulticastTest, LeavingAGroupNotJoinedFails)
{
    member = open_group_socket(0);
    EXPECT_NE(kit_socket_leave_multicast(member, inet_addr("239.255.0.5"), &loopback), KIT_SUCCESS);
}

} // namespace
