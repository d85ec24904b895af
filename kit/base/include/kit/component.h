// Components: every kit client registers one in its environment's component
// list and learns through it the network it is on (domain uuid, capability
// mask, access flags, mode). In this system the domain is always the ad-hoc
// one and never changes once a component exists.
#pragma once

#include <cstdint>

#include "kit/domain.h"
#include "kit/env.h"
#include "kit/error.h"
#include "kit/list.h"
#include "kit/sockaddr.h"

class vapi_component;

// The domain as a component holds it (what the current-domain callback gives).
typedef struct vapi_domain_record
{
    velo_domain_uuid uuid;
    uint32_t capabilities;
    uint32_t access_flags;
} vapi_domain_record;

enum
{
    VAPI_DOMAIN_EVENT_DOMAIN = 1,
    VAPI_DOMAIN_EVENT_MODE = 2,
    VAPI_DOMAIN_EVENT_ACCESS = 3,
    VAPI_DOMAIN_EVENT_CAPABILITIES = 4
};

enum
{
    VAPI_MODE_ADHOC = 1,
    VAPI_MODE_MANAGED = 2
};

typedef struct vapi_domain_event
{
    uint32_t kind;
    velo_domain_uuid uuid;
    uint32_t capabilities;
    uint32_t access_flags;
    uint32_t mode;
} vapi_domain_event;

// A component's owner hears of domain changes through this.
typedef void (*vapi_component_event_callback)(void* context, vapi_component* component, const vapi_domain_event* event);
// Packets of the device-discovery transport (never delivered in this system).
typedef void (*vapi_component_message_callback)(void* context, vapi_component* component, const void* data,
                                                uint32_t size);

// What the environment tells its component list.
typedef struct vapi_env_callbacks
{
    int32_t (*get_domain_support)(void* context);
    kit_error (*get_current_domain)(void* context, vapi_domain_record* record);
    uint32_t (*get_mode)(void* context);
    void* context;
} vapi_env_callbacks;

struct vapi_component_list
{
    kit_env* env;
    kit_list components; // registration order
    uint16_t first_id;
    uint16_t last_id;
    uint16_t next_id;
    vapi_env_callbacks callbacks;
    // Set while domain events are sent: components deleted meanwhile are only
    // marked and freed when the sending ends.
    int notifying;
};

// Empty list with the callbacks (cleared for null); becomes the owner of env.
kit_error vapi_component_list_init(vapi_component_list* list, kit_env* env, const vapi_env_callbacks* callbacks);

// INVALIDSTATE while components are registered (the list stays as it is).
kit_error vapi_component_list_close(vapi_component_list* list);

// Reads the current domain and brings every domain-aware component up to it,
// telling their owners. INVALIDSTATE when called from inside a notification.
kit_error vapi_component_list_notify_domain(vapi_component_list* list);

// The environment's answers through the list's callbacks (0 without one).
int32_t vapi_component_list_get_domain_support(const vapi_component_list* list);
uint32_t vapi_component_list_get_mode(const vapi_component_list* list);

// Component flags.
enum
{
    VAPI_COMPONENT_DOMAIN_AWARE = 1
};

// The interface every component offers.
class vapi_component
{
public:
    virtual ~vapi_component();
    virtual void* get_context() const = 0;
    virtual void* get_vdp_component() const = 0;
    virtual void get_domain_id(velo_domain_uuid* uuid) const = 0;
    virtual uint32_t get_access_flags() const = 0;
    virtual uint32_t get_capabilities() const = 0;
    virtual uint32_t get_mode() const = 0;
    virtual uint32_t get_status() const = 0;
    virtual int32_t get_domain_support() const = 0;
    virtual uint16_t get_id() const = 0;
    virtual void set_active(uint32_t active) = 0;
    virtual void set_id(uint16_t id) = 0;
    virtual kit_error get_domain_socket_address(kit_sockaddr* address) const = 0;
    virtual void attach(void* context, vapi_component_event_callback callback) = 0;
};

// The state every component keeps, and its registration in a list.
class vapi_component_common : public vapi_component
{
public:
    ~vapi_component_common() override;
    void* get_context() const override;
    void* get_vdp_component() const override;
    void get_domain_id(velo_domain_uuid* uuid) const override;
    uint32_t get_access_flags() const override;
    uint32_t get_capabilities() const override;
    uint32_t get_mode() const override;
    uint32_t get_status() const override;
    int32_t get_domain_support() const override;
    uint16_t get_id() const override;
    void set_active(uint32_t active) override;
    void set_id(uint16_t id) override;
    void attach(void* context, vapi_component_event_callback callback) override;

    // Brings the component up to the list's current domain (one notification).
    void update_domain(const vapi_domain_record* domain);

    // The result of registering at construction: SUCCESS, or NOMEMORY when no
    // id was free (the component is then on no list).
    kit_error registration() const { return registration_; }

    uint32_t active() const { return active_; }
    vapi_component_list* list() const { return list_; }
    int deletion_deferred() const { return deferred_delete_ != 0; }
    void defer_deletion() { deferred_delete_ = 1; }

protected:
    explicit vapi_component_common(vapi_component_list* list);

private:
    void send(uint32_t kind);

    int32_t domain_support_ = 0;
    uint16_t id_ = 0;
    void* context_ = nullptr;
    void* vdp_component_ = nullptr; // the device-discovery part; none in this system
    velo_domain_uuid uuid_ = {};
    uint32_t capabilities_ = 0;
    uint32_t access_flags_ = 0;
    uint32_t mode_ = 0;
    vapi_component_event_callback event_callback_ = nullptr;
    uint32_t active_ = 0;
    uint32_t changing_ = 0;
    vapi_component_list* list_ = nullptr;
    kit_list_link link_;
    uint32_t flags_ = 0;
    uint32_t deferred_delete_ = 0;
    kit_error registration_ = KIT_SUCCESS;
};

// The component every kit client makes.
class vapi_core_component : public vapi_component_common
{
public:
    vapi_core_component(vapi_component_list* list, vapi_component_message_callback message_callback);
    // No Domain Manager connection exists: always NOTCONN.
    kit_error get_domain_socket_address(kit_sockaddr* address) const override;
    vapi_component_message_callback message_callback() const { return message_callback_; }

private:
    vapi_component_message_callback message_callback_;
};

// Makes a component on the list and attaches the owner; null when out of
// memory or when no component id is free.
vapi_core_component* vapi_core_component_new(vapi_component_list* list, void* context,
                                             vapi_component_event_callback event_callback,
                                             vapi_component_message_callback message_callback);

// Unregisters and frees the component; while its list is sending domain
// events it is only marked and freed when the sending ends. Nothing for null.
void vapi_core_component_delete(vapi_component* component);

// Calls through the component's interface.
void vapi_component_get_domain_id(const vapi_component* component, velo_domain_uuid* uuid);
// The access flags (the start of a device-discovery request).
uint32_t vapi_vdp_component_init_request(const vapi_component* component);
uint32_t vapi_component_get_capabilities(const vapi_component* component);
uint32_t vapi_component_get_mode(const vapi_component* component);
uint32_t vapi_component_get_status(const vapi_component* component);
int32_t vapi_component_get_domain_support(const vapi_component* component);
void vapi_component_set_active(vapi_component* component, uint32_t active);
void vapi_component_set_id(vapi_component* component, uint16_t id);
