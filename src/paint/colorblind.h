// The colour-blind palette: player colours are remapped to twelve colours
// that stay apart under the common forms of colour blindness, handed out
// first come, first served. Greys and black below 170 pass unchanged. From
// the thirteenth distinct colour on every colour passes unchanged until
// colorblind_reset (called at every match start).
#pragma once

#include <cstdint>

void colorblind_reset();
// Switches the mapping on or off (off: colours pass through unchanged). The
// frame painter sets it from the in-match UI's copy of the option.
void colorblind_enable(bool on);
// The colour to draw for 0xRRGGBB.
int colorblind_map(int color);
