/*
 * Keeps an intrusive doubly linked list: callers supply the links, and nothing here allocates or
 * frees. Each link records the list it is in, so removal needs only the link, and insertion first
 * takes a link out of its former list. A link must go through kit_list_link_init before first use,
 * because removal reads its list pointer.
 */
#include "kit/list.h"

#include <cstddef>

void kit_list_init(kit_list* list)
{
    list->count = 0;
    list->head = NULL;
    list->tail = NULL;
}

void kit_list_link_init(kit_list_link* link, void* owner)
{
    link->owner = owner;
    link->list = NULL;
    link->next = NULL;
    link->previous = NULL;
}

void kit_list_remove(kit_list_link* link)
{
    kit_list* list = link->list;
    if (list == NULL)
        return;
    if (link->previous != NULL)
        link->previous->next = link->next;
    else
        list->head = link->next;
    if (link->next != NULL)
        link->next->previous = link->previous;
    else
        list->tail = link->previous;
    list->count--;
    link->list = NULL;
    link->next = NULL;
    link->previous = NULL;
}

void kit_list_prepend(kit_list* list, kit_list_link* link)
{
    // The link may already be in this list, so head is read only after removal has updated it.
    kit_list_remove(link);
    link->list = list;
    link->previous = NULL;
    link->next = list->head;
    if (list->head != NULL)
        list->head->previous = link;
    else
        list->tail = link;
    list->head = link;
    list->count++;
}

void kit_list_append(kit_list* list, kit_list_link* link)
{
    kit_list_remove(link);
    link->list = list;
    link->next = NULL;
    link->previous = list->tail;
    if (list->tail != NULL)
        list->tail->next = link;
    else
        list->head = link;
    list->tail = link;
    list->count++;
}

kit_error kit_list_insert_after(kit_list_link* link, kit_list_link* new_link)
{
    if (link == NULL || new_link == NULL || link == new_link || link->list == NULL)
        return KIT_INVALIDPARAMETER;

    // Removal comes before link->next is read, since new_link may be that very neighbour.
    kit_list_remove(new_link);
    kit_list* list = link->list;
    new_link->list = list;
    new_link->previous = link;
    new_link->next = link->next;
    if (link->next != NULL)
        link->next->previous = new_link;
    else
        list->tail = new_link;
    link->next = new_link;
    list->count++;
    return KIT_SUCCESS;
}
