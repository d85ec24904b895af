// Helpers over the CtlMon manager records.
#include "ctlmon/cmm_records.h"

#include <cstring>

// Gives access to the manager's records: building interface lists, looking entries up, comparing
// records and reading single values. The getters accept null and answer with null or 0. Pointers
// they return lead into the caller's record, so they last no longer than it does. A configuration
// is built by copying interfaces out of the options list, found by MAC, or by adding empty ones.
// Two records compare equal by their used content, so bytes after a name's terminator do not
// matter.
const char* cmm_system_status_to_string(uint16_t status)
{
    switch (status)
    {
    case CMM_STATUS_UNKNOWN:
        return "Unknown";
    case CMM_STATUS_READY:
        return "Ready";
    case CMM_STATUS_CHANGING:
        return "Changing";
    case CMM_STATUS_INVALID_CONFIG:
        return "Invalid Config";
    case CMM_STATUS_OPTIONS_CHANGED:
        return "Options Changed";
    default:
        return "???";
    }
}

// Zeroes the entries and the count, then cuts the capacity to CMM_OPTIONS_MAX, the bound the
// search loops use too.
void cmm_interface_list_init(cmm_interface_list* list, uint16_t capacity)
{
    if (list == nullptr)
        return;
    memset(list, 0, sizeof *list);
    list->capacity = capacity < CMM_OPTIONS_MAX ? capacity : static_cast<uint16_t>(CMM_OPTIONS_MAX);
}

void cmm_interface_list_clear(cmm_interface_list* list)
{
    if (list == nullptr)
        return;
    // The capacity is passed by value, so it survives the clearing inside the call.
    cmm_interface_list_init(list, list->capacity);
}

const cmm_interface* cmm_interface_list_get(const cmm_interface_list* list, uint16_t index)
{
    if (list == nullptr || index >= list->count)
        return nullptr;
    return &list->entries[index];
}

uint16_t cmm_interface_list_get_count(const cmm_interface_list* list)
{
    return list == nullptr ? 0 : list->count;
}

// A configuration holds a primary and a secondary, also when the list was
// made without cmm_interface_list_init (as a zeroed cmm_system_config is).
static int list_is_full(const cmm_interface_list* list)
{
    return list->count >= CMM_CONFIG_MAX;
}

// Looks the MAC up in the options and appends a copy, so the configuration does not depend on the
// options list afterwards. A full configuration gives KIT_INVALIDPARAMETER, an unknown MAC
// KIT_INVALIDDATA; neither changes the list.
kit_error cmm_interface_list_add_by_mac(cmm_interface_list* configuration, const cmm_interface_list* options,
                                        const uint8_t mac[CMM_MAC_SIZE])
{
    if (configuration == nullptr || options == nullptr || mac == nullptr || list_is_full(configuration))
        return KIT_INVALIDPARAMETER;
    const cmm_interface* option = cmm_interface_list_find_by_mac(options, mac);
    if (option == nullptr)
        return KIT_INVALIDDATA;
    configuration->entries[configuration->count++] = *option;
    return KIT_SUCCESS;
}

// Appends a zeroed interface, which holds a place: adding an empty one first makes the next one
// the second entry.
kit_error cmm_interface_list_add_empty(cmm_interface_list* configuration)
{
    if (configuration == nullptr || list_is_full(configuration))
        return KIT_INVALIDPARAMETER;
    memset(&configuration->entries[configuration->count++], 0, sizeof(cmm_interface));
    return KIT_SUCCESS;
}

// The first match wins when a MAC occurs twice.
const cmm_interface* cmm_interface_list_find_by_mac(const cmm_interface_list* list, const uint8_t mac[CMM_MAC_SIZE])
{
    if (list == nullptr || mac == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < list->count && i < CMM_OPTIONS_MAX; ++i)
    {
        if (memcmp(list->entries[i].mac, mac, CMM_MAC_SIZE) == 0)
            return &list->entries[i];
    }
    return nullptr;
}

// Compares up to a shared terminator or to units, whichever comes first. Names that fill the field
// without a terminator therefore compare without reading past it.
static int utf16_equal(const char16_t* a, const char16_t* b, size_t units)
{
    for (size_t i = 0; i < units; ++i)
    {
        if (a[i] != b[i])
            return 0;
        if (a[i] == 0)
            return 1;
    }
    return 1;
}

// Just CMM_INTERFACE_NAME_UNITS units are compared, so a longer name matches an entry that is
// filled completely by the same leading units.
const cmm_interface* cmm_interface_list_find_by_name(const cmm_interface_list* list, const char16_t* name)
{
    if (list == nullptr || name == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < list->count && i < CMM_OPTIONS_MAX; ++i)
    {
        if (utf16_equal(list->entries[i].name, name, CMM_INTERFACE_NAME_UNITS))
            return &list->entries[i];
    }
    return nullptr;
}

static int interface_equal(const cmm_interface* a, const cmm_interface* b)
{
    return utf16_equal(a->name, b->name, CMM_INTERFACE_NAME_UNITS) && memcmp(a->mac, b->mac, CMM_MAC_SIZE) == 0;
}

// Order matters: the same two interfaces swapped are not equal. Capacity is not compared.
int cmm_interface_list_equal(const cmm_interface_list* a, const cmm_interface_list* b)
{
    // Two null pointers are equal, one null is not; for different counts the pointers differ too,
    // so this gives 0.
    if (a == nullptr || b == nullptr || a->count != b->count || a->count > CMM_OPTIONS_MAX)
        return a == b;
    for (uint16_t i = 0; i < a->count; ++i)
    {
        if (!interface_equal(&a->entries[i], &b->entries[i]))
            return 0;
    }
    return 1;
}

const uint8_t* cmm_interface_get_mac(const cmm_interface* iface)
{
    return iface == nullptr ? nullptr : iface->mac;
}

// A name or a single MAC byte other than 0 is enough; entries from cmm_interface_list_add_empty
// give 0.
int cmm_interface_is_set(const cmm_interface* iface)
{
    if (iface == nullptr)
        return 0;
    if (iface->name[0] != 0)
        return 1;
    for (int i = 0; i < CMM_MAC_SIZE; ++i)
    {
        if (iface->mac[i] != 0)
            return 1;
    }
    return 0;
}

// With an unknown status there is no current configuration to report, so callers must expect null
// even for a valid state.
const cmm_interface_list* cmm_state_get_current_interfaces(const cmm_state* state)
{
    if (state == nullptr || state->status == CMM_STATUS_UNKNOWN)
        return nullptr;
    return &state->current;
}

// A pending configuration exists just while the status is CMM_STATUS_CHANGING; in other states the
// stored list is withheld.
const cmm_interface_list* cmm_state_get_pending_interfaces(const cmm_state* state)
{
    if (state == nullptr || state->status != CMM_STATUS_CHANGING)
        return nullptr;
    return &state->pending;
}

const char* cmm_state_get_device_name(const cmm_state* state)
{
    return state == nullptr ? nullptr : state->device_name;
}

uint16_t cmm_state_get_process_count(const cmm_state* state)
{
    return state == nullptr ? 0 : state->process_count;
}

const cmm_process* cmm_state_get_process(const cmm_state* state, uint16_t index)
{
    if (state == nullptr || index >= state->process_count || index >= CMM_PROCESS_MAX)
        return nullptr;
    return &state->processes[index];
}

// The name comparison is bounded by the field size, so a missing terminator does no harm.
static int process_equal(const cmm_process* a, const cmm_process* b)
{
    return strncmp(a->name, b->name, CMM_PROCESS_NAME_SIZE) == 0 && a->id == b->id && a->flag == b->flag;
}

// The processes must match in order as well; the same ones listed differently make the states
// unequal.
int cmm_state_equal(const cmm_state* a, const cmm_state* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->status != b->status || strncmp(a->device_name, b->device_name, CMM_DEVICE_NAME_SIZE) != 0 ||
        !cmm_interface_list_equal(&a->current, &b->current) || !cmm_interface_list_equal(&a->pending, &b->pending) ||
        a->process_count != b->process_count || a->process_count > CMM_PROCESS_MAX)
        return 0;
    // Both counts are equal and within CMM_PROCESS_MAX by now, so one index serves both arrays.
    for (uint16_t i = 0; i < a->process_count; ++i)
    {
        if (!process_equal(&a->processes[i], &b->processes[i]))
            return 0;
    }
    return 1;
}

uint32_t cmm_process_get_id(const cmm_process* process)
{
    return process == nullptr ? 0 : process->id;
}

uint32_t cmm_process_get_flag(const cmm_process* process)
{
    return process == nullptr ? 0 : process->flag;
}

// Spreads the 16-bit build over two bytes, high byte first: major 2, minor 1 and build 300
// (0x012C) give 2, 1, 1, 44.
kit_error cmm_system_info_get_version(const cmm_system_info* info, uint8_t version[4])
{
    if (info == nullptr || version == nullptr)
        return KIT_INVALIDPARAMETER;
    version[0] = info->major;
    version[1] = info->minor;
    version[2] = static_cast<uint8_t>(info->build >> 8);
    version[3] = static_cast<uint8_t>(info->build);
    return KIT_SUCCESS;
}

uint16_t cmm_system_info_get_max_networks(const cmm_system_info* info)
{
    return info == nullptr ? 0 : info->max_networks;
}
