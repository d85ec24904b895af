/*
 * Keeps a table of domains and a separate copy of the current one, and answers questions about
 * that current domain. Creating a handler fills the table with the ad-hoc entry and makes it
 * current through the same path that counts changes and notifies the owner. The queries then read
 * either the table, found by uuid, or the copy. Two helpers compare uuids and print them as text.
 */
#include "kit/domain.h"

#include <cstdlib>
#include <cstring>

const velo_domain_uuid VELO_DOMAIN_UUID_ADHOC = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const velo_domain_uuid VELO_DOMAIN_UUID_NONE = {{0}};

// Ad-hoc policy flags and capabilities as the domain table carries them.
static const uint32_t k_adhoc_policy_flags = 5;
static const uint32_t k_adhoc_capabilities = 0xFFFFFFFFu;
// The one capability the ad-hoc network lacks.
static const uint32_t k_adhoc_missing_capability = 28;
static const uint32_t k_last_table_capability = 28;
static const kit_time k_default_keepalive = {120, 0};

// The handler owns the domains array and frees it on deletion. The current member is a copy, so it
// does not follow later edits to the table entry it came from; env is only stored.
struct velo_domain_handler
{
    kit_env* env;
    velo_domain_info* domains;
    uint32_t domain_count;
    velo_domain_info current;
    uint32_t state;
    velo_domain_handler_callbacks callbacks;
    kit_time keepalive_period;
    uint32_t current_domain_changes;
};

// The result points into the handler's table and lasts no longer than that array; null means no
// entry has the uuid.
static const velo_domain_info* velo__domain_handler_find(const velo_domain_handler* handler,
                                                         const velo_domain_uuid* uuid)
{
    for (uint32_t i = 0; i < handler->domain_count; i++)
    {
        if (velo_domain_uuid_compare(&handler->domains[i].uuid, uuid) == 0)
            return &handler->domains[i];
    }
    return NULL;
}

// The entry of the uuid (or an all-zero record) becomes current when it is a
// different domain or the same one under another id16.
static void velo__domain_handler_make_current(velo_domain_handler* handler, const velo_domain_uuid* uuid)
{
    velo_domain_info candidate;
    const velo_domain_info* entry = velo__domain_handler_find(handler, uuid);
    if (entry != NULL)
        candidate = *entry;
    else
        memset(&candidate, 0, sizeof candidate);

    // Compares the record found, not the uuid asked for: two unknown uuids in a row both give the
    // zero record, so the second one counts as no change.
    if (velo_domain_uuid_compare(&candidate.uuid, &handler->current.uuid) == 0 &&
        candidate.id16 == handler->current.id16)
        return;
    handler->current = candidate;
    // The new record and the count are in place before the callback runs, so the callback already
    // sees the new domain.
    handler->current_domain_changes++;
    if (handler->callbacks.current_domain_changed != NULL)
        handler->callbacks.current_domain_changed(handler->callbacks.context);
}

kit_error velo_domain_handler_new(kit_env* env, const velo_domain_handler_callbacks* callbacks,
                                  const velo_domain_handler_options* options, velo_domain_handler** handler)
{
    if (handler == NULL)
        return KIT_INVALIDPARAMETER;
    velo_domain_handler* created = (velo_domain_handler*)calloc(1, sizeof(velo_domain_handler));
    if (created == NULL)
        return KIT_NOMEMORY;
    created->domains = (velo_domain_info*)calloc(1, sizeof(velo_domain_info));
    if (created->domains == NULL)
    {
        free(created);
        return KIT_NOMEMORY;
    }

    velo_domain_info* adhoc = &created->domains[0];
    adhoc->uuid = VELO_DOMAIN_UUID_ADHOC;
    adhoc->access_policy = 0;
    adhoc->id16 = VELO_DOMAIN_ID16_ADHOC;
    adhoc->policy_flags = k_adhoc_policy_flags;
    adhoc->capabilities = k_adhoc_capabilities;
    created->domain_count = 1;

    created->env = env;
    created->state = VELO_DOMAIN_HANDLER_IDLE;
    if (callbacks != NULL)
        created->callbacks = *callbacks;
    created->keepalive_period = k_default_keepalive;
    // A period with both fields zero means unset and keeps the default; one nonzero field is
    // enough to replace it.
    if (options != NULL && (options->keepalive_period.seconds != 0 || options->keepalive_period.microseconds != 0))
        created->keepalive_period = options->keepalive_period;

    // The current record is still all zero, so this counts as the first change and runs the
    // callback before *handler is written. The callback must find its way by its context alone.
    velo__domain_handler_make_current(created, &VELO_DOMAIN_UUID_ADHOC);
    *handler = created;
    return KIT_SUCCESS;
}

// Runs no callback and leaves env alone, since the handler does not own it.
kit_error velo_domain_handler_delete(velo_domain_handler* handler)
{
    if (handler == NULL)
        return KIT_INVALIDPARAMETER;
    free(handler->domains);
    free(handler);
    return KIT_SUCCESS;
}

uint32_t velo_domain_handler_get_state(const velo_domain_handler* handler)
{
    return handler != NULL ? handler->state : (uint32_t)VELO_DOMAIN_HANDLER_IDLE;
}

kit_error velo_domain_handler_get_current_domain(velo_domain_info* record, const velo_domain_handler* handler)
{
    if (record == NULL || handler == NULL)
        return KIT_INVALIDPARAMETER;
    // Reads the table again rather than the copy in current. A current domain without an entry is
    // not an error: the caller gets a zero record and KIT_SUCCESS.
    const velo_domain_info* entry = velo__domain_handler_find(handler, &handler->current.uuid);
    if (entry == NULL)
    {
        memset(record, 0, sizeof *record);
        return KIT_SUCCESS;
    }
    *record = *entry;
    // Flags and capabilities are withheld from the caller; a capability is asked for through
    // velo_domain_handler_current_domain_has_capability.
    record->policy_flags = 0;
    record->capabilities = 0;
    return KIT_SUCCESS;
}

int velo_domain_handler_current_domain_has_capability(const velo_domain_handler* handler, uint32_t capability)
{
    if (handler == NULL || handler->current.id16 == VELO_DOMAIN_ID16_NONE)
        return 0;
    // Must come before the bit test: the ad-hoc record has every capability bit set, so the test
    // below would grant the missing one as well.
    if (handler->current.id16 == VELO_DOMAIN_ID16_ADHOC)
        return capability != k_adhoc_missing_capability;
    // Capabilities past the last one in the table are reported as present. This also keeps the
    // shift below at 29 or less, within the 32-bit word.
    if (capability > k_last_table_capability)
        return 1;
    // Capability n sits at bit n + 1: 3 is read from bit 4, and 28 from bit 29.
    return (handler->current.capabilities >> (capability + 1)) & 1u;
}

// Zero means equal; otherwise the sign gives the byte order, as with memcmp. Neither pointer may
// be null.
int velo_domain_uuid_compare(const velo_domain_uuid* a, const velo_domain_uuid* b)
{
    return memcmp(a->bytes, b->bytes, sizeof a->bytes);
}

kit_error velo_domain_uuid_to_string(const velo_domain_uuid* uuid, char text[VELO_DOMAIN_UUID_TEXT_SIZE])
{
    if (uuid == NULL || text == NULL)
        return KIT_INVALIDPARAMETER;
    static const char k_digits[] = "0123456789abcdef";
    size_t out = 0;
    // Bytes are written in stored order, high digit first, so 0xA5 becomes "a5". Hyphens after
    // bytes 3, 5, 7 and 9 give groups of 8-4-4-4-12 digits: 36 characters and the terminator.
    for (size_t i = 0; i < sizeof uuid->bytes; i++)
    {
        text[out++] = k_digits[uuid->bytes[i] >> 4];
        text[out++] = k_digits[uuid->bytes[i] & 0x0F];
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text[out++] = '-';
    }
    text[out] = '\0';
    return KIT_SUCCESS;
}
