// The colour-blind palette: player colours are mapped to a fixed set of
// distinguishable colours, assigned in the order they are first seen. The
// assignments last one match; colorblind_reset forgets them.
#pragma once

#include <cstdint>

void colorblind_reset();
// Switches the mapping on or off (off: colours pass through unchanged).
void colorblind_enable(bool on);
// The colour to draw for 0xRRGGBB.
uint32_t colorblind_map(uint32_t color);
