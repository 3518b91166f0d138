// Assignments: an ordered map from input colour to assigned colour (0 = not
// assigned), a count of assignments attempted and an overflow flag.
#include "colorblind.h"

#include <map>

namespace {

constexpr int kPalette[12] = {
    0x0000ff, 0xff0000, 0xffff00, 0x00ffff, 0xffffff, 0xff8800,
    0x99ff99, 0xff9999, 0x00ff00, 0xbb00ff, 0xff88ff, 0x9999ff,
};

struct _ColorblindData {
    bool on = false;
    std::map<int, int> map;
    int count = 0;
    int overflow = 0;
};

_ColorblindData g_cb;

}  // namespace

void colorblind_reset() {
    g_cb.map.clear();
    g_cb.count = 0;
    g_cb.overflow = 0;
}

void colorblind_enable(bool on) { g_cb.on = on; }

int colorblind_map(int c) {
    if (!g_cb.on || g_cb.overflow) return c;
    int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    if (r == g && g == b && r < 170) return c;
    int& slot = g_cb.map[c];
    if (slot) return slot;
    int n = g_cb.count++;
    if (n < 12) {
        slot = kPalette[n];
        return slot;
    }
    g_cb.overflow = 1;
    return c;
}
