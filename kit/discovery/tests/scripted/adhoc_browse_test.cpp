// The ad-hoc browser against the scripted library: which advertisements are
// resolved and on which interface, the resolve queue and its limit, removals,
// the resolve deadline and stopping.
#include "adhoc_fixture.h"

using namespace adhoc_test;

namespace
{
// Adds nothing to AdhocFixture. TEST_F takes the suite name from the class, so this only gives the
// tests below a name of their own.
class AdhocBrowse : public AdhocFixture
{};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Text that does not
// parse therefore fails the test but lets it run on, with an id that was zeroed beforehand.
kit_id64 id64(const char* text)
{
    kit_id64 id{};
    EXPECT_TRUE(kit_id64_from_string(&id, text));
    return id;
}
} // namespace

// The filter reaches the library as a subtype, appended to the browsed type after a comma. A null
// filter leaves the plain type, and an id written in the underscore and hex form is passed on in
// that same form.
TEST_F(AdhocBrowse, BrowsesTheCtlMonTypeWithTheManufacturerSubtype)
{
    const kit_id64 maker = id64("TarrowAu");
    const kit_id64 hex_form = id64("_00ff");
    const struct
    {
        const kit_id64* filter;
        const char* type;
    } cases[] = {
        {nullptr, "_velonet-cmc._udp."},
        {&maker, "_velonet-cmc._udp.,TarrowAu"},
        {&hex_form, "_velonet-cmc._udp.,_00ff"},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(db_adhoc_browse_set_manufacturer_filter(browser, c.filter), KIT_SUCCESS);
        start();
        const scripted::Operation* op = scripted::operation(browse);
        EXPECT_EQ(op->type, c.type);
        EXPECT_EQ(op->domain, "local");
        EXPECT_EQ(op->flags, 0u);
        // Interface 0 asks the DNS-SD library to browse on every interface. Which advertisements
        // count is decided later, as each one arrives.
        EXPECT_EQ(op->interface_index, 0u);
        // Each round has to end idle, since a start is refused while the browser is already
        // browsing.
        ASSERT_EQ(db_adhoc_browse_stop(browser, 0), KIT_SUCCESS);
        EXPECT_TRUE(scripted::live().empty());
    }
}

// Walks the states from idle through the start delay to browsing and back to idle. A start is
// accepted only when idle, and continuing is refused both when idle and when already browsing.
TEST_F(AdhocBrowse, StartStates)
{
    EXPECT_EQ(db_adhoc_browse_start_continue(browser), KIT_INVALIDSTATE);
    // A delay other than zero only arms the start timer. No library operation exists until that
    // timer fires.
    ASSERT_EQ(db_adhoc_browse_start_config(browser, &config, 5), KIT_SUCCESS);
    EXPECT_EQ(db_adhoc_browse_get_state(browser), DB_ADHOC_START_DELAY);
    EXPECT_EQ(scripted::live_count(scripted::Kind::Browse), 0u);
    EXPECT_NE(kit_timer_get_due_time(browser->start_timer), nullptr);
    EXPECT_EQ(db_adhoc_browse_start_config(browser, &config, 0), KIT_INVALIDSTATE);

    // What the start timer does when it fires.
    db__adhoc_browse_handle_start_timer(KIT_TIMER_FIRED, browser->start_timer);
    EXPECT_EQ(db_adhoc_browse_get_state(browser), DB_ADHOC_BROWSING);
    EXPECT_EQ(scripted::live_count(scripted::Kind::Browse), 1u);
    EXPECT_EQ(db_adhoc_browse_start_continue(browser), KIT_INVALIDSTATE);
    EXPECT_EQ(db_adhoc_browse_start_config(browser, &config, 0), KIT_INVALIDSTATE);

    ASSERT_EQ(db_adhoc_browse_stop(browser, 0), KIT_SUCCESS);
    EXPECT_EQ(db_adhoc_browse_get_state(browser), DB_ADHOC_IDLE);
    // Stopping must leave the start timer unarmed, or a late firing could start a browser that is
    // meant to be idle.
    EXPECT_EQ(kit_timer_get_due_time(browser->start_timer), nullptr);
}

// A browse that the library refuses is undone inside the start call. The caller gets the error and
// an idle browser, so no stop is needed before the next attempt.
TEST_F(AdhocBrowse, LibraryFailureAtStartStopsTheBrowser)
{
    scripted::fail_next_browse(kDNSServiceErr_ServiceNotRunning);
    EXPECT_EQ(db_adhoc_browse_start_config(browser, &config, 0), KIT_DNSSDFAIL);
    EXPECT_EQ(db_adhoc_browse_get_state(browser), DB_ADHOC_IDLE);
    EXPECT_TRUE(scripted::live().empty());
    start(); // a later start works
}

// The whole path of one device. The first pass takes in the advertisement and starts a resolve on
// the interface it came from; the second takes in the reply, lists the node and ends the resolve.
TEST_F(AdhocBrowse, AdvertisedDeviceIsResolvedOnceAndListed)
{
    start();
    advertise("Tandi-0A1B");
    pass();
    DNSServiceRef resolve = scripted::find_resolve("Tandi-0A1B");
    ASSERT_NE(resolve, nullptr);
    const scripted::Operation* op = scripted::operation(resolve);
    EXPECT_EQ(op->type, "_velonet-cmc._udp.");
    EXPECT_EQ(op->domain, "local");
    EXPECT_EQ(op->interface_index, (uint32_t)ETH0);
    // The interface of the advertisement is now the one held for network 0, and later
    // advertisements are measured against it.
    EXPECT_EQ(browser->config.interface_index[0], (uint32_t)ETH0);

    ASSERT_TRUE(
        answer("Tandi-0A1B", ETH0, 4440, txt({"channels=10", "process=3", "vid=TarrowAu"}), "tandi-0a1b.local."));
    pass();
    ASSERT_EQ(listed(), std::vector<std::string>({"Tandi-0A1B"}));
    const db_browse_node* node = db_browse_network_node_at_index(network, 0);
    EXPECT_EQ(node->port, 4440);
    EXPECT_STREQ(node->host_name, "tandi-0a1b.local.");
    // The TXT value is read as hexadecimal: "10" becomes 16.
    EXPECT_EQ(node->channels, 16u);
    EXPECT_EQ(node->process, 3);
    const kit_id64 maker = id64("TarrowAu");
    EXPECT_TRUE(kit_id64_equal(&node->vendor_id, &maker));
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 0u) << "the resolve ends with its reply";
    EXPECT_EQ(browser->running.count, 0u);
    EXPECT_EQ(browser->free_list.count, 0u) << "released records are freed when the pass ends";
    ASSERT_EQ(nodeReports.size(), 1u);
    EXPECT_EQ(nodeReports[0].kind, (uint32_t)DB_BROWSE_NODE_ADDED);
    EXPECT_EQ(networkChanges, 1);
}

// The TXT keys are optional. A reply with a port and a host name is enough to list the device.
TEST_F(AdhocBrowse, EmptyTxtRecordStillListsTheDevice)
{
    start();
    advertise("bare");
    pass();
    ASSERT_TRUE(answer("bare", ETH0, 4440, {}));
    pass();
    EXPECT_EQ(listed(), std::vector<std::string>({"bare"}));
}

// Each case queues its advertisements and runs one pass, then checks which were resolved, on which
// interface and for which network. With interface 0 configured, the first advertisement fixes the
// network: "a" on ETH0 claims it, so "b" on ETH1 is dropped.
TEST_F(AdhocBrowse, InterfaceOfAnAdvertisementDecidesItsNetwork)
{
    struct Ad
    {
        const char* name;
        uint32_t interface_index;
    };
    struct Resolve
    {
        const char* name;
        uint32_t interface_index;
        // The configured networks are numbered from 0, and the local host comes right after them.
        // With one network, a loopback device beside an ETH0 network therefore gets index 1, but
        // index 0 when loopback itself became the network.
        uint32_t network_index;
    };
    const struct
    {
        const char* what;
        uint32_t network_count;
        uint32_t interface0;
        uint32_t loopback_accept;
        std::vector<Ad> ads;
        std::vector<Resolve> resolves;
    } cases[] = {
        {"first fixes the network, others ignored, loopback to the local host",
         1,
         0,
         1,
         {{"a", ETH0}, {"b", ETH1}, {"c", LOOPBACK}},
         {{"a", ETH0, 0}, {"c", LOOPBACK, 1}}},
        {"first on loopback fixes the network to loopback",
         1,
         0,
         1,
         {{"a", LOOPBACK}, {"b", ETH0}},
         {{"a", LOOPBACK, 0}}},
        {"configured interface", 1, ETH1, 1, {{"a", ETH0}, {"b", ETH1}}, {{"b", ETH1, 0}}},
        {"loopback refused", 1, ETH0, 0, {{"a", LOOPBACK}, {"b", ETH0}}, {{"b", ETH0, 0}}},
        {"no network", 0, 0, 1, {{"a", ETH0}, {"b", LOOPBACK}}, {}},
    };
    for (const auto& c : cases)
    {
        // All three settings are written in every round, because the fixture's configuration would
        // otherwise carry over from the case before.
        config.network_count = c.network_count;
        config.interface_index[0] = c.interface0;
        config.loopback_accept = c.loopback_accept;
        start();
        // Everything is queued before the single pass, so the order in the table decides which
        // advertisement is first.
        for (const Ad& ad : c.ads)
            advertise(ad.name, ad.interface_index);
        pass();
        EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), c.resolves.size()) << c.what;
        for (const Resolve& expected : c.resolves)
        {
            DNSServiceRef resolve = scripted::find_resolve(expected.name);
            ASSERT_NE(resolve, nullptr) << c.what << ": " << expected.name;
            EXPECT_EQ(scripted::operation(resolve)->interface_index, expected.interface_index) << c.what;
            // The browser hands its own resolve record to the library as the callback context,
            // which is how the test gets at the network index.
            const db_adhoc_resolve* record = (const db_adhoc_resolve*)scripted::operation(resolve)->context;
            EXPECT_EQ(record->network_index, expected.network_index) << c.what;
        }
        ASSERT_EQ(db_adhoc_browse_stop(browser, 0), KIT_SUCCESS);
    }
}

// The network is already fixed to ETH0, so the loopback advertisement is taken as the local
// host's. Its reply does not make a separate entry elsewhere: the node appears in the ordinary
// network, marked as present locally.
TEST_F(AdhocBrowse, LocalHostDeviceIsListedFromALoopbackReply)
{
    config.interface_index[0] = ETH0;
    start();
    advertise("local-dev", LOOPBACK);
    pass();
    ASSERT_TRUE(answer("local-dev", LOOPBACK));
    pass();
    ASSERT_EQ(listed(), std::vector<std::string>({"local-dev"}));
    EXPECT_EQ(db_browse_network_node_at_index(network, 0)->local_presence, (uint32_t)DB_BROWSE_PRESENT);
}

// Of the five advertisements only one is resolved. A name of 31 bytes is the longest accepted,
// while 32 bytes, an empty name, another type and a type with a subtype in front are all dropped.
TEST_F(AdhocBrowse, InstanceNamesAndTypesThatAreIgnored)
{
    const std::string name31(31, 'x');
    const std::string name32(32, 'y');
    start();
    advertise(name31);
    advertise(name32);
    advertise("");
    advertise("media", ETH0, "_velonet-arc._udp.");
    advertise("subtyped", ETH0, "_sub._velonet-cmc._udp.");
    pass();
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 1u);
    EXPECT_NE(scripted::find_resolve(name31), nullptr);
}

// A withdrawal has to find its device in either list. The waiting one goes first, to show that the
// running resolve is left alone; then the running one goes, which must also end its library
// operation.
TEST_F(AdhocBrowse, RemovalWhileResolvingReleasesTheResolve)
{
    ASSERT_EQ(db_adhoc_browse_set_max_sockets(browser, 2), KIT_SUCCESS); // one resolve at a time
    start();
    advertise("running");
    advertise("waiting");
    pass();
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"running"}));
    EXPECT_EQ(namesOn(browser->pending), std::vector<std::string>({"waiting"}));

    withdraw("waiting");
    pass();
    EXPECT_TRUE(namesOn(browser->pending).empty());
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"running"}));

    withdraw("running");
    pass();
    EXPECT_EQ(browser->running.count, 0u);
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 0u);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(nodeReports.empty()) << "a device never listed is not reported";
}

// The resolve was started for ETH0, so a reply from ETH1 neither lists the device nor ends the
// operation. The library operation stays open and can still deliver the right reply.
TEST_F(AdhocBrowse, ReplyOnAnotherInterfaceIsIgnoredAndTheResolveGoesOn)
{
    start();
    advertise("dev");
    pass();
    ASSERT_TRUE(answer("dev", ETH1));
    pass();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 1u);
    ASSERT_TRUE(answer("dev", ETH0));
    pass();
    EXPECT_EQ(listed(), std::vector<std::string>({"dev"}));
}

// With zero ports disallowed the device is not listed, yet its resolve still ends. Keeping it
// would hold a slot of the resolve limit for a device that has already answered.
TEST_F(AdhocBrowse, PortZero)
{
    const struct
    {
        int32_t allow;
        size_t listed;
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto& c : cases)
    {
        db_adhoc_browse_set_allow_zero_port(browser, c.allow);
        start();
        advertise("zero");
        pass();
        ASSERT_TRUE(answer("zero", ETH0, 0));
        pass();
        EXPECT_EQ(listed().size(), c.listed) << c.allow;
        EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 0u) << "the resolve ends either way";
        ASSERT_EQ(db_adhoc_browse_stop(browser, 0), KIT_SUCCESS);
    }
}

// The browse itself uses one socket, so three sockets leave two for resolves. When d2 is answered
// its slot goes to d3, the head of the pending list, which joins the end of the running list
// behind d1.
TEST_F(AdhocBrowse, ResolveLimitQueuesInArrivalOrder)
{
    ASSERT_EQ(db_adhoc_browse_set_max_sockets(browser, 3), KIT_SUCCESS); // two resolves at once
    start();
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"})
        advertise(name);
    pass();
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"d1", "d2"}));
    EXPECT_EQ(namesOn(browser->pending), std::vector<std::string>({"d3", "d4", "d5"}));

    ASSERT_TRUE(answer("d2"));
    pass();
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"d1", "d3"}));
    EXPECT_EQ(namesOn(browser->pending), std::vector<std::string>({"d4", "d5"}));
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 2u);
}

// One socket is set aside for the browse and at least one is needed for resolving, so 2 is the
// smallest value and 22 gives a limit of 21. While browsing, the value already in force is
// accepted, but a different one is refused and changes nothing.
TEST_F(AdhocBrowse, MaxSockets)
{
    EXPECT_EQ(db_adhoc_browse_set_max_sockets(browser, 0), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_adhoc_browse_set_max_sockets(browser, 1), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_adhoc_browse_set_max_sockets(browser, 22), KIT_SUCCESS);
    EXPECT_EQ(browser->resolve_limit, 21u);
    start();
    EXPECT_EQ(db_adhoc_browse_set_max_sockets(browser, 22), KIT_SUCCESS) << "no change";
    EXPECT_EQ(db_adhoc_browse_set_max_sockets(browser, 10), KIT_INVALIDSTATE);
    EXPECT_EQ(browser->resolve_limit, 21u);
}

// An error in a resolve reply costs only that resolve. The browse goes on, which the second device
// shows by being found and listed without a restart.
TEST_F(AdhocBrowse, ResolveErrorDropsOnlyThatResolve)
{
    start();
    advertise("bad");
    pass();
    scripted::queue_resolve(scripted::find_resolve("bad"), ETH0, "bad.local.", 4440, {}, kDNSServiceErr_Unknown);
    pass();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 0u);

    advertise("good");
    pass();
    ASSERT_TRUE(answer("good"));
    pass();
    EXPECT_EQ(listed(), std::vector<std::string>({"good"}));
}

// The scripted failure hits only the next resolve, which is the one for "a" since resolves start
// in arrival order. The failed one is not put back in the queue, and "b" still gets its turn in
// the same pass.
TEST_F(AdhocBrowse, ResolveThatCannotStartIsNotKept)
{
    start();
    scripted::fail_next_resolve(kDNSServiceErr_NoMemory);
    advertise("a");
    advertise("b");
    pass();
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"b"}));
    EXPECT_TRUE(namesOn(browser->pending).empty());
}

// Withdrawing a listed device removes it and reports it. Withdrawing a name that was never listed
// produces no report.
TEST_F(AdhocBrowse, GoodbyeRemovesAListedDevice)
{
    start();
    for (const char* name : {"a", "b"})
        advertise(name);
    pass();
    ASSERT_TRUE(answer("a"));
    ASSERT_TRUE(answer("b"));
    pass();
    ASSERT_EQ(listed(), std::vector<std::string>({"a", "b"}));
    // Forgets the two additions, so that the counts below come from the withdrawals alone.
    nodeReports.clear();
    networkChanges = 0;

    withdraw("a");
    withdraw("unknown");
    pass();
    EXPECT_EQ(listed(), std::vector<std::string>({"b"}));
    ASSERT_EQ(nodeReports.size(), 1u);
    EXPECT_EQ(nodeReports[0].name, "a");
    EXPECT_EQ(nodeReports[0].kind, (uint32_t)DB_BROWSE_NODE_REMOVED);
    EXPECT_EQ(networkChanges, 1) << "once per pass";
}

// Each reply releases its resolve onto the free list while the pass walks the
// running list: every ready resolve of the pass must still be handled.
TEST_F(AdhocBrowse, AllRepliesOfOnePassAreHandled)
{
    start();
    for (const char* name : {"r1", "r2", "r3"})
        advertise(name);
    pass();
    for (const char* name : {"r1", "r2", "r3"})
        ASSERT_TRUE(answer(name));
    pass();
    EXPECT_EQ(listed(), std::vector<std::string>({"r1", "r2", "r3"}));
    EXPECT_EQ(browser->running.count, 0u);
    // Three devices were added, but the change of the network is announced once, when the pass is
    // over.
    EXPECT_EQ(networkChanges, 1);
}

// The clock is the scripted one and moves only when the test sets it. A resolve started at time T
// has its deadline at T + 30 s, and the test looks just before that moment and exactly at it.
TEST_F(AdhocBrowse, ResolveTimesOutWhenItsDeadlineIsReachedExactly)
{
    start();
    const kit_time started = now;
    advertise("silent");
    pass();
    kit_time deadline = started;
    deadline.seconds += 30;
    const kit_time* due = kit_timer_get_due_time(browser->process_timer);
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(kit_time_compare(due, &deadline), 0) << "the timer is set to the resolve's deadline";

    // One microsecond early: the resolve stays and the timer is set again.
    const kit_time one_microsecond = {0, 1};
    now = kit_time_subtract(&deadline, &one_microsecond);
    // The handler is called directly, so the timer armed earlier would still show a due time.
    // Cancelling it first imitates a timer that has fired, and a due time seen afterwards can only
    // have been set by the handler.
    kit_timer_cancel(browser->process_timer);
    db__adhoc_browse_handle_process_timer(KIT_TIMER_FIRED, browser->process_timer);
    EXPECT_EQ(browser->running.count, 1u);
    ASSERT_NE(kit_timer_get_due_time(browser->process_timer), nullptr);
    EXPECT_TRUE(scripted::reconfirms().empty());

    // At the deadline itself: dropped and reconfirmed, and no timer is left
    // that could fire again at once.
    now = deadline;
    kit_timer_cancel(browser->process_timer);
    db__adhoc_browse_handle_process_timer(KIT_TIMER_FIRED, browser->process_timer);
    EXPECT_EQ(browser->running.count, 0u);
    EXPECT_EQ(scripted::live_count(scripted::Kind::Resolve), 0u);
    EXPECT_EQ(kit_timer_get_due_time(browser->process_timer), nullptr);
    ASSERT_EQ(scripted::reconfirms().size(), 1u);
    const scripted::Reconfirm& reconfirm = scripted::reconfirms()[0];
    EXPECT_EQ(reconfirm.flags, 0u);
    EXPECT_EQ(reconfirm.interface_index, (uint32_t)ETH0);
    EXPECT_EQ(reconfirm.full_name, "silent._velonet-cmc._udp.local.");
    EXPECT_EQ(reconfirm.type, kDNSServiceType_PTR);
    EXPECT_EQ(reconfirm.record_class, kDNSServiceClass_IN);
}

// With a timeout of 2.5 s, "a" and "b" start at 0 and are due at 2.5, while "c" starts at 1 and is
// due at 3.5. The timer must stand at 2.5 first and, once both are dropped together, move to 3.5.
TEST_F(AdhocBrowse, TimerFollowsTheEarliestDeadlineAndAllExpiredGoTogether)
{
    // Seconds and microseconds, so this is two and a half seconds.
    config.resolve_timeout = {2, 500000};
    start();
    const kit_time started = now;
    for (const char* name : {"a", "b"})
        advertise(name);
    pass();
    // Moving the clock between the passes gives "c" a later deadline than the other two.
    now.seconds += 1;
    advertise("c");
    pass();

    kit_time first = started;
    kit_time_add(&first, &config.resolve_timeout);
    EXPECT_EQ(kit_time_compare(kit_timer_get_due_time(browser->process_timer), &first), 0);

    now = first;
    kit_timer_cancel(browser->process_timer);
    db__adhoc_browse_handle_process_timer(KIT_TIMER_FIRED, browser->process_timer);
    EXPECT_EQ(scripted::reconfirms().size(), 2u) << "both resolves of the first pass";
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"c"}));
    // The deadline of "c": it started one second after the others with the same timeout.
    kit_time second = first;
    second.seconds += 1;
    EXPECT_EQ(kit_time_compare(kit_timer_get_due_time(browser->process_timer), &second), 0);
}

// A pass that stops at an error must still arm the timer for the resolves that remain. Without
// that, "waiting" would have no deadline left to end it if its device never answers.
TEST_F(AdhocBrowse, PassEndedByAnErrorKeepsTheTimer)
{
    start();
    for (const char* name : {"failing", "waiting"})
        advertise(name);
    pass();
    DNSServiceRef failing = scripted::find_resolve("failing");
    scripted::queue_resolve(failing, ETH0, "x.local.", 4440, {}, kDNSServiceErr_Unknown);
    // The failing reply is ready when the timer fires, so the timer's own pass
    // ends early with the error.
    db_adhoc_resolve* record = (db_adhoc_resolve*)scripted::operation(failing)->context;
    // Marks the failing resolve as ready, as the event loop would. This also queues a deferred
    // pass, but the timer handler below runs first and meets the error.
    db__adhoc_browse_handle_socket_event(KIT_SUCCESS, record->socket.socket, KIT_SOCKET_READ, &record->socket);
    kit_timer_cancel(browser->process_timer);
    db__adhoc_browse_handle_process_timer(KIT_TIMER_FIRED, browser->process_timer);
    EXPECT_EQ(namesOn(browser->running), std::vector<std::string>({"waiting"}));
    EXPECT_NE(kit_timer_get_due_time(browser->process_timer), nullptr);
    pass(); // the deferred pass queued by the readiness
}

// The handler gets a bare pointer as its context, so it checks a tag in the record before using
// it. Only a read event on a tagged record marks the socket ready and queues a pass.
TEST_F(AdhocBrowse, SocketEventsWithoutTheTagOrForOtherKindsAreIgnored)
{
    start();
    db_adhoc_socket stranger = {};
    // The browser pointer is filled in so that the missing tag is the only thing that can stop the
    // event. The rest of the record is zero.
    stranger.browser = browser;
    db__adhoc_browse_handle_socket_event(KIT_SUCCESS, 0, KIT_SOCKET_READ, &stranger);
    EXPECT_EQ(browser->deferred, 0u);
    db_adhoc_socket* record = &browser->browse_sockets[2];
    db__adhoc_browse_handle_socket_event(KIT_SUCCESS, record->socket, KIT_SOCKET_WRITE, record);
    EXPECT_EQ(record->ready, 0);
    db__adhoc_browse_handle_socket_event(KIT_SUCCESS, record->socket, KIT_SOCKET_READ, record);
    EXPECT_EQ(record->ready, 1);
    EXPECT_NE(browser->deferred, 0u);
    pass();
}

// Sets up one listed, one running and one waiting device, then stops with reporting on. Just one
// removal is reported, because the other two were never listed and nobody was told of them.
TEST_F(AdhocBrowse, StopEndsEverythingAndReportsWhenAsked)
{
    // Leaves room for one resolve, which forces "waiting" to stay in the pending list.
    ASSERT_EQ(db_adhoc_browse_set_max_sockets(browser, 2), KIT_SUCCESS);
    start();
    advertise("listed");
    pass();
    ASSERT_TRUE(answer("listed"));
    pass();
    advertise("running");
    advertise("waiting");
    pass();
    ASSERT_EQ(browser->running.count, 1u);
    ASSERT_EQ(browser->pending.count, 1u);
    nodeReports.clear();

    ASSERT_EQ(db_adhoc_browse_stop(browser, 1), KIT_SUCCESS);
    EXPECT_TRUE(scripted::live().empty());
    EXPECT_EQ(browser->running.count + browser->pending.count + browser->free_list.count, 0u);
    EXPECT_EQ(kit_timer_get_due_time(browser->process_timer), nullptr);
    EXPECT_TRUE(listed().empty());
    ASSERT_EQ(nodeReports.size(), 1u);
    EXPECT_EQ(nodeReports[0].kind, (uint32_t)DB_BROWSE_NODE_REMOVED);
    pass(); // nothing left registered that could fire
}

// The browse object is stopped from its own callbacks while the pass that
// called them still holds the resolve, the node and the library reference.
TEST_F(AdhocBrowse, CallbacksMayStopTheBrowser)
{
    enum When
    {
        onAdded,
        onRemoved,
        onNetworkChange
    };
    // Each round stops the browser from a different callback. The same end state is required each
    // time: idle, with no library operations, no records in any list and no timer.
    for (When when : {onAdded, onRemoved, onNetworkChange})
    {
        start();
        for (const char* name : {"a", "b", "c"})
            advertise(name);
        pass();
        if (when == onRemoved)
        {
            // A device has to be listed before its withdrawal can be reported. The stop is hooked
            // in only after this pass, so that the report of the addition is not what triggers it.
            ASSERT_TRUE(answer("a"));
            pass();
            withdraw("a");
        }
        // Two replies are ready in the same pass, so when the first report stops the browser there
        // is still work ahead. That rest must be dropped, not listed.
        ASSERT_TRUE(answer("b"));
        ASSERT_TRUE(answer("c"));
        auto stop = [this] { EXPECT_EQ(db_adhoc_browse_stop(browser, 0), KIT_SUCCESS); };
        if (when == onNetworkChange)
            duringNetworkChange = stop;
        else
            duringNodeReport = stop;
        pass();
        EXPECT_EQ(db_adhoc_browse_get_state(browser), DB_ADHOC_IDLE) << when;
        EXPECT_TRUE(scripted::live().empty()) << when;
        EXPECT_TRUE(listed().empty()) << when;
        EXPECT_EQ(browser->running.count + browser->pending.count + browser->free_list.count, 0u) << when;
        EXPECT_EQ(kit_timer_get_due_time(browser->process_timer), nullptr) << when;
        // One more pass on the stopped browser, to show that nothing left in the event loop still
        // refers to the freed records.
        pass();
    }
}

// Starting again must not report devices of the previous run as removed. The reports are cleared
// after the stop, so the last check covers the start alone.
TEST_F(AdhocBrowse, RestartClearsTheNetworkWithoutReporting)
{
    start();
    advertise("dev");
    pass();
    ASSERT_TRUE(answer("dev"));
    pass();
    ASSERT_EQ(db_adhoc_browse_stop(browser, 0), KIT_SUCCESS);
    EXPECT_TRUE(listed().empty());
    nodeReports.clear();
    start();
    EXPECT_TRUE(nodeReports.empty());
}

// Only the low six bits name types. 0xC0 therefore counts as none and 0xFF as six, the same as
// 0x3F.
TEST(AdhocBrowseCreate, TypeCountAndParameters)
{
    EXPECT_EQ(db_adhoc_browse_count_types(0), 0u);
    EXPECT_EQ(db_adhoc_browse_count_types(0x04), 1u);
    EXPECT_EQ(db_adhoc_browse_count_types(0x3F), 6u);
    EXPECT_EQ(db_adhoc_browse_count_types(0xC0), 0u);
    EXPECT_EQ(db_adhoc_browse_count_types(0xFF), 6u);

    kit_env env{};
    ASSERT_EQ(kit_event_loop_new(&env.loop), KIT_SUCCESS);
    db_adhoc_browse* browser = nullptr;
    // A mask without any known type bit is refused, as is a missing environment.
    EXPECT_EQ(db_adhoc_browse_new(&env, 0x40, nullptr, &browser), KIT_INVALIDPARAMETER);
    EXPECT_EQ(db_adhoc_browse_new(nullptr, 0x04, nullptr, &browser), KIT_INVALIDPARAMETER);
    ASSERT_EQ(db_adhoc_browse_new(&env, 0x04, nullptr, &browser), KIT_SUCCESS);
    // The resolve limit that holds until a maximum number of sockets is set.
    EXPECT_EQ(browser->resolve_limit, 16u);
    EXPECT_EQ(browser->mode, 2);
    EXPECT_EQ(browser->state, DB_ADHOC_IDLE);
    EXPECT_EQ(db_adhoc_browse_free(browser), KIT_SUCCESS);
    EXPECT_EQ(kit_event_loop_delete(env.loop), KIT_SUCCESS);
}
