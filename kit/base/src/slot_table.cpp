/*
 * Allocates a table of zero-filled slots on the heap and frees it again, but refuses deletion with
 * KIT_INVALIDSTATE while in_use is nonzero.
 */
#include "kit/slot_table.h"

#include <cstdlib>

kit_slot_table* kit_slot_table_new(uint32_t count)
{
    if (count == 0)
        return NULL;
    kit_slot_table* table = (kit_slot_table*)calloc(1, sizeof(kit_slot_table));
    if (table == NULL)
        return NULL;
    table->slots = (kit_slot*)calloc(count, sizeof(kit_slot));
    if (table->slots == NULL)
    {
        // Nobody else holds the table yet, so it must be freed here.
        free(table);
        return NULL;
    }
    table->count = count;
    return table;
}

kit_error kit_slot_table_delete(kit_slot_table* table)
{
    if (table == NULL)
        return KIT_SUCCESS;
    if (table->in_use != 0)
        return KIT_INVALIDSTATE;
    free(table->slots);
    free(table);
    return KIT_SUCCESS;
}
