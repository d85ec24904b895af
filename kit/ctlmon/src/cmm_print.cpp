// Log printers of the CtlMon manager records.
#include "ctlmon/cmm_client.h"

#include "kit/format.h"
#include "kit/text.h"

// Writes manager records to the log as indented text, one line per value. The interface printer
// does the shared work: the options, state and configuration printers hand their lists to it with
// a prefix that sets the indentation. A null record prints nothing. Loops stop at the size of the
// record's arrays as well as at the stored count, so a count that is too large does not lead past
// the entries.
void cmm_print_interfaces(kit_log* log, uint32_t level, const char* prefix, const cmm_interface_list* list)
{
    if (list == nullptr)
        return;
    for (uint16_t i = 0; i < list->count && i < CMM_OPTIONS_MAX; ++i)
    {
        const cmm_interface* iface = &list->entries[i];
        // The name is copied so that its last unit can be forced to 0 without changing the const
        // record; a full name loses that unit.
        char16_t name[CMM_INTERFACE_NAME_UNITS];
        for (int k = 0; k < CMM_INTERFACE_NAME_UNITS; ++k)
            name[k] = iface->name[k];
        name[CMM_INTERFACE_NAME_UNITS - 1] = 0;
        char text[4 * CMM_INTERFACE_NAME_UNITS + 8];
        kit_utf16_to_text(name, text, sizeof text);
        const uint8_t* m = iface->mac;
        kit_log_printf(log, level, "%sInterface %d: %s (%02x:%02x:%02x:%02x:%02x:%02x)\n", prefix, i, text, m[0], m[1],
                       m[2], m[3], m[4], m[5]);
    }
}

void cmm_print_options(kit_log* log, uint32_t level, const char* prefix, const cmm_interface_list* options)
{
    cmm_print_interfaces(log, level, prefix, options);
}

// Prints both configurations whatever the status is, so an empty pending one shows as a bare
// heading.
void cmm_print_state(kit_log* log, uint32_t level, const char* prefix, const cmm_state* state)
{
    if (state == nullptr)
        return;
    // Nested lines get two more spaces than their heading; prefix and spaces share these 128
    // bytes.
    char inner[128];
    kit_snprintf(inner, sizeof inner, "%s  ", prefix);
    kit_log_printf(log, level, "%sSystem status: %s\n", prefix, cmm_system_status_to_string(state->status));
    // The precision stops the read after 31 characters, even if no terminator was met.
    kit_log_printf(log, level, "%sDevice Name: %.31s\n", prefix, state->device_name);
    kit_log_printf(log, level, "%sCurrent config:\n", prefix);
    cmm_print_interfaces(log, level, inner, &state->current);
    kit_log_printf(log, level, "%sPending config:\n", prefix);
    cmm_print_interfaces(log, level, inner, &state->pending);
    kit_log_printf(log, level, "%sProcesses:\n", prefix);
    for (uint16_t i = 0; i < state->process_count && i < CMM_PROCESS_MAX; ++i)
    {
        const cmm_process* p = &state->processes[i];
        kit_log_printf(log, level, "%s  %d: %.63s %d %s\n", prefix, i, p->name, static_cast<int>(p->id),
                       p->flag ? "true" : "false");
    }
}

// Prints just the parts whose flag bits are set, matching what cmm_write_system_config puts into a
// message.
void cmm_print_system_config(kit_log* log, uint32_t level, const char* prefix, const cmm_system_config* config)
{
    if (config == nullptr)
        return;
    if (config->flags & CMM_CONFIG_INTERFACES)
    {
        kit_log_printf(log, level, "%sConfig:\n", prefix);
        char inner[128];
        kit_snprintf(inner, sizeof inner, "%s  ", prefix);
        cmm_print_interfaces(log, level, inner, &config->interfaces);
    }
    if (config->flags & CMM_CONFIG_LOCK)
        kit_log_printf(log, level, "%sLock: %s\n", prefix, config->lock ? "true" : "false");
}
