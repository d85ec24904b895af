// The component list and the component classes.
#include "kit/component.h"

#include <cstring>
#include <new>

// Keeps the registered components of an environment in a linked list and passes changes of the
// current domain on to them. A component copies the domain when it is constructed, takes the
// lowest free id and links itself; its destructor unlinks it. vapi_component_list_notify_domain
// later fetches the domain once and walks the list, and each component compares it with its own
// copy and sends events to its owner for what differs. While that walk runs, the list's notifying
// flag turns deletions into marks, and a second walk frees the marked components.
kit_error vapi_component_list_init(vapi_component_list* list, kit_env* env, const vapi_env_callbacks* callbacks)
{
    if (list == NULL)
        return KIT_INVALIDPARAMETER;
    list->env = env;
    kit_list_init(&list->components);
    // The table is copied, so the caller's may go away; its context must stay valid as long as the
    // list is used. Without a table all callbacks are null and the getters fall back to 0.
    if (callbacks != NULL)
        list->callbacks = *callbacks;
    else
        memset(&list->callbacks, 0, sizeof list->callbacks);
    list->notifying = 0;
    if (env != NULL)
        kit_env_set_component_list(env, list, NULL);
    return KIT_SUCCESS;
}

// Frees nothing and only tells whether the list may go: components still linked hold a pointer to
// it.
kit_error vapi_component_list_close(vapi_component_list* list)
{
    if (list == NULL)
        return KIT_INVALIDPARAMETER;
    if (list->components.count != 0)
        return KIT_INVALIDSTATE;
    return KIT_SUCCESS;
}

int32_t vapi_component_list_get_domain_support(const vapi_component_list* list)
{
    if (list == NULL || list->callbacks.get_domain_support == NULL)
        return 0;
    return list->callbacks.get_domain_support(list->callbacks.context);
}

uint32_t vapi_component_list_get_mode(const vapi_component_list* list)
{
    if (list == NULL || list->callbacks.get_mode == NULL)
        return 0;
    return list->callbacks.get_mode(list->callbacks.context);
}

static kit_error vapi__component_list_current_domain(const vapi_component_list* list, vapi_domain_record* record)
{
    // Cleared first, so a missing callback yields an all-zero domain with SUCCESS, and the
    // constructor, which copies the fields before it checks the result, never copies indeterminate
    // bytes.
    memset(record, 0, sizeof *record);
    if (list->callbacks.get_current_domain == NULL)
        return KIT_SUCCESS;
    return list->callbacks.get_current_domain(list->callbacks.context, record);
}

static vapi_component_common* vapi__component_of(const kit_list_link* link)
{
    return static_cast<vapi_component_common*>(link->owner);
}

static int vapi__component_list_id_in_use(const vapi_component_list* list, uint32_t id)
{
    for (const kit_list_link* link = list->components.head; link != NULL; link = link->next)
    {
        if (vapi__component_of(link)->get_id() == id)
            return 1;
    }
    return 0;
}

// The smallest id from next to last that no registered component holds; 0
// when none is free.
static uint16_t vapi__component_list_free_id(const vapi_component_list* list)
{
    // With next_id 2 and ids 2 and 3 held the result is 4; once 2 is released it is handed out
    // again. A next_id of 0 gives no id. The 32-bit counter can step past a last_id of 0xFFFF
    // without wrapping.
    for (uint32_t id = list->next_id; id != 0 && id <= list->last_id; id++)
    {
        if (!vapi__component_list_id_in_use(list, id))
            return (uint16_t)id;
    }
    return 0;
}

kit_error vapi_component_list_notify_domain(vapi_component_list* list)
{
    if (list == NULL)
        return KIT_INVALIDPARAMETER;
    // An event callback that asks for another notification is refused, as a nested walk would free
    // marked components under the outer one.
    if (list->notifying)
        return KIT_INVALIDSTATE;
    vapi_domain_record domain;
    kit_error result = vapi__component_list_current_domain(list, &domain);
    if (result != KIT_SUCCESS)
        return result;

    // Owners may delete or create components from their event callbacks:
    // deleted ones stay linked (marked) until the end, new ones already hold
    // the current domain.
    list->notifying = 1;
    for (kit_list_link* link = list->components.head; link != NULL; link = link->next)
    {
        vapi_component_common* component = vapi__component_of(link);
        // A callback may have deleted a component further down the list; it gets no update.
        if (!component->deletion_deferred())
            component->update_domain(&domain);
    }
    list->notifying = 0;

    kit_list_link* link = list->components.head;
    while (link != NULL)
    {
        // Read before the delete, because the link is a member of the component being freed.
        kit_list_link* next = link->next;
        vapi_component_common* component = vapi__component_of(link);
        if (component->deletion_deferred())
            delete component;
        link = next;
    }
    return KIT_SUCCESS;
}

vapi_component::~vapi_component() = default;

// A constructor can't return an error, so the outcome stays in registration_, which the creator
// must check. On failure the component is not in the list.
vapi_component_common::vapi_component_common(vapi_component_list* list) : list_(list)
{
    kit_list_link_init(&link_, this);
    domain_support_ = vapi_component_list_get_domain_support(list);
    vapi_domain_record domain;
    registration_ = vapi__component_list_current_domain(list, &domain);
    uuid_ = domain.uuid;
    capabilities_ = domain.capabilities;
    access_flags_ = domain.access_flags;
    // The mode and the domain support are read only here; update_domain does not refresh them.
    mode_ = vapi_component_list_get_mode(list);
    flags_ |= VAPI_COMPONENT_DOMAIN_AWARE;
    if (registration_ != KIT_SUCCESS)
        return;

    uint16_t id = vapi__component_list_free_id(list);
    if (id == 0)
    {
        // Here this means that every id in the range is taken, not that the heap is exhausted.
        registration_ = KIT_NOMEMORY;
        return;
    }
    id_ = id;
    // Linked last, with its id set. During a notification the walk still reaches the new tail, but
    // finds nothing to report while the domain is unchanged.
    kit_list_append(&list->components, &link_);
}

// Also runs after a failed registration, with a link that was initialised but never appended.
vapi_component_common::~vapi_component_common()
{
    kit_list_remove(&link_);
}

void* vapi_component_common::get_context() const
{
    return context_;
}

void* vapi_component_common::get_vdp_component() const
{
    return vdp_component_;
}

void vapi_component_common::get_domain_id(velo_domain_uuid* uuid) const
{
    *uuid = uuid_;
}

uint32_t vapi_component_common::get_access_flags() const
{
    return access_flags_;
}

uint32_t vapi_component_common::get_capabilities() const
{
    return capabilities_;
}

uint32_t vapi_component_common::get_mode() const
{
    return mode_;
}

// Nonzero only during the first of the two events of a domain change.
uint32_t vapi_component_common::get_status() const
{
    return changing_;
}

int32_t vapi_component_common::get_domain_support() const
{
    return domain_support_;
}

uint16_t vapi_component_common::get_id() const
{
    return id_;
}

void vapi_component_common::set_active(uint32_t active)
{
    active_ = active;
}

// Does not look at other components, so the caller must keep the ids distinct.
void vapi_component_common::set_id(uint16_t id)
{
    id_ = id;
}

void vapi_component_common::attach(void* context, vapi_component_event_callback callback)
{
    context_ = context;
    event_callback_ = callback;
}

void vapi_component_common::send(uint32_t kind)
{
    if (event_callback_ == nullptr)
        return;
    // Filled from the fields as they stand now, so whether a caller updates a field before or
    // after sending decides what the owner sees. The event lives on this stack frame; an owner
    // must copy what it keeps.
    vapi_domain_event event;
    event.kind = kind;
    event.uuid = uuid_;
    event.capabilities = capabilities_;
    event.access_flags = access_flags_;
    event.mode = mode_;
    event_callback_(context_, this, &event);
}

void vapi_component_common::update_domain(const vapi_domain_record* domain)
{
    if ((flags_ & VAPI_COMPONENT_DOMAIN_AWARE) == 0)
        return;
    if (velo_domain_uuid_compare(&uuid_, &domain->uuid) != 0)
    {
        // The owner hears once while the component is changing (status 1) and
        // once when it holds the new domain.
        changing_ = 1;
        // This event still carries the old domain, the second the new one. If the owner deletes
        // the component in between, the notifying flag keeps it allocated, so the assignments
        // below stay valid.
        send(VAPI_DOMAIN_EVENT_DOMAIN);
        uuid_ = domain->uuid;
        capabilities_ = domain->capabilities;
        access_flags_ = domain->access_flags;
        changing_ = 0;
        send(VAPI_DOMAIN_EVENT_DOMAIN);
        // New access flags and capabilities came with the second event, so they get no events of
        // their own.
        return;
    }
    // Within the same domain each change has its own event, access first. If access goes from 1 to
    // 3 and capabilities from 0 to 4, the first event shows 3 and 0, the second 3 and 4.
    if (access_flags_ != domain->access_flags)
    {
        access_flags_ = domain->access_flags;
        send(VAPI_DOMAIN_EVENT_ACCESS);
    }
    if (capabilities_ != domain->capabilities)
    {
        capabilities_ = domain->capabilities;
        send(VAPI_DOMAIN_EVENT_CAPABILITIES);
    }
}

vapi_core_component::vapi_core_component(vapi_component_list* list, vapi_component_message_callback message_callback)
    : vapi_component_common(list), message_callback_(message_callback)
{}

kit_error vapi_core_component::get_domain_socket_address(kit_sockaddr* address) const
{
    (void)address;
    return KIT_NOTCONN;
}

// Null stands for a null list, a failed allocation or a failed registration alike. The callback is
// attached only after registration succeeded.
vapi_core_component* vapi_core_component_new(vapi_component_list* list, void* context,
                                             vapi_component_event_callback event_callback,
                                             vapi_component_message_callback message_callback)
{
    if (list == NULL)
        return NULL;
    vapi_core_component* component = new (std::nothrow) vapi_core_component(list, message_callback);
    if (component == NULL)
        return NULL;
    if (component->registration() != KIT_SUCCESS)
    {
        delete component;
        return NULL;
    }
    component->attach(context, event_callback);
    return component;
}

void vapi_core_component_delete(vapi_component* component)
{
    if (component == NULL)
        return;
    vapi_component_common* common = dynamic_cast<vapi_component_common*>(component);
    // Freeing now would destroy the link the notification walk may be standing on, so the
    // component is marked and freed after the walk. A component of another class has no such link
    // and is deleted at once.
    if (common != NULL && common->list() != NULL && common->list()->notifying)
    {
        common->defer_deletion();
        return;
    }
    delete component;
}

// This and the wrappers below forward to the virtual methods without a null check, unlike the
// delete above.
void vapi_component_get_domain_id(const vapi_component* component, velo_domain_uuid* uuid)
{
    component->get_domain_id(uuid);
}

// Returns the component's access flags; no request is built or sent here.
uint32_t vapi_vdp_component_init_request(const vapi_component* component)
{
    return component->get_access_flags();
}

uint32_t vapi_component_get_capabilities(const vapi_component* component)
{
    return component->get_capabilities();
}

uint32_t vapi_component_get_mode(const vapi_component* component)
{
    return component->get_mode();
}

uint32_t vapi_component_get_status(const vapi_component* component)
{
    return component->get_status();
}

int32_t vapi_component_get_domain_support(const vapi_component* component)
{
    return component->get_domain_support();
}

void vapi_component_set_active(vapi_component* component, uint32_t active)
{
    component->set_active(active);
}

void vapi_component_set_id(vapi_component* component, uint16_t id)
{
    component->set_id(id);
}
