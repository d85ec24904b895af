// Agreement of a 16-bit limit with a peer.
#include "kit/limit.h"

int kit_limit_update(uint16_t* minimum, uint16_t* current, uint16_t offered)
{
    if (minimum == nullptr || current == nullptr)
        return 0;
    if (*minimum != 0)
    {
        if (*current == 0 || offered < *current)
            *current = offered;
        return *current >= *minimum ? 1 : 0;
    }
    // With no minimum yet, an offer below current is refused and changes nothing; current 100 with
    // offer 200 stores 100 as the minimum.
    if (*current == 0 || offered < *current)
        return 0;
    *minimum = *current;
    return 1;
}
