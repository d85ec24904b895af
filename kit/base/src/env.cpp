// Kit environments: heap environments with the parts they own, and the one
// process-wide environment that counts the application environments and runs
// the platform's start-up and shut-down with the first and the last.
#include "kit/env.h"

#include <cstdio>
#include <cstdlib>

#include "kit/platform.h"
#include "kit/vapi_env.h"

// Starts with no parts and a zero count, and returns to that state when the last user releases it,
// so it can be acquired again.
static kit_env g_global_env = {NULL, NULL, NULL, NULL, 0, 0};

kit_error kit_env_acquire_global(vapi_env* env)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    kit_env* global = &g_global_env;
    // Only the first user starts the platform and makes the log; later ones just raise the count.
    if (global->use_count == 0)
    {
        // A failed start-up shows later, as the error of the first socket
        // call; the environment itself is still usable.
        (void)kit_platform_startup();
        kit_error result = kit_log_new(KIT_LOG_NONE, &global->log);
        // The count is still zero here, so shutting the platform down again lets the next acquire
        // start afresh. Any log error is reported as KIT_NOMEMORY.
        if (result != KIT_SUCCESS)
        {
            (void)kit_platform_shutdown();
            return KIT_NOMEMORY;
        }
        global->flags |= KIT_ENV_OWNS_LOG;
    }
    global->use_count++;
    env->global = global;
    return KIT_SUCCESS;
}

// Frees a part only if its flag says the environment owns it; a borrowed part is just forgotten.
// The loop goes first, because deleting it runs the deferred callbacks still queued, and the log
// still exists then.
static void kit__env_free_parts(kit_env* env)
{
    if ((env->flags & KIT_ENV_OWNS_EVENT_LOOP) && env->loop != NULL)
        kit_event_loop_delete(env->loop);
    if ((env->flags & KIT_ENV_OWNS_LOG) && env->log != NULL)
        kit_log_delete(env->log);
    env->loop = NULL;
    env->log = NULL;
    env->flags &= ~(uint32_t)(KIT_ENV_OWNS_EVENT_LOOP | KIT_ENV_OWNS_LOG);
}

kit_error kit_env_new(uint32_t options, kit_env** env)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    kit_env* created = (kit_env*)calloc(1, sizeof(kit_env));
    if (created == NULL)
        return KIT_NOMEMORY;
    // KIT_ENV_NO_RELEASE ties these environments to kit_env_delete; kit_env_release refuses them.
    created->flags = KIT_ENV_HEAP | KIT_ENV_NO_RELEASE;
    created->use_count = 1;

    kit_error result = KIT_SUCCESS;
    if (options & KIT_ENV_OPTION_LOG)
    {
        result = kit_log_new(KIT_LOG_NONE, &created->log);
        if (result == KIT_SUCCESS)
            created->flags |= KIT_ENV_OWNS_LOG;
    }
    if (result == KIT_SUCCESS && (options & KIT_ENV_OPTION_EVENT_LOOP))
    {
        result = kit_event_loop_new(&created->loop);
        if (result == KIT_SUCCESS)
            created->flags |= KIT_ENV_OWNS_EVENT_LOOP;
    }
    if (result != KIT_SUCCESS)
    {
        // Ownership flags are set only after a part was made, so if the log succeeded and the loop
        // failed, just the log is freed. *env is left untouched.
        kit__env_free_parts(created);
        free(created);
        return KIT_NOMEMORY;
    }
    *env = created;
    return KIT_SUCCESS;
}

kit_error kit_env_delete(kit_env* env)
{
    // The global environment never gets KIT_ENV_HEAP, so it is refused here and its static storage
    // never reaches free.
    if (env == NULL || (env->flags & KIT_ENV_HEAP) == 0)
        return KIT_INVALIDPARAMETER;
    kit__env_free_parts(env);
    free(env);
    return KIT_SUCCESS;
}

kit_error kit_env_release(kit_env* env)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    if (env->flags & KIT_ENV_NO_RELEASE)
    {
        fputs("Error: This env cannot be cleaned up using kit_env_release!\n", stderr);
        return KIT_INVALIDSTATE;
    }
    if (env == &g_global_env)
    {
        // Without this test an extra release would wrap the unsigned count.
        if (env->use_count == 0)
            return KIT_INVALIDSTATE;
        env->use_count--;
        if (env->use_count > 0)
            return KIT_SUCCESS;
        // Reached when the count goes from 1 to 0. The result of the platform's shut-down becomes
        // the result of the release.
        kit__env_free_parts(env);
        return kit_platform_shutdown();
    }
    if ((env->flags & KIT_ENV_HEAP) == 0)
        return KIT_INVALIDPARAMETER;
    // The cleanup runs while the loop and the log still exist, and only when a list was set. This
    // path does not look at use_count: one release ends the environment.
    if (env->cleanup != NULL && env->owner != NULL)
        env->cleanup(env->owner);
    kit__env_free_parts(env);
    free(env);
    return KIT_SUCCESS;
}

// Just stores both pointers; a list set earlier is replaced without its cleanup being called.
kit_error kit_env_set_component_list(kit_env* env, vapi_component_list* list, kit_env_cleanup_callback cleanup)
{
    if (env == NULL)
        return KIT_INVALIDPARAMETER;
    env->owner = list;
    env->cleanup = cleanup;
    return KIT_SUCCESS;
}

vapi_component_list* kit_env_get_component_list(const kit_env* env)
{
    return env != NULL ? env->owner : NULL;
}
