// The CtlMon manager records in VGCP2 element bodies.
#include "cmm_codec.h"

#include <cstdio>
#include <cstring>

// Minimum entries of each list layout.
enum
{
    // Major, minor, build and the network limit, in that order, all held in the entries
    // themselves.
    SYSTEM_INFO_ENTRIES = 4,
    // The one entry is the offset of the interface list.
    OPTIONS_ENTRIES = 1,
    // Status held in the entry, then the offsets of the device name, the current configuration,
    // the pending configuration and the process list.
    STATE_ENTRIES = 5,
    // A configuration item is a list whose first entry is the offset of the interface list, so
    // reaching an interface takes one step more than from the options.
    CONFIG_ENTRIES = 1,
    // Offset of the UTF-16 name, then offset of the MAC bytes; reader and writer share this
    // layout.
    INTERFACE_ENTRIES = 2,
    // Offset of the name, offset of the 32-bit id, then the flag held in the entry itself.
    PROCESS_ENTRIES = 3,
    // Flags, offset of the interface configuration, then the lock value held in the entry itself.
    SYSTEM_CONFIG_ENTRIES = 3
};

// Reads the list and checks its length, so callers may get the entries below minimum without
// further checks. With a minimum of 5, a list of 4 gives KIT_NODATA, while one of 6 passes and its
// last entry is ignored.
static kit_error read_list(const vgcp_message* message, uint16_t offset, uint16_t minimum, vgcp2_element_list* list)
{
    kit_error error = vgcp2_element_list_read(message, offset, list);
    if (error != KIT_SUCCESS)
        return error;
    return list->count < minimum ? KIT_NODATA : KIT_SUCCESS;
}

// An item offset of 0 is an absent text: the field keeps its empty value.
static kit_error read_optional_text(const vgcp_message* message, uint16_t item, char* text, size_t size)
{
    if (item == 0)
        return KIT_SUCCESS;
    // size is this function's own copy, so the call may change it without touching the caller's
    // value.
    return vgcp2_element_text_read(message, item, text, &size);
}

// An entry offset of 0 is an absent entry: it reads as all zeros ("none"),
// not as the root list that lies at offset 0.
static kit_error read_interface(const vgcp_message* message, uint16_t offset, cmm_interface* iface)
{
    // Nothing is written here: the zeros come from the caller, which must have cleared the entry
    // before.
    if (offset == 0)
        return KIT_SUCCESS;
    vgcp2_element_list entry;
    kit_error error = read_list(message, offset, INTERFACE_ENTRIES, &entry);
    if (error != KIT_SUCCESS)
        return error;
    // Name and MAC are absent independently of each other; an entry may carry just one of them.
    uint16_t name = vgcp2_element_list_get(&entry, 0);
    if (name != 0)
    {
        // The room is given in UTF-16 units, not in bytes.
        size_t units = CMM_INTERFACE_NAME_UNITS;
        error = vgcp2_element_wtext_read(message, name, iface->name, &units);
        if (error != KIT_SUCCESS)
            return error;
    }
    uint16_t mac = vgcp2_element_list_get(&entry, 1);
    if (mac != 0)
        return vgcp2_element_bytes_read(message, mac, CMM_MAC_SIZE, iface->mac);
    return KIT_SUCCESS;
}

// Reads entry after entry into the list and counts an entry after it was read in full. On failure
// the list is left empty, never half filled.
kit_error cmm_read_interface_list(const vgcp_message* message, uint16_t offset, cmm_interface_list* list,
                                  uint16_t capacity)
{
    if (message == nullptr || list == nullptr)
        return KIT_INVALIDPARAMETER;
    // Done before the offset test, so an absent list gives success with no entries. The init also
    // cuts the capacity to CMM_OPTIONS_MAX, which is why the loop below tests list->capacity and
    // not the parameter.
    cmm_interface_list_init(list, capacity);
    if (offset == 0)
        return KIT_SUCCESS;
    vgcp2_element_list entries;
    kit_error error = vgcp2_element_list_read(message, offset, &entries);
    if (error != KIT_SUCCESS)
        return error;
    // An absent entry still counts and keeps its place: offsets 40, 0, 60 read with capacity 2
    // give two interfaces, the second one empty, and the third is not looked at.
    for (uint16_t i = 0; i < entries.count && list->count < list->capacity; ++i)
    {
        error = read_interface(message, vgcp2_element_list_get(&entries, i), &list->entries[i]);
        if (error != KIT_SUCCESS)
        {
            // Drops the entries read so far and whatever the failing one already wrote; the
            // capacity stays.
            cmm_interface_list_clear(list);
            return error;
        }
        ++list->count;
    }
    return KIT_SUCCESS;
}

// Goes through the configuration's one-entry list to the interface list and leaves the entries to
// cmm_read_interface_list.
kit_error cmm_read_interface_config(const vgcp_message* message, uint16_t offset, cmm_interface_list* list)
{
    if (message == nullptr || list == nullptr)
        return KIT_INVALIDPARAMETER;
    // The inner reader clears the list again, but the returns before that call must leave an empty
    // list too.
    cmm_interface_list_init(list, CMM_CONFIG_MAX);
    if (offset == 0)
        return KIT_SUCCESS;
    vgcp2_element_list config;
    kit_error error = read_list(message, offset, CONFIG_ENTRIES, &config);
    if (error != KIT_SUCCESS)
        return error;
    return cmm_read_interface_list(message, vgcp2_element_list_get(&config, 0), list, CMM_CONFIG_MAX);
}

// Fills one record that the caller has zeroed; absent items leave their zeros in place.
static kit_error read_process(const vgcp_message* message, uint16_t offset, cmm_process* process)
{
    if (offset == 0)
        return KIT_SUCCESS;
    vgcp2_element_list entry;
    kit_error error = read_list(message, offset, PROCESS_ENTRIES, &entry);
    if (error != KIT_SUCCESS)
        return error;
    error = read_optional_text(message, vgcp2_element_list_get(&entry, 0), process->name, sizeof process->name);
    if (error != KIT_SUCCESS)
        return error;
    // List entries are 16 bits wide, so the 32-bit id lies in an element of its own and the entry
    // gives its offset.
    uint16_t id = vgcp2_element_list_get(&entry, 1);
    if (id != 0)
    {
        error = vgcp2_element_u32_read(message, id, &process->id);
        if (error != KIT_SUCCESS)
            return error;
    }
    // The entry is the value and not an offset; whatever is not 0 becomes 1, so records can be
    // compared by plain equality.
    process->flag = vgcp2_element_list_get(&entry, 2) != 0 ? 1 : 0;
    return KIT_SUCCESS;
}

// The whole array is cleared, so capacity must not exceed the number of records processes points
// to. An absent list is a success with count 0.
kit_error cmm_read_process_list(const vgcp_message* message, uint16_t offset, cmm_process* processes, uint16_t capacity,
                                uint16_t* count)
{
    if (message == nullptr || processes == nullptr || count == nullptr)
        return KIT_INVALIDPARAMETER;
    memset(processes, 0, sizeof *processes * capacity);
    *count = 0;
    if (offset == 0)
        return KIT_SUCCESS;
    vgcp2_element_list entries;
    kit_error error = vgcp2_element_list_read(message, offset, &entries);
    if (error != KIT_SUCCESS)
        return error;
    // Counted locally and stored at the end, so a failure leaves the caller's count at 0.
    uint16_t read = 0;
    for (uint16_t i = 0; i < entries.count && read < capacity; ++i)
    {
        error = read_process(message, vgcp2_element_list_get(&entries, i), &processes[read]);
        if (error != KIT_SUCCESS)
        {
            memset(processes, 0, sizeof *processes * capacity);
            return error;
        }
        ++read;
    }
    *count = read;
    return KIT_SUCCESS;
}

// Takes its values straight from the root entries; no further elements are read.
kit_error cmm_read_system_info(const vgcp_message* message, cmm_system_info* info)
{
    if (message == nullptr || info == nullptr)
        return KIT_INVALIDPARAMETER;
    memset(info, 0, sizeof *info);
    vgcp2_element_list root;
    // The root list lies at offset 0, which is why 0 can stand for "absent" in offsets found
    // inside the body.
    kit_error error = read_list(message, 0, SYSTEM_INFO_ENTRIES, &root);
    if (error != KIT_SUCCESS)
        return error;
    // Entries are 16 bits wide and the low byte is kept here and for minor: 0x0103 would read as
    // 3.
    info->major = static_cast<uint8_t>(vgcp2_element_list_get(&root, 0));
    info->minor = static_cast<uint8_t>(vgcp2_element_list_get(&root, 1));
    info->build = vgcp2_element_list_get(&root, 2);
    info->max_networks = vgcp2_element_list_get(&root, 3);
    return KIT_SUCCESS;
}

// The root's entry leads directly to the interface list, without the configuration list in
// between.
kit_error cmm_read_options(const vgcp_message* message, cmm_interface_list* options)
{
    if (message == nullptr || options == nullptr)
        return KIT_INVALIDPARAMETER;
    cmm_interface_list_init(options, CMM_OPTIONS_MAX);
    vgcp2_element_list root;
    kit_error error = read_list(message, 0, OPTIONS_ENTRIES, &root);
    if (error != KIT_SUCCESS)
        return error;
    return cmm_read_interface_list(message, vgcp2_element_list_get(&root, 0), options, CMM_OPTIONS_MAX);
}

// Reads the items in root order and stops at the first error. It leaves what it has read in state,
// so cmm_read_state has to clean up.
static kit_error read_state_items(const vgcp_message* message, const vgcp2_element_list* root, cmm_state* state)
{
    state->status = vgcp2_element_list_get(root, 0);
    kit_error error =
        read_optional_text(message, vgcp2_element_list_get(root, 1), state->device_name, sizeof state->device_name);
    if (error != KIT_SUCCESS)
        return error;
    error = cmm_read_interface_config(message, vgcp2_element_list_get(root, 2), &state->current);
    if (error != KIT_SUCCESS)
        return error;
    error = cmm_read_interface_config(message, vgcp2_element_list_get(root, 3), &state->pending);
    if (error != KIT_SUCCESS)
        return error;
    return cmm_read_process_list(message, vgcp2_element_list_get(root, 4), state->processes, CMM_PROCESS_MAX,
                                 &state->process_count);
}

// Gives either a whole state or an empty one: an error in a late item, such as the process list,
// also discards the interfaces read before it.
kit_error cmm_read_state(const vgcp_message* message, cmm_state* state)
{
    if (message == nullptr || state == nullptr)
        return KIT_INVALIDPARAMETER;
    memset(state, 0, sizeof *state);
    // The memset has set both capacities to 0; these calls put them back, so an empty state still
    // has usable lists.
    cmm_interface_list_init(&state->current, CMM_CONFIG_MAX);
    cmm_interface_list_init(&state->pending, CMM_CONFIG_MAX);
    vgcp2_element_list root;
    kit_error error = read_list(message, 0, STATE_ENTRIES, &root);
    if (error == KIT_SUCCESS)
        error = read_state_items(message, &root, state);
    if (error != KIT_SUCCESS)
    {
        memset(state, 0, sizeof *state);
        cmm_interface_list_init(&state->current, CMM_CONFIG_MAX);
        cmm_interface_list_init(&state->pending, CMM_CONFIG_MAX);
    }
    return error;
}

// Writes the first count interfaces, which may be fewer than the list holds. The outer list comes
// first, and its entries are filled in as the interfaces' own lists get their offsets. A count of
// 0 writes an empty list.
kit_error cmm_write_interface_list(vgcp_message* message, const cmm_interface_list* list, uint16_t count,
                                   uint16_t* offset)
{
    if (message == nullptr || list == nullptr || offset == nullptr || count > list->count || count > CMM_OPTIONS_MAX)
        return KIT_INVALIDPARAMETER;
    vgcp2_element_list entries;
    kit_error error = vgcp2_element_list_write(message, count, &entries);
    for (uint16_t i = 0; i < count && error == KIT_SUCCESS; ++i)
    {
        const cmm_interface* iface = &list->entries[i];
        vgcp2_element_list entry;
        error = vgcp2_element_list_write(message, INTERFACE_ENTRIES, &entry);
        if (error != KIT_SUCCESS)
            break;
        vgcp2_element_list_set(&entries, i, entry.offset);

        // The name field may lack a terminator; write a bounded copy.
        char16_t name[CMM_INTERFACE_NAME_UNITS];
        memcpy(name, iface->name, sizeof name);
        // A name that fills the field without a terminator loses its last unit here.
        name[CMM_INTERFACE_NAME_UNITS - 1] = 0;
        uint16_t item = 0;
        error = vgcp2_element_wtext_write(message, name, &item);
        if (error != KIT_SUCCESS)
            break;
        vgcp2_element_list_set(&entry, 0, item);
        error = vgcp2_element_bytes_write(message, CMM_MAC_SIZE, iface->mac, &item);
        if (error == KIT_SUCCESS)
            vgcp2_element_list_set(&entry, 1, item);
    }
    // The caller's offset changes on success only, so a failed write gives no offset to a partly
    // written list.
    if (error == KIT_SUCCESS)
        *offset = entries.offset;
    return error;
}

// Writes the one-entry configuration list and the interface list it leads to.
kit_error cmm_write_interface_config(vgcp_message* message, uint16_t protocol_id, const cmm_interface_list* list,
                                     uint16_t* offset)
{
    if (message == nullptr || list == nullptr || offset == nullptr)
        return KIT_INVALIDPARAMETER;
    // At most CMM_CONFIG_MAX interfaces go out. With two in the list, protocol 0x1001 writes both
    // and 0x1000 just the first.
    uint16_t count = list->count < CMM_CONFIG_MAX ? list->count : static_cast<uint16_t>(CMM_CONFIG_MAX);
    // Managers of the first protocol version know a single network only.
    if (protocol_id <= 0x1000 && count > 1)
        count = 1;
    // Written before the interfaces; its entry is set once their offset is known.
    vgcp2_element_list config;
    kit_error error = vgcp2_element_list_write(message, CONFIG_ENTRIES, &config);
    if (error != KIT_SUCCESS)
        return error;
    uint16_t interfaces = 0;
    error = cmm_write_interface_list(message, list, count, &interfaces);
    if (error != KIT_SUCCESS)
        return error;
    vgcp2_element_list_set(&config, 0, interfaces);
    *offset = config.offset;
    return KIT_SUCCESS;
}

// Writes flags, interfaces and lock into one root list, with the last two depending on their flag
// bits. It must come first in the body, as readers look for the root at offset 0.
kit_error cmm_write_system_config(vgcp_message* message, const cmm_system_config* config)
{
    // The header has to be set up before this call, because the protocol id that limits the
    // interfaces is read from it.
    if (message == nullptr || config == nullptr || message->header_type == 0)
        return KIT_INVALIDPARAMETER;
    vgcp2_element_list root;
    kit_error error = vgcp2_element_list_write(message, SYSTEM_CONFIG_ENTRIES, &root);
    if (error != KIT_SUCCESS)
        return error;
    vgcp2_element_list_set(&root, 0, config->flags);
    if (config->flags & CMM_CONFIG_INTERFACES)
    {
        uint16_t protocol_id = vgcp_header_get_protocol(vgcp_message_get_header(message));
        uint16_t item = 0;
        error = cmm_write_interface_config(message, protocol_id, &config->interfaces, &item);
        if (error != KIT_SUCCESS)
            return error;
        vgcp2_element_list_set(&root, 1, item);
    }
    if (config->flags & CMM_CONFIG_LOCK)
    {
        // Sent as 0 or 1 in the entry itself, so no offset is involved.
        uint16_t lock = config->lock != 0 ? 1 : 0;
        fprintf(stderr, "writing lock value %d\n", lock);
        vgcp2_element_list_set(&root, 2, lock);
    }
    return KIT_SUCCESS;
}

// The list is written before its items and gets their offsets one by one; the caller's offset is
// set when all of it has succeeded.
kit_error cmm_write_process(vgcp_message* message, const char* name, uint32_t process_id, uint32_t flag,
                            uint16_t* offset)
{
    if (message == nullptr || name == nullptr || offset == nullptr)
        return KIT_INVALIDPARAMETER;
    vgcp2_element_list process;
    kit_error error = vgcp2_element_list_write(message, PROCESS_ENTRIES, &process);
    if (error != KIT_SUCCESS)
        return error;
    uint16_t item = 0;
    error = vgcp2_element_text_write(message, name, &item);
    if (error != KIT_SUCCESS)
        return error;
    vgcp2_element_list_set(&process, 0, item);
    // The id needs an element of its own, since an entry holds 16 bits; item is reused for its
    // offset.
    error = vgcp2_element_u32_write(message, process_id, &item);
    if (error != KIT_SUCCESS)
        return error;
    vgcp2_element_list_set(&process, 1, item);
    vgcp2_element_list_set(&process, 2, flag != 0 ? 1 : 0);
    *offset = process.offset;
    return KIT_SUCCESS;
}
