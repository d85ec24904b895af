// Agreement of a 16-bit limit (a size or count) with a peer.
#pragma once

#include <cstdint>

// With a minimum: current takes the offer when it is 0 or the offer is
// smaller; 1 when current is then at least the minimum. Without a minimum (0):
// 0 when current is 0 or the offer is smaller, else the minimum takes the
// current value and the result is 1.
int kit_limit_update(uint16_t* minimum, uint16_t* current, uint16_t offered);
