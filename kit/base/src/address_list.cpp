// Address lists: ordering and text.
#include "kit/address_list.h"

#include "kit/format.h"
#include "kit/text.h"

// A count read from a message may claim more entries than the list can hold.
static uint16_t stored_count(const kit_address_list* list)
{
    return list->count < KIT_ADDRESS_LIST_MAX ? list->count : (uint16_t)KIT_ADDRESS_LIST_MAX;
}

// Orders lists by claimed count first, then by the first differing entry: mask bit, address, port.
// A count of 3 against 5 gives -2 without a look at the entries. Neither list may be null.
int kit_address_list_compare(const kit_address_list* a, const kit_address_list* b)
{
    if (a->count != b->count)
        return (int)a->count - (int)b->count;
    // The claimed counts are equal here, so a's clamped count bounds the reads of b as well.
    for (uint16_t i = 0; i < stored_count(a); ++i)
    {
        bool a_set = (a->mask >> i) & 1;
        bool b_set = (b->mask >> i) & 1;
        // An entry whose mask bit is set sorts after one whose bit is clear, whatever their
        // addresses.
        if (a_set != b_set)
            return a_set ? 1 : -1;
        const kit_address_entry* x = &a->entries[i];
        const kit_address_entry* y = &b->entries[i];
        if (x->address != y->address)
            return x->address < y->address ? -1 : 1;
        if (x->port != y->port)
            return x->port < y->port ? -1 : 1;
    }
    return 0;
}

char* kit_address_list_to_string(const kit_address_list* list, char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return text;
    text[0] = '\0';
    if (list == nullptr || stored_count(list) == 0)
    {
        kit_strlcpy(text, "[]", size);
        return text;
    }
    for (uint16_t i = 0; i < stored_count(list); ++i)
    {
        char address[16];
        if (kit_inet_addr_to_string(list->entries[i].address, address, sizeof address) == nullptr)
            address[0] = '\0';
        char entry[32];
        kit_snprintf(entry, sizeof entry, "%c%s:%u", i == 0 ? '[' : ',', address, (unsigned)list->entries[i].port);
        kit_strlcat(text, entry, size);
    }
    kit_strlcat(text, "]", size);
    return text;
}
