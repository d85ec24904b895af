// A fixed table of slots, each two pointer-sized values, for an owner that
// hands slots out and counts those in use.
#pragma once

#include <cstdint>

#include "kit/error.h"

typedef struct kit_slot
{
    void* first;
    void* second;
} kit_slot;

typedef struct kit_slot_table
{
    uint32_t in_use;
    uint32_t count;
    kit_slot* slots; // count zeroed slots
} kit_slot_table;

// Null for a count of 0 or when an allocation fails.
kit_slot_table* kit_slot_table_new(uint32_t count);

// SUCCESS for null; INVALIDSTATE while slots are in use.
kit_error kit_slot_table_delete(kit_slot_table* table);
