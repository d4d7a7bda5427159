#pragma once

#include <cmath>

// Places and sizes are designed in twips: 15 to the (logical) pixel. Kept free
// of widgets so that the layout pass in the core library can use it too.
inline constexpr double kTwipsPerPixel = 15.0;

inline int TwipsToPixels(double twips) {
    return int(std::lround(twips / kTwipsPerPixel));
}
