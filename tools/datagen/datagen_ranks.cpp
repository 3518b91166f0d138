// Rank badges and trophies.
//
// A rank is three layers drawn over each other in a 3:2 box: "flag%d" (the
// plate in the middle), "wings%d" (both sides) and "stars%d" (a row over
// the plate), each numbered 0..15; layer 0 of wings and stars is empty.
// Trophies are three tintable greyscale layers NAME1 (body), NAME2 (trim),
// NAME3 (emblem) plus the shared shine pictures.
#include <cmath>

#include "datagen.h"

namespace dg {
namespace {

// Draws the rank layers and the trophy layers as distance-function shapes on Canvas objects and
// writes each canvas as its own picture. A rank number is split by division and remainder into a
// colour row of kTier and a count of chevrons, feathers or stars. The rank painters take a scale,
// which lets the same code draw the small layers and one combined badge at double size. Trophies
// pick their shapes by kind and share one diagonal shading, while the shine pictures are computed
// from formulas for alpha.
const float kPi = 3.14159265f;

// Each row holds a bright and a dark colour, used as the two ends of a gradient. With numbers
// 1..15 flags use rows 0..4, and wings and stars use rows 1..3, so a larger number needs a check
// against the six rows.
const uint32_t kTier[6][2] = {
    {0xd08a4a, 0x7a4a20},  // bronze
    {0xe6eef8, 0x8090a8},  // silver
    {0xffd860, 0xb07c10},  // gold
    {0x7cc8ff, 0x2a5ea8},  // blue
    {0xff8a7a, 0xa02a2a},  // red
    {0xd8a8ff, 0x6a3ab0},  // violet
};

// Ten corners 36 degrees apart, alternating between ro and ri and starting straight up.
std::vector<V2> _dg_starpts(V2 c, float ro, float ri) {
    std::vector<V2> v;
    for (int i = 0; i < 10; ++i) {
        float a = -kPi / 2 + i * kPi / 5;
        float r = (i % 2) ? ri : ro;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}

// All rank layers are drawn at scale s on a 96s x 64s canvas.
void _dg_flag(Canvas& c, int n, float s) {
    // Number 0 is a plain grey plate without chevrons. It has to leave early, since the tier
    // formula below is meant for n from 1 up.
    if (n == 0) {
        c.fill([s](V2 p) { return sd_box(p, {48 * s, 40 * s}, {14 * s, 9 * s}, 3 * s); }, hex(0x6a7488));
        c.fill([s](V2 p) { return std::fabs(sd_box(p, {48 * s, 40 * s}, {14 * s, 9 * s}, 3 * s)) - 0.8f * s; }, hex(0xb0bccc));
        return;
    }
    // Every three numbers move to the next colour, and the chevrons count up within it: n = 8
    // gives tier 7 / 3 = 2, gold, with 1 + 7 % 3 = 2 chevrons.
    int tier = (n - 1) / 3, chevrons = 1 + (n - 1) % 3;
    RGBA hi = hex(kTier[tier][0]), lo = hex(kTier[tier][1]);
    std::vector<V2> plate = {{32 * s, 18 * s}, {64 * s, 18 * s}, {64 * s, 46 * s}, {48 * s, 60 * s}, {32 * s, 46 * s}};
    // The plate runs from y = 18 to 60 in unscaled units, so p.y is divided by s and the gradient
    // spans 42 units at any scale.
    c.shape([&](V2 p) { return sd_polygon(p, plate); },
            [&](V2 p) { return mix(hex(0x1a2a50), hex(0x0c142c), clampf((p.y / s - 18) / 42, 0.0f, 1.0f)); });
    c.fill([&](V2 p) { return std::fabs(sd_polygon(p, plate)) - 1.3f * s; }, hi);
    for (int k = 0; k < chevrons; ++k) {
        // Chevrons are 4 units thick and 8 apart. The third starts at y = 46 and its tip ends at
        // 56, still above the plate's own tip at 60.
        float y = (30 + k * 8) * s;
        std::vector<V2> chev = {{36 * s, y}, {48 * s, y + 6 * s}, {60 * s, y}, {60 * s, y + 4 * s}, {48 * s, y + 10 * s}, {36 * s, y + 4 * s}};
        c.shape([&](V2 p) { return sd_polygon(p, chev); },
                [&](V2 p) { return mix(hi, lo, clampf((p.y - y) / (10 * s), 0.0f, 1.0f)); });
    }
}

// Wings change colour every five numbers and start one row higher than flags: n = 8 gives tier 7 /
// 5 + 1 = 2, gold, with 1 + 7 % 5 = 3 feathers. Number 0 leaves the canvas empty.
void _dg_wings(Canvas& c, int n, float s) {
    if (n == 0) return;
    int tier = (n - 1) / 5 + 1, feathers = 1 + (n - 1) % 5;
    RGBA hi = hex(kTier[tier][0]), lo = hex(kTier[tier][1]);
    // Side is -1 for left and 1 for right and mirrors everything around x = 48. The first feather
    // runs from x = 30 to 4 on the left and from 66 to 92 on the right. Each further one sits 6
    // lower, is 4 shorter, rises less towards its tip and is slightly thinner.
    for (int side = -1; side <= 1; side += 2) {
        for (int k = 0; k < feathers; ++k) {
            float y = (24 + k * 6) * s;
            float x0 = 48 * s + side * 18 * s;
            float x1 = 48 * s + side * (44 - k * 4) * s;
            V2 a{x0, y}, b{x1, y - (6 - k) * s};
            c.shape([&](V2 p) { return sd_segment(p, a, b, (3.0f - k * 0.25f) * s); },
                    [&](V2 p) { return mix(hi, lo, clampf(std::fabs(p.x - x0) / (26 * s), 0.0f, 1.0f)); });
        }
    }
}

void _dg_stars(Canvas& c, int n, float s) {
    if (n == 0) return;
    // Same split as for the wings, so equal numbers give equal colours and as many stars as
    // feathers.
    int tier = (n - 1) / 5 + 1, count = 1 + (n - 1) % 5;
    RGBA col = hex(kTier[tier][0]);
    for (int k = 0; k < count; ++k) {
        // Centres the row on x = 48 whatever the count: two stars stand at 42.5 and 53.5, five at
        // 26, 37, 48, 59 and 70. The half step needs the float division by 2.0f.
        float x = (48 + (k - (count - 1) / 2.0f) * 11) * s;
        std::vector<V2> st = _dg_starpts({x, 10 * s}, 6 * s, 2.6f * s);
        c.glow([&](V2 p) { return sd_polygon(p, st); }, RGBA{0, 0, 0, 0.5f}, 2 * s);
        c.fill([&](V2 p) { return sd_polygon(p, st); }, col);
    }
}

// Trophy layers on 128 x 128: 1 body, 2 trim, 3 emblem; greyscale so the
// tints show, lighter towards the upper left.
struct Trophy {
    // Common start of the three picture names: "trophy-cup" gives trophy-cup1, trophy-cup2 and
    // trophy-cup3.
    const char* name;
    int kind;  // 0 cup, 1 medal, 2 shield, 3 star
};

// The position along the diagonal sets the grey: white at the upper left, halfway at the centre
// and 0x9a9a9a at the lower right. Layers shaded this way keep matching light when they are
// stacked.
RGBA _dg_shade(V2 p) {
    float t = clampf((p.x + p.y) / 256.0f, 0.0f, 1.0f);
    return mix(hex(0xffffff), hex(0x9a9a9a), t);
}

// Each layer has its own canvas, so the order of drawing inside a case has no effect on the
// result. All three share the same coordinates and must be stacked without an offset.
void _dg_trophy(Out& out, const Trophy& t) {
    Canvas l1(128, 128), l2(128, 128), l3(128, 128);
    V2 c{64, 64};
    switch (t.kind) {
    case 0: {
        std::vector<V2> cup = {{30, 18}, {98, 18}, {92, 52}, {76, 72}, {52, 72}, {36, 52}};
        l1.shape([&](V2 p) { return sd_polygon(p, cup); }, _dg_shade);
        l2.shape([](V2 p) {
            float handles = std::min(sd_ring(p, {30, 36}, 13, 5), sd_ring(p, {98, 36}, 13, 5));
            // The box covers x = 30 to 98, the width of the cup's rim, and leaves just the outer
            // halves of the two rings as handles.
            handles = std::max(handles, -sd_box(p, {64, 36}, {34, 24}, 0));
            // The stem begins at y = 72 where the bowl ends, and it runs 2 pixels into the base,
            // which starts at 98.
            float stem = sd_box(p, {64, 86}, {6, 14}, 2);
            float base = sd_box(p, {64, 106}, {26, 8}, 3);
            return std::min(handles, std::min(stem, base));
        }, _dg_shade);
        l3.fill([](V2 p) { return sd_polygon(p, _dg_starpts({64, 42}, 14, 6)); }, hex(0xffffff));
        break;
    }
    case 1: {
        // The ribbon ends reach y = 52 while the disc starts at y = 42, so the layers overlap and
        // no gap opens between them.
        l2.shape([](V2 p) {
            return std::min(sd_polygon(p, {{40, 4}, {58, 4}, {70, 48}, {54, 52}}),
                            sd_polygon(p, {{70, 4}, {88, 4}, {74, 52}, {58, 48}}));
        }, _dg_shade);
        l1.shape([](V2 p) { return sd_circle(p, {64, 80}, 38); }, _dg_shade);
        l3.fill([](V2 p) { return std::min(sd_ring(p, {64, 80}, 30, 3), sd_polygon(p, _dg_starpts({64, 80}, 17, 7))); },
                hex(0xffffff));
        break;
    }
    case 2: {
        std::vector<V2> sh = {{64, 8}, {112, 24}, {106, 70}, {64, 120}, {22, 70}, {16, 24}};
        l1.shape([&](V2 p) { return sd_polygon(p, sh); }, _dg_shade);
        // Adding 5 moves the line inwards: the band covers the points from 2 to 8 pixels inside
        // the shield's edge, leaving a rim of the body visible around it.
        l2.fill([&](V2 p) { return std::fabs(sd_polygon(p, sh) + 5) - 3; }, hex(0xdddddd));
        l3.fill([](V2 p) {
            return std::min(sd_segment(p, {44, 44}, {84, 84}, 5), sd_segment(p, {84, 44}, {44, 84}, 5));
        }, hex(0xffffff));
        break;
    }
    // Any kind other than 0, 1 or 2 ends up as the star. Its trim lies 3.5 to 8.5 pixels inside
    // the edge.
    default: {
        l1.shape([&](V2 p) { return sd_polygon(p, _dg_starpts(c, 60, 26)); }, _dg_shade);
        l2.fill([&](V2 p) { return std::fabs(sd_polygon(p, _dg_starpts(c, 60, 26)) + 6) - 2.5f; }, hex(0xdddddd));
        l3.fill([&](V2 p) { return sd_circle(p, {64, 68}, 12); }, hex(0xffffff));
        break;
    }
    }
    std::string n = t.name;
    out.png(l1, n + "1");
    out.png(l2, n + "2");
    out.png(l3, n + "3");
}

}  // namespace

void gen_ranks(Out& out) {
    for (int i = 0; i < 16; ++i) {
        // Separate canvases let a plate, wings and stars with different numbers be combined later.
        Canvas f(96, 64), w(96, 64), s(96, 64);
        _dg_flag(f, i, 1);
        _dg_wings(w, i, 1);
        _dg_stars(s, i, 1);
        out.png(f, "flag" + std::to_string(i));
        out.png(w, "wings" + std::to_string(i));
        out.png(s, "stars" + std::to_string(i));
    }
    {
        // One ready-made badge at scale 2, hence 192 x 128. The plate is drawn after the wings to
        // cover the feather roots, and the stars come last.
        Canvas r(192, 128);
        _dg_wings(r, 15, 2);
        _dg_flag(r, 15, 2);
        _dg_stars(r, 15, 2);
        out.png(r, "rank10");
    }

    const Trophy trophies[] = {{"trophy", 0}, {"trophy-cup", 0}, {"trophy-medal", 1}, {"trophy-shield", 2}, {"trophy-star", 3}};
    for (const Trophy& t : trophies) _dg_trophy(out, t);
    {
        Canvas g(128, 128);
        g.shape([](V2 p) { return sd_circle(p, {64, 64}, 64); },
                [](V2 p) { float t = len(p - V2{64, 64}) / 64.0f; return RGBA{1, 1, 1, 0.8f * (1 - t) * (1 - t)}; });
        out.png(g, "trophy-shineglow");
    }
    {
        Canvas b(256, 256);
        b.shape([](V2 p) { return sd_circle(p, {128, 128}, 128); },
                [](V2 p) {
                    V2 d = p - V2{128, 128};
                    float a = std::atan2(d.y, d.x);
                    // The absolute cosine peaks twelve times per turn, one ray every 30 degrees,
                    // and the high power narrows them: 5 degrees off a peak leaves about 0.18 of
                    // the strength.
                    float ray = std::pow(std::fabs(std::cos(a * 6)), 12.0f);
                    float fall = 1 - clampf(len(d) / 128.0f, 0.0f, 1.0f);
                    return RGBA{1, 1, 0.9f, 0.7f * ray * fall};
                });
        out.png(b, "trophy-shineburst");
    }
    {
        Canvas l(64, 64);
        // The band covers y = 16 to 48. The bell curve is down to about 0.06 alpha at those
        // borders, so the cut is hardly visible.
        l.shape([](V2 p) { return std::fabs(p.y - 32) - 16; },
                [](V2 p) { float t = (p.y - 32) / 10.0f; return RGBA{1, 1, 1, 0.75f * std::exp(-t * t)}; });
        out.png(l, "trophy-shineline");
    }
    {
        Canvas s(64, 64);
        s.shape([](V2 p) { return sd_circle(p, {32, 32}, 32); },
                [](V2 p) {
                    V2 d = p - V2{32, 32};
                    // Two exponentials make a vertical and a horizontal arm, and fall brings them
                    // to zero at the edge. At the centre the arms give 2 and the core 1, so the
                    // sum of 3 has to be clamped.
                    float arms = std::exp(-std::fabs(d.x) / 1.6f) + std::exp(-std::fabs(d.y) / 1.6f);
                    float fall = 1 - clampf(len(d) / 32.0f, 0.0f, 1.0f);
                    float core = std::exp(-dot(d, d) / 30.0f);
                    return RGBA{1, 1, 1, clampf((arms * fall + core), 0.0f, 1.0f)};
                });
        out.png(s, "trophy-shinestar");
    }
}

}  // namespace dg
