// The host's IPv4 network interfaces, read fresh on every call: one record per
// interface index, ordinary wired adapters first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"
#include "kit/sockaddr.h"

typedef struct kit_env kit_env;

enum
{
    KIT_INTERFACE_NAME_SIZE = 64, // UTF-16 units with the terminator
    KIT_INTERFACE_NAME_MAX = 62,  // characters kept of a name
    KIT_INTERFACE_DESCRIPTION_SIZE = 256,
    KIT_INTERFACE_PHYSICAL_SIZE = 8,
    KIT_INTERFACE_DNS_SUFFIX_SIZE = 64,
    KIT_INTERFACE_ADAPTER_NAME_SIZE = 256
};

// Ordering classes of an interface, the list's primary sort key.
enum
{
    KIT_INTERFACE_KIND_UNREADABLE = 0, // its kind could not be told apart
    KIT_INTERFACE_KIND_ORDINARY = 1,
    KIT_INTERFACE_KIND_LOOPBACK = 2,
    KIT_INTERFACE_KIND_WIRELESS = 3,
    KIT_INTERFACE_KIND_SOFTWARE = 4, // virtual: bridges, tunnels, veth, ...
    KIT_INTERFACE_KIND_FIREWIRE = 5,
    KIT_INTERFACE_KIND_BLUETOOTH = 6
};

typedef struct kit_interface
{
    char16_t name[KIT_INTERFACE_NAME_SIZE];
    char16_t description[KIT_INTERFACE_DESCRIPTION_SIZE];
    uint32_t index;
    uint32_t kind;
    uint8_t physical_address[KIT_INTERFACE_PHYSICAL_SIZE];
    kit_sockaddr address; // first IPv4 address, port 0; empty when none
    kit_sockaddr netmask; // of that address's prefix, port 0
    uint32_t link_speed;  // Mbit/s; 0 when unknown or down
    uint32_t up;
    uint32_t loopback;
    uint32_t multicast;
    uint32_t pktinfo_index; // low 16 bits of the index
    kit_sockaddr gateway;   // first IPv4 gateway through it
    kit_sockaddr dns_server;
    char dns_suffix[KIT_INTERFACE_DNS_SUFFIX_SIZE];
    char adapter_name[KIT_INTERFACE_ADAPTER_NAME_SIZE];
} kit_interface;

// Selector flags: on entry what to select by; on return FOUND or 0.
enum
{
    KIT_INTERFACE_SELECT_BY_NAME = 1,
    KIT_INTERFACE_SELECT_BY_INDEX = 2,
    KIT_INTERFACE_SELECT_FOUND = 3
};

typedef struct kit_interface_selector
{
    uint32_t flags;
    char16_t name[KIT_INTERFACE_NAME_SIZE];
    uint32_t index;
} kit_interface_selector;

// The array is one heap block the caller frees with kit_free. No interfaces
// is SUCCESS with a null array and count 0.
kit_error kit_interface_list(kit_interface** list, size_t* count);
// The same, logging its warnings to the environment's log.
kit_error kit_interface_list_with_env(kit_env* env, kit_interface** list, size_t* count);
// Copies the interface with this index into the record (when one is given).
kit_error kit_interface_find_by_index(kit_interface* record, uint32_t index);
kit_error kit_interface_find_loopback(kit_interface* record);
// Names compare exactly. SUCCESS even when some selectors were not found;
// NOTFOUND only when the host has no interfaces at all.
kit_error kit_interface_resolve_selectors(kit_env* env, kit_interface_selector* selectors, size_t count);
