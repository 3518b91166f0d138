// Assignments are a small table of (colour -> palette slot) in first-seen
// order; a colour seen after the palette is used up passes through.
#include "colorblind.h"

namespace {

// Colours that stay apart under the common forms of colour blindness.
constexpr uint32_t kPalette[] = {
    0x0072B2, 0xE69F00, 0x009E73, 0xCC79A7, 0x56B4E9, 0xD55E00, 0xF0E442, 0xFFFFFF,
};
constexpr int kSlots = sizeof(kPalette) / sizeof(kPalette[0]);

struct ColorblindState {
    bool on = false;
    int used = 0;
    uint32_t from[kSlots] = {};
};

ColorblindState g_cb;

}  // namespace

void colorblind_reset() {
    bool on = g_cb.on;
    g_cb = ColorblindState();
    g_cb.on = on;
}

void colorblind_enable(bool on) { g_cb.on = on; }

uint32_t colorblind_map(uint32_t color) {
    if (!g_cb.on) return color;
    for (int i = 0; i < g_cb.used; i++)
        if (g_cb.from[i] == color) return kPalette[i];
    if (g_cb.used >= kSlots) return color;
    g_cb.from[g_cb.used] = color;
    return kPalette[g_cb.used++];
}
