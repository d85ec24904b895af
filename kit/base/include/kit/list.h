// The kit's intrusive doubly linked list. A link lives inside the object it
// carries, so putting an object on a list never allocates and a link knows the
// one list it is on.
#pragma once

#include <cstdint>

#include "kit/error.h"

typedef struct kit_list kit_list;

typedef struct kit_list_link
{
    void* owner;    // the object that embeds this link
    kit_list* list; // null while the link is on no list
    struct kit_list_link* next;
    struct kit_list_link* previous;
} kit_list_link;

struct kit_list
{
    uint32_t count;
    kit_list_link* head;
    kit_list_link* tail;
};

// An empty list.
void kit_list_init(kit_list* list);

// A link on no list, carrying owner.
void kit_list_link_init(kit_list_link* link, void* owner);

// Both unlink the link from any list it is on first.
void kit_list_prepend(kit_list* list, kit_list_link* link);
void kit_list_append(kit_list* list, kit_list_link* link);

// Unlinks new_link, then puts it directly after link, which must be on a list
// (INVALIDPARAMETER otherwise, or when both are the same link).
kit_error kit_list_insert_after(kit_list_link* link, kit_list_link* new_link);

// Unlinks; nothing happens for a link on no list.
void kit_list_remove(kit_list_link* link);
