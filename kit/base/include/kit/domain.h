// The domain handler as this system runs it: idle, holding one domain, the
// ad-hoc (unmanaged) pseudo-domain, which it makes current when created.
// There is no Domain Manager connection and no login.
#pragma once

#include <cstdint>

#include "kit/env.h"
#include "kit/error.h"
#include "kit/time.h"

typedef struct velo_domain_uuid
{
    uint8_t bytes[16];
} velo_domain_uuid;

// All 0xFF: the ad-hoc pseudo-domain. All zero: none.
extern const velo_domain_uuid VELO_DOMAIN_UUID_ADHOC;
extern const velo_domain_uuid VELO_DOMAIN_UUID_NONE;

enum
{
    VELO_DOMAIN_NAME_SIZE = 128,
    VELO_DOMAIN_PTP_SUBDOMAIN_SIZE = 16,
    VELO_DOMAIN_ROLE_NAME_SIZE = 128,
    VELO_DOMAIN_UUID_TEXT_SIZE = 37, // 36 characters and the terminator
    VELO_DOMAIN_ID16_ADHOC = 0xFFFF,
    VELO_DOMAIN_ID16_NONE = 0
};

// Public states of the handler; only IDLE occurs in this system.
enum
{
    VELO_DOMAIN_HANDLER_IDLE = 0,
    VELO_DOMAIN_HANDLER_CONNECTED = 6
};

typedef struct velo_domain_info
{
    velo_domain_uuid uuid;
    int32_t access_policy;
    uint16_t id16;
    char name[VELO_DOMAIN_NAME_SIZE];
    char ptp_subdomain[VELO_DOMAIN_PTP_SUBDOMAIN_SIZE];
    char role_name[VELO_DOMAIN_ROLE_NAME_SIZE];
    uint32_t policy_flags;
    uint32_t capabilities;
} velo_domain_info;

// What the handler tells its environment: the current domain changed.
typedef struct velo_domain_handler_callbacks
{
    void (*current_domain_changed)(void* context);
    void* context;
} velo_domain_handler_callbacks;

typedef struct velo_domain_handler_options
{
    // Only a Domain Manager connection would use it; zero means 120 s.
    kit_time keepalive_period;
} velo_domain_handler_options;

typedef struct velo_domain_handler velo_domain_handler;

// Makes the handler with the ad-hoc domain as its only and current domain
// (the callback runs once, for that change). Callbacks and options may be
// null. INVALIDPARAMETER for a null out pointer; NOMEMORY.
kit_error velo_domain_handler_new(kit_env* env, const velo_domain_handler_callbacks* callbacks,
                                  const velo_domain_handler_options* options, velo_domain_handler** handler);
kit_error velo_domain_handler_delete(velo_domain_handler* handler);

// Always VELO_DOMAIN_HANDLER_IDLE here.
uint32_t velo_domain_handler_get_state(const velo_domain_handler* handler);

// A copy of the current domain's entry up to the role name (policy flags and
// capabilities read zero); all zero when no entry is current.
// INVALIDPARAMETER for null arguments.
kit_error velo_domain_handler_get_current_domain(velo_domain_info* record, const velo_domain_handler* handler);

// False for a null handler or no current domain; for the ad-hoc domain true
// for every capability but 28; else bit capability + 1 of its capabilities
// for 0..28 and true above 28.
int velo_domain_handler_current_domain_has_capability(const velo_domain_handler* handler, uint32_t capability);

// 0 when the 16 bytes are equal; otherwise the sign of the first difference.
int velo_domain_uuid_compare(const velo_domain_uuid* a, const velo_domain_uuid* b);

// Lower-case hexadecimal in the 8-4-4-4-12 form, terminated.
// INVALIDPARAMETER for null arguments.
kit_error velo_domain_uuid_to_string(const velo_domain_uuid* uuid, char text[VELO_DOMAIN_UUID_TEXT_SIZE]);
