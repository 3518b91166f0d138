// Icons: white line symbols on transparent 64 x 64 pictures, so markup can
// tint them ("icon-menu:#ffffff"), each with a faint dark halo that keeps
// them readable over light chrome. Also the logo and the window icon.
#include <cmath>
#include <functional>

#include "datagen.h"

namespace dg {
namespace {

// Builds every icon as a signed distance function, negative inside the symbol and positive
// outside, then rasterises it on a Canvas and hands the picture to Out::png under its name. Small
// builders return shapes as closures, and combinators join them by taking the minimum, cut them by
// taking the maximum with a negated shape, or hollow them through the absolute value. gen_icons
// composes these pieces icon by icon. Pictures that need several colours, such as the chat icon,
// the logo and the window icon, layer their fills by hand, so the order of those calls decides
// what lies on top.
const float kPi = 3.14159265f;
using Sd = std::function<float(V2)>;

// The operands are captured by value, so a nested expression stays valid after its temporaries are
// gone. At a point 3 outside one shape and 2 inside the other, min(3, -2) = -2 counts as inside.
Sd _u(Sd a, Sd b) { return [a, b](V2 p) { return std::min(a(p), b(p)); }; }
// Removes b from a: a point 5 inside a and 2 inside b gives max(-5, 2) = 2, which is outside. The
// order of the arguments matters here, unlike in _u.
Sd _cut(Sd a, Sd b) { return [a, b](V2 p) { return std::max(a(p), -b(p)); }; }
// w is the full stroke width, while sd_segment takes the radius, hence the half.
Sd _seg(V2 a, V2 b, float w) { return [a, b, w](V2 p) { return sd_segment(p, a, b, w / 2); }; }
Sd _ring(V2 c, float r, float w) { return [c, r, w](V2 p) { return sd_ring(p, c, r, w); }; }
Sd _disc(V2 c, float r) { return [c, r](V2 p) { return sd_circle(p, c, r); }; }
Sd _box(V2 c, V2 half, float rad) { return [c, half, rad](V2 p) { return sd_box(p, c, half, rad); }; }
Sd _poly(std::vector<V2> v) { return [v](V2 p) { return sd_polygon(p, v); }; }
// The band straddles the edge of a, half of w on either side. A box of half width 25 with w = 5
// therefore reaches 27.5 from its centre, which has to be counted when placing it near the border.
Sd _outline(Sd a, float w) { return [a, w](V2 p) { return std::fabs(a(p)) - w / 2; }; }

// The halo goes down first so that the symbol covers its inner part and only the rim around the
// shape stays dark.
Canvas _dg_icon(const Sd& sd, uint32_t colour = 0xffffff) {
    Canvas c(64, 64);
    c.glow(sd, RGBA{0, 0, 0, 0.35f}, 4);
    c.fill(sd, hex(colour));
    return c;
}

// Walks around the centre with outer and inner corners in turn, so 5 points give 10 corners 36
// degrees apart. The default rot of -90 degrees puts the first outer corner straight up, because y
// grows downwards.
std::vector<V2> _dg_star(V2 c, float r_out, float r_in, int points, float rot = -kPi / 2) {
    std::vector<V2> v;
    for (int i = 0; i < points * 2; ++i) {
        float a = rot + i * kPi / points;
        float r = (i % 2) ? r_in : r_out;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}

Sd _dg_gear() {
    V2 c{32, 32};
    // The outline is a circle whose radius changes with the angle: cos(a * 8) peaks eight times
    // per turn, giving eight teeth at radius 25 with gaps at radius 19. The narrow range of -0.2
    // to 0.2 makes the flanks steep, and the disc of radius 8 is cut out as the hub hole.
    return _cut([c](V2 p) {
        V2 d = p - c;
        float a = std::atan2(d.y, d.x);
        float teeth = smooth(-0.2f, 0.2f, std::cos(a * 8));
        return len(d) - (19 + 6 * teeth);
    }, _disc(c, 8));
}

Sd _dg_bubble() {
    // The box ends at y = 44 and the tail starts at y = 40, so the two overlap and leave no seam.
    return _u(_box({32, 27}, {24, 17}, 8), _poly({{18, 40}, {30, 40}, {14, 56}}));
}

Sd _dg_cross(V2 c, float r, float w) {
    // r is the reach of the stroke centre lines along x and y. The width w and the round ends come
    // on top of it.
    return _u(_seg({c.x - r, c.y - r}, {c.x + r, c.y + r}, w), _seg({c.x - r, c.y + r}, {c.x + r, c.y - r}, w));
}

// Letter icons draw a glyph inside a ring.
Canvas _dg_letter(const char* letter) {
    V2 c{32, 32};
    Canvas cv = _dg_icon(_ring(c, 26, 5));
    // The letter is stamped on the finished icon, so the dark halo follows the ring alone. It sits
    // at y = 33, one pixel below the ring's centre.
    text_stamp(cv, kFontSansBold, letter, 44, 32, 33, hex(0xffffff));
    return cv;
}

}  // namespace

void gen_icons(Out& out) {
    V2 c{32, 32};
    // Each bar is 7 high and their centres are 14 apart, which leaves gaps of 7 as well.
    out.png(_dg_icon(_u(_u(_box({32, 18}, {22, 3.5f}, 3), _box({32, 32}, {22, 3.5f}, 3)), _box({32, 46}, {22, 3.5f}, 3))),
            "icon-menu");
    out.png(_dg_letter("?"), "icon-help");
    // The shoulders are a rounded box reaching from y = 38 past the bottom of the picture. The cut
    // from y = 59 down gives them a flat lower edge.
    out.png(_dg_icon(_u(_disc({32, 22}, 11), _cut(_box({32, 56}, {21, 18}, 14), _box({32, 63}, {30, 4}, 0)))),
            "icon-account");
    {
        Sd speaker = _u(_box({17, 32}, {6, 9}, 1), _poly({{17, 23}, {31, 12}, {31, 52}, {17, 41}}));
        // The box takes away the parts of the rings between x = 8 and x = 32, leaving arcs on the
        // right. It has to be applied before the union, since the speaker lies in that same range
        // and would vanish too.
        Sd waves = _u(_cut(_ring({31, 32}, 12, 4), _box({20, 32}, {12, 30}, 0)),
                      _cut(_ring({31, 32}, 22, 4), _box({20, 32}, {12, 30}, 0)));
        out.png(_dg_icon(_u(speaker, waves)), "icon-audio");
    }
    out.png(_dg_icon(_u(_u(_outline(_box({32, 27}, {25, 17}, 3), 5), _box({32, 50}, {4, 5}, 0)), _box({32, 56}, {13, 2.5f}, 2))),
            "icon-video");
    {
        std::vector<V2> shield = {{32, 6}, {55, 14}, {52, 36}, {32, 58}, {12, 36}, {9, 14}};
        out.png(_dg_icon(_u(_outline(_poly(shield), 5), _poly(_dg_star({32, 29}, 11, 4.5f, 5)))), "icon-clans");
    }
    {
        Sd s = _u(_u(_seg({16, 10}, {16, 54}, 4), _seg({32, 10}, {32, 54}, 4)), _seg({48, 10}, {48, 54}, 4));
        // The knobs sit at different heights, 40, 22 and 34, so that the three tracks read as
        // sliders.
        s = _u(s, _u(_u(_box({16, 40}, {7, 5}, 2), _box({32, 22}, {7, 5}, 2)), _box({48, 34}, {7, 5}, 2)));
        out.png(_dg_icon(s), "icon-controls");
    }
    out.png(_dg_icon(_u(_u(_disc({14, 32}, 6), _disc({32, 32}, 6)), _disc({50, 32}, 6))), "icon-more");
    out.png(_dg_icon(_poly(_dg_star(c, 27, 11, 5))), "icon-review");
    out.png(_dg_icon(_poly({{19, 10}, {54, 32}, {19, 54}})), "icon-play");
    {
        Sd s = _outline(_box({32, 32}, {23, 21}, 3), 5);
        s = _u(s, _u(_box({24, 24}, {8, 6}, 1), _seg({37, 20}, {46, 20}, 4)));
        s = _u(s, _u(_seg({37, 29}, {46, 29}, 4), _seg({18, 40}, {46, 40}, 4)));
        out.png(_dg_icon(s), "icon-news");
    }
    out.png(_dg_icon(_u(_u(_ring(c, 24, 5), _ring(c, 13, 5)), _disc(c, 4))), "icon-practice");
    {
        Sd s = _u(_u(_seg({22, 16}, {8, 32}, 5), _seg({8, 32}, {22, 48}, 5)),
                  _u(_seg({42, 16}, {56, 32}, 5), _seg({56, 32}, {42, 48}, 5)));
        out.png(_dg_icon(_u(s, _seg({36, 12}, {28, 52}, 5))), "icon-mods");
    }
    out.png(_dg_icon(_dg_gear()), "icon-settings");
    out.png(_dg_icon(_dg_bubble()), "icon-forums");
    out.png(_dg_icon(_u(_ring(c, 26, 5), _dg_cross(c, 10, 6))), "icon-quit");
    out.png(_dg_letter("i"), "icon-about");
    out.png(_dg_icon(_dg_cross(c, 17, 7)), "icon-cancel");
    out.png(_dg_icon(_u(_ring(c, 26, 5), _u(_box({25, 32}, {3.5f, 11}, 1), _box({39, 32}, {3.5f, 11}, 1)))), "icon-pause");
    // On the diagonal, the ring's centre line passes 27 + 15 * 0.707 = 37.6, so a handle starting
    // at 38 joins it without a gap.
    out.png(_dg_icon(_u(_ring({27, 27}, 15, 5), _seg({38, 38}, {54, 54}, 8))), "icon-zoom");
    // Same shape as "icon-quit", but with a pale red baked into the picture.
    out.png(_dg_icon(_u(_ring(c, 26, 5), _dg_cross(c, 10, 6)), 0xffd0d0), "quit");
    {
        // Assembled by hand because _dg_icon takes one colour, and the dots need a second one laid
        // over the filled bubble.
        Canvas cv(64, 64);
        Sd b = _dg_bubble();
        cv.glow(b, RGBA{0, 0, 0, 0.35f}, 4);
        cv.fill(b, hex(0xe8f2ff));
        cv.fill(_u(_u(_disc({20, 27}, 3.5f), _disc({32, 27}, 3.5f)), _disc({44, 27}, 3.5f)), hex(0x284a80));
        out.png(cv, "chat-icon");
    }
    {
        // The chat tab: a white strip rounded on its open side, tinted grey by its painter.
        Canvas cv(32, 64);
        // The box starts at x = -6, so most of its left corner rounding falls outside the picture
        // and that edge looks nearly straight. The right corners at x = 30 show in full.
        cv.fill([](V2 p) { return sd_box(p, {12, 32}, {18, 30}, 10); }, RGBA{1, 1, 1, 1});
        cv.fill([](V2 p) { return sd_box(p, {16, 32}, {2, 12}, 2); }, RGBA{0.6f, 0.6f, 0.6f, 1});
        out.png(cv, "chat-tab");
    }

    // Logo: the name in bold letters with a cool glow over an orbit.
    {
        Canvas cv(1024, 256);
        auto orbit = [](V2 p) {
            // Dividing by the half axes 460 and 70 turns the ellipse into a unit circle, and the
            // factor 70 brings the result back to pixels vertically. Sideways one unit is 460 / 70
            // = 6.6 pixels, so the line below is 4 pixels thick at the top and bottom and about 26
            // at the far left and right.
            V2 d{(p.x - 512) / 460.0f, (p.y - 138) / 70.0f};
            return (len(d) - 1.0f) * 70.0f;
        };
        cv.glow([&](V2 p) { return std::fabs(orbit(p)) - 2; }, hex(0x3aa8ff, 0.5f), 10);
        cv.fill([&](V2 p) { return std::fabs(orbit(p)) - 2; }, hex(0x7cc8ff, 0.9f));
        // The text halo gets its own canvas so that the blur does not smear the orbit.
        Canvas glow(1024, 256);
        text_stamp(glow, kFontSansBold, "KESTRO 2", 150, 512, 128, hex(0x3aa8ff));
        // A cheap blur of the text for the halo.
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<float> a(glow.px.size());
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 1024; ++x)
                    for (int k = 0; k < 4; ++k) {
                        float s = 0;
                        int n = 0;
                        for (int d = -4; d <= 4; ++d) {
                            int xx = x + d;
                            // Samples beyond the border are skipped and n counts the ones used, so
                            // at x = 0 the sum is divided by 5, not 9, and the border does not
                            // darken.
                            if (xx < 0 || xx >= 1024) continue;
                            s += glow.px[((size_t)y * 1024 + xx) * 4 + k];
                            ++n;
                        }
                        a[((size_t)y * 1024 + x) * 4 + k] = s / n;
                    }
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 1024; ++x)
                    for (int k = 0; k < 4; ++k) {
                        float s = 0;
                        int n = 0;
                        for (int d = -4; d <= 4; ++d) {
                            int yy = y + d;
                            if (yy < 0 || yy >= 256) continue;
                            s += a[((size_t)yy * 1024 + x) * 4 + k];
                            ++n;
                        }
                        glow.px[((size_t)y * 1024 + x) * 4 + k] = s / n;
                    }
        }
        for (size_t i = 0; i < cv.px.size() / 4; ++i) {
            // Lays the halo over the orbit, treating the colours in px as already multiplied by
            // their alpha. That is why colour and alpha are both scaled by 0.9. Where the halo's
            // alpha is 1, a tenth of the orbit still shows through.
            float a = glow.px[i * 4 + 3] * 0.9f;
            for (int k = 0; k < 3; ++k) cv.px[i * 4 + k] = glow.px[i * 4 + k] * 0.9f + cv.px[i * 4 + k] * (1 - a);
            cv.px[i * 4 + 3] = a + cv.px[i * 4 + 3] * (1 - a);
        }
        Canvas text(1024, 256);
        text_stamp(text, kFontSansBold, "KESTRO 2", 150, 512, 128, hex(0xffffff));
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 1024; ++x) {
                // Only the alpha of the stamped text is used, as coverage. The colour comes from a
                // vertical gradient, white down to y = 70 and full blue from y = 190, with the
                // even mix at y = 130.
                float a = text.px[((size_t)y * 1024 + x) * 4 + 3];
                if (a > 0) cv.over(x, y, mix(hex(0xffffff), hex(0x9fd4ff), clampf((y - 70) / 120.0f, 0.0f, 1.0f)), a);
            }
        out.png(cv, "logo");
    }

    // Window icon: a ringed planet.
    {
        Canvas cv(64, 64);
        V2 o{32, 32};
        auto ring = [o](V2 p) {
            V2 d{(p.x - o.x), (p.y - o.y)};
            float ca = std::cos(-0.45f), sa = std::sin(-0.45f);
            // The point is turned by -0.45 radians and then stretched by 3.2 across the ring, so a
            // circle of radius 27 appears as a tilted ellipse with half axes 27 and about 8.4.
            V2 r{d.x * ca - d.y * sa, (d.x * sa + d.y * ca) * 3.2f};
            return std::fabs(len(r) - 27) - 3;
        };
        // The whole ring goes down first, the planet of radius 17 then hides its middle, and a
        // last fill brings part of it back in a brighter, opaque colour. Changing this order
        // breaks the impression of depth.
        cv.fill(ring, hex(0x9fd4ff, 0.8f));
        cv.shape([o](V2 p) { return sd_circle(p, o, 17); },
                 [](V2 p) { return mix(hex(0x5fb0ff), hex(0x1a3c8a), clampf(len(p - V2{24, 24}) / 30.0f, 0.0f, 1.0f)); });
        // The front half of the ring passes over the planet.
        cv.fill([&](V2 p) { return std::max(ring(p), -(p.y - o.y + (p.x - o.x) * 0.48f)); }, hex(0xc8e8ff));
        out.png(cv, "icon.png");
    }
}

}  // namespace dg
