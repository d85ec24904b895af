// The browse object as the engine uses it, on a real kit environment with its
// component list, over the scripted library.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/browse.h"
#include "kit/interface.h"
#include "kit/vapi_env.h"
#include "scripted_dnssd.h"
#include "support/KitLoop.h"

namespace
{
using scripted::txt;

// Fixture that gives a test a fresh environment with its own loop and an emptied scripted library.
// Tests create the browse object themselves and normally keep it in browse, so TearDown can delete
// it.
class Browse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scripted::reset();
        current = this;
        ASSERT_EQ(vapi_env_new(&vapi), KIT_SUCCESS);
        env = vapi_env_get_kit_env(vapi);
        driver = vapi_env_get_loop_driver(vapi);
        loop = std::make_unique<brolix::test::KitLoop>(driver);
        ASSERT_EQ(kit_interface_find_loopback(&loopback), KIT_SUCCESS);
    }

    void TearDown() override
    {
        // A test that deletes the object itself must set browse to null, or it would be deleted a
        // second time here.
        if (browse)
        {
            EXPECT_EQ(db_browse_delete(browse), KIT_SUCCESS);
        }
        // Checked after the browse object is gone but before reset, which closes leftover
        // operations and would hide a leak.
        EXPECT_TRUE(scripted::live().empty());
        scripted::reset();
        // The environment goes last, because the browse object was made on the env and loop it
        // provides.
        EXPECT_EQ(vapi_env_delete(vapi), KIT_SUCCESS);
        current = nullptr;
    }

    // The engine's set-up: type 4, 22 sockets, context, callbacks, the maker's
    // filter, the default configuration.
    void startAsTheEngineDoes()
    {
        ASSERT_EQ(db_browse_new(env, DB_BROWSE_TYPE_CTLMON_DEVICE, &browse), KIT_SUCCESS);
        // The limit has to be set before the start: once browsing, the call answers
        // KIT_INVALIDSTATE, as MaxSockets shows.
        ASSERT_EQ(db_browse_set_max_sockets(browse, 22), KIT_SUCCESS);
        db_browse_set_context(browse, this);
        db_browse_set_node_changed_callback(browse, onNodeChanged);
        db_browse_set_network_changed_callback(browse, onNetworkChanged);
        kit_id64 maker{};
        // The underscore form spells the id's bytes in hexadecimal: 54 61 72 72 6F 77 41 75 is
        // TarrowAu, which comes back as the subtype in the browse's type.
        ASSERT_TRUE(kit_id64_from_string(&maker, "_546172726F774175"));
        ASSERT_EQ(db_browse_set_manufacturer_filter(browse, &maker), KIT_SUCCESS);
        ASSERT_EQ(db_browse_start(browse, nullptr), KIT_SUCCESS);
    }

    // Records a report as name and kind, so kind 0 for b-dev becomes "b-dev:0". The action runs
    // last because it may delete the browse object, after which neither browse nor change may be
    // touched.
    static void onNodeChanged(db_browse* browse, const db_browse_change* change, uint32_t kind)
    {
        Browse* self = (Browse*)db_browse_get_context(browse);
        self->reports.push_back(std::string(change->node->name) + ":" + std::to_string(kind));
        self->runOnce(self->duringNodeReport);
    }

    static void onNetworkChanged(db_browse* browse)
    {
        Browse* self = (Browse*)db_browse_get_context(browse);
        self->networkChanges++;
        self->runOnce(self->duringNetworkChange);
    }

    // Empties the slot before calling, so that a callback raised from within the action does not
    // run it again. The explicit null is needed because a moved-from std::function has an
    // unspecified state.
    static void runOnce(std::function<void()>& action)
    {
        if (!action)
            return;
        auto taken = std::move(action);
        action = nullptr;
        taken();
    }

    // Runs one loop cycle with a zero timeout, so only what is ready now is handled and replies
    // must be queued beforehand. A failed ASSERT leaves this helper, not the calling test.
    void pass()
    {
        const brolix::test::KitLoopSteps steps = loop->passSteps(std::chrono::milliseconds(0));
        ASSERT_EQ(steps.prepared, KIT_SUCCESS);
        ASSERT_EQ(steps.polled, KIT_SUCCESS);
        EXPECT_EQ(steps.processed, KIT_SUCCESS);
    }

    static Browse* current;
    vapi_env* vapi = nullptr;
    kit_env* env = nullptr;
    kit_loop_driver* driver = nullptr;
    std::unique_ptr<brolix::test::KitLoop> loop;
    kit_interface loopback{};
    db_browse* browse = nullptr;
    std::vector<std::string> reports;
    int networkChanges = 0;
    // Run inside the next node-changed or network-changed callback.
    std::function<void()> duringNodeReport;
    std::function<void()> duringNetworkChange;
};

Browse* Browse::current = nullptr;
} // namespace

// An empty type set, the type 0x100 and a null environment are each refused, and the output
// pointer keeps its null, so there is nothing to delete.
TEST_F(Browse, CreationChecksTheTypes)
{
    db_browse* made = nullptr;
    EXPECT_EQ(db_browse_new(env, 0, &made), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_browse_new(env, 0x100, &made), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_browse_new(nullptr, DB_BROWSE_TYPE_CTLMON_DEVICE, &made), KIT_INVALIDPARAMETER);
    EXPECT_EQ(made, nullptr);
}

// The limit can change before the start and again after a stop, but not in between. A second start
// while running is refused the same way.
TEST_F(Browse, MaxSockets)
{
    ASSERT_EQ(db_browse_new(env, DB_BROWSE_TYPE_CTLMON_DEVICE, &browse), KIT_SUCCESS);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 1), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 22), KIT_SUCCESS);
    ASSERT_EQ(db_browse_start(browse, nullptr), KIT_SUCCESS);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 22), KIT_INVALIDSTATE);
    EXPECT_EQ(db_browse_start(browse, nullptr), KIT_INVALIDSTATE);
    ASSERT_EQ(db_browse_stop(browse), KIT_SUCCESS);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 23), KIT_SUCCESS);
}

// With 0x40 added to the types the smallest accepted limit is 3: 2 is refused. Zero is refused
// too, so it does not stand for "no limit".
TEST_F(Browse, SessionTypesKeepOneSocketBack)
{
    ASSERT_EQ(db_browse_new(env, DB_BROWSE_TYPE_CTLMON_DEVICE | 0x40, &browse), KIT_SUCCESS);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 0), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 2), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 3), KIT_SUCCESS);
}

// With 0x40 alone the start succeeds but opens no library operation, which the empty live list
// confirms, so rediscovery has nothing to work on.
TEST_F(Browse, RediscoveryNeedsTheAdhocBrowser)
{
    ASSERT_EQ(db_browse_new(env, 0x40, &browse), KIT_SUCCESS); // session browsing only
    ASSERT_EQ(db_browse_start(browse, nullptr), KIT_SUCCESS);
    EXPECT_EQ(db_browse_rediscover(browse, 0), KIT_NOTSUPPORTED);
    EXPECT_TRUE(scripted::live().empty());
}

TEST_F(Browse, EngineSetupBrowsesTheMakersSubtypeAndListsDevices)
{
    startAsTheEngineDoes();
    DNSServiceRef browseRef = scripted::find_browse();
    ASSERT_NE(browseRef, nullptr);
    EXPECT_EQ(scripted::operation(browseRef)->type, "_velonet-cmc._udp.,TarrowAu");

    for (const char* name : {"b-dev", "A-dev", "c-dev"})
        scripted::queue_browse(browseRef, kDNSServiceFlagsAdd, loopback.index, name);
    // The first pass delivers the three adverts, and the browser answers each with a resolve. The
    // resolves exist only from here on, so their replies cannot be queued earlier.
    pass();
    for (const char* name : {"b-dev", "A-dev", "c-dev"})
    {
        DNSServiceRef resolve = scripted::find_resolve(name);
        ASSERT_NE(resolve, nullptr) << name;
        scripted::queue_resolve(resolve, loopback.index, std::string(name) + ".local.", 4440, txt({"channels=8"}));
    }
    pass();

    // The network lists nodes sorted by name, while the reports below keep the order in which the
    // devices were advertised and resolved.
    db_browse_network* network = db_browse_get_network(browse);
    ASSERT_EQ(db_browse_network_get_num_nodes(network), 3u);
    const char* expected[] = {"A-dev", "b-dev", "c-dev"};
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_STREQ(db_browse_node_get_name(db_browse_network_node_at_index(network, i)), expected[i]);
    EXPECT_EQ(reports, std::vector<std::string>({"b-dev:0", "A-dev:0", "c-dev:0"}));
    // Three nodes added in the same pass are announced by a single network change.
    EXPECT_EQ(networkChanges, 1);

    ASSERT_EQ(db_browse_stop(browse), KIT_SUCCESS);
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 0u);
    EXPECT_EQ(reports.size(), 3u) << "stopping empties the table without reports";
    EXPECT_TRUE(scripted::live().empty());
}

// The scripted error is used up by the first start, so the second one succeeds. Setting the limit
// serves as the probe in between, as it is accepted only while stopped.
TEST_F(Browse, StartFailureLeavesTheObjectStopped)
{
    ASSERT_EQ(db_browse_new(env, DB_BROWSE_TYPE_CTLMON_DEVICE, &browse), KIT_SUCCESS);
    scripted::fail_next_browse(kDNSServiceErr_Unknown);
    EXPECT_EQ(db_browse_start(browse, nullptr), KIT_DNSSDFAIL);
    EXPECT_EQ(db_browse_set_max_sockets(browse, 22), KIT_SUCCESS) << "not started";
    EXPECT_EQ(db_browse_start(browse, nullptr), KIT_SUCCESS);
}

// This environment has a loop and nothing else. The library browse is open as soon as start
// returns, with no pass run. The object is deleted before bare, which it was created on, goes out
// of scope.
TEST_F(Browse, WithoutAComponentListTheAdhocDomainIsTakenAtOnce)
{
    kit_env bare{};
    bare.loop = env->loop;
    db_browse* own = nullptr;
    ASSERT_EQ(db_browse_new(&bare, DB_BROWSE_TYPE_CTLMON_DEVICE, &own), KIT_SUCCESS);
    ASSERT_EQ(db_browse_start(own, nullptr), KIT_SUCCESS);
    EXPECT_EQ(scripted::live_count(scripted::Kind::Browse), 1u);
    EXPECT_EQ(db_browse_delete(own), KIT_SUCCESS);
}

// The engine may delete or restart the browse object from its callbacks,
// while the pass that called them still holds the browser, its resolve and
// the node.
TEST_F(Browse, CallbacksMayDeleteOrRestartTheObject)
{
    enum Action
    {
        deleteOnAdded,
        deleteOnNetworkChange,
        restartOnAdded
    };
    // Each round must end with browse null, since the next set-up overwrites the pointer. The
    // reports and the change count run on across rounds and are not compared here.
    for (Action action : {deleteOnAdded, deleteOnNetworkChange, restartOnAdded})
    {
        startAsTheEngineDoes();
        DNSServiceRef browseRef = scripted::find_browse();
        for (const char* name : {"a", "b"})
            scripted::queue_browse(browseRef, kDNSServiceFlagsAdd, loopback.index, name);
        pass();
        for (const char* name : {"a", "b"})
            scripted::queue_resolve(scripted::find_resolve(name), loopback.index, "x.local.", 4440, txt({}));
        // Used for both delete cases. Clearing browse also proves later that the callback ran,
        // since nothing else in those rounds sets it to null.
        std::function<void()> act = [this] {
            EXPECT_EQ(db_browse_delete(browse), KIT_SUCCESS);
            browse = nullptr;
        };
        if (action == restartOnAdded)
            act = [this] {
                EXPECT_EQ(db_browse_stop(browse), KIT_SUCCESS);
                EXPECT_EQ(db_browse_start(browse, nullptr), KIT_SUCCESS);
            };
        if (action == deleteOnNetworkChange)
            duringNetworkChange = act;
        else
            duringNodeReport = act;
        pass();
        // A second cycle gives work left over from the first a chance to run, which must not reach
        // a deleted or restarted object.
        pass();
        if (action == restartOnAdded)
        {
            ASSERT_NE(browse, nullptr);
            // The restart emptied the table, and nothing was advertised to the new browse
            // operation, so there are no nodes and no resolves; replies still queued on the old
            // operations went with them.
            EXPECT_EQ(db_browse_network_get_num_nodes(db_browse_get_network(browse)), 0u);
            EXPECT_EQ(scripted::live_count(scripted::Kind::Browse), 1u) << "browsing again";
            EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 0u);
            EXPECT_EQ(db_browse_delete(browse), KIT_SUCCESS);
            browse = nullptr;
        }
        EXPECT_EQ(browse, nullptr) << action;
        EXPECT_TRUE(scripted::live().empty()) << action;
    }
}
