// The factory: request slots, sequence numbers, matching answers, deferred
// freeing of devices and of a retired factory.
#include <fcntl.h>

#include <cstring>

#include "../src/dr_internal.h"
#include "kit/vapi_env.h"
#include "routing_fixture.h"

class Factory : public RoutingFixture
{
protected:
    CallbackLog log;
    ScriptedPeer peer;
};

// Asks the kernel for the descriptor's flags, which fails once the number is closed. The tests use
// it to see whether a factory has been freed, since its memory can't be read by then. The number
// may be given out again, so ask before anything else opens a descriptor.
static bool descriptorOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST_F(Factory, SixteenSlotsThenNoBufsAndTheSearchGoesOnAfterTheLastHandedOut)
{
    dr_device* device = openAt(peer.port, &log);
    dr_request* requests[DR_REQUEST_SLOTS];
    for (auto& request : requests)
        ASSERT_EQ(dr_devices_allocate_request(factory, device, CallbackLog::onComplete, &request), KIT_SUCCESS);
    dr_request* extra = nullptr;
    EXPECT_EQ(dr_devices_allocate_request(factory, device, nullptr, &extra), KIT_NOBUFS);

    // A slot comes free in two ways: by completion, which runs the callback, and by cancelling.
    // One of each is done here, so both must turn up as reusable below.
    ASSERT_EQ(dr_devices_complete_request(requests[3], KIT_SUCCESS), KIT_SUCCESS);
    EXPECT_EQ(log.completions, 1);
    ASSERT_EQ(dr_devices_cancel_request(requests[5]), KIT_SUCCESS);
    // The last slot handed out was 15: the search starts again at 0 and finds 3.
    ASSERT_EQ(dr_devices_allocate_request(factory, device, nullptr, &extra), KIT_SUCCESS);
    EXPECT_EQ(extra, requests[3]);
    ASSERT_EQ(dr_devices_allocate_request(factory, device, nullptr, &extra), KIT_SUCCESS);
    EXPECT_EQ(extra, requests[5]);
    // extra was slot 3 and then slot 5, the same pointers as in the array, so this loop also frees
    // the two requests allocated last.
    for (auto& request : requests)
        dr_devices_cancel_request(request);
    EXPECT_EQ(dr_devices_get_requests_in_use(factory), 0u);
}

TEST_F(Factory, SequenceNumbersCountOnAndWrapAfter65535)
{
    dr_device* device = openAt(peer.port, &log);
    // The counter holds the next number to hand out, so three pings get 65534, 65535 and, as 16
    // bits wrap, 0.
    factory->seqnum = 65534;
    uint16_t seen[3];
    for (uint16_t& s : seen)
    {
        ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
        // Each datagram is taken before the next ping is sent, so the numbers come in sending
        // order. They are read from the bytes the peer received, not from the factory.
        std::vector<uint8_t> request = awaitRequest(peer);
        ASSERT_EQ(request.size(), 10u);
        s = requestSeqnum(request);
    }
    EXPECT_EQ(seen[0], 65534);
    EXPECT_EQ(seen[1], 65535);
    EXPECT_EQ(seen[2], 0);
}

TEST_F(Factory, AnAnswerCompletesOnceAndRequestsFromPeersAreDropped)
{
    dr_device* device = openAt(peer.port, &log);
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    std::vector<uint8_t> request = awaitRequest(peer);

    // Status 0 is a request from the peer, even with the pending number.
    peer.reply(ScriptedAnswer(request, 0).done());
    // A condition that is never true makes the pump run for its whole limit, which gives a wrong
    // completion time to appear.
    pumpUntil([] { return false; }, 20);
    EXPECT_EQ(log.completions, 0);

    ASSERT_TRUE(answerAndWait(peer, ScriptedAnswer(request, 0x0001), log));
    EXPECT_EQ(log.lastResult, KIT_SUCCESS);
    // The first answer ended the request, so the repeat matches nothing pending: the count stays
    // at 1 and the device keeps its state instead of going to an error.
    peer.reply(ScriptedAnswer(request, 0x0001).done());
    pumpUntil([] { return false; }, 20);
    EXPECT_EQ(log.completions, 1);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_RESOLVED);
}

TEST_F(Factory, ARetiredFactoryServesItsDeviceThenFreesItself)
{
    dr_device* device = openAt(peer.port, &log);
    forget(device);
    // Read the socket number while the pointer is still good; after the factory frees itself, the
    // descriptor is what is left to check.
    const int socket = dr_devices_get_socket(factory);
    dr_devices* retired = factory;
    factory = nullptr;

    // KIT_INVALIDSTATE here means that a device is still open, yet the call has an effect: the
    // factory is retired and goes away after its last device closes. The pointer must not be used
    // after that.
    EXPECT_EQ(dr_devices_delete(retired), KIT_INVALIDSTATE);
    EXPECT_TRUE(descriptorOpen(socket));
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);
    ASSERT_TRUE(answerAndWait(peer, ScriptedAnswer(awaitRequest(peer), 0x0001), log));
    EXPECT_EQ(log.lastResult, KIT_SUCCESS);

    ASSERT_EQ(dr_device_close(device), KIT_SUCCESS);
    EXPECT_TRUE(descriptorOpen(socket)); // freed only after the dispatch step
    pass();
    EXPECT_FALSE(descriptorOpen(socket));
}

TEST_F(Factory, DeletingAfterTheLastCloseFreesTheClosedDevice)
{
    dr_device* device = openAt(peer.port, &log);
    forget(device);
    ASSERT_EQ(dr_device_close(device), KIT_SUCCESS);
    // No pass() runs between the two closes, so the device's memory still exists and the second
    // call can answer KIT_CLOSING. Once a pass has freed it, the pointer would dangle.
    EXPECT_EQ(dr_device_close(device), KIT_CLOSING); // still on the closed list
    EXPECT_EQ(dr_devices_delete(factory), KIT_SUCCESS);
    factory = nullptr;
}

TEST(FactoryErrors, RoutingTextsAndKitTexts)
{
    char text[DR_ERROR_TEXT_SIZE];
    EXPECT_STREQ(dr_error_message(338, text), "label error: the label exists on another channel");
    EXPECT_STREQ(dr_error_message(320, text), "capabilities changed");
    char expected[KIT_ERROR_TEXT_SIZE];
    EXPECT_STREQ(dr_error_message(KIT_INVALIDSTATE, text), kit_error_to_string(KIT_INVALIDSTATE, expected));
}

TEST(FactoryOnApplicationHandle, MadeOnTheKitHandleWithItsComponent)
{
    EXPECT_EQ(dr_devices_new(nullptr, nullptr), KIT_INVALIDPARAMETER);
    vapi_env* env = nullptr;
    ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
    dr_devices* factory = nullptr;
    ASSERT_EQ(dr_devices_new(env, &factory), KIT_SUCCESS);
    ASSERT_NE(factory->component, nullptr);
    EXPECT_EQ(factory->component->active(), 1u);
    // The factory goes before the handle it was made on, whose own deletion must then succeed as
    // well.
    EXPECT_EQ(dr_devices_delete(factory), KIT_SUCCESS);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
}

namespace
{
dr_devices* factoryToDelete = nullptr;
// -1 marks that the callback has not run yet; the test pumps until the value changes.
kit_error deleteResult = -1;

// What an owner may do when an answer arrives: drop the device and its factory.
void closeEverything(dr_device* device, dr_request*, kit_error)
{
    // The order matters: once the device is closed no open one remains, so the delete gives
    // KIT_SUCCESS. The other way round it would give KIT_INVALIDSTATE.
    dr_device_close(device);
    deleteResult = dr_devices_delete(factoryToDelete);
}
} // namespace

TEST_F(Factory, ClosingAndDeletingFromInsideACompletionIsSafe)
{
    dr_device* device = openAt(peer.port, &log);
    forget(device);
    const int socket = dr_devices_get_socket(factory);
    factoryToDelete = factory;
    factory = nullptr;
    ASSERT_EQ(dr_device_ping(device, closeEverything, nullptr), KIT_SUCCESS);
    peer.reply(ScriptedAnswer(awaitRequest(peer), 0x0001).done());
    ASSERT_TRUE(pumpUntil([&] { return deleteResult != -1; }));
    EXPECT_EQ(deleteResult, KIT_SUCCESS);
    // The delete was called from within the factory's own dispatch, so the socket is looked at
    // only after one more pass.
    pass();
    EXPECT_FALSE(descriptorOpen(socket));
}

TEST_F(Factory, ANumberStillHeldByAPendingRequestIsNotHandedOutAgain)
{
    dr_device* device = openAt(peer.port, &log);
    dr_request* unanswered = nullptr;
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, &unanswered), KIT_SUCCESS);
    std::vector<uint8_t> lost = awaitRequest(peer);
    // The counter comes round to the number of the request whose answer was lost.
    factory->seqnum = requestSeqnum(lost);
    dr_request* next = nullptr;
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, &next), KIT_SUCCESS);
    std::vector<uint8_t> sent = awaitRequest(peer);
    // The counter pointed at a number still pending, so the second ping must skip it. With two
    // requests under one number, the answer below could complete the wrong one.
    EXPECT_NE(requestSeqnum(sent), requestSeqnum(lost));
    EXPECT_EQ(requestSeqnum(sent), dr_devices_get_request_seqnum(next));

    ASSERT_TRUE(answerAndWait(peer, ScriptedAnswer(sent, 0x0001), log));
    EXPECT_EQ(log.lastRequest, next);
    EXPECT_EQ(dr_devices_get_requests_in_use(factory), 1u);
}

TEST_F(Factory, AnAnswerFromTheRightPortOfAnotherAddressIsRefused)
{
    // The device listens on 127.0.0.2; the answer comes from 127.0.0.1 with the
    // same port number.
    auto bound = [](const char* host, uint16_t port) {
        // Non-blocking, so the recvfrom inside the pump returns at once when nothing has arrived
        // and the factory keeps running.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, host, &address.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // The port the system picks on 127.0.0.2 may be held on another address
    // (the factory's own socket): pick again until both addresses have it.
    int listening = -1, answering = -1;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && answering < 0; attempt++)
    {
        if (listening >= 0)
            ::close(listening);
        listening = bound("127.0.0.2", 0);
        ASSERT_GE(listening, 0);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        answering = bound("127.0.0.1", port);
    }
    ASSERT_GE(answering, 0);

    dr_device_config config{};
    config.name = "elsewhere";
    config.address_count = 1;
    kit_sockaddr_init_ipv4(&config.addresses[0], htonl(0x7F000002), port);
    dr_device* device = nullptr;
    ASSERT_EQ(dr_device_open_with_config(factory, &config, &device), KIT_SUCCESS);
    devices.push_back(device);
    dr_device_set_context(device, &log);
    ASSERT_EQ(dr_device_ping(device, CallbackLog::onComplete, nullptr), KIT_SUCCESS);

    uint8_t request[64];
    sockaddr_in client{};
    socklen_t clientLength = sizeof client;
    ssize_t received = -1;
    // Ten bytes is the size of a ping, and a failed read gives -1, so the wait ends only with a
    // whole request.
    ASSERT_TRUE(pumpUntil([&] {
        received =
            ::recvfrom(listening, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&client), &clientLength);
        return received >= 10;
    }));
    std::vector<uint8_t> answer = ScriptedAnswer(std::vector<uint8_t>(request, request + received), 0x0001).done();
    ::sendto(answering, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
    // The same kind of answer gives success in the other tests; here only the sender's address is
    // wrong. The request is still completed, with KIT_ADDRNOTAVAIL, and the device goes to the
    // error state.
    ASSERT_TRUE(pumpUntil([&] { return log.completions == 1; }));
    EXPECT_EQ(log.lastResult, KIT_ADDRNOTAVAIL);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
    ::close(listening);
    ::close(answering);
}
