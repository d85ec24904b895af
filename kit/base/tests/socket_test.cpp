/*
 * Checks the UDP socket functions against real sockets on the loopback interface: handles,
 * options, sending, receiving one datagram or a batch, and the errors a vanished peer causes. The
 * fixture tests send from one bound socket to another and wait with wait_readable before they
 * read, because a receive with nothing waiting returns KIT_TIMEDOUT. Sizes go both ways: the
 * caller gives the capacity or length and gets back the bytes moved, so a size must be set again
 * before the next transfer. The flags of kit_recv_info work alike, with the wanted items going in
 * and the delivered ones coming out.
 */
#include "kit/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>

#include "socket_test_util.h"

namespace
{

class SocketTest : public ::testing::Test
{
protected:
    // When an ASSERT fails here, the test body is skipped but TearDown still runs, so a socket
    // that did open is closed.
    void SetUp() override
    {
        receiver = open_bound_loopback(&receiver_address);
        sender = open_bound_loopback(&sender_address);
        ASSERT_NE(receiver, KIT_SOCKET_NONE);
        ASSERT_NE(sender, KIT_SOCKET_NONE);
    }

    // Works for a handle that was never opened or that a test closed early: closing resets the
    // handle to KIT_SOCKET_NONE, and closing that value succeeds. Several tests close the receiver
    // first to get a port without a listener.
    void TearDown() override
    {
        kit_socket_close(&receiver);
        kit_socket_close(&sender);
    }

    // A failed ASSERT returns only from this helper. The test goes on and then usually fails at
    // its wait for the datagram.
    void send_to_receiver(const char* text)
    {
        size_t size = strlen(text);
        ASSERT_EQ(kit_socket_sendto(sender, text, &size, &receiver_address), KIT_SUCCESS);
        // size now holds the bytes sent, which must be the whole text, since a datagram is not
        // sent in part.
        ASSERT_EQ(size, strlen(text));
    }

    kit_socket receiver = KIT_SOCKET_NONE;
    kit_socket sender = KIT_SOCKET_NONE;
    kit_sockaddr receiver_address;
    kit_sockaddr sender_address;
};

TEST(SocketHandleTest, CloseAndOpenGuardTheHandle)
{
    kit_socket none = KIT_SOCKET_NONE;
    EXPECT_EQ(kit_socket_close(&none), KIT_SUCCESS);
    EXPECT_EQ(none, KIT_SOCKET_NONE);
    // A null pointer is an error, while an empty handle is not.
    EXPECT_EQ(kit_socket_close(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_is_valid(none), 0);

    kit_socket open = KIT_SOCKET_NONE;
    ASSERT_EQ(kit_socket_open_udp(&open, AF_INET), KIT_SUCCESS);
    EXPECT_EQ(kit_socket_is_valid(open), 1);
    // Opening over an open handle would leak it; the open socket stays.
    const kit_socket kept = open;
    EXPECT_EQ(kit_socket_open_udp(&open, AF_INET), KIT_INVALIDPARAMETER);
    EXPECT_EQ(open, kept);
    // Asks the system whether the descriptor is still open; an unchanged number alone would not
    // show that.
    EXPECT_NE(fcntl(open, F_GETFD), -1);

    EXPECT_EQ(kit_socket_close(&open), KIT_SUCCESS);
    EXPECT_EQ(open, KIT_SOCKET_NONE);
    // kept still has the old number after open was reset, and fcntl fails on it only if the
    // descriptor was really closed.
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);
}

TEST(SocketHandleTest, InvalidSocketIsRefusedEverywhere)
{
    const kit_socket none = KIT_SOCKET_NONE;
    char buffer[8] = {};
    size_t size = sizeof(buffer);
    kit_sockaddr address;
    // The address, buffer and size are usable, so the missing socket is what the calls have to
    // refuse.
    kit_sockaddr_set_from_string(&address, AF_INET, "127.0.0.1", 9);
    kit_recv_info info = {};
    EXPECT_EQ(kit_socket_connect(none, &address), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_bind(none, &address), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_get_local_address(none, &address), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_set_blocking(none, 0), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_set_reuseaddr(none, 1), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_set_pktinfo(none, 1), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_set_multicast_interface(none, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_send(none, buffer, &size), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_sendto(none, buffer, &size, &address), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_recv(none, buffer, &size), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_recvfrom(none, buffer, &size, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_recvmsg(none, buffer, &size, &info), KIT_INVALIDPARAMETER);
    kit_recv_datagram datagram = {buffer, sizeof(buffer), {}, KIT_SUCCESS};
    // Starts at 1 so that the 0 checked below shows that the count is written even when the call
    // is refused.
    uint32_t received = 1;
    EXPECT_EQ(kit_socket_recvmsg_batch(none, &datagram, 1, &received), KIT_INVALIDPARAMETER);
    EXPECT_EQ(received, 0u);
}

TEST(SocketHandleTest, OpenConnectedGivesBackTheHandleOnFailure)
{
    kit_sockaddr empty;
    kit_sockaddr_clear(&empty);
    kit_socket socket = KIT_SOCKET_NONE;
    // A record without a family cannot be opened.
    EXPECT_NE(kit_socket_open_connected(&socket, &empty), KIT_SUCCESS);
    // The handle has to be empty after a failure: there is nothing to close, and it can be used
    // for another open, which refuses a handle that is already open.
    EXPECT_EQ(socket, KIT_SOCKET_NONE);
}

TEST(SocketHandleTest, BlockingSwitch)
{
    kit_socket socket = KIT_SOCKET_NONE;
    ASSERT_EQ(kit_socket_open_udp(&socket, AF_INET), KIT_SUCCESS);
    ASSERT_EQ(kit_socket_set_blocking(socket, 0), KIT_SUCCESS);
    EXPECT_TRUE(fcntl(socket, F_GETFL) & O_NONBLOCK);
    // 5 switches blocking on just as 1 would. The options in the next test differ: for them only 1
    // means on.
    ASSERT_EQ(kit_socket_set_blocking(socket, 5), KIT_SUCCESS);
    EXPECT_FALSE(fcntl(socket, F_GETFL) & O_NONBLOCK);
    kit_socket_close(&socket);
}

TEST(SocketHandleTest, OptionsAreOnOnlyForExactlyOne)
{
    struct Case
    {
        // The three setters have the same signature, so a row can pair each with the option that
        // getsockopt reads back.
        kit_error (*set)(kit_socket, int);
        int level;
        int name;
        const char* label;
    };
    const Case cases[] = {
        {kit_socket_set_reuseaddr, SOL_SOCKET, SO_REUSEADDR, "reuseaddr"},
        {kit_socket_set_multicast_loop, IPPROTO_IP, IP_MULTICAST_LOOP, "multicast loop"},
        {kit_socket_set_pktinfo, IPPROTO_IP, IP_PKTINFO, "pktinfo"},
    };
    kit_socket socket = KIT_SOCKET_NONE;
    ASSERT_EQ(kit_socket_open_udp(&socket, AF_INET), KIT_SUCCESS);
    for (const Case& c : cases)
    {
        // The order makes each step count: 1 switches the option on, and 2 must then switch it
        // off. The -1 follows 0, so it must leave the option off. A setter that took any nonzero
        // value as on would fail at 2 and at -1.
        for (int flag : {1, 2, 0, -1})
        {
            ASSERT_EQ(c.set(socket, flag), KIT_SUCCESS) << c.label;
            int value = -1;
            socklen_t size = sizeof(value);
            ASSERT_EQ(getsockopt(socket, c.level, c.name, &value, &size), 0);
            // Compares on with off, not the number itself, since a switched-on option is only
            // promised to read as nonzero.
            EXPECT_EQ(value != 0, flag == 1) << c.label << " flag " << flag;
        }
    }
    kit_socket_close(&socket);
}

TEST_F(SocketTest, DatagramCarriesDataAndSender)
{
    send_to_receiver("hello");
    ASSERT_TRUE(wait_readable(receiver));
    char buffer[64];
    size_t size = sizeof(buffer);
    kit_sockaddr from;
    ASSERT_EQ(kit_socket_recvfrom(receiver, buffer, &size, &from), KIT_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(memcmp(buffer, "hello", 5), 0);
    EXPECT_EQ(from.length, 16);
    // The sender is bound, so the address the receiver should see is known before anything is
    // sent.
    EXPECT_EQ(kit_sockaddr_equal(&from, &sender_address), 1);
}

TEST_F(SocketTest, NothingToReadIsTimedOut)
{
    char buffer[16];
    size_t size = sizeof(buffer);
    // Nothing was sent, so the call has to come back by itself with an error and not wait for
    // data.
    EXPECT_EQ(kit_socket_recvfrom(receiver, buffer, &size, nullptr), KIT_TIMEDOUT);
    EXPECT_EQ(size, 0u);
    kit_recv_info info = {};
    info.flags = KIT_RECV_SOURCE;
    // The failed receive set size to 0. Without this line the next call would be given a buffer of
    // no length.
    size = sizeof(buffer);
    EXPECT_EQ(kit_socket_recvmsg(receiver, buffer, &size, &info), KIT_TIMEDOUT);
    EXPECT_EQ(info.flags, 0);
}

TEST_F(SocketTest, DatagramLargerThanTheBufferIsMsgsize)
{
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the list in the loop needs one type for both.
    for (auto receive : {+[](kit_socket s, void*b, size_t*n) { return kit_socket_recvfrom(s, b, n, nullptr); },
                         +[](kit_socket s, void*b, size_t*n) {
                             kit_recv_info info = {};
                             info.flags = KIT_RECV_SOURCE;
                             kit_error error = kit_socket_recvmsg(s, b, n, &info);
                             EXPECT_EQ(info.flags, 0); // nothing delivered with a failure
                             return error;
                         }})
    {
        send_to_receiver("0123456789abcdef");
        ASSERT_TRUE(wait_readable(receiver));
        char buffer[10];
        size_t size = sizeof(buffer);
        EXPECT_EQ(receive(receiver, buffer, &size), KIT_MSGSIZE);
        // 16 bytes meet a buffer of 10: the first ten are kept, size says 10, and only the result
        // tells the caller that the data was cut.
        EXPECT_EQ(size, sizeof(buffer));
        EXPECT_EQ(memcmp(buffer, "0123456789", 10), 0);
        // The rest of the datagram is gone, not read as the next one.
        size = sizeof(buffer);
        EXPECT_EQ(kit_socket_recvfrom(receiver, buffer, &size, nullptr), KIT_TIMEDOUT);
    }
}

// A receive one at a time and a batch receive alike.
TEST_F(SocketTest, ConnectedSocketLearnsThatThePeerIsGone)
{
    // In the second round the receiver is already closed and its handle empty, so closing it again
    // does nothing. receiver_address keeps its value and still names the dead port.
    for (auto receive : {+[](kit_socket s, char*b, size_t n) { return kit_socket_recv(s, b, &n); },
                         +[](kit_socket s, char*b, size_t n) {
                             kit_recv_datagram datagram = {b, n, {}, KIT_SUCCESS};
                             // Starts at 1 to show that a failed batch sets the count back to 0.
                             uint32_t received = 1;
                             kit_error error = kit_socket_recvmsg_batch(s, &datagram, 1, &received);
                             EXPECT_EQ(received, 0u);
                             return error;
                         }})
    {
        // A port that nothing listens on: the receiver's, once it is closed.
        kit_socket_close(&receiver);
        kit_socket connected = KIT_SOCKET_NONE;
        ASSERT_EQ(kit_socket_open_connected(&connected, &receiver_address), KIT_SUCCESS);
        ASSERT_EQ(kit_socket_set_blocking(connected, 0), KIT_SUCCESS);
        size_t size = 4;
        // This send succeeds although nobody listens. The refusal comes back afterwards as an ICMP
        // message, which the kernel keeps as a pending error on the connected socket.
        ASSERT_EQ(kit_socket_send(connected, "ping", &size), KIT_SUCCESS);
        // A pending error makes a socket readable too, without any datagram to read.
        ASSERT_TRUE(wait_readable(connected));
        char buffer[16];
        // A receive reports the missing peer as KIT_CONNRESET. The same condition met by a send is
        // KIT_CONNREFUSED, as the next test shows.
        EXPECT_EQ(receive(connected, buffer, sizeof(buffer)), KIT_CONNRESET);
        // The report is given once.
        EXPECT_EQ(receive(connected, buffer, sizeof(buffer)), KIT_TIMEDOUT);
        kit_socket_close(&connected);
    }
}

TEST_F(SocketTest, ConnectedSendAfterThePeerWentReportsConnrefused)
{
    kit_socket_close(&receiver);
    kit_socket connected = KIT_SOCKET_NONE;
    ASSERT_EQ(kit_socket_open_connected(&connected, &receiver_address), KIT_SUCCESS);
    size_t size = 4;
    ASSERT_EQ(kit_socket_send(connected, "ping", &size), KIT_SUCCESS);
    ASSERT_TRUE(wait_readable(connected)); // the ICMP report is pending
    size = 4;
    EXPECT_EQ(kit_socket_send(connected, "ping", &size), KIT_CONNREFUSED);
    // The second send picks up the pending error in place of sending, so no bytes went out.
    EXPECT_EQ(size, 0u);
    kit_socket_close(&connected);
}

TEST_F(SocketTest, UnconnectedSocketIgnoresPortUnreachable)
{
    kit_socket_close(&receiver);
    // The sender is not connected, and Linux does not pass an ICMP error on to such a UDP socket
    // unless it asks for it.
    send_to_receiver("ping");
    // Let the loopback answer arrive: a datagram to itself comes after it.
    size_t size = 4;
    ASSERT_EQ(kit_socket_sendto(sender, "mark", &size, &sender_address), KIT_SUCCESS);
    ASSERT_TRUE(wait_readable(sender));
    char buffer[16];
    size = sizeof(buffer);
    // An error left over from the first send would come out here in place of the mark.
    ASSERT_EQ(kit_socket_recvfrom(sender, buffer, &size, nullptr), KIT_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(memcmp(buffer, "mark", 4), 0);
}

TEST_F(SocketTest, ConnectedSendAndReceive)
{
    // Connecting a bound socket fixes its peer, so the send below needs no address. The receiver
    // stays unconnected, and kit_socket_recv works on it all the same.
    ASSERT_EQ(kit_socket_connect(sender, &receiver_address), KIT_SUCCESS);
    size_t size = 3;
    ASSERT_EQ(kit_socket_send(sender, "abc", &size), KIT_SUCCESS);
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(wait_readable(receiver));
    char buffer[8];
    size = sizeof(buffer);
    ASSERT_EQ(kit_socket_recv(receiver, buffer, &size), KIT_SUCCESS);
    EXPECT_EQ(size, 3u);
}

TEST_F(SocketTest, PacketInformationGivesDestinationAndInterface)
{
    // Needed for the destination and the interface. With the option off, only the source is
    // delivered, as a later test shows.
    ASSERT_EQ(kit_socket_set_pktinfo(receiver, 1), KIT_SUCCESS);
    send_to_receiver("info");
    ASSERT_TRUE(wait_readable(receiver));
    char buffer[16];
    size_t size = sizeof(buffer);
    kit_recv_info info = {};
    info.flags = KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE;
    ASSERT_EQ(kit_socket_recvmsg(receiver, buffer, &size, &info), KIT_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(info.flags, KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE);
    EXPECT_EQ(kit_sockaddr_equal(&info.source, &sender_address), 1);
    EXPECT_EQ(info.source.length, 16);
    EXPECT_EQ(kit_sockaddr_equal(&info.destination, &receiver_address), 1);
    EXPECT_EQ(info.interface_index, if_nametoindex("lo"));
}

TEST_F(SocketTest, OnlyWantedItemsAreDelivered)
{
    ASSERT_EQ(kit_socket_set_pktinfo(receiver, 1), KIT_SUCCESS);
    struct Case
    {
        uint8_t wanted;
    };
    // Asks for nothing first, then for each item alone, so that an item delivered without being
    // asked for shows up.
    const Case cases[] = {{0}, {KIT_RECV_SOURCE}, {KIT_RECV_DESTINATION}, {KIT_RECV_INTERFACE}};
    for (const Case& c : cases)
    {
        send_to_receiver("x");
        ASSERT_TRUE(wait_readable(receiver));
        char buffer[4];
        size_t size = sizeof(buffer);
        kit_recv_info info;
        // The records start zeroed, so one that the receive leaves alone still counts as empty.
        // The checks below use that to tell whether the source or destination was written.
        memset(&info, 0, sizeof(info));
        info.flags = c.wanted;
        ASSERT_EQ(kit_socket_recvmsg(receiver, buffer, &size, &info), KIT_SUCCESS);
        EXPECT_EQ(info.flags, c.wanted);
        EXPECT_EQ(kit_sockaddr_is_empty(&info.source), !(c.wanted & KIT_RECV_SOURCE));
        EXPECT_EQ(kit_sockaddr_is_empty(&info.destination), !(c.wanted & KIT_RECV_DESTINATION));
    }
}

// A batch takes what waits, in order, each datagram with its own packet
// information and its own result; a short batch means the socket is empty.
TEST_F(SocketTest, BatchTakesWhatWaitsInOrder)
{
    ASSERT_EQ(kit_socket_set_pktinfo(receiver, 1), KIT_SUCCESS);
    // The middle text has 16 bytes and does not fit a buffer of 10; the other two do.
    const char* const texts[] = {"first", "0123456789abcdef", "third"};
    for (const char* text : texts)
        send_to_receiver(text);
    // Readiness promises one datagram only. The count of three below relies on the loopback having
    // queued all of them by now.
    ASSERT_TRUE(wait_readable(receiver));

    char buffers[KIT_RECV_BATCH_MAX][10];
    kit_recv_datagram datagrams[KIT_RECV_BATCH_MAX];
    for (uint32_t i = 0; i < KIT_RECV_BATCH_MAX; i++)
    {
        // The result starts as KIT_NOTFOUND, so a KIT_SUCCESS or KIT_MSGSIZE seen later was
        // written by the call.
        datagrams[i] = {buffers[i], sizeof(buffers[i]), {}, KIT_NOTFOUND};
        // The third entry asks for less than the others, which shows that the wanted items are
        // read for each datagram and not once for the batch.
        datagrams[i].info.flags =
            i == 2 ? KIT_RECV_SOURCE : KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE;
    }
    uint32_t received = 0;
    ASSERT_EQ(kit_socket_recvmsg_batch(receiver, datagrams, KIT_RECV_BATCH_MAX, &received), KIT_SUCCESS);
    ASSERT_EQ(received, 3u);

    EXPECT_EQ(datagrams[0].result, KIT_SUCCESS);
    EXPECT_EQ(datagrams[0].size, 5u);
    EXPECT_EQ(memcmp(buffers[0], "first", 5), 0);
    EXPECT_EQ(datagrams[0].info.flags, KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE);
    EXPECT_EQ(kit_sockaddr_equal(&datagrams[0].info.source, &sender_address), 1);
    EXPECT_EQ(kit_sockaddr_equal(&datagrams[0].info.destination, &receiver_address), 1);
    EXPECT_EQ(datagrams[0].info.interface_index, if_nametoindex("lo"));

    // One datagram that is too long does not fail the batch. The call itself returned KIT_SUCCESS,
    // so a caller has to look at the result of each entry.
    EXPECT_EQ(datagrams[1].result, KIT_MSGSIZE) << "larger than its buffer";
    EXPECT_EQ(datagrams[1].size, sizeof(buffers[1]));
    EXPECT_EQ(memcmp(buffers[1], "0123456789", 10), 0);

    EXPECT_EQ(datagrams[2].result, KIT_SUCCESS);
    EXPECT_EQ(memcmp(buffers[2], "third", 5), 0);
    EXPECT_EQ(datagrams[2].info.flags, KIT_RECV_SOURCE) << "only the wanted items";

    // The first batch emptied the socket. An empty batch is KIT_TIMEDOUT, not success with a count
    // of 0, and received drops from 3 to 0.
    EXPECT_EQ(kit_socket_recvmsg_batch(receiver, datagrams, 1, &received), KIT_TIMEDOUT);
    EXPECT_EQ(received, 0u);
}

TEST_F(SocketTest, WithoutPacketInformationOnlyTheSourceArrives)
{
    send_to_receiver("x");
    ASSERT_TRUE(wait_readable(receiver));
    char buffer[4];
    size_t size = sizeof(buffer);
    kit_recv_info info = {};
    info.flags = KIT_RECV_SOURCE | KIT_RECV_DESTINATION | KIT_RECV_INTERFACE;
    ASSERT_EQ(kit_socket_recvmsg(receiver, buffer, &size, &info), KIT_SUCCESS);
    // Asking for an item that the socket cannot give is no error: the receive succeeds and clears
    // the flags of the two missing items. A caller must check the flags before it uses the
    // destination or the interface.
    EXPECT_EQ(info.flags, KIT_RECV_SOURCE);
}

TEST(SocketMulticastGuardTest, GroupOutsideTheMulticastRangeIsRefused)
{
    kit_socket socket = KIT_SOCKET_NONE;
    ASSERT_EQ(kit_socket_open_udp(&socket, AF_INET), KIT_SUCCESS);
    EXPECT_EQ(kit_socket_join_multicast(socket, inet_addr("192.168.1.1"), nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_socket_leave_multicast(socket, inet_addr("240.0.0.1"), nullptr), KIT_INVALIDPARAMETER);
    // The refusal comes before any system call: the socket's multicast
    // delivery setting is untouched.
    int all = 0;
    socklen_t size = sizeof(all);
    ASSERT_EQ(getsockopt(socket, IPPROTO_IP, IP_MULTICAST_ALL, &all, &size), 0);
    // 1 is the Linux default. The variable started at 0, so the value was read from the socket.
    EXPECT_EQ(all, 1);
    kit_socket_close(&socket);
}

} // namespace
