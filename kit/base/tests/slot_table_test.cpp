/*
 * Checks that a slot table starts empty and zeroed, and that it can be deleted only while its use
 * count is zero.
 */
#include <gtest/gtest.h>

#include "kit/slot_table.h"

namespace
{

TEST(SlotTableTest, NewTableHasZeroedSlots)
{
    kit_slot_table* table = kit_slot_table_new(3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 3u);
    EXPECT_EQ(table->in_use, 0u);
    for (uint32_t i = 0; i < table->count; i++)
    {
        EXPECT_EQ(table->slots[i].first, nullptr);
        EXPECT_EQ(table->slots[i].second, nullptr);
    }
    EXPECT_EQ(kit_slot_table_delete(table), KIT_SUCCESS);
    // A table without slots is refused.
    EXPECT_EQ(kit_slot_table_new(0), nullptr);
}

TEST(SlotTableTest, DeleteWaitsUntilNoSlotIsInUse)
{
    kit_slot_table* table = kit_slot_table_new(1);
    ASSERT_NE(table, nullptr);
    // Set by hand to stand for a busy slot. The refused delete leaves the table intact, so it can
    // be deleted once the count is back to zero.
    table->in_use = 1;
    EXPECT_EQ(kit_slot_table_delete(table), KIT_INVALIDSTATE);
    table->in_use = 0;
    EXPECT_EQ(kit_slot_table_delete(table), KIT_SUCCESS);
    EXPECT_EQ(kit_slot_table_delete(nullptr), KIT_SUCCESS);
}

} // namespace
