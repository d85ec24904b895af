// The browse object as the engine sets it up, with our DNS-SD library on the
// wire, against the simulated devices' responder running as its own process.
// Multicast, so only inside the private network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <dns_sd.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "discovery/browse.h"
#include "kit/log.h"
#include "kit/vapi_env.h"
#include "support/KitLoop.h"
#include "support/PrivateNetns.h"
#include "responder_process.h"
#include "sim/mdns/Answer.h"
#include "sim/mdns/Device.h"

namespace
{
kit_time monotonicNow()
{
    kit_time now;
    kit_time_monotonic(&now);
    return now;
}

// A plain DNS-SD browse beside the kit's, watched on the same loop: it shows
// which instances the library saw, so a test knows when the kit has had its
// chance to list (or ignore) them.
class ControlBrowse
{
public:
    ControlBrowse(kit_event_loop* loop, const char* type) : loop_(loop)
    {
        EXPECT_EQ(DNSServiceBrowse(&reference_, 0, 0, type, "local", onReply, this), kDNSServiceErr_NoError);
        socket_ = DNSServiceRefSockFD(reference_);
        EXPECT_EQ(kit_event_loop_set_socket(loop_, socket_, KIT_SOCKET_READ, onReadable, this, KIT_SET_SOCKET_NEW),
                  KIT_SUCCESS);
    }

    ~ControlBrowse()
    {
        kit_event_loop_set_socket(loop_, socket_, KIT_SOCKET_READ, nullptr, nullptr, KIT_SET_SOCKET_ANY);
        DNSServiceRefDeallocate(reference_);
    }

    std::set<std::string> seen;

private:
    static void DNSSD_API onReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error,
                                  const char* name, const char*, const char*, void* context)
    {
        if (error == kDNSServiceErr_NoError && (flags & kDNSServiceFlagsAdd))
            ((ControlBrowse*)context)->seen.insert(name);
    }

    static void onReadable(kit_error, kit_socket, uint32_t, void* context)
    {
        DNSServiceProcessResult(((ControlBrowse*)context)->reference_);
    }

    kit_event_loop* loop_;
    DNSServiceRef reference_ = nullptr;
    kit_socket socket_ = KIT_SOCKET_NONE;
};

class BrowseAgainstResponder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!brolix::test::inPrivateNetworkNamespace())
            GTEST_SKIP() << "sends multicast: run inside scripts/netns.sh";
        ASSERT_EQ(vapi_env_new(&vapi), KIT_SUCCESS);
        env = vapi_env_get_kit_env(vapi);
        // Devices the browser refuses show only in its warnings.
        logStream = open_memstream(&logBuffer, &logSize);
        ASSERT_NE(logStream, nullptr);
        savedLog = *env->log;
        env->log->output = logStream;
        env->log->level = KIT_LOG_WARNING;
        driver = vapi_env_get_loop_driver(vapi);
        loop = std::make_unique<brolix::test::KitLoop>(driver);

        ASSERT_EQ(db_browse_new(env, DB_BROWSE_TYPE_CTLMON_DEVICE, &browse), KIT_SUCCESS);
        ASSERT_EQ(db_browse_set_max_sockets(browse, 22), KIT_SUCCESS);
        db_browse_set_context(browse, this);
        db_browse_set_node_changed_callback(browse, onNodeChanged);
        kit_id64 maker{};
        ASSERT_TRUE(kit_id64_from_string(&maker, "_546172726F774175"));
        ASSERT_EQ(db_browse_set_manufacturer_filter(browse, &maker), KIT_SUCCESS);
        ASSERT_EQ(db_browse_start(browse, nullptr), KIT_SUCCESS);
    }

    void TearDown() override
    {
        control.reset();
        if (browse)
        {
            EXPECT_EQ(db_browse_delete(browse), KIT_SUCCESS);
        }
        responder.stop();
        if (logStream != nullptr)
        {
            *env->log = savedLog;
            fclose(logStream);
        }
        free(logBuffer);
        if (vapi)
        {
            EXPECT_EQ(vapi_env_delete(vapi), KIT_SUCCESS);
        }
    }

    bool logged(const std::string& text)
    {
        fflush(logStream);
        return logBuffer != nullptr && std::string(logBuffer, logSize).find(text) != std::string::npos;
    }

    static void onNodeChanged(db_browse* browse, const db_browse_change* change, uint32_t kind)
    {
        auto* self = (BrowseAgainstResponder*)db_browse_get_context(browse);
        if (kind == DB_BROWSE_NODE_REMOVED)
            self->removed.insert(change->node->name);
    }

    void watchLibrary(const char* type) { control = std::make_unique<ControlBrowse>(env->loop, type); }

    // Drives the loop as the engine does until the condition holds, for at
    // most the given time. Returns whether it held.
    bool runUntil(const std::function<bool()>& condition, int seconds = 10)
    {
        kit_time end = monotonicNow();
        end.seconds += seconds;
        while (!condition())
        {
            const kit_time now = monotonicNow();
            if (kit_time_compare(&now, &end) >= 0)
                return false;
            cycle(nullptr);
        }
        return true;
    }

    // Runs the loop until no socket has been ready for 300 ms: every datagram
    // that arrived so far has been handled.
    void settle()
    {
        kit_time end = monotonicNow();
        end.seconds += 5;
        kit_time quiet_until = monotonicNow();
        kit_time_add(&quiet_until, &kQuiet);
        for (;;)
        {
            const kit_time now = monotonicNow();
            if (kit_time_compare(&now, &quiet_until) >= 0 || kit_time_compare(&now, &end) >= 0)
                return;
            uint32_t ready = 0;
            cycle(&ready);
            if (ready > 0)
            {
                quiet_until = monotonicNow();
                kit_time_add(&quiet_until, &kQuiet);
            }
        }
    }

    void cycle(uint32_t* ready)
    {
        const brolix::test::KitLoopSteps steps = loop->passSteps(std::chrono::milliseconds(50));
        ASSERT_EQ(steps.prepared, KIT_SUCCESS);
        ASSERT_EQ(steps.polled, KIT_SUCCESS);
        if (ready != nullptr)
            *ready = steps.ready;
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        db_browse_network* network = db_browse_get_network(browse);
        for (uint32_t i = 0; i < db_browse_network_get_num_nodes(network); i++)
            names.push_back(db_browse_node_get_name(db_browse_network_node_at_index(network, i)));
        return names;
    }

    const db_browse_node* node(const std::string& name) const
    {
        db_browse_network* network = db_browse_get_network(browse);
        for (uint32_t i = 0; i < db_browse_network_get_num_nodes(network); i++)
        {
            const db_browse_node* candidate = db_browse_network_node_at_index(network, i);
            if (name == candidate->name)
                return candidate;
        }
        return nullptr;
    }

    bool isListed(const std::string& name) const { return node(name) != nullptr; }

    static constexpr kit_time kQuiet = {0, 300000};
    vapi_env* vapi = nullptr;
    kit_env* env = nullptr;
    kit_loop_driver* driver = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    db_browse* browse = nullptr;
    std::unique_ptr<ControlBrowse> control;
    ResponderProcess responder;
    std::set<std::string> removed;
    FILE* logStream = nullptr;
    char* logBuffer = nullptr;
    size_t logSize = 0;
    kit_log savedLog{};
};
} // namespace

TEST_F(BrowseAgainstResponder, DeviceWithTheMakersSubtypeIsFoundAndOneWithoutIsNot)
{
    watchLibrary("_velonet-cmc._udp.");
    ASSERT_TRUE(responder.start({"--device", "NoSubtype", "--no-subtype", "--device", "WithSubtype"}));
    ASSERT_TRUE(runUntil([&] { return control->seen.count("NoSubtype") && isListed("WithSubtype"); }));
    settle();
    EXPECT_EQ(listed(), std::vector<std::string>({"WithSubtype"}));
}

TEST_F(BrowseAgainstResponder, ResolveGivesHostPortAndTxt)
{
    ASSERT_TRUE(responder.start({"--device", "Tandi-0A1B", "--host", "tandi-0a1b", "--port", "8701", "--cmc-txt",
                                 "channels=10", "--cmc-txt", "process=7", "--cmc-txt", "model=Tandi8", "--cmc-txt",
                                 "vba=4.1.0.2", "--cmc-txt", "id=0011223344556677"}));
    ASSERT_TRUE(runUntil([&] { return isListed("Tandi-0A1B"); }));
    const db_browse_node* device = node("Tandi-0A1B");
    EXPECT_STREQ(device->host_name, "tandi-0a1b.local.");
    EXPECT_STREQ(device->host_label, "tandi-0a1b");
    EXPECT_EQ(device->port, 8701);
    EXPECT_EQ(device->channels, 16u) << "channels are hexadecimal";
    EXPECT_EQ(device->process, 7);
    EXPECT_EQ(device->vba, 0x04010002u);
    kit_id64 expected{};
    ASSERT_TRUE(kit_id64_from_string(&expected, "TarrowAu"));
    EXPECT_TRUE(kit_id64_equal(&device->vendor_id, &expected));
    ASSERT_TRUE(kit_id64_from_string(&expected, "Tandi8"));
    EXPECT_TRUE(kit_id64_equal(&device->model_id, &expected));
    ASSERT_EQ(kit_id64_from_hex(&expected, "0011223344556677"), KIT_SUCCESS);
    EXPECT_TRUE(kit_id64_equal(&device->device_id, &expected));
}

TEST_F(BrowseAgainstResponder, GoodbyeRemovesTheDevice)
{
    ASSERT_TRUE(responder.start({"--device", "Leaving"}));
    ASSERT_TRUE(runUntil([&] { return isListed("Leaving"); }));
    responder.stop();
    ASSERT_TRUE(runUntil([&] { return !isListed("Leaving"); }));
    EXPECT_EQ(removed.count("Leaving"), 1u);
}

TEST_F(BrowseAgainstResponder, ThreeDevicesComeOutSortedIgnoringCase)
{
    // Upper case sorts before lower case byte for byte: C-dev tells the orders apart.
    ASSERT_TRUE(responder.start({"--device", "b-dev", "--device", "A-dev", "--device", "C-dev"}));
    ASSERT_TRUE(runUntil([&] { return listed().size() == 3; }));
    EXPECT_EQ(listed(), std::vector<std::string>({"A-dev", "b-dev", "C-dev"}));
}

TEST_F(BrowseAgainstResponder, NameOfThirtyOneCharactersIsListedAndThirtyTwoIsNot)
{
    const std::string name31 = "Tandi-" + std::string(25, 'x');
    const std::string name32 = "Tandi-" + std::string(26, 'y');
    ASSERT_TRUE(responder.start({"--device", name32, "--device", name31}));
    ASSERT_TRUE(runUntil([&] { return logged("Ignoring invalid name \"" + name32 + "\"") && isListed(name31); }));
    EXPECT_EQ(listed(), std::vector<std::string>({name31}));
}

TEST_F(BrowseAgainstResponder, PortZeroIsNotListed)
{
    // The refusal comes with the resolve's reply, so it is known to be final.
    ASSERT_TRUE(responder.start({"--device", "NoPort", "--port", "0", "--device", "WithPort"}));
    ASSERT_TRUE(runUntil([&] { return logged("NOT adding ctlmon device NoPort ") && isListed("WithPort"); }));
    EXPECT_EQ(listed(), std::vector<std::string>({"WithPort"}));
}

// A host that announces made-up devices, from an address of its own on the
// loopback interface.
class FloodHost
{
public:
    explicit FloodHost(const char* address)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_port = htons(5353);
        inet_pton(AF_INET, address, &source.sin_addr);
        EXPECT_EQ(bind(fd_, (const sockaddr*)&source, sizeof source), 0);
        ip_mreqn out{};
        out.imr_ifindex = (int)if_nametoindex("lo");
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
    }
    ~FloodHost() { close(fd_); }

    // Every record of a device, as its responder announces it.
    void announce(const std::string& name)
    {
        std::optional<sim::mdns::Device> device = sim::mdns::Device::withDefaults(name);
        ASSERT_TRUE(device.has_value());
        std::vector<sim::mdns::Record> records;
        std::string error;
        ASSERT_TRUE(device->makeRecords(4500, 120, records, error)) << error;
        sim::mdns::announce(sim::mdns::pointersTo(records),
                            [this](const uint8_t* message, size_t length) { send(message, length); });
    }

private:
    void send(const uint8_t* message, size_t length)
    {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(5353);
        inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
        sendto(fd_, message, length, 0, (const sockaddr*)&group, sizeof group);
    }

    int fd_ = -1;
};

// One host announces 300 made-up devices before the real ones: the library's
// tables stay bounded, the made-up ones' resolves complete from the records
// that came with them instead of queueing for answers, and the real devices
// come through well within the bound.
TEST_F(BrowseAgainstResponder, RealDevicesGetThroughAFloodOfMadeUpOnes)
{
    FloodHost flood("127.0.0.2");
    for (int i = 0; i < 300; i++)
    {
        flood.announce("Flood-" + std::to_string(i));
        if (i % 20 == 19)
            cycle(nullptr);
    }
    ASSERT_TRUE(responder.start({"--device", "Real-A", "--device", "Real-B"}));
    // The bound only guards against a hang: on a loaded machine under the
    // sanitizers the responder alone can take seconds to start.
    ASSERT_TRUE(runUntil([&] { return isListed("Real-A") && isListed("Real-B"); }, 60));
    EXPECT_LE(listed().size(), 258u);
}
