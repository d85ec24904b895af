// The kit's base environment: the log and the event loop that kit objects run
// on. One process-wide environment counts the application environments
// (vapi_env) of the process and starts and stops the platform with the first
// and the last.
#pragma once

#include <cstdint>

#include "kit/error.h"
#include "kit/event_loop.h"
#include "kit/log.h"

typedef struct vapi_env vapi_env;
typedef struct vapi_component_list vapi_component_list;

typedef void (*kit_env_cleanup_callback)(vapi_component_list* owner);

// Flags of a kit_env.
enum
{
    KIT_ENV_HEAP = 1,
    KIT_ENV_OWNS_LOG = 2,
    KIT_ENV_OWNS_EVENT_LOOP = 4,
    KIT_ENV_NO_RELEASE = 8 // kit_env_release refuses it: use kit_env_delete
};

// Options of kit_env_new.
enum
{
    KIT_ENV_OPTION_LOG = 2,       // its own new log (silent: level 0)
    KIT_ENV_OPTION_EVENT_LOOP = 4 // its own new event loop
};

typedef struct kit_env
{
    vapi_component_list* owner; // set when a component list is initialised on it
    kit_env_cleanup_callback cleanup;
    kit_log* log;
    kit_event_loop* loop;
    uint32_t use_count;
    uint32_t flags;
} kit_env;

// Counts one more user of the process-wide environment and stores it in the
// application environment; the first use starts the platform and makes the
// process-wide log. INVALIDPARAMETER for null; NOMEMORY.
kit_error kit_env_acquire_global(vapi_env* env);

// A heap environment (flags HEAP and NO_RELEASE, use count 1) with the parts
// the options ask for. INVALIDPARAMETER for a null out pointer; NOMEMORY
// (nothing is left behind).
kit_error kit_env_new(uint32_t options, kit_env** env);

// Frees a heap environment with the log and event loop it owns.
// INVALIDPARAMETER for null or an environment not made by kit_env_new.
kit_error kit_env_delete(kit_env* env);

// Releases a heap environment (cleanup callback, owned parts, itself) or one
// use of the process-wide environment (the last frees its log and stops the
// platform). An environment flagged NO_RELEASE is refused with a message on
// the standard error stream and INVALIDSTATE.
kit_error kit_env_release(kit_env* env);

// The component list that owns the environment and its cleanup callback.
kit_error kit_env_set_component_list(kit_env* env, vapi_component_list* list, kit_env_cleanup_callback cleanup);
vapi_component_list* kit_env_get_component_list(const kit_env* env);
