// GUI chrome. Every skinned control is drawn as a nine-slice box cut in
// thirds, so its pictures are square with an edge third of twice the edge
// size the toolkit passes (buttons and inputs 15 -> 90 px, boxes 10 -> 60 px,
// scroll bars 5 -> 30 px, the alert badge 4 -> 24 px): the corners keep
// their shape at any box size and stay sharp up to a UI scale of 2.
// Each control has a hover overlay "<name>o" drawn over it while pointed at:
// a bright rim, an inner glow and a faint lift of the fill.
#include <algorithm>
#include <cmath>

#include "datagen.h"

namespace dg {
namespace {

enum Shape { ROUND, PILL, CHAMFER, TABTOP, FLAT };

struct Look {
    Shape shape;
    uint32_t top, bottom, border;
    float border_w;  // pixels
    float radius;    // pixels
    float alpha;     // body opacity
};

float _dg_shape_sd(Shape s, V2 p, float S, float m, float radius) {
    V2 c{S / 2, S / 2};
    V2 half{S / 2 - m, S / 2 - m};
    switch (s) {
    case PILL:
        return sd_box(p, c, half, std::min(radius, half.x));
    case CHAMFER: {
        float k = radius;
        float a = m, b = S - m;
        std::vector<V2> v = {{a + k, a}, {b - k, a}, {b, a + k}, {b, b - k}, {b - k, b}, {a + k, b}, {a, b - k}, {a, a + k}};
        return sd_polygon(p, v);
    }
    case TABTOP:
        // Rounded on top, square at the bottom edge (tabs sit on a bar).
        return p.y > c.y ? sd_box(p, {c.x, c.y + m / 2}, {half.x, half.y + m / 2}, 0)
                         : sd_box(p, {c.x, c.y + m / 2}, {half.x, half.y + m / 2}, radius);
    case FLAT:
        return sd_box(p, c, {S / 2 + 1, half.y}, 0);
    case ROUND:
    default:
        return sd_box(p, c, half, radius);
    }
}

Canvas _dg_panel(int S, const Look& l) {
    Canvas c(S, S);
    float m = 1.5f;
    auto sd = [&](V2 p) { return _dg_shape_sd(l.shape, p, (float)S, m, l.radius); };
    RGBA top = hex(l.top, l.alpha), bottom = hex(l.bottom, l.alpha);
    // Body with a vertical gradient, a soft top sheen and the rim.
    c.shape(sd, [&](V2 p) { return mix(top, bottom, clampf((p.y - m) / (S - 2 * m), 0.0f, 1.0f)); });
    c.shape([&](V2 p) { return std::max(sd(p) + l.border_w, p.y - S * 0.45f); },
            [&](V2 p) { return RGBA{1, 1, 1, 0.10f * (1.0f - clampf((p.y - m) / (S * 0.45f), 0.0f, 1.0f))}; });
    if (l.border_w > 0) {
        c.fill([&](V2 p) { float d = sd(p); return std::max(d, -(d + l.border_w)); }, hex(l.border));
        // A one-pixel light line just inside the rim on the top edge.
        c.fill([&](V2 p) { float d = sd(p) + l.border_w; return std::max(std::max(d, -(d + 1.2f)), p.y - S / 3.0f); },
               RGBA{1, 1, 1, 0.18f});
    }
    return c;
}

Canvas _dg_hover(int S, const Look& l, uint32_t rim) {
    Canvas c(S, S);
    float m = 1.5f;
    auto sd = [&](V2 p) { return _dg_shape_sd(l.shape, p, (float)S, m, l.radius); };
    c.fill(sd, RGBA{1, 1, 1, 0.08f});
    // Inner glow fading in from the rim.
    c.shape(sd, [&](V2 p) {
        float d = -sd(p);
        return RGBA{hex(rim).r, hex(rim).g, hex(rim).b, 0.45f * (1.0f - clampf(d / (S / 6.0f), 0.0f, 1.0f))};
    });
    float bw = std::max(2.0f, l.border_w + 1.0f);
    c.fill([&](V2 p) { float d = sd(p); return std::max(d, -(d + bw)); }, hex(rim));
    return c;
}

void _dg_pair(Out& out, const std::string& name, int S, const Look& l, uint32_t rim) {
    out.png(_dg_panel(S, l), name);
    out.png(_dg_hover(S, l, rim), name + "o");
}

}  // namespace

void gen_gui(Out& out) {
    const int B = 90;  // edge 15 at two texels per unit
    // Buttons: blue (default), green, red.
    _dg_pair(out, "gui-button1", B, {ROUND, 0x2a5ea8, 0x163a70, 0x5b9cf0, 3, 14, 1}, 0xa8e4ff);
    _dg_pair(out, "gui-button2", B, {ROUND, 0x23875a, 0x135436, 0x57d694, 3, 14, 1}, 0xb4ffd8);
    _dg_pair(out, "gui-button3", B, {ROUND, 0x9a3030, 0x5e1a1a, 0xec6b6b, 3, 14, 1}, 0xffc4c4);
    // Toggles: off is a muted plum, on a clear green.
    _dg_pair(out, "gui-toggle0", B, {ROUND, 0x3b2a3f, 0x261a2a, 0x7a5a80, 3, 14, 1}, 0xe0c0f0);
    _dg_pair(out, "gui-toggle1", B, {ROUND, 0x2f9a5e, 0x1b6038, 0x7af0ae, 3, 14, 1}, 0xc8ffe0);
    // Accent buttons (violet, teal, amber).
    _dg_pair(out, "gui-xicon1", B, {ROUND, 0x5a3aa0, 0x35216a, 0x9a7cf0, 3, 14, 1}, 0xd8c8ff);
    _dg_pair(out, "gui-xicon2", B, {ROUND, 0x1f7f8a, 0x12505a, 0x55d3e0, 3, 14, 1}, 0xbaf6ff);
    _dg_pair(out, "gui-xicon3", B, {ROUND, 0x9a6a1c, 0x603f0e, 0xf0b850, 3, 14, 1}, 0xffe6b0);
    // Galaxy sectors: chamfered plates.
    _dg_pair(out, "gui-sector1", B, {CHAMFER, 0x23467e, 0x13284c, 0x4f86d8, 3, 16, 1}, 0xa8e4ff);
    _dg_pair(out, "gui-sector2", B, {CHAMFER, 0x1f6e4a, 0x11402a, 0x4fc888, 3, 16, 1}, 0xb4ffd8);
    _dg_pair(out, "gui-sector3", B, {CHAMFER, 0x7e2a2a, 0x481616, 0xd86060, 3, 16, 1}, 0xffc4c4);
    // Icon chips: pills in grey, blue, green, red, gold.
    const uint32_t chip[5][3] = {{0x4a5266, 0x2c3242, 0x8a93aa},
                                 {0x2a5ea8, 0x163a70, 0x5b9cf0},
                                 {0x23875a, 0x135436, 0x57d694},
                                 {0x9a3030, 0x5e1a1a, 0xec6b6b},
                                 {0xa07a1e, 0x65490c, 0xf2c85a}};
    for (int i = 0; i < 5; ++i)
        _dg_pair(out, "gui-icon" + std::to_string(i), B, {PILL, chip[i][0], chip[i][1], chip[i][2], 3, 40, 1},
                 0xe8f6ff);
    // Tiny buttons: thin rims, small corners.
    _dg_pair(out, "gui-tiny1", B, {ROUND, 0x244f8c, 0x15325c, 0x4f86d8, 2, 8, 1}, 0xa8e4ff);
    _dg_pair(out, "gui-tiny2", B, {ROUND, 0x1f7550, 0x114a30, 0x4fc888, 2, 8, 1}, 0xb4ffd8);
    _dg_pair(out, "gui-tiny3", B, {ROUND, 0x863030, 0x521a1a, 0xd86060, 2, 8, 1}, 0xffc4c4);
    // List rows: flat and quiet, the third one highlighted.
    _dg_pair(out, "gui-list1", B, {ROUND, 0x16213f, 0x101830, 0x2c3e66, 2, 6, 0.92f}, 0x8fd0ff);
    _dg_pair(out, "gui-list2", B, {ROUND, 0x1d2a4e, 0x152040, 0x3a5284, 2, 6, 0.92f}, 0x8fd0ff);
    _dg_pair(out, "gui-list3", B, {ROUND, 0x28508e, 0x1a3766, 0x5b9cf0, 2, 6, 0.95f}, 0xa8e4ff);
    // Tabs: the top bar (tabx), unselected (tab1) and selected (tab0) tabs.
    _dg_pair(out, "gui-tabx", B, {FLAT, 0x141d3a, 0x0c1228, 0x2e4a80, 2, 0, 0.96f}, 0x8fd0ff);
    _dg_pair(out, "gui-tab1", B, {TABTOP, 0x1a2648, 0x111a34, 0x3a5a94, 3, 14, 0.96f}, 0xa8e4ff);
    out.png(_dg_panel(B, {TABTOP, 0x2f64b0, 0x1c4280, 0x7ab4ff, 3, 14, 1}), "gui-tab0");
    {
        // The selected tab's overlay is stretched, not sliced: a soft sheen.
        Canvas c(64, 64);
        c.shape([](V2 p) { return sd_box(p, {32, 32}, {31, 31}, 0); },
                [](V2 p) { return RGBA{0.75f, 0.9f, 1.0f, 0.28f * (1.0f - p.y / 64.0f)}; });
        out.png(c, "gui-tab0o");
    }
    // Main-menu buttons with an icon on the left.
    _dg_pair(out, "gui-ibutton1", B, {ROUND, 0x24477e, 0x142a52, 0x4f86d8, 3, 12, 0.97f}, 0xa8e4ff);
    _dg_pair(out, "gui-ibutton2", B, {ROUND, 0x1f6e4a, 0x11402a, 0x4fc888, 3, 12, 0.97f}, 0xb4ffd8);
    _dg_pair(out, "gui-ibutton3", B, {ROUND, 0x7e2a2a, 0x481616, 0xd86060, 3, 12, 0.97f}, 0xffc4c4);
    // Clan rows: a banner whose ends fade into the page.
    {
        Canvas c(B, B);
        c.shape([&](V2 p) { return sd_box(p, {B / 2.0f, B / 2.0f}, {B / 2.0f, B / 2.0f - 2}, 0); },
                [&](V2 p) {
                    float e = std::min(p.x, B - p.x) / (B / 3.0f);
                    return RGBA{0.12f, 0.2f, 0.38f, 0.85f * clampf(e, 0.0f, 1.0f)};
                });
        out.png(c, "gui-clan1");
        Canvas o(B, B);
        o.shape([&](V2 p) { return sd_box(p, {B / 2.0f, B / 2.0f}, {B / 2.0f, B / 2.0f - 2}, 0); },
                [&](V2 p) {
                    float e = std::min(p.x, B - p.x) / (B / 3.0f);
                    return RGBA{0.55f, 0.8f, 1.0f, 0.35f * clampf(e, 0.0f, 1.0f)};
                });
        out.png(o, "gui-clan1o");
    }
    // Radio options: unselected dark, selected lit.
    _dg_pair(out, "gui-option0", B, {ROUND, 0x1a2442, 0x111830, 0x3a5284, 3, 14, 0.96f}, 0xa8e4ff);
    _dg_pair(out, "gui-option1", B, {ROUND, 0x3170c0, 0x1e4c8c, 0x9ad0ff, 4, 14, 1}, 0xe0f4ff);
    // Text input: a dark inset well.
    {
        Look l{ROUND, 0x060a18, 0x0b1226, 0x3c5f96, 3, 10, 0.97f};
        Canvas c = _dg_panel(B, l);
        // Inner shadow along the top edge.
        c.shape([&](V2 p) { return sd_box(p, {B / 2.0f, B / 2.0f}, {B / 2.0f - 4.5f, B / 2.0f - 4.5f}, 7); },
                [&](V2 p) { return RGBA{0, 0, 0, 0.5f * (1.0f - clampf((p.y - 4) / 14.0f, 0.0f, 1.0f))}; });
        out.png(c, "gui-input1");
        out.png(_dg_hover(B, l, 0x7fd2ff), "gui-input1o");
    }
    // Number slider: a groove and a knob.
    _dg_pair(out, "gui-slider2", B, {ROUND, 0x8fb8ee, 0x4f78b0, 0xd6ecff, 3, 16, 1}, 0xffffff);
    out.png(_dg_panel(B, {PILL, 0x070c1a, 0x0f1830, 0x33507e, 3, 40, 0.95f}), "gui-slider1");
    // Scroll bar (edge 5): track and knob.
    const int S5 = 30;
    out.png(_dg_panel(S5, {PILL, 0x0a1022, 0x0e1630, 0x26395e, 2, 14, 0.8f}), "gui-scroll1");
    _dg_pair(out, "gui-scroll2", S5, {PILL, 0x5f86c0, 0x3a5a90, 0x9cc4f4, 2, 14, 1}, 0xe6f4ff);
    // Alert badge (edge 4).
    out.png(_dg_panel(24, {PILL, 0xe8403a, 0xb02420, 0xffb0a8, 2, 11, 1}), "gui-alert");
    // Error panel (edge 15).
    out.png(_dg_panel(B, {ROUND, 0x4a1418, 0x2e0c10, 0xe05a5a, 3, 14, 0.96f}), "gui-error");
    // Page boxes (edge 10): navy, deep cyan, violet; and the section header.
    const int B10 = 60;
    out.png(_dg_panel(B10, {ROUND, 0x121c3a, 0x0b1228, 0x34538c, 2, 10, 0.9f}), "gui-box1");
    out.png(_dg_panel(B10, {ROUND, 0x0c2a3a, 0x071a26, 0x2f8fb0, 2, 10, 0.92f}), "gui-box2");
    out.png(_dg_panel(B10, {ROUND, 0x261a46, 0x160f2c, 0x6a50b0, 2, 10, 0.92f}), "gui-box3");
    {
        Canvas c(B10, B10);
        c.shape([&](V2 p) { return sd_box(p, {30, 30}, {30, 28}, 4); },
                [&](V2 p) { return mix(hex(0x1e3462, 0.95f), hex(0x14244a, 0.95f), p.y / 60.0f); });
        c.fill([&](V2 p) { return sd_box(p, {30, 55.5f}, {30, 1.5f}, 0); }, hex(0x5fa8ff));
        out.png(c, "gui-header");
    }

    // Plain helpers.
    {
        Canvas c(8, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 8; ++x) c.over(x, y, RGBA{0, 0, 0, 1}, std::pow((y + 0.5f) / 64.0f, 1.5f));
        out.png(c, "fade");
    }
    out.png(Canvas(16, 16), "blank");
    {
        Canvas b(16, 16), w(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                b.over(x, y, RGBA{0, 0, 0, 1}, 1);
                w.over(x, y, RGBA{1, 1, 1, 1}, 1);
            }
        out.png(b, "black");
        out.png(w, "white");
    }
    {
        // A soft-edged line: along u uniform, across v a solid core. Square,
        // so its texture needs no padding: the line primitives span the
        // whole texture.
        Canvas c(64, 64);
        c.shape([](V2 p) { return std::fabs(p.y - 32) - 32; },
                [](V2 p) { return RGBA{1, 1, 1, 1.0f - smooth(0.55f, 1.0f, std::fabs(p.y - 32) / 32.0f)}; });
        out.png(c, "line");
    }
    {
        // Check mark for check boxes.
        Canvas c(64, 64);
        std::vector<V2> pts = {{12, 34}, {26, 48}, {53, 17}};
        auto sd = [&](V2 p) { return std::min(sd_segment(p, pts[0], pts[1], 5.5f), sd_segment(p, pts[1], pts[2], 5.5f)); };
        c.glow(sd, hex(0x60ff9a, 0.45f), 7);
        c.fill(sd, hex(0xf0fff4));
        out.png(c, "icon-buy");
    }
    {
        // A gold coin with a raised rim and a star.
        Canvas c(64, 64);
        V2 o{32, 32};
        c.shape([&](V2 p) { return sd_circle(p, o, 29); },
                [&](V2 p) { return mix(hex(0xffe07a), hex(0xc8901e), clampf((p.y - 3) / 58.0f, 0.0f, 1.0f)); });
        c.fill([&](V2 p) { return sd_ring(p, o, 24, 2.5f); }, hex(0xa86e10));
        std::vector<V2> star;
        for (int i = 0; i < 10; ++i) {
            float a = -3.14159265f / 2 + i * 3.14159265f / 5;
            float r = (i % 2) ? 7.0f : 16.0f;
            star.push_back({o.x + r * std::cos(a), o.y + r * std::sin(a)});
        }
        c.fill([&](V2 p) { return sd_polygon(p, star); }, hex(0xfff4c0));
        out.png(c, "coin");
    }
}

}  // namespace dg
