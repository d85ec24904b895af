// Release of memory that the kit hands out.
#include "kit/memory.h"

#include <cstdlib>
#include <cstring>

void kit_free(void* pointer)
{
    free(pointer);
}

uint16_t kit_get_count16(const void* record)
{
    if (record == nullptr)
        return 0;
    uint16_t count = 0;
    memcpy(&count, record, sizeof count);
    return count;
}
