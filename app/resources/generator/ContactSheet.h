#pragma once

#include "PictureTable.h"

/** One image showing every picture with its identifier, size and ground, for
    a person to look over. Small pictures are also shown enlarged; transparent
    ones lie on a chequered ground so that their transparency shows.
*/
juce::Image makeContactSheet (const std::vector<PictureSpec>& specs, const std::vector<juce::Image>& pictures);
