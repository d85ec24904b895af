// Routing devices opened by name: simulated devices (sim_routing) announced by
// the simulated responder (sim_mdns_responder), found by browsing and resolved
// through the DNS-SD library, as the application meets them. Multicast, so
// only inside the private network namespace.
#include <dirent.h>
#include <unistd.h>

#include <string>

#include "../routing_fixture.h"
#include "dns_sd.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetns.h"

using brolix::test::ChildProcess;

namespace
{
// Names of this process only: tests run side by side on one link.
std::string uniqueName(const std::string& stem)
{
    return "rt-" + stem + "-" + std::to_string(getpid());
}

// Counts the directory's entries, which include "." and ".." and the descriptor opendir itself
// uses. This surplus is the same in each call, so only the difference between two counts tells
// anything. Gives 0 when the directory can't be opened.
int openDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        ++count;
    if (dir != nullptr)
        closedir(dir);
    return count;
}
} // namespace

// Starts the two simulators and turns the asynchronous calls into waits. A test calls startDevices
// first, then openByName and resolve, and only then sends requests; resolve and ping pump until
// the log shows a callback or the time is up.
class RoutingByName : public RoutingFixture
{
protected:
    // sim_routing serving the devices (each on a port of its own), then the
    // responder announcing them on one host with those ports and TXT entries.
    void startDevices(const std::vector<std::string>& names, std::vector<std::string> routingOptions = {},
                      std::vector<std::string> txt = {})
    {
        std::vector<std::string> args = routingOptions;
        for (const std::string& name : names)
        {
            args.push_back("--device");
            args.push_back(name);
        }
        routing = std::make_unique<ChildProcess>(SIM_ROUTING_PATH, args);
        ASSERT_NE(routing->waitFor("sim_routing: ready"), "");

        std::vector<std::string> mdns;
        for (const std::string& name : names)
        {
            // The port follows the marker to the end of the line, so "...127.0.0.1:5000" gives
            // 5000. An empty text is refused before std::stoi, which would throw on it.
            const std::string marker = "device " + name + " answers on 127.0.0.1:";
            const std::string line = routing->waitFor(marker);
            const std::string port = line.empty() ? "" : line.substr(line.find(marker) + marker.size());
            ASSERT_FALSE(port.empty()) << name;
            ports.push_back((uint16_t)std::stoi(port));
            // uniqueName("host") gives the same text in each round, so the devices are announced
            // on one host and are told apart there by their ports.
            for (const std::string& a : {std::string("--device"), name, std::string("--arc-port"), port,
                                         std::string("--host"), uniqueName("host")})
                mdns.push_back(a);
            for (const std::string& entry : txt)
            {
                mdns.push_back("--arc-txt");
                mdns.push_back(entry);
            }
        }
        responder = std::make_unique<ChildProcess>(SIM_MDNS_RESPONDER_PATH, mdns);
        ASSERT_NE(responder->waitFor("ready"), "");
    }

    static void browseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType error, const char* name,
                            const char*, const char*, void* context)
    {
        // Only additions count. A name that goes away later stays in the list, so the list tells
        // what was seen, not what is there now.
        if (error == kDNSServiceErr_NoError && (flags & kDNSServiceFlagsAdd))
            static_cast<std::vector<std::string>*>(context)->push_back(name);
    }

    // Browses for the maker's control devices until the name shows up.
    bool discover(const std::string& name)
    {
        std::vector<std::string> found;
        DNSServiceRef browse = nullptr;
        // The part after the comma is a subtype: the browse reports only services registered under
        // it, not all those of the type.
        if (DNSServiceBrowse(&browse, 0, 0, "_velonet-cmc._udp.,TarrowAu", "local", browseReply, &found) != 0)
            return false;
        bool seen = pumpUntil(
            [&] {
                // DNSServiceProcessResult blocks until a reply arrives, so it is called only when
                // the socket has data. The zero timeout keeps the pump going.
                struct pollfd watch = {DNSServiceRefSockFD(browse), POLLIN, 0};
                if (poll(&watch, 1, 0) > 0)
                    DNSServiceProcessResult(browse);
                return std::find(found.begin(), found.end(), name) != found.end();
            },
            5000);
        DNSServiceRefDeallocate(browse);
        return seen;
    }

    dr_device* openByName(const std::string& name, CallbackLog* log)
    {
        dr_device* device = nullptr;
        EXPECT_EQ(dr_device_open(factory, name.c_str(), &device), KIT_SUCCESS);
        if (device == nullptr)
            return nullptr;
        devices.push_back(device);
        // Context and callback are set before anything is pumped, so the change that resolve waits
        // for reaches the log.
        dr_device_set_context(device, log);
        dr_device_set_changed_callback(device, CallbackLog::onChanged);
        EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_RESOLVING);
        return device;
    }

    bool resolve(dr_device* device, CallbackLog& log)
    {
        // The bit says only that the state changed, perhaps to an error, so the state itself is
        // checked too. A bit already set ends the wait at once: pass a log that has seen no state
        // change yet.
        return pumpUntil([&] { return (log.changes & DR_CHANGE_STATE) != 0; }, 5000) &&
               dr_device_get_state(device) == DR_DEVICE_STATE_RESOLVED;
    }

    kit_error ping(dr_device* device, CallbackLog& log)
    {
        // Counting from here lets one log serve several pings. Any completion ends the wait, so no
        // other request using this log may be pending.
        const int before = log.completions;
        kit_error sent = dr_device_ping(device, CallbackLog::onComplete, nullptr);
        if (sent != KIT_SUCCESS)
            return sent;
        return pumpUntil([&] { return log.completions > before; }) ? log.lastResult : KIT_TIMEDOUT;
    }

    std::unique_ptr<ChildProcess> routing;
    std::unique_ptr<ChildProcess> responder;
    // In the order of the names given. startDevices appends, so a test that calls it again must
    // clear the list first.
    std::vector<uint16_t> ports;
};

TEST_F(RoutingByName, DiscoveredDeviceResolvesAnswersAndShowsItsRenamedChannel)
{
    REQUIRE_PRIVATE_NETNS();
    const std::string name = uniqueName("mic");
    startDevices({name});
    ASSERT_TRUE(discover(name));

    CallbackLog log;
    dr_device* device = openByName(name, &log);
    ASSERT_TRUE(resolve(device, log));
    const kit_sockaddr* address = dr_device_get_resolved_address(device, 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(kit_sockaddr_get_port(address), ports[0]);
    // The first two numbers take four bits each and the third takes eight: 2, 8 and 13 give
    // 0x280D.
    EXPECT_EQ(dr_device_get_vrcp_version(device), 0x280D); // from "vrcp_vers=2.8.13"

    EXPECT_EQ(ping(device, log), KIT_SUCCESS);
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ACTIVE);
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    uint16_t count = 0;
    dr_txchannel* table = nullptr;
    ASSERT_EQ(dr_device_get_txchannels(device, &count, &table), KIT_SUCCESS);
    ASSERT_EQ(count, 8);
    for (uint16_t i = 0; i < count; ++i)
    {
        char expected[8];
        snprintf(expected, sizeof expected, "%02u", i + 1u);
        EXPECT_STREQ(dr_txchannel_get_name(&table[i]), expected);
    }

    const int before = log.completions;
    ASSERT_EQ(dr_txchannel_set_name(&table[4], CallbackLog::onComplete, nullptr, "Snare"), KIT_SUCCESS);
    ASSERT_TRUE(pumpUntil([&] { return log.completions > before; }));
    EXPECT_EQ(log.lastResult, KIT_SUCCESS);
    // Marked stale so that the update fetches the names again, which shows that the device took
    // the new one. The table pointer from before is used again afterwards, so the update must
    // refill the table in place.
    ASSERT_EQ(dr_device_mark_component_stale(device, DR_COMPONENT_TXCHANNELS), KIT_SUCCESS);
    ASSERT_EQ(updateChannels(device, log), KIT_SUCCESS);
    EXPECT_STREQ(dr_txchannel_get_name(&table[4]), "Snare");
    EXPECT_STREQ(dr_txchannel_get_name(&table[3]), "04");
}

TEST_F(RoutingByName, DevicesSharingAHostAnswerOnTheirOwnPorts)
{
    REQUIRE_PRIVATE_NETNS();
    const std::string a = uniqueName("left"), b = uniqueName("right");
    startDevices({a, b});
    ASSERT_NE(ports[0], ports[1]);
    CallbackLog logA, logB;
    dr_device* deviceA = openByName(a, &logA);
    dr_device* deviceB = openByName(b, &logB);
    // Each device has its own log, so neither wait can end on the other's change.
    ASSERT_TRUE(resolve(deviceA, logA));
    ASSERT_TRUE(resolve(deviceB, logB));
    ASSERT_EQ(queryCapabilities(deviceA, logA), KIT_SUCCESS);
    ASSERT_EQ(queryCapabilities(deviceB, logB), KIT_SUCCESS);
    // Each name came back from the device itself.
    EXPECT_EQ(std::string(dr_device_get_name(deviceA)), a);
    EXPECT_EQ(std::string(dr_device_get_name(deviceB)), b);
    EXPECT_EQ(kit_sockaddr_get_port(dr_device_get_resolved_address(deviceB, 0)), ports[1]);
}

TEST_F(RoutingByName, InvalidChannelIdGivesTheRoutingError)
{
    REQUIRE_PRIVATE_NETNS();
    const std::string name = uniqueName("badid");
    startDevices({name}, {"--invalid-channel-id"});
    CallbackLog log;
    dr_device* device = openByName(name, &log);
    ASSERT_TRUE(resolve(device, log));
    ASSERT_EQ(queryCapabilities(device, log), KIT_SUCCESS);
    // The capability query still succeeds; the channel answer is what fails. The error then shows
    // in three places: the result, the device state and dr_device_get_error, which adds a text.
    EXPECT_EQ(updateChannels(device, log), DR_ERROR_CAPABILITIES_CHANGED);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
    const char* text = nullptr;
    EXPECT_EQ(dr_device_get_error(device, &text), DR_ERROR_CAPABILITIES_CHANGED);
    EXPECT_STREQ(text, "TxChannelQuery: invalid ID");
}

TEST_F(RoutingByName, AnswerFromAnotherPortGivesError)
{
    REQUIRE_PRIVATE_NETNS();
    const std::string name = uniqueName("otherport");
    startDevices({name}, {"--from-other-port"});
    CallbackLog log;
    dr_device* device = openByName(name, &log);
    ASSERT_TRUE(resolve(device, log));
    // The sender's port is checked as well, so a matching sequence number alone does not make an
    // answer acceptable.
    EXPECT_EQ(ping(device, log), KIT_ADDRNOTAVAIL);
    EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_ERROR);
}

TEST_F(RoutingByName, VersionsFromTheTxtRecord)
{
    REQUIRE_PRIVATE_NETNS();
    // The second case keeps 0x280D although its record says 2.6.1, because the safe entry is
    // present. The third gives only two numbers, so the version stays at 0x280D. In the last,
    // 2.7.3 is stored as 0x2703 even though the router_vers entry makes the resolve fail.
    struct Case
    {
        const char* stem;
        std::vector<std::string> txt;
        bool resolves;
        uint16_t version;
        int safe;
    } cases[] = {
        {"v2601", {"vrcp_vers=2.6.1"}, true, 0x2601, 0},
        {"safe", {"vrcp_vers=2.6.1", "safe"}, true, 0x280D, 1},
        {"twonumbers", {"vrcp_vers=2.8"}, false, 0x280D, 0},
        {"norouter", {"vrcp_vers=2.7.3", "router_vers=0.1.1"}, false, 0x2703, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stem);
        const std::string name = uniqueName(c.stem);
        ports.clear();
        startDevices({name}, {}, c.txt);
        CallbackLog log;
        dr_device* device = openByName(name, &log);
        if (c.resolves)
        {
            ASSERT_TRUE(resolve(device, log));
        }
        else
        {
            // The failed resolve ends without a retry: the device stays RESOLVING.
            pumpUntil([] { return false; }, 500);
            EXPECT_EQ(dr_device_get_state(device), DR_DEVICE_STATE_RESOLVING);
        }
        EXPECT_EQ(dr_device_get_vrcp_version(device), c.version);
        EXPECT_EQ(dr_device_is_safe_mode(device), c.safe);
        // The device holds a pointer to this round's log, so it is closed before the log goes out
        // of scope.
        forget(device);
        dr_device_close(device);
        pass();
    }
}

TEST_F(RoutingByName, ThousandOpensByNameKeepTheDescriptorCount)
{
    REQUIRE_PRIVATE_NETNS();
    const std::string name = uniqueName("churn");
    startDevices({name});
    int baseline = -1;
    for (int i = 0; i < 1000; ++i)
    {
        // The application's pattern: each open on a new factory, the old one
        // retired while its device is open.
        kit_error deleted = dr_devices_delete(factory);
        ASSERT_TRUE(deleted == KIT_SUCCESS || deleted == KIT_INVALIDSTATE);
        factory = nullptr;
        ASSERT_EQ(dr_devices_new_common(env, nullptr, &factory), KIT_SUCCESS);
        CallbackLog log;
        dr_device* device = openByName(name, &log);
        ASSERT_NE(device, nullptr);
        // Every tenth open runs to an answered ping; the others close while
        // still resolving.
        if (i % 10 == 0)
        {
            ASSERT_TRUE(resolve(device, log));
            ASSERT_EQ(ping(device, log), KIT_SUCCESS);
        }
        forget(device);
        ASSERT_EQ(dr_device_close(device), KIT_SUCCESS);
        pass();
        // By now one round has run through a ping and nine have closed early, so descriptors that
        // are opened once and kept are already counted.
        if (i == 9)
            baseline = openDescriptors();
    }
    // One descriptor lost in each later round would add 990 here. A lower count does no harm, so
    // the check is not for equality.
    EXPECT_LE(openDescriptors(), baseline);
}
