// The application's handle on the whole kit: a private kit environment (its
// own silent log and event loop), the component list every kit client
// registers in, the loop driver the engine drives the loop with, and the
// domain handler.
#pragma once

#include <cstdint>

#include "kit/component.h"
#include "kit/domain.h"
#include "kit/env.h"
#include "kit/error.h"
#include "kit/loop_driver.h"

struct vapi_env
{
    kit_env* global; // the process-wide environment, one use of it
    kit_env* env;    // the private environment
    vapi_component_list components;
    kit_loop_driver* driver;
    velo_domain_handler* domain_handler;
};

// vapi_env_new_with_options without options.
kit_error vapi_env_new(vapi_env** env);

// On failure everything made so far is undone and the error returned.
// INVALIDPARAMETER for a null out pointer; NOMEMORY.
kit_error vapi_env_new_with_options(const velo_domain_handler_options* options, vapi_env** env);

// Deletes the domain handler, the loop driver, the component list, the
// private environment (its event loop runs the calls still deferred) and one
// use of the process-wide environment, then the handle. Every kit object must
// be deleted first: while a component is still registered nothing is freed
// and the result is INVALIDSTATE. INVALIDPARAMETER for null.
kit_error vapi_env_delete(vapi_env* env);

// Null for a null environment.
velo_domain_handler* vapi_env_get_domain_handler(const vapi_env* env);
kit_env* vapi_env_get_kit_env(const vapi_env* env);
kit_loop_driver* vapi_env_get_loop_driver(const vapi_env* env);

// The environment callbacks (context: the vapi_env), as the component list
// and the domain handler call them.
int32_t vapi_env_get_domain_support(void* context);
kit_error vapi_env_get_current_domain(void* context, vapi_domain_record* record);
uint32_t vapi_env_get_mode(void* context);
void vapi_env_on_current_domain_changed(void* context);

// Component ids run from 1 to 0x7FFF and are handed out from 2; when the first
// id moves, every registered component's id moves with it.
kit_error vapi_env_update_component_ids(vapi_env* env);
