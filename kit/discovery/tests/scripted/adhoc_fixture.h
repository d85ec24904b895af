// An ad-hoc browser on its own event loop, with the scripted DNS-SD library
// and a clock the test moves. Passes are driven through the loop driver as
// the engine drives them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adhoc_browse_internal.h"
#include "kit/loop_driver.h"
#include "scripted_dnssd.h"
#include "support/KitLoop.h"

namespace adhoc_test
{
// The loopback index the fixture gives the browser, and other interfaces.
enum : uint32_t
{
    LOOPBACK = 1,
    ETH0 = 7,
    ETH1 = 9
};

using scripted::txt;

struct NodeReport
{
    std::string name;
    uint32_t kind;
};

class AdhocFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted::reset();
        current = this;
        ASSERT_EQ(kit_event_loop_new(&env.loop), KIT_SUCCESS);
        ASSERT_EQ(kit_loop_driver_new(&env, &driver), KIT_SUCCESS);
        loop = std::make_unique<brolix::test::KitLoop>(driver);
        // Fake time far ahead of the monotonic clock, so the processing
        // timer never fires by itself: the test fires it.
        kit_time_monotonic(&now);
        now.seconds += 3600;
        db_browse_config_init(&config);
        ASSERT_EQ(db_browse_network_new(&config, DB_BROWSE_TYPE_CTLMON_DEVICE, nullptr, &network), KIT_SUCCESS);
        db_browse_network_set_callbacks(network, onNodeChanged, onNetworkChanged);
        ASSERT_EQ(db_adhoc_browse_new(&env, DB_BROWSE_TYPE_CTLMON_DEVICE, network, &browser), KIT_SUCCESS);
        browser->loopback_index = LOOPBACK;
        browser->clock = fakeClock;
    }

    void TearDown() override
    {
        if (browser)
        {
            EXPECT_EQ(db_adhoc_browse_free(browser), KIT_SUCCESS);
        }
        EXPECT_TRUE(scripted::live().empty()) << "the browser left library operations open";
        scripted::reset();
        db_browse_network_delete(network);
        EXPECT_EQ(kit_loop_driver_delete(driver), KIT_SUCCESS);
        EXPECT_EQ(kit_event_loop_delete(env.loop), KIT_SUCCESS);
        current = nullptr;
    }

    static kit_error fakeClock(kit_time* time)
    {
        *time = current->now;
        return KIT_SUCCESS;
    }

    static void onNodeChanged(db_browse*, const db_browse_change* change, uint32_t kind)
    {
        current->nodeReports.push_back({change->node->name, kind});
        if (current->duringNodeReport)
        {
            // Once: what it does may report again.
            auto action = std::move(current->duringNodeReport);
            current->duringNodeReport = nullptr;
            action();
        }
    }

    static void onNetworkChanged(db_browse*)
    {
        current->networkChanges++;
        if (current->duringNetworkChange)
        {
            auto action = std::move(current->duringNetworkChange);
            current->duringNetworkChange = nullptr;
            action();
        }
    }

    void start()
    {
        ASSERT_EQ(db_adhoc_browse_start_config(browser, &config, 0), KIT_SUCCESS);
        ASSERT_EQ(db_adhoc_browse_get_state(browser), DB_ADHOC_BROWSING);
        browse = scripted::find_browse();
        ASSERT_NE(browse, nullptr);
    }

    // One cycle of the loop: the ready sockets, the deferred pass, due timers.
    void pass()
    {
        const brolix::test::KitLoopSteps steps = loop->passSteps(std::chrono::milliseconds(0));
        ASSERT_EQ(steps.prepared, KIT_SUCCESS);
        ASSERT_EQ(steps.polled, KIT_SUCCESS);
        EXPECT_EQ(steps.processed, KIT_SUCCESS);
    }

    void advertise(const std::string& name, uint32_t interface_index = ETH0,
                   const std::string& type = "_velonet-cmc._udp.")
    {
        scripted::queue_browse(browse, kDNSServiceFlagsAdd, interface_index, name, type);
    }

    void withdraw(const std::string& name, uint32_t interface_index = ETH0)
    {
        scripted::queue_browse(browse, 0, interface_index, name);
    }

    // Queues the resolve reply of a running resolve; false when none runs.
    bool answer(const std::string& name, uint32_t interface_index = ETH0, uint16_t port = 4440,
                const std::vector<uint8_t>& record = txt({"channels=8", "vid=TarrowAu"}),
                const std::string& host = "tandi.local.")
    {
        DNSServiceRef resolve = scripted::find_resolve(name);
        if (resolve == nullptr)
            return false;
        scripted::queue_resolve(resolve, interface_index, host, port, record);
        return true;
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < db_browse_network_get_num_nodes(network); i++)
            names.push_back(db_browse_network_node_at_index(network, i)->name);
        return names;
    }

    // Names of the running, pending and free resolve records.
    static std::vector<std::string> namesOn(const kit_list& list)
    {
        std::vector<std::string> names;
        for (kit_list_link* link = list.head; link != nullptr; link = link->next)
            names.push_back(((db_adhoc_resolve*)link->owner)->name);
        return names;
    }

    static AdhocFixture* current;
    kit_env env{};
    kit_loop_driver* driver = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    kit_time now{};
    db_browse_config config{};
    db_browse_network* network = nullptr;
    db_adhoc_browse* browser = nullptr;
    DNSServiceRef browse = nullptr;
    std::vector<NodeReport> nodeReports;
    int networkChanges = 0;
    // Run inside the next node-changed or network-changed callback.
    std::function<void()> duringNodeReport;
    std::function<void()> duringNetworkChange;
};

inline AdhocFixture* AdhocFixture::current = nullptr;
} // namespace adhoc_test
