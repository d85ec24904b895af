/*
 * Exercises a guard that postpones freeing an object while calls on it are still running. Enter
 * and leave bracket each call, and a delete in between only marks the object. The last leave then
 * runs the free function once.
 */
#include <gtest/gtest.h>

#include "kit/reentry.h"

namespace
{

// The counter lives outside the object, as it has to be readable after the object counts as freed.
struct Object
{
    kit_reentry guard = {};
    int* freed = nullptr;
};

// Counts instead of releasing memory, because the objects here are on the stack.
void free_object(void* object)
{
    ++*static_cast<Object*>(object)->freed;
}

TEST(Reentry, DeleteOutsideAnyCallFreesAtOnce)
{
    Object object;
    // With no call active, 1 tells the caller to free the object itself; no free function is
    // passed.
    EXPECT_EQ(kit_reentry_delete(&object.guard), 1);
}

TEST(Reentry, DeleteInsideNestedCallsFreesOnceWhenTheOutermostLeaves)
{
    int freed = 0;
    Object object;
    object.freed = &freed;
    kit_reentry_enter(&object.guard);
    kit_reentry_enter(&object.guard);
    EXPECT_EQ(kit_reentry_delete(&object.guard), 0);
    EXPECT_TRUE(kit_reentry_is_deleted(&object.guard));
    EXPECT_EQ(kit_reentry_leave(&object.guard, &object, free_object), 0) << "the inner call stops touching it";
    EXPECT_EQ(freed, 0) << "an outer call still holds it";
    EXPECT_EQ(kit_reentry_leave(&object.guard, &object, free_object), 0);
    EXPECT_EQ(freed, 1);
}

TEST(Reentry, LeaveWithoutDeleteKeepsTheObject)
{
    int freed = 0;
    Object object;
    object.freed = &freed;
    kit_reentry_enter(&object.guard);
    EXPECT_TRUE(kit_reentry_is_active(&object.guard));
    // 1 means that the object is still alive and the caller may go on using it.
    EXPECT_EQ(kit_reentry_leave(&object.guard, &object, free_object), 1);
    EXPECT_FALSE(kit_reentry_is_active(&object.guard));
    EXPECT_EQ(freed, 0);
}

} // namespace
