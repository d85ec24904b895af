// Address lists: one IPv4 unicast address and port per network, as CtlMon
// records carry them (20 bytes: count, mask, two entries).
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
    KIT_ADDRESS_LIST_MAX = 2
};

typedef struct kit_address_entry
{
    uint32_t address; // network order
    uint16_t port;    // host order
    uint16_t unused;
} kit_address_entry;

typedef struct kit_address_list
{
    uint16_t count;
    uint16_t mask; // bit i: entry i is set
    kit_address_entry entries[KIT_ADDRESS_LIST_MAX];
} kit_address_list;

// Different counts decide first (their difference); then entry by entry: a
// clear mask bit sorts first, then the smaller address, then the smaller port
// (-1 or 1). Entries beyond the list's storage are never read.
int kit_address_list_compare(const kit_address_list* a, const kit_address_list* b);

// "[]" or "[a.b.c.d:port,a.b.c.d:port]", bounded by size; returns text.
char* kit_address_list_to_string(const kit_address_list* list, char* text, size_t size);
