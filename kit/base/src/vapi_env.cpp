// The application environment and the callbacks through which its component
// list and domain handler learn the network: always the ad-hoc one.
#include "kit/vapi_env.h"

#include <cstdlib>

// How much of the domain machinery the environment supports.
static const int32_t k_domain_support = 2;

// The ad-hoc domain as components hold it, once the handler exists ...
static const uint32_t k_adhoc_capabilities = 0x1FFFFFFF;
static const uint32_t k_adhoc_access_flags = 5;
// ... and while the handler is still being made.
static const uint32_t k_early_capabilities = 5;
static const uint32_t k_early_access_flags = 3;

// New core components take the smallest free id from 2 up to 0x7FFF, so 1, the first id of the
// range, is not dealt out to them.
static const uint16_t k_first_component_id = 1;
static const uint16_t k_next_component_id = 2;
static const uint16_t k_last_component_id = 0x7FFF;

int32_t vapi_env_get_domain_support(void* context)
{
    (void)context;
    return k_domain_support;
}

// The record is written only on success: a null argument or a failed query of the handler leaves
// it as it was.
kit_error vapi_env_get_current_domain(void* context, vapi_domain_record* record)
{
    const vapi_env* env = (const vapi_env*)context;
    if (env == NULL || record == NULL)
        return KIT_INVALIDPARAMETER;
    // The handler is still null while vapi_env_new_with_options is making the earlier pieces. A
    // component list that asks this early gets the ad-hoc uuid with the early values instead of an
    // error.
    if (env->domain_handler == NULL)
    {
        record->uuid = VELO_DOMAIN_UUID_ADHOC;
        record->capabilities = k_early_capabilities;
        record->access_flags = k_early_access_flags;
        return KIT_SUCCESS;
    }
    velo_domain_info current;
    kit_error result = velo_domain_handler_get_current_domain(&current, env->domain_handler);
    if (result != KIT_SUCCESS)
        return result;
    record->uuid = current.uuid;
    // Both words come from the constants above, not from the handler. They start at zero, so a
    // domain other than the ad-hoc one is reported with its own uuid but without capabilities or
    // access flags.
    record->capabilities = 0;
    record->access_flags = 0;
    if (velo_domain_uuid_compare(&current.uuid, &VELO_DOMAIN_UUID_ADHOC) == 0)
    {
        record->capabilities = k_adhoc_capabilities;
        record->access_flags = k_adhoc_access_flags;
    }
    return KIT_SUCCESS;
}

uint32_t vapi_env_get_mode(void* context)
{
    const vapi_env* env = (const vapi_env*)context;
    if (env != NULL && velo_domain_handler_get_state(env->domain_handler) == VELO_DOMAIN_HANDLER_CONNECTED)
        return VAPI_MODE_MANAGED;
    return VAPI_MODE_ADHOC;
}

void vapi_env_on_current_domain_changed(void* context)
{
    vapi_env* env = (vapi_env*)context;
    if (env == NULL)
        return;
    // Nothing can go wrong that the handler could act on: components that
    // cannot read the domain keep the one they have.
    (void)vapi_component_list_notify_domain(&env->components);
}

// Moves the id range to start at 1 and shifts the registered components by the same distance, so
// they keep their places relative to each other.
kit_error vapi_env_update_component_ids(vapi_env* env)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    vapi_component_list* list = &env->components;
    // Signed, because the shift can be negative: with first_id 0x4001 it is -0x4000, and a
    // component with id 0x4003 becomes 3. It must be taken before first_id is overwritten.
    int32_t shift = (int32_t)k_first_component_id - (int32_t)list->first_id;
    list->first_id = k_first_component_id;
    list->next_id = k_next_component_id;
    list->last_id = k_last_component_id;
    if (shift == 0)
        return KIT_SUCCESS;
    for (kit_list_link* link = list->components.head; link != NULL; link = link->next)
    {
        // The link's owner points to the vapi_component_common part, so it is cast to that type
        // first and only then converted to the vapi_component base.
        vapi_component* component = static_cast<vapi_component_common*>(link->owner);
        component->set_id((uint16_t)(component->get_id() + shift));
    }
    return KIT_SUCCESS;
}

// Undoes whatever creation got to, in the reverse order.
static void vapi__env_free(vapi_env* env)
{
    // The block came from calloc, so a piece that creation never reached is null and is skipped.
    // The handler and the driver go before the kit_env they were made on.
    if (env->domain_handler != NULL)
        velo_domain_handler_delete(env->domain_handler);
    if (env->driver != NULL)
        kit_loop_driver_delete(env->driver);
    if (env->env != NULL)
    {
        vapi_component_list_close(&env->components);
        kit_env_delete(env->env);
    }
    if (env->global != NULL)
        kit_env_release(env->global);
    free(env);
}

kit_error vapi_env_new(vapi_env** env)
{
    return vapi_env_new_with_options(NULL, env);
}

// The list, the driver and the handler all need created->env, and the handler's change callback
// reaches into the list, which fixes the order. A step runs only while result is still
// KIT_SUCCESS, so the first failure falls through to one clean-up. The caller's pointer is set
// only after everything has succeeded.
kit_error vapi_env_new_with_options(const velo_domain_handler_options* options, vapi_env** env)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    vapi_env* created = (vapi_env*)calloc(1, sizeof(vapi_env));
    if (created == NULL)
        return KIT_NOMEMORY;

    kit_error result = kit_env_acquire_global(created);
    if (result == KIT_SUCCESS)
        result = kit_env_new(KIT_ENV_OPTION_LOG | KIT_ENV_OPTION_EVENT_LOOP, &created->env);
    if (result == KIT_SUCCESS)
    {
        vapi_env_callbacks callbacks = {vapi_env_get_domain_support, vapi_env_get_current_domain, vapi_env_get_mode,
                                        created};
        result = vapi_component_list_init(&created->components, created->env, &callbacks);
    }
    if (result == KIT_SUCCESS)
        result = kit_loop_driver_new(created->env, &created->driver);
    if (result == KIT_SUCCESS)
    {
        velo_domain_handler_callbacks callbacks = {vapi_env_on_current_domain_changed, created};
        result = velo_domain_handler_new(created->env, &callbacks, options, &created->domain_handler);
    }
    if (result == KIT_SUCCESS)
        result = vapi_env_update_component_ids(created);
    if (result != KIT_SUCCESS)
    {
        vapi__env_free(created);
        return result;
    }
    *env = created;
    return KIT_SUCCESS;
}

// The list is closed before anything is torn down, so a refusal leaves the environment whole and
// the call can be repeated once the components are gone.
kit_error vapi_env_delete(vapi_env* env)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    // Freeing the environment under registered components would leave them
    // linked into freed memory: refuse, and let the owner delete them first.
    kit_error result = vapi_component_list_close(&env->components);
    if (result != KIT_SUCCESS)
    {
        kit_log_printf(env->env->log, KIT_LOG_ERROR, "%s: %u components still registered\n", "vapi_env_delete",
                       env->components.components.count);
        return result;
    }
    vapi__env_free(env);
    return KIT_SUCCESS;
}

velo_domain_handler* vapi_env_get_domain_handler(const vapi_env* env)
{
    return env != NULL ? env->domain_handler : NULL;
}

kit_env* vapi_env_get_kit_env(const vapi_env* env)
{
    return env != NULL ? env->env : NULL;
}

kit_loop_driver* vapi_env_get_loop_driver(const vapi_env* env)
{
    return env != NULL ? env->driver : NULL;
}
