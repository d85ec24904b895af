// The browse network's node table: sorted insertion, presence per network,
// the change kinds reported, removal and growth.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "discovery/browse.h"

namespace
{
// Drives the browse network's node table directly through its update, remove and clear calls and
// reads the outcome back by index. The fixture builds a network with two indexed networks for the
// test and leads the callbacks back to the running test through a static pointer. Node callbacks
// are recorded as reports, so a test can compare the sequence of change kinds with the return
// code, the changed flag and the remaining nodes. The change marker and node count are copied
// while the callback runs, because both can differ once the call has returned.
struct Report
{
    // Held as a string of its own, so it can still be read after the node has been removed or the
    // network deleted.
    std::string name;
    uint32_t kind;
    uint32_t marker;     // the node's change marker during the callback
    uint32_t table_size; // the table's count during the callback
};

// The callbacks are static and find the test through current, so just one fixture can be live at a
// time.
class BrowseNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db_browse_config_init(&config);
        // Indexes 0 and 1 are ordinary networks with this count, and index 2 then means the
        // local-host network.
        config.network_count = 2;
        ASSERT_EQ(db_browse_network_new(&config, DB_BROWSE_TYPE_CTLMON_DEVICE, nullptr, &network), KIT_SUCCESS);
        // Has to be set before the first update, since both callbacks dereference it without a
        // check.
        current = this;
        db_browse_network_set_callbacks(network, onNodeChanged, onNetworkChanged);
    }

    void TearDown() override
    {
        // After the callback test, whose last case deletes the network, this receives a null
        // pointer. The static pointer is cleared only afterwards, so a callback made during the
        // deletion would still find the fixture.
        db_browse_network_delete(network);
        current = nullptr;
    }

    static void onNodeChanged(db_browse*, const db_browse_change* change, uint32_t kind)
    {
        ASSERT_EQ(change->record_kind, (uint32_t)DB_BROWSE_RECORD_NODE);
        // Recorded before the action below runs: the action may free the node and set network to
        // null, and this line reads through both.
        current->reports.push_back(
            {change->node->name, kind, change->node->change_marker, current->network->node_count});
        if (current->duringReport)
        {
            // Once: what the callback does may report again.
            auto action = std::move(current->duringReport);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly.
            // Otherwise a removal reported by the action itself could enter this branch again.
            current->duringReport = nullptr;
            action(kind);
        }
    }

    static void onNetworkChanged(db_browse*) { current->networkChanges++; }

    // Updates a device with a TXT record naming its channel count.
    kit_error update(uint32_t network_index, const char* name, uint32_t channels = 8, uint16_t port = 4440,
                     const char* host = "dev.local.", int* changed = nullptr)
    {
        db_ctlmon_txt_info txt{};
        txt.channels = channels;
        // Held constant, so that successive updates differ only in the arguments the caller
        // varies.
        txt.process = 3;
        int ignored = 0;
        // Callers that don't care about the changed flag pass nothing and the result lands in a
        // local.
        return db_browse_network_update_device(network, network_index, name, host, port, &txt,
                                               changed ? changed : &ignored);
    }

    // Reads through the public index access, so the result has the table's own order and spelling.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (uint32_t i = 0; i < db_browse_network_get_num_nodes(network); i++)
            result.push_back(db_browse_node_get_name(db_browse_network_node_at_index(network, i)));
        return result;
    }

    static BrowseNetwork* current;
    db_browse_config config{};
    db_browse_network* network = nullptr;
    std::vector<Report> reports;
    int networkChanges = 0;
    std::function<void(uint32_t kind)> duringReport; // run inside the next node-changed callback
};

BrowseNetwork* BrowseNetwork::current = nullptr;
} // namespace

// The second and third cases tell the orders apart. Compared byte by byte, the third would come
// out as TANDI-2, Tandi-3, tandi-1, because upper case sorts first; ignoring case, the digits
// decide and give 1, 2, 3. The second also shows that a name sorts before a longer one it begins,
// Alpha before ALPHA2.
TEST_F(BrowseNetwork, NodesAreSortedIgnoringCase)
{
    struct Case
    {
        std::vector<const char*> arrivals;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {{"b-dev", "A-dev", "c-dev"}, {"A-dev", "b-dev", "c-dev"}},
        {{"zeta", "Alpha", "beta", "ALPHA2"}, {"Alpha", "ALPHA2", "beta", "zeta"}},
        {{"Tandi-3", "tandi-1", "TANDI-2"}, {"tandi-1", "TANDI-2", "Tandi-3"}},
    };
    for (const Case& c : cases)
    {
        // Without this the names of the previous case would still be in the table.
        db_browse_network_clear(network, 0);
        for (const char* name : c.arrivals)
            ASSERT_EQ(update(0, name), KIT_SUCCESS) << name;
        EXPECT_EQ(names(), c.sorted);
    }
}

// The second update finds the first node despite the spelling, and the node keeps the spelling it
// was added with. The channel count goes from 8 to 16 so that the second report is a change and
// not a repeat sighting.
TEST_F(BrowseNetwork, SameNameInOtherCaseIsTheSameNode)
{
    ASSERT_EQ(update(0, "Tandi"), KIT_SUCCESS);
    ASSERT_EQ(update(0, "TANDI", 16), KIT_SUCCESS);
    EXPECT_EQ(names(), std::vector<std::string>({"Tandi"}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].kind, (uint32_t)DB_BROWSE_NODE_CHANGED);
}

// The steps build on one another: each is compared with the values the step before left in the
// node, so their order matters. For example, the port step repeats 16 channels, which leaves 4440
// to 4441 as the only difference.
TEST_F(BrowseNetwork, ChangeKindsOfUpdates)
{
    struct Step
    {
        const char* what;
        uint32_t channels;
        uint16_t port;
        const char* host;
        uint32_t kind;
        int changed;
    };
    const Step steps[] = {
        {"first sight", 8, 4440, "dev.local.", DB_BROWSE_NODE_ADDED, 1},
        {"same values again", 8, 4440, "dev.local.", DB_BROWSE_NODE_SEEN_AGAIN, 0},
        {"other TXT value", 16, 4440, "dev.local.", DB_BROWSE_NODE_CHANGED, 1},
        {"other port", 16, 4441, "dev.local.", DB_BROWSE_NODE_CHANGED, 1},
        {"other host", 16, 4441, "dev2.local.", DB_BROWSE_NODE_CHANGED, 1},
        {"unchanged after changes", 16, 4441, "dev2.local.", DB_BROWSE_NODE_SEEN_AGAIN, 0},
    };
    for (const Step& step : steps)
    {
        // Leaves exactly the report of this step for the checks below.
        reports.clear();
        int changed = 0;
        ASSERT_EQ(update(0, "dev", step.channels, step.port, step.host, &changed), KIT_SUCCESS) << step.what;
        ASSERT_EQ(reports.size(), 1u) << step.what;
        EXPECT_EQ(reports[0].kind, step.kind) << step.what;
        EXPECT_EQ(reports[0].marker, (uint32_t)DB_BROWSE_CHANGING) << step.what;
        EXPECT_EQ(changed, step.changed) << step.what;
    }
    const db_browse_node* node = db_browse_network_node_at_index(network, 0);
    // The marker is set during the callback, even for a repeat sighting, and is back to zero once
    // the update has returned.
    EXPECT_EQ(node->change_marker, 0u);
    EXPECT_EQ(node->channels, 16u);
    EXPECT_EQ(node->port, 4441);
    EXPECT_STREQ(node->host_name, "dev2.local.");
    EXPECT_STREQ(node->host_label, "dev2");
}

// Uses a different value for nearly every field, so that a value copied to the wrong place shows.
// The manufacturer deliberately equals the vendor, and both are compared with the same ID.
TEST_F(BrowseNetwork, TxtValuesReachTheNode)
{
    db_ctlmon_txt_info txt{};
    ASSERT_TRUE(kit_id64_from_string(&txt.vendor_id, "TarrowAu"));
    ASSERT_TRUE(kit_id64_from_string(&txt.model_id, "Tandi8"));
    ASSERT_EQ(kit_id64_from_hex(&txt.device_id, "0011223344556677"), KIT_SUCCESS);
    txt.manufacturer_id = txt.vendor_id;
    txt.process = 7;
    const uint8_t vba[4] = {4, 1, 0, 2};
    memcpy(txt.vba, vba, 4);
    txt.channels = 8;
    int changed = 0;
    ASSERT_EQ(db_browse_network_update_device(network, 0, "Tandi", "tandi-0a1b.local.", 4440, &txt, &changed),
              KIT_SUCCESS);

    const db_browse_node* node = db_browse_network_node_at_index(network, 0);
    EXPECT_TRUE(kit_id64_equal(&node->vendor_id, &txt.vendor_id));
    EXPECT_TRUE(kit_id64_equal(&node->model_id, &txt.model_id));
    EXPECT_TRUE(kit_id64_equal(&node->device_id, &txt.device_id));
    EXPECT_TRUE(kit_id64_equal(&node->manufacturer_id, &txt.vendor_id));
    EXPECT_EQ(node->process, 7);
    // The four bytes are packed with the first one highest: 4, 1, 0, 2 becomes 0x04010002.
    EXPECT_EQ(node->vba, 0x04010002u);
    EXPECT_EQ(node->channels, 8u);
    EXPECT_EQ(node->presence[0], (uint32_t)DB_BROWSE_PRESENT);
    EXPECT_EQ(node->change_flags, (uint32_t)DB_BROWSE_PRESENT);
}

// The label ends at the first dot or after 31 characters, whichever comes first, while the full
// host name is kept uncut. In the last case the first label has 40 characters, so its final nine
// are dropped. An empty host is accepted and gives an empty label.
TEST_F(BrowseNetwork, HostLabelIsCutAtDotAndThirtyOneCharacters)
{
    const struct
    {
        const char* host;
        const char* label;
    } cases[] = {
        {"tandi.local.", "tandi"},
        {"nodots", "nodots"},
        {"", ""},
        {"a234567890123456789012345678901234567890.local.", "a234567890123456789012345678901"},
    };
    for (const auto& c : cases)
    {
        db_browse_network_clear(network, 0);
        ASSERT_EQ(update(0, "dev", 8, 4440, c.host), KIT_SUCCESS);
        const db_browse_node* node = db_browse_network_node_at_index(network, 0);
        EXPECT_STREQ(node->host_label, c.label) << c.host;
        EXPECT_STREQ(node->host_name, c.host);
    }
}

// A refused name adds no node, so only the 31-character one is listed at the end.
TEST_F(BrowseNetwork, NameLengthLimit)
{
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    EXPECT_EQ(update(0, name31.c_str()), KIT_SUCCESS);
    EXPECT_EQ(update(0, name32.c_str()), KIT_INVALIDPARAMETER);
    EXPECT_EQ(update(0, ""), KIT_INVALIDPARAMETER);
    EXPECT_EQ(names(), std::vector<std::string>({name31}));
}

TEST_F(BrowseNetwork, DeviceOnTwoNetworksLostOneAtATime)
{
    ASSERT_EQ(update(0, "dev"), KIT_SUCCESS);
    ASSERT_EQ(update(1, "dev"), KIT_SUCCESS);
    // This pointer is used again after the first removal, which is valid because the device is
    // still present on network 1 and its node stays. It must not be followed after the second
    // removal.
    const db_browse_node* node = db_browse_network_node_at_index(network, 0);
    EXPECT_EQ(node->presence[0], (uint32_t)DB_BROWSE_PRESENT);
    EXPECT_EQ(node->presence[1], (uint32_t)DB_BROWSE_PRESENT);
    reports.clear();

    int changed = 0;
    ASSERT_EQ(db_browse_network_remove_device(network, 0, "dev", &changed), KIT_SUCCESS);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(reports.size(), 1u);
    // Losing one of two networks is a change to the node; only losing the last one is a removal.
    EXPECT_EQ(reports[0].kind, (uint32_t)DB_BROWSE_NODE_CHANGED);
    ASSERT_EQ(db_browse_network_get_num_nodes(network), 1u);
    EXPECT_EQ(node->presence[0], 0u);
    EXPECT_EQ(node->port, 4440) << "still present on network 1";

    changed = 0;
    ASSERT_EQ(db_browse_network_remove_device(network, 1, "dev", &changed), KIT_SUCCESS);
    EXPECT_EQ(changed, 1);
    // The reports were not cleared in between, so the removal is the second entry.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].kind, (uint32_t)DB_BROWSE_NODE_REMOVED);
    EXPECT_EQ(reports[1].marker, (uint32_t)DB_BROWSE_CHANGING);
    EXPECT_EQ(reports[1].table_size, 0u) << "out of the table before it is reported";
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 0u);
}

TEST_F(BrowseNetwork, LocalHostNetworkHasItsOwnPresence)
{
    // Index 2 is not below the network count (2): the local-host network.
    ASSERT_EQ(update(2, "dev"), KIT_SUCCESS);
    const db_browse_node* node = db_browse_network_node_at_index(network, 0);
    EXPECT_EQ(node->local_presence, (uint32_t)DB_BROWSE_PRESENT);
    // The OR is zero only if both entries are, so neither ordinary network counts the device as
    // present.
    EXPECT_EQ(node->presence[0] | node->presence[1], 0u);

    int changed = 0;
    // The name is known, so this succeeds with nothing changed, unlike a name missing from the
    // table, which gives an error code.
    EXPECT_EQ(db_browse_network_remove_device(network, 0, "dev", &changed), KIT_SUCCESS);
    EXPECT_EQ(changed, 0) << "never seen on network 0";
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 1u);
    EXPECT_EQ(db_browse_network_remove_device(network, 2, "dev", &changed), KIT_SUCCESS);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 0u);
}

// Tried on an empty table and on one holding another device, which must survive.
TEST_F(BrowseNetwork, RemovingAnUnknownNameReportsNoSuchNode)
{
    int changed = 0;
    EXPECT_EQ(db_browse_network_remove_device(network, 0, "ghost", &changed), DB_BROWSE_NO_SUCH_NODE);
    ASSERT_EQ(update(0, "dev"), KIT_SUCCESS);
    EXPECT_EQ(db_browse_network_remove_device(network, 0, "ghost", &changed), DB_BROWSE_NO_SUCH_NODE);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 1u);
}

// The arrivals insert at the front, in the middle and at the end. The removal asks for an
// upper-case C, so the lookup has to ignore case as well.
TEST_F(BrowseNetwork, RemovingFromTheMiddleKeepsOrder)
{
    for (const char* name : {"d", "b", "a", "c", "e"})
        ASSERT_EQ(update(0, name), KIT_SUCCESS);
    int changed = 0;
    ASSERT_EQ(db_browse_network_remove_device(network, 0, "C", &changed), KIT_SUCCESS);
    EXPECT_EQ(names(), std::vector<std::string>({"a", "b", "d", "e"}));
}

// The last arrival, d, belongs between c and e, so the ninth insertion also has to shift nodes.
// Comparing all nine names shows that none was lost or misplaced.
TEST_F(BrowseNetwork, NinthDeviceGrowsTheTable)
{
    const char* arrivals[] = {"i", "c", "g", "a", "e", "h", "b", "f", "d"};
    for (const char* name : arrivals)
        ASSERT_EQ(update(0, name), KIT_SUCCESS);
    EXPECT_EQ(network->node_capacity, 16u);
    EXPECT_EQ(names(), std::vector<std::string>({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
}

// An index equal to the count is already out of range: 0 in the empty table, 2 with two nodes.
// Null arguments give a count of zero and a null name.
TEST_F(BrowseNetwork, IndexAccessBounds)
{
    EXPECT_EQ(db_browse_network_get_num_nodes(nullptr), 0u);
    EXPECT_EQ(db_browse_network_node_at_index(network, 0), nullptr);
    ASSERT_EQ(update(0, "a"), KIT_SUCCESS);
    ASSERT_EQ(update(0, "b"), KIT_SUCCESS);
    EXPECT_NE(db_browse_network_node_at_index(network, 1), nullptr);
    EXPECT_EQ(db_browse_network_node_at_index(network, 2), nullptr);
    EXPECT_EQ(db_browse_node_get_name(nullptr), nullptr);
}

// The second argument of the clear call decides whether removals are reported; the table ends up
// empty either way.
TEST_F(BrowseNetwork, ClearReportsOnlyWhenAsked)
{
    for (const char* name : {"a", "b", "c"})
        ASSERT_EQ(update(0, name), KIT_SUCCESS);
    reports.clear();
    db_browse_network_clear(network, 1);
    ASSERT_EQ(reports.size(), 3u);
    for (const Report& report : reports)
        EXPECT_EQ(report.kind, (uint32_t)DB_BROWSE_NODE_REMOVED);
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 0u);

    for (const char* name : {"a", "b"})
        ASSERT_EQ(update(0, name), KIT_SUCCESS);
    reports.clear();
    db_browse_network_clear(network, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(db_browse_network_get_num_nodes(network), 0u);
}

// Stopping or deleting the browse object from a node-changed callback empties
// or frees the table while the node reported is still being handled.
TEST_F(BrowseNetwork, CallbackMayEmptyOrDeleteTheTable)
{
    struct Case
    {
        const char* what;
        bool lostOnOneNetwork; // the report is a change kind 1 from a removal, else an addition
        int action;            // 0: clear silently, 1: clear reporting, 2: delete the network
        // The expected reports in order, beginning with the one whose callback runs the action.
        std::vector<uint32_t> kinds;
    };
    // In the second case, dev is added beside other, and the clear made inside that callback
    // reports both as removed: one addition, then two removals. Silent clears and deletion add no
    // report of their own.
    const Case cases[] = {
        {"added, cleared", false, 0, {DB_BROWSE_NODE_ADDED}},
        {"added, cleared with reports",
         false,
         1,
         {DB_BROWSE_NODE_ADDED, DB_BROWSE_NODE_REMOVED, DB_BROWSE_NODE_REMOVED}},
        {"added, network deleted", false, 2, {DB_BROWSE_NODE_ADDED}},
        {"lost on one network, cleared", true, 0, {DB_BROWSE_NODE_CHANGED}},
        {"lost on one network, network deleted", true, 2, {DB_BROWSE_NODE_CHANGED}},
    };
    for (const Case& c : cases)
    {
        // A case that deleted the network leaves the pointer null, so the next one needs a new
        // network, with its callbacks set again below.
        if (network == nullptr)
        {
            ASSERT_EQ(db_browse_network_new(&config, DB_BROWSE_TYPE_CTLMON_DEVICE, nullptr, &network), KIT_SUCCESS);
        }
        db_browse_network_set_callbacks(network, onNodeChanged, onNetworkChanged);
        db_browse_network_clear(network, 0);
        // A second node makes the table hold more than the one being reported.
        ASSERT_EQ(update(0, "other"), KIT_SUCCESS);
        if (c.lostOnOneNetwork)
        {
            // Present on both networks, so that losing network 0 is reported as a change while the
            // node stays in the table.
            ASSERT_EQ(update(0, "dev"), KIT_SUCCESS);
            ASSERT_EQ(update(1, "dev"), KIT_SUCCESS);
        }
        reports.clear();
        // Set only after the preparing updates, because the first node callback to run uses the
        // action up.
        duringReport = [&](uint32_t) {
            if (c.action == 2)
            {
                db_browse_network_delete(network);
                // The count check below and TearDown use this pointer, so it must not keep the
                // address of the freed network.
                network = nullptr;
            }
            else
            {
                db_browse_network_clear(network, c.action);
            }
        };
        int changed = 0;
        const kit_error error =
            c.lostOnOneNetwork ? db_browse_network_remove_device(network, 0, "dev", &changed) : update(0, "dev");
        // The call returns success even when its own callback has emptied or deleted the table.
        EXPECT_EQ(error, KIT_SUCCESS) << c.what;
        std::vector<uint32_t> kinds;
        for (const Report& report : reports)
            kinds.push_back(report.kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
        // Holds for a cleared network and for a null one, whose count is zero.
        EXPECT_EQ(db_browse_network_get_num_nodes(network), 0u) << c.what;
    }
}

// With a null network callback the notification does nothing, so the counter stays at 1.
TEST_F(BrowseNetwork, NotifyChangedCallsTheNetworkCallback)
{
    db_browse_network_notify_changed(network);
    EXPECT_EQ(networkChanges, 1);
    db_browse_network_set_callbacks(network, onNodeChanged, nullptr);
    db_browse_network_notify_changed(network);
    EXPECT_EQ(networkChanges, 1);
}

TEST(BrowseConfig, Defaults)
{
    db_browse_config config;
    // Filled with a non-zero pattern, so that the zeros expected below must have been written by
    // the init call.
    memset(&config, 0xAB, sizeof config);
    db_browse_config_init(&config);
    EXPECT_EQ(config.network_count, 1u);
    EXPECT_EQ(config.interface_index[0], 0u);
    EXPECT_EQ(config.interface_index[1], 0u);
    EXPECT_EQ(config.network_mask, 0xFFFFFFFFu);
    EXPECT_EQ(config.loopback_accept, 1u);
    EXPECT_EQ(config.resolve_timeout.seconds, 30);
    EXPECT_EQ(config.resolve_timeout.microseconds, 0);
}
