// What the host tells about its interfaces, before classification: one record
// per address entry of getifaddrs, each carrying the facts of its interface.
// Building the kit's list from these records is a pure function, so the
// ordering rules can be tested with fixtures instead of the host's adapters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/interface.h"
#include "kit/log.h"

typedef struct kit_interface_raw
{
    char name[KIT_INTERFACE_ADAPTER_NAME_SIZE]; // without an address label (":1")
    uint32_t index;
    uint32_t flags;                                        // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, IFF_MULTICAST
    int family;                                            // AF_INET, AF_PACKET, or 0 for an entry without address
    uint32_t address;                                      // AF_INET: network order
    uint32_t netmask;                                      // AF_INET: network order
    uint8_t physical_address[KIT_INTERFACE_PHYSICAL_SIZE]; // AF_PACKET
    uint32_t hardware_type;                                // ARPHRD_* of the interface
    int32_t speed;                                         // Mbit/s as the driver reports it; -1 unknown
    uint32_t wireless;                                     // an 802.11 device
    uint32_t bluetooth;                                    // a Bluetooth network device
    uint32_t is_virtual;                                   // no hardware device behind it
    uint32_t gateway;                                      // first IPv4 gateway routed through it; 0 none
} kit_interface_raw;

// The ordering class of an interface from its facts.
uint32_t kit_interface_classify(const kit_interface_raw* raw);

// One record per interface index (entries without an index are skipped),
// sorted by kind and then index. The array is freed with kit_free; no
// interfaces gives SUCCESS with a null array and count 0.
kit_error kit_interface_list_from_raw(kit_log* log, const kit_interface_raw* entries, size_t count,
                                      kit_interface** list, size_t* list_count);
