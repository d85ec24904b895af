/*
 * Drives a component list through a fake environment whose domain and mode are plain fields. A
 * test changes the fake domain and calls vapi_component_list_notify_domain; the list reads the
 * domain back through fakeDomain and tells the components, whose events onEvent appends to seen.
 * An owner may also carry an action that runs inside the event, which is how deletion and nested
 * notification in the middle of a round are tested. TearDown deletes whatever is left, because a
 * list with components refuses to close.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kit/component.h"

namespace
{

// An environment whose domain the test sets at will.
struct FakeEnvironment
{
    // Components made before a test changes this hold these values already, so a notification
    // without a change sends them nothing.
    vapi_domain_record domain = {VELO_DOMAIN_UUID_ADHOC, 0x1FFFFFFF, 5};
    uint32_t mode = VAPI_MODE_ADHOC;
};

int32_t fakeSupport(void*)
{
    return 2;
}

kit_error fakeDomain(void* context, vapi_domain_record* record)
{
    *record = static_cast<FakeEnvironment*>(context)->domain;
    return KIT_SUCCESS;
}

uint32_t fakeMode(void* context)
{
    return static_cast<FakeEnvironment*>(context)->mode;
}

// The event is kept as a copy, so it can be examined after the callback has returned.
struct Seen
{
    vapi_component* component;
    uint32_t kind;
    uint32_t status; // the component's status word while it hears the event
    vapi_domain_event event;
};

class ComponentListTest : public ::testing::Test
{
public:
    struct Owner
    {
        ComponentListTest* test;
        std::function<void(vapi_component*)> action;
    };

    static void onEvent(void* context, vapi_component* component, const vapi_domain_event* event)
    {
        Owner* owner = static_cast<Owner*>(context);
        // Recorded before the action runs, because the action may delete the component whose
        // status is read here.
        owner->test->seen.push_back({component, event->kind, vapi_component_get_status(component), *event});
        if (owner->action)
            owner->action(component);
    }

protected:
    void SetUp() override
    {
        vapi_env_callbacks callbacks = {fakeSupport, fakeDomain, fakeMode, &fake};
        ASSERT_EQ(vapi_component_list_init(&list, &env, &callbacks), KIT_SUCCESS);
        // The init call is followed by setting the id range by hand; the tests that expect ids
        // from 2 upwards rely on next_id.
        list.first_id = 1;
        list.next_id = 2;
        list.last_id = 0x7FFF;
    }

    void TearDown() override
    {
        // Deleting a component outside a notification unlinks it at once, so the head moves on and
        // the loop ends.
        while (list.components.head != nullptr)
            vapi_core_component_delete(static_cast<vapi_component_common*>(list.components.head->owner));
        EXPECT_EQ(vapi_component_list_close(&list), KIT_SUCCESS);
    }

    vapi_core_component* make(std::function<void(vapi_component*)> action = nullptr)
    {
        // Each Owner has its own heap block, so the context pointer a component holds stays valid
        // when the vector grows.
        owners.push_back(std::make_unique<Owner>(Owner{this, std::move(action)}));
        return vapi_core_component_new(&list, owners.back().get(), onEvent, nullptr);
    }

    FakeEnvironment fake;
    kit_env env = {};
    vapi_component_list list = {};
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<Seen> seen;
};

TEST_F(ComponentListTest, ListBecomesTheOwnerOfItsEnvironment)
{
    EXPECT_EQ(kit_env_get_component_list(&env), &list);
    EXPECT_EQ(vapi_component_list_get_domain_support(&list), 2);
    EXPECT_EQ(vapi_component_list_get_mode(&list), (uint32_t)VAPI_MODE_ADHOC);
}

TEST_F(ComponentListTest, ComponentsTakeTheSmallestFreeIdFromTwo)
{
    vapi_core_component* a = make();
    vapi_core_component* b = make();
    vapi_core_component* c = make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->get_id(), 2);
    EXPECT_EQ(b->get_id(), 3);
    EXPECT_EQ(c->get_id(), 4);
    // Freeing id 2 opens a gap below 3 and 4. The next component fills it, and the one after that
    // gets 5.
    vapi_core_component_delete(a);
    EXPECT_EQ(make()->get_id(), 2);
    EXPECT_EQ(make()->get_id(), 5);
    EXPECT_EQ(list.components.count, 4u);
}

TEST_F(ComponentListTest, NoFreeIdMeansNoComponent)
{
    // The last id is itself usable: ids 2 and 3 are given out, and the third request finds none.
    list.last_id = 3;
    ASSERT_NE(make(), nullptr);
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(list.components.count, 2u);
}

TEST_F(ComponentListTest, NewDomainIsTakenWholeAndTheOwnerHearsBeforeAndAfter)
{
    vapi_core_component* a = make();
    fake.domain.uuid.bytes[0] = 0x12;
    fake.domain.capabilities = 7;
    fake.domain.access_flags = 1;
    ASSERT_EQ(vapi_component_list_notify_domain(&list), KIT_SUCCESS);

    // The uuid differs, so the changed capabilities and access flags send no events of their own.
    // The owner hears the same kind twice, with status 1 before the change and 0 after it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, (uint32_t)VAPI_DOMAIN_EVENT_DOMAIN);
    EXPECT_EQ(seen[0].status, 1u);
    EXPECT_EQ(seen[1].kind, (uint32_t)VAPI_DOMAIN_EVENT_DOMAIN);
    EXPECT_EQ(seen[1].status, 0u);
    EXPECT_EQ(velo_domain_uuid_compare(&seen[1].event.uuid, &fake.domain.uuid), 0);

    velo_domain_uuid uuid;
    vapi_component_get_domain_id(a, &uuid);
    EXPECT_EQ(velo_domain_uuid_compare(&uuid, &fake.domain.uuid), 0);
    EXPECT_EQ(vapi_component_get_capabilities(a), 7u);
    // The request word returned here is the component's access flags, 1 in the new domain.
    EXPECT_EQ(vapi_vdp_component_init_request(a), 1u);
    EXPECT_EQ(vapi_component_get_status(a), 0u);
}

TEST_F(ComponentListTest, SameDomainSendsOneEventPerChangedField)
{
    struct Case
    {
        const char* what;
        uint32_t capabilities;
        uint32_t access;
        std::vector<uint32_t> kinds;
    };
    // The rows build on each other, since the component keeps what the row before gave it. Access
    // flags go from 5 to 3 in the second row, so the third, still at 3, reports only capabilities.
    // When both change, access comes first.
    const Case cases[] = {
        {"nothing changed", 0x1FFFFFFF, 5, {}},
        {"access flags", 0x1FFFFFFF, 3, {VAPI_DOMAIN_EVENT_ACCESS}},
        {"capabilities", 0x10, 3, {VAPI_DOMAIN_EVENT_CAPABILITIES}},
        {"both", 0x20, 4, {VAPI_DOMAIN_EVENT_ACCESS, VAPI_DOMAIN_EVENT_CAPABILITIES}},
    };
    vapi_core_component* a = make();
    for (const Case& c : cases)
    {
        seen.clear();
        fake.domain.capabilities = c.capabilities;
        fake.domain.access_flags = c.access;
        ASSERT_EQ(vapi_component_list_notify_domain(&list), KIT_SUCCESS);
        std::vector<uint32_t> kinds;
        for (const Seen& s : seen)
            kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
        EXPECT_EQ(vapi_component_get_capabilities(a), c.capabilities) << c.what;
        EXPECT_EQ(vapi_vdp_component_init_request(a), c.access) << c.what;
    }
}

TEST_F(ComponentListTest, ComponentsDeletedDuringANotificationAreFreedAfterIt)
{
    // The first deletes itself and the third; the second is still told.
    vapi_core_component* third = nullptr;
    // The lambda captures third by reference because that component is made only later. The count
    // is still 3 after both deletions: during the notification they are only marked, and the links
    // stay in place for the walk.
    vapi_core_component* first = make([&](vapi_component* self) {
        vapi_core_component_delete(self);
        vapi_core_component_delete(third);
        EXPECT_EQ(list.components.count, 3u);
    });
    vapi_core_component* second = make();
    third = make();
    fake.domain.access_flags = 1;
    ASSERT_EQ(vapi_component_list_notify_domain(&list), KIT_SUCCESS);

    // The third component was deleted before its turn, so it hears nothing.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].component, first);
    EXPECT_EQ(seen[1].component, second);
    EXPECT_EQ(list.components.count, 1u);
    EXPECT_EQ(list.components.head->owner, static_cast<vapi_component_common*>(second));
}

TEST_F(ComponentListTest, NestedNotificationIsRefused)
{
    kit_error nested = KIT_SUCCESS;
    make([&](vapi_component*) { nested = vapi_component_list_notify_domain(&list); });
    // Some field has to change, or no event would be sent and the nested call would never be
    // tried.
    fake.domain.capabilities = 1;
    ASSERT_EQ(vapi_component_list_notify_domain(&list), KIT_SUCCESS);
    EXPECT_EQ(nested, KIT_INVALIDSTATE);
}

TEST_F(ComponentListTest, ClosingWithComponentsIsRefused)
{
    vapi_core_component* a = make();
    EXPECT_EQ(vapi_component_list_close(&list), KIT_INVALIDSTATE);
    vapi_core_component_delete(a);
    // TearDown closes the list once more and expects success, so closing twice has to work.
    EXPECT_EQ(vapi_component_list_close(&list), KIT_SUCCESS);
}

TEST_F(ComponentListTest, CoreComponentAccessors)
{
    vapi_core_component* a = make();
    EXPECT_EQ(a->get_context(), owners.back().get());
    EXPECT_EQ(a->get_vdp_component(), nullptr);
    kit_sockaddr address;
    EXPECT_EQ(a->get_domain_socket_address(&address), KIT_NOTCONN);
    vapi_component_set_active(a, 1);
    EXPECT_EQ(a->active(), 1u);
    vapi_component_set_id(a, 77);
    EXPECT_EQ(a->get_id(), 77);
    EXPECT_EQ(vapi_component_get_mode(a), (uint32_t)VAPI_MODE_ADHOC);
    EXPECT_EQ(vapi_component_get_domain_support(a), 2);
    EXPECT_EQ(vapi_core_component_new(nullptr, nullptr, nullptr, nullptr), nullptr);
}

} // namespace
