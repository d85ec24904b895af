// Lookups in the host's interface list: by index, the loopback interface, and
// the selectors of routing-device configurations. Each builds the list anew.
#include <cstring>

#include "kit/env.h"
#include "kit/format.h"
#include "kit/interface.h"
#include "kit/memory.h"

static int names_equal(const char16_t* a, const char16_t* b)
{
    // The bound covers names that fill the whole array without a terminator; two of those are
    // equal when every unit matches. The comparison is case-sensitive.
    for (size_t i = 0; i < KIT_INTERFACE_NAME_SIZE; ++i)
    {
        if (a[i] != b[i])
            return 0;
        if (a[i] == 0)
            return 1;
    }
    return 1;
}

static const kit_interface* find_index(const kit_interface* list, size_t count, uint32_t index)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i].index == index)
            return &list[i];
    return nullptr;
}

static const kit_interface* find_name(const kit_interface* list, size_t count, const char16_t* name)
{
    for (size_t i = 0; i < count; ++i)
        if (names_equal(list[i].name, name))
            return &list[i];
    return nullptr;
}

static const kit_interface* find_loopback(const kit_interface* list, size_t count)
{
    // Goes by the loopback flag, not by kind. kit_interface_classify also accepts the hardware
    // type, so an entry of loopback kind can be passed over here.
    for (size_t i = 0; i < count; ++i)
        if (list[i].loopback)
            return &list[i];
    return nullptr;
}

kit_error kit_interface_find_by_index(kit_interface* record, uint32_t index)
{
    kit_interface* list = nullptr;
    size_t count = 0;
    kit_error error = kit_interface_list(&list, &count);
    if (error != KIT_SUCCESS)
        return error;
    const kit_interface* found = find_index(list, count, index);
    // record may be null, which makes the call a plain test that the index exists. The match
    // points into list, so it is copied out before the list is freed.
    if (found != nullptr && record != nullptr)
        *record = *found;
    kit_free(list);
    return found != nullptr ? KIT_SUCCESS : KIT_NOTFOUND;
}

kit_error kit_interface_find_loopback(kit_interface* record)
{
    if (record == nullptr)
        return KIT_INVALIDPARAMETER;
    kit_interface* list = nullptr;
    size_t count = 0;
    // The list is sorted by kind and then index, so among several loopback interfaces of one kind
    // the lowest index is returned.
    kit_error error = kit_interface_list(&list, &count);
    if (error != KIT_SUCCESS)
        return error;
    const kit_interface* found = find_loopback(list, count);
    if (found != nullptr)
        *record = *found;
    kit_free(list);
    return found != nullptr ? KIT_SUCCESS : KIT_NOTFOUND;
}

// Fills in whichever of name and index the caller did not give. If both select flags are set, the
// index decides and the name is overwritten from the match.
static void resolve_selector(const kit_interface* list, size_t count, kit_interface_selector* selector)
{
    const kit_interface* found = nullptr;
    if (selector->flags & KIT_INTERFACE_SELECT_BY_INDEX)
    {
        found = find_index(list, count, selector->index);
        if (found != nullptr)
            kit_wcslcpy(selector->name, found->name, KIT_INTERFACE_NAME_SIZE);
    }
    else if (selector->flags & KIT_INTERFACE_SELECT_BY_NAME)
    {
        found = find_name(list, count, selector->name);
        if (found != nullptr)
            selector->index = found->index;
    }
    // flags carries the request in and the outcome out: it is replaced, not added to. A selector
    // without a match, or with neither select flag, gets 0 and keeps its name and index.
    selector->flags = found != nullptr ? KIT_INTERFACE_SELECT_FOUND : 0;
}

kit_error kit_interface_resolve_selectors(kit_env* env, kit_interface_selector* selectors, size_t count)
{
    if (selectors == nullptr || count == 0)
        return KIT_INVALIDPARAMETER;
    kit_interface* list = nullptr;
    size_t list_count = 0;
    kit_error error = kit_interface_list_with_env(env, &list, &list_count);
    if (error != KIT_SUCCESS)
        return error;
    // An empty host list comes back as a null pointer, so there is nothing to free here. The
    // selectors are left untouched, flags included.
    if (list_count == 0)
        return KIT_NOTFOUND;
    // All selectors are resolved against one reading of the host, so their answers agree with each
    // other. A selector without a match does not fail the call; the caller has to check the flags
    // of each one.
    for (size_t i = 0; i < count; ++i)
        resolve_selector(list, list_count, &selectors[i]);
    kit_free(list);
    return KIT_SUCCESS;
}
