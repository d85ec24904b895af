/*
 * Tests the life cycle of two layers of environment. A kit_env carries an optional log and event
 * loop, and a vapi_env holds a kit_env together with a domain handler, a loop driver and a
 * component list. While it lives, a vapi_env also counts as one user of a process-wide kit_env,
 * which gives up its log when the count falls to zero. Tests here expect exact use counts, so a
 * vapi_env that one test leaves behind would upset the next in the same process.
 */
#include <gtest/gtest.h>

#include "kit/vapi_env.h"

namespace
{

// Adds 100 to the cause so that a call with cause 0 can be told from no call at all, as the
// caller's variable starts at 0.
void noteDeferred(uint32_t cause, kit_event_loop*, kit_deferred_handle, void* argument)
{
    *static_cast<uint32_t*>(argument) = cause + 100;
}

TEST(KitEnvTest, NewEnvironmentHasThePartsItsOptionsAskFor)
{
    struct Case
    {
        uint32_t options;
        bool log;
        bool loop;
    };
    // The options are bits: 2 asks for the log, 4 for the event loop, and 6 for both.
    const Case cases[] = {{0, false, false}, {2, true, false}, {4, false, true}, {6, true, true}};
    for (const Case& c : cases)
    {
        kit_env* env = nullptr;
        ASSERT_EQ(kit_env_new(c.options, &env), KIT_SUCCESS) << c.options;
        EXPECT_EQ(env->log != nullptr, c.log) << c.options;
        EXPECT_EQ(env->loop != nullptr, c.loop) << c.options;
        // A part that was asked for is also marked as owned. With option 2, for instance, the log
        // flag joins the two that a new environment has in any case, and the event loop flag stays
        // clear.
        uint32_t expectedFlags =
            KIT_ENV_HEAP | KIT_ENV_NO_RELEASE | (c.log ? KIT_ENV_OWNS_LOG : 0) | (c.loop ? KIT_ENV_OWNS_EVENT_LOOP : 0);
        EXPECT_EQ(env->flags, expectedFlags) << c.options;
        EXPECT_EQ(env->use_count, 1u);
        if (c.log)
        {
            EXPECT_EQ(env->log->level, (uint32_t)KIT_LOG_NONE);
        }
        EXPECT_EQ(kit_env_delete(env), KIT_SUCCESS);
    }
    EXPECT_EQ(kit_env_new(0, nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(kit_env_delete(nullptr), KIT_INVALIDPARAMETER);
    // A zeroed environment lacks the heap flag that kit_env_new sets, and delete turns it down.
    kit_env onStack = {};
    EXPECT_EQ(kit_env_delete(&onStack), KIT_INVALIDPARAMETER);
}

TEST(KitEnvTest, ReleaseRefusesAnEnvironmentMarkedForDelete)
{
    kit_env* env = nullptr;
    ASSERT_EQ(kit_env_new(KIT_ENV_OPTION_LOG, &env), KIT_SUCCESS);
    testing::internal::CaptureStderr();
    // kit_env_new sets KIT_ENV_NO_RELEASE, so release prints its message and refuses. The
    // environment stays whole, which is why the delete below must still succeed.
    EXPECT_EQ(kit_env_release(env), KIT_INVALIDSTATE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: This env cannot be cleaned up using kit_env_release!\n");
    EXPECT_EQ(kit_env_delete(env), KIT_SUCCESS);
}

void noteCleanup(vapi_component_list* owner)
{
    owner->next_id = 99;
}

TEST(KitEnvTest, ReleasingAHeapEnvironmentCallsItsCleanupWithTheOwner)
{
    kit_env* env = nullptr;
    ASSERT_EQ(kit_env_new(KIT_ENV_OPTION_LOG | KIT_ENV_OPTION_EVENT_LOOP, &env), KIT_SUCCESS);
    // With this flag cleared, release accepts the environment. Release then ends its life, so no
    // delete may follow.
    env->flags &= ~(uint32_t)KIT_ENV_NO_RELEASE;
    // The list belongs to the test and outlives the environment, so the mark left by the cleanup
    // can be read after the release.
    vapi_component_list list = {};
    ASSERT_EQ(kit_env_set_component_list(env, &list, noteCleanup), KIT_SUCCESS);
    EXPECT_EQ(kit_env_get_component_list(env), &list);
    EXPECT_EQ(kit_env_release(env), KIT_SUCCESS);
    EXPECT_EQ(list.next_id, 99);
    EXPECT_EQ(kit_env_release(nullptr), KIT_INVALIDPARAMETER);
}

TEST(VapiEnvTest, NewEnvironmentHoldsItsPartsAndCountsTheProcessWideOne)
{
    vapi_env* first = nullptr;
    ASSERT_EQ(vapi_env_new(&first), KIT_SUCCESS);
    kit_env* global = first->global;
    ASSERT_NE(global, nullptr);
    // Holds only if no other vapi_env is alive in the process at this point.
    EXPECT_EQ(global->use_count, 1u);
    EXPECT_NE(global->flags & KIT_ENV_OWNS_LOG, 0u);

    kit_env* env = vapi_env_get_kit_env(first);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(env->log, nullptr);
    EXPECT_EQ(env->log->level, (uint32_t)KIT_LOG_NONE);
    EXPECT_NE(env->loop, nullptr);
    EXPECT_EQ(kit_env_get_component_list(env), &first->components);
    EXPECT_NE(vapi_env_get_domain_handler(first), nullptr);
    ASSERT_NE(vapi_env_get_loop_driver(first), nullptr);
    EXPECT_EQ(kit_loop_driver_process(vapi_env_get_loop_driver(first), nullptr), KIT_SUCCESS);
    EXPECT_EQ(first->components.first_id, 1);
    EXPECT_EQ(first->components.next_id, 2);
    EXPECT_EQ(first->components.last_id, 0x7FFF);

    vapi_env* second = nullptr;
    ASSERT_EQ(vapi_env_new(&second), KIT_SUCCESS);
    // Both environments share one process-wide object, and only its count moves: 1, then 2, then
    // back to 1 and 0 as they are deleted.
    EXPECT_EQ(second->global, global);
    EXPECT_EQ(global->use_count, 2u);

    EXPECT_EQ(vapi_env_delete(first), KIT_SUCCESS);
    EXPECT_EQ(global->use_count, 1u);
    EXPECT_EQ(vapi_env_delete(second), KIT_SUCCESS);
    // The last one gone: the process-wide log is freed and the platform
    // stopped; a new environment starts both again.
    EXPECT_EQ(global->use_count, 0u);
    // The process-wide object can still be read after its last user has gone, as it loses its log
    // but not its own storage.
    EXPECT_EQ(global->flags & KIT_ENV_OWNS_LOG, 0u);
    EXPECT_EQ(global->log, nullptr);

    ASSERT_EQ(vapi_env_new(&first), KIT_SUCCESS);
    EXPECT_EQ(global->use_count, 1u);
    EXPECT_NE(global->log, nullptr);
    EXPECT_EQ(vapi_env_delete(first), KIT_SUCCESS);
}

TEST(VapiEnvTest, FreshComponentSeesTheAdHocDomain)
{
    vapi_env* env = nullptr;
    ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
    vapi_core_component* a = vapi_core_component_new(&env->components, nullptr, nullptr, nullptr);
    vapi_core_component* b = vapi_core_component_new(&env->components, nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    velo_domain_uuid uuid;
    vapi_component_get_domain_id(a, &uuid);
    EXPECT_EQ(velo_domain_uuid_compare(&uuid, &VELO_DOMAIN_UUID_ADHOC), 0);
    // The value has bits 0 to 28 set.
    EXPECT_EQ(vapi_component_get_capabilities(a), 0x1FFFFFFFu);
    EXPECT_EQ(vapi_vdp_component_init_request(a), 5u);
    EXPECT_EQ(vapi_component_get_mode(a), (uint32_t)VAPI_MODE_ADHOC);
    EXPECT_EQ(vapi_component_get_domain_support(a), 2);
    EXPECT_EQ(vapi_component_get_status(a), 0u);
    // Ids are handed out from next_id, which is 2 in a new environment, so the first component
    // gets 2 and the second 3.
    EXPECT_EQ(a->get_id(), 2);
    EXPECT_EQ(b->get_id(), 3);

    vapi_core_component_delete(a);
    vapi_core_component* c = vapi_core_component_new(&env->components, nullptr, nullptr, nullptr);
    // The id freed by a is given out again although b still holds 3, so an id identifies a
    // component only while that component lives.
    EXPECT_EQ(c->get_id(), 2);
    vapi_core_component_delete(b);
    vapi_core_component_delete(c);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
}

TEST(VapiEnvTest, CurrentDomainBeforeTheHandlerExistsIsTheEarlyAdHocRecord)
{
    // A zeroed environment has no domain handler, so these calls must answer from a fixed record
    // instead of asking one.
    vapi_env env = {};
    vapi_domain_record record = {};
    ASSERT_EQ(vapi_env_get_current_domain(&env, &record), KIT_SUCCESS);
    EXPECT_EQ(velo_domain_uuid_compare(&record.uuid, &VELO_DOMAIN_UUID_ADHOC), 0);
    EXPECT_EQ(record.capabilities, 5u);
    EXPECT_EQ(record.access_flags, 3u);
    EXPECT_EQ(vapi_env_get_mode(&env), (uint32_t)VAPI_MODE_ADHOC);
    EXPECT_EQ(vapi_env_get_domain_support(&env), 2);
}

TEST(VapiEnvTest, DeleteIsRefusedWhileAComponentIsRegistered)
{
    vapi_env* env = nullptr;
    ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
    vapi_core_component* straggler = vapi_core_component_new(&env->components, nullptr, nullptr, nullptr);
    ASSERT_NE(straggler, nullptr);

    EXPECT_EQ(vapi_env_delete(env), KIT_INVALIDSTATE);
    // Nothing was freed: the environment still works.
    EXPECT_EQ(kit_loop_driver_process(vapi_env_get_loop_driver(env), nullptr), KIT_SUCCESS);
    EXPECT_TRUE(velo_domain_handler_current_domain_has_capability(vapi_env_get_domain_handler(env), 0));
    // The refused delete must not have given back its use of the process-wide environment either.
    EXPECT_EQ(env->global->use_count, 1u);

    // Components have to go first, as delete succeeds only once the list is empty.
    vapi_core_component_delete(straggler);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
}

TEST(VapiEnvTest, DeleteReleasesCallsStillDeferred)
{
    vapi_env* env = nullptr;
    ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
    uint32_t seen = 0;
    ASSERT_EQ(kit_event_loop_defer(vapi_env_get_kit_env(env)->loop, nullptr, noteDeferred, &seen), KIT_SUCCESS);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
    // Deleting the environment runs the pending call with the cause for a deleted loop. The
    // argument must therefore stay valid until the delete returns, as seen does here.
    EXPECT_EQ(seen, 100u + KIT_DEFERRED_LOOP_DELETED);
}

TEST(VapiEnvTest, ComponentIdsMoveWithTheFirstId)
{
    vapi_env* env = nullptr;
    ASSERT_EQ(vapi_env_new(&env), KIT_SUCCESS);
    vapi_core_component* a = vapi_core_component_new(&env->components, nullptr, nullptr, nullptr);
    vapi_core_component* b = vapi_core_component_new(&env->components, nullptr, nullptr, nullptr);
    // The update raises first_id from 0 to 1 and moves the registered ids by the same step, from 2
    // to 3 and from 3 to 4.
    env->components.first_id = 0;
    ASSERT_EQ(vapi_env_update_component_ids(env), KIT_SUCCESS);
    EXPECT_EQ(a->get_id(), 3);
    EXPECT_EQ(b->get_id(), 4);
    EXPECT_EQ(env->components.first_id, 1);
    // next_id again lies one above first_id, as in a new environment.
    EXPECT_EQ(env->components.next_id, 2);
    vapi_core_component_delete(a);
    vapi_core_component_delete(b);
    EXPECT_EQ(vapi_env_delete(env), KIT_SUCCESS);
}

TEST(VapiEnvTest, NullArguments)
{
    EXPECT_EQ(vapi_env_new(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(vapi_env_delete(nullptr), KIT_INVALIDPARAMETER);
    EXPECT_EQ(vapi_env_get_domain_handler(nullptr), nullptr);
    EXPECT_EQ(vapi_env_get_kit_env(nullptr), nullptr);
    EXPECT_EQ(vapi_env_get_loop_driver(nullptr), nullptr);
    EXPECT_EQ(kit_env_acquire_global(nullptr), KIT_INVALIDPARAMETER);
}

} // namespace
