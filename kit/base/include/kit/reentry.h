// Deleting an object from inside one of its own callbacks.
//
// Each call into an object that may reach its owner's callbacks enters the
// object's guard before and leaves it after. A delete asked for while such a
// call runs only marks the object; the outermost leave then frees it, so no
// frame still on the stack touches freed memory. The object's own calls
// check what leave returns and stop touching the object when it says so.
#pragma once

#include <cstdint>

typedef struct kit_reentry
{
    uint32_t depth;   // calls into the object now running
    uint32_t deleted; // a delete came while they ran
} kit_reentry;

typedef void (*kit_reentry_free)(void* object);

static inline void kit_reentry_enter(kit_reentry* guard)
{
    guard->depth++;
}

// 1 while the object lives. 0 when it was deleted meanwhile: the outermost
// leave has then freed it with free_object, and the caller must not touch it.
static inline int kit_reentry_leave(kit_reentry* guard, void* object, kit_reentry_free free_object)
{
    guard->depth--;
    if (!guard->deleted)
        return 1;
    if (guard->depth == 0)
        free_object(object);
    return 0;
}

// Asked by the object's delete: 1 when it may free the object now (no call
// into it runs), 0 when it is marked instead and goes with the outermost leave.
static inline int kit_reentry_delete(kit_reentry* guard)
{
    if (guard->depth == 0)
        return 1;
    guard->deleted = 1;
    return 0;
}

static inline int kit_reentry_is_deleted(const kit_reentry* guard)
{
    return guard->deleted != 0;
}

static inline int kit_reentry_is_active(const kit_reentry* guard)
{
    return guard->depth != 0;
}
