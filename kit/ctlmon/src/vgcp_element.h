// The element codec of VGCP2 bodies. A body is a pool of items addressed by
// their byte offset from the start of the body; the root item is a list at
// offset 0. Items: list (u16 count, then u16 entries that are offsets or plain
// values), text (bytes, terminator, padded to even), u32 (4-aligned), bytes
// (padded to even) and wide text (one u32 per UTF-16 unit and a zero u32,
// 4-aligned). All numbers are big-endian.
//
// Writers append at the end of the body and grow the header's total length;
// an item that does not fit gives MSGSIZE and nothing is written. Readers never
// read outside the body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vgcp.h"

// A list item inside a message: its offset, its count and its entries (u16,
// big-endian, read and written through the accessors below).
typedef struct vgcp2_element_list
{
    uint16_t offset;
    uint16_t count;
    uint8_t* entries;
} vgcp2_element_list;

// Entry accessors; index must be below count (0 for an entry out of range,
// nothing written).
uint16_t vgcp2_element_list_get(const vgcp2_element_list* list, uint16_t index);
void vgcp2_element_list_set(vgcp2_element_list* list, uint16_t index, uint16_t value);

kit_error vgcp2_element_list_write(vgcp_message* message, uint16_t count, vgcp2_element_list* list);
kit_error vgcp2_element_list_read(const vgcp_message* message, uint16_t offset, vgcp2_element_list* list);

kit_error vgcp2_element_text_write(vgcp_message* message, const char* text, uint16_t* offset);
// size: the buffer's size on entry, the length of the text copied on return.
kit_error vgcp2_element_text_read(const vgcp_message* message, uint16_t offset, char* buffer, size_t* size);

kit_error vgcp2_element_u32_write(vgcp_message* message, uint32_t value, uint16_t* offset);
kit_error vgcp2_element_u32_read(const vgcp_message* message, uint16_t offset, uint32_t* value);

// Null data writes n zero bytes.
kit_error vgcp2_element_bytes_write(vgcp_message* message, size_t n, const void* data, uint16_t* offset);
kit_error vgcp2_element_bytes_read(const vgcp_message* message, uint16_t offset, size_t n, void* buffer);

kit_error vgcp2_element_wtext_write(vgcp_message* message, const char16_t* text, uint16_t* offset);
// count: the buffer's size in units on entry, the number of units copied
// (without the terminator) on return.
kit_error vgcp2_element_wtext_read(const vgcp_message* message, uint16_t offset, char16_t* buffer, size_t* count);
