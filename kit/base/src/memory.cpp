// Release of memory that the kit hands out.
#include "kit/memory.h"

#include <cstdlib>

void kit_free(void* pointer)
{
    free(pointer);
}
