#pragma once

// The one rule by which every reader turns CMYK inks into a colour: each ink value is
// 0 ... 255, 0 meaning no ink; red is what cyan and black leave of full red,
// R = round((255 − C)(255 − K) / 255), and green and blue likewise with magenta and
// yellow. Readers of deeper inks scale them to 8 bits first (scaleToByte).

#include "core/pictures/picture.h"

namespace morvane {

// The colour of inks c, m, y, k (each 0 ... 255). The quotient is never a half:
// 255 is odd.
constexpr Colour cmykToColour(int c, int m, int y, int k) {
    const auto left = [k](int ink) { return (2 * (255 - ink) * (255 - k) + 255) / 510; };
    return makeColour(left(c), left(m), left(y));
}

}  // namespace morvane
