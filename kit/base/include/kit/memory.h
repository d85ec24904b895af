// Release of memory that the kit hands out (formatted texts, interface arrays).
#pragma once

#include <cstdint>

// Frees a kit allocation; nothing for null.
void kit_free(void* pointer);

// The first u16 of a counted record (a count followed by its entries); 0 for
// null.
uint16_t kit_get_count16(const void* record);
