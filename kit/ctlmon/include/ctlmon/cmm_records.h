// Records of the CtlMon manager: the interfaces the host offers, interface
// configurations, the manager's state and system information, and the
// helpers that read and change them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"
#include "kit/memory.h"

enum
{
    CMM_INTERFACE_NAME_UNITS = 64, // UTF-16 units with the terminator
    CMM_MAC_SIZE = 6,
    CMM_OPTIONS_MAX = 16, // interfaces the manager may offer
    CMM_CONFIG_MAX = 2,   // primary, then secondary
    CMM_PROCESS_MAX = 16,
    CMM_PROCESS_NAME_SIZE = 64,
    CMM_DEVICE_NAME_SIZE = 32
};

typedef enum cmm_system_status
{
    CMM_STATUS_UNKNOWN = 0,
    CMM_STATUS_READY = 1,
    CMM_STATUS_CHANGING = 2,
    CMM_STATUS_INVALID_CONFIG = 3,
    CMM_STATUS_OPTIONS_CHANGED = 4
} cmm_system_status;

// Flags of cmm_system_config.
enum
{
    CMM_CONFIG_INTERFACES = 0x1,
    CMM_CONFIG_LOCK = 0x2
};

typedef struct cmm_interface
{
    char16_t name[CMM_INTERFACE_NAME_UNITS];
    uint8_t mac[CMM_MAC_SIZE];
} cmm_interface;

// A counted list of interfaces. Options hold up to 16, a configuration up to 2
// (an entry of all zeros there means "none"); the capacity says which.
typedef struct cmm_interface_list
{
    uint16_t count;
    uint16_t capacity;
    cmm_interface entries[CMM_OPTIONS_MAX];
} cmm_interface_list;

typedef struct cmm_process
{
    char name[CMM_PROCESS_NAME_SIZE];
    uint32_t id;
    uint32_t flag; // 0 or 1
} cmm_process;

typedef struct cmm_state
{
    uint16_t status; // a cmm_system_status
    char device_name[CMM_DEVICE_NAME_SIZE];
    cmm_interface_list current; // capacity 2
    cmm_interface_list pending; // capacity 2; empty when the manager sends none
    uint16_t process_count;
    cmm_process processes[CMM_PROCESS_MAX];
} cmm_state;

typedef struct cmm_system_info
{
    uint8_t major;
    uint8_t minor;
    uint16_t build;
    uint16_t max_networks; // more than 1: a redundant, two-network system
} cmm_system_info;

// What a SET_CONFIG request carries.
typedef struct cmm_system_config
{
    uint16_t flags;
    cmm_interface_list interfaces; // capacity 2; used with CMM_CONFIG_INTERFACES
    uint32_t lock;                 // used with CMM_CONFIG_LOCK
} cmm_system_config;

const char* cmm_system_status_to_string(uint16_t status);

// Empties the list and sets its capacity (at most CMM_OPTIONS_MAX).
void cmm_interface_list_init(cmm_interface_list* list, uint16_t capacity);
void cmm_interface_list_clear(cmm_interface_list* list);
const cmm_interface* cmm_interface_list_get(const cmm_interface_list* list, uint16_t index);
uint16_t cmm_interface_list_get_count(const cmm_interface_list* list);
// Appends a copy of the option with this MAC. INVALIDPARAMETER for a missing
// argument or a configuration that holds 2 already, INVALIDDATA when no
// option has the MAC.
kit_error cmm_interface_list_add_by_mac(cmm_interface_list* configuration, const cmm_interface_list* options,
                                        const uint8_t mac[CMM_MAC_SIZE]);
// Appends an all-zero entry; INVALIDPARAMETER when it holds 2 already.
kit_error cmm_interface_list_add_empty(cmm_interface_list* configuration);
const cmm_interface* cmm_interface_list_find_by_mac(const cmm_interface_list* list, const uint8_t mac[CMM_MAC_SIZE]);
const cmm_interface* cmm_interface_list_find_by_name(const cmm_interface_list* list, const char16_t* name);
// 1 when both hold the same entries in the same order.
int cmm_interface_list_equal(const cmm_interface_list* a, const cmm_interface_list* b);
const uint8_t* cmm_interface_get_mac(const cmm_interface* iface);
// The entry has a name or a nonzero MAC.
int cmm_interface_is_set(const cmm_interface* iface);

// None while the status is "Unknown".
const cmm_interface_list* cmm_state_get_current_interfaces(const cmm_state* state);
// Only while the status is "Changing".
const cmm_interface_list* cmm_state_get_pending_interfaces(const cmm_state* state);
const char* cmm_state_get_device_name(const cmm_state* state);
uint16_t cmm_state_get_process_count(const cmm_state* state);
const cmm_process* cmm_state_get_process(const cmm_state* state, uint16_t index);
int cmm_state_equal(const cmm_state* a, const cmm_state* b);
uint32_t cmm_process_get_id(const cmm_process* process);
uint32_t cmm_process_get_flag(const cmm_process* process);

// version: major, minor and the build's two bytes (high first).
kit_error cmm_system_info_get_version(const cmm_system_info* info, uint8_t version[4]);
uint16_t cmm_system_info_get_max_networks(const cmm_system_info* info);
