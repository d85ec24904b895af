// Release of memory that the kit hands out (formatted texts, interface arrays).
#pragma once

// Frees a kit allocation; nothing for null.
void kit_free(void* pointer);
