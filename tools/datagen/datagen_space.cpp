// Match and galaxy-map art: ships, sparks, the star sprite, the five space
// backgrounds (domain-warped noise nebulae over a fixed star field),
// planet surfaces (wrapping horizontally, greyscale so the team colour
// tints them), the planet aura and the map's sun, nebulae, routes and
// markers. Sprites are white where the painter tints them.
#include <algorithm>
#include <cmath>

#include "datagen.h"

namespace dg {
namespace {

// Computes the match and map pictures from noise, distance functions and polar formulas, and
// writes them through Out::png. Backgrounds and planets are filled pixel by pixel from fbm with
// fixed seeds, and stars and craters are then added from a seeded Rng, so the order of random
// draws is part of the picture. Round glows go through _dg_radial, which turns a formula for alpha
// over radius and angle into a square sprite. gen_space calls these helpers and draws the
// remaining sprites in place.
const float kPi = 3.14159265f;

// The seed drives both the clouds and the stars. c1 and c2 are blended by the tone field to colour
// the gas, and c3 is added where the gas is dense.
void _dg_background(Out& out, const char* name, uint32_t seed, RGBA c1, RGBA c2, RGBA c3) {
    const int N = 1024, L = 512;  // nebula computed at L and interpolated up
    std::vector<float> dens((size_t)L * L), tone((size_t)L * L);
    for (int y = 0; y < L; ++y)
        for (int x = 0; x < L; ++x) {
            // The picture spans 4 noise units each way. Two noise fields push the lookup of a
            // third one around, which pulls its blobs into wisps. Their seeds and offsets differ
            // so that the x and y shifts are not the same.
            float u = x * 4.0f / L, v = y * 4.0f / L;
            float w1 = fbm(u, v, 4, seed, 16, 16);
            float w2 = fbm(u + 5.2f, v + 1.3f, 4, seed + 7, 16, 16);
            float n = fbm(u + 2.5f * w1, v + 2.5f * w2, 6, seed + 13);
            // Noise below 0.38 becomes zero density and leaves clear dark sky, and above 0.82 the
            // density is full.
            dens[(size_t)y * L + x] = smooth(0.38f, 0.82f, n);
            // Reusing the second warp field as tone makes the colour changes follow the swirls.
            tone[(size_t)y * L + x] = w2;
        }
    // Blends the four surrounding coarse cells. The right and lower neighbours are held at L - 1,
    // so the last row and column repeat instead of reading past the array.
    auto sample = [&](const std::vector<float>& f, float fx, float fy) {
        int x0 = std::min(L - 1, (int)fx), y0 = std::min(L - 1, (int)fy);
        int x1 = std::min(L - 1, x0 + 1), y1 = std::min(L - 1, y0 + 1);
        float tx = fx - x0, ty = fy - y0;
        return mixf(mixf(f[(size_t)y0 * L + x0], f[(size_t)y0 * L + x1], tx),
                    mixf(f[(size_t)y1 * L + x0], f[(size_t)y1 * L + x1], tx), ty);
    };
    Canvas c(N, N);
    RGBA deep = hex(0x03050c);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // The half terms line up pixel centres of the two grids: x = 3 maps to 3.5 / 2 - 0.5 =
            // 1.25. At x = 0 the result is -0.25, which is why the clamp follows.
            float fx = (x + 0.5f) * L / N - 0.5f, fy = (y + 0.5f) * L / N - 0.5f;
            fx = clampf(fx, 0.0f, L - 1.0f);
            fy = clampf(fy, 0.0f, L - 1.0f);
            float d = sample(dens, fx, fy), t = sample(tone, fx, fy);
            RGBA col = mix(c1, c2, smooth(0.3f, 0.7f, t));
            // The gas colour grows with d and the highlight with its cube, so c3 shows mainly in
            // dense spots: d = 0.5 adds 0.275 of the gas colour and 0.04 of c3, d = 1 adds 0.55
            // and 0.35.
            RGBA out_c{deep.r + col.r * d * 0.55f + c3.r * d * d * d * 0.35f,
                       deep.g + col.g * d * 0.55f + c3.g * d * d * d * 0.35f,
                       deep.b + col.b * d * 0.55f + c3.b * d * d * d * 0.35f, 1};
            c.over(x, y, out_c, 1);
        }
    // Adding or removing a draw inside the loop changes all stars after it.
    Rng rng(seed);
    for (int i = 0; i < 1400; ++i) {
        float x = rng.range(0, (float)N), y = rng.range(0, (float)N);
        // Cubing makes most stars faint: a draw of 0.5 gives b = 0.125, a radius of 0.78 and an
        // alpha of 0.43. Few come near the largest radius of 2.
        float b = std::pow(rng.unit(), 3.0f);
        float r = 0.6f + b * 1.4f;
        RGBA col = mix(hex(0xffffff), rng.unit() < 0.5f ? hex(0xa8c8ff) : hex(0xffe0c0), rng.unit() * 0.6f);
        col.a = 0.35f + 0.65f * b;
        // Visits just the pixels around the star, with a margin for its soft edge. Near the
        // borders these coordinates go outside the picture and are passed to over() as they are.
        int x0 = (int)(x - r - 2), y0 = (int)(y - r - 2);
        for (int yy = y0; yy <= y0 + (int)(2 * r) + 4; ++yy)
            for (int xx = x0; xx <= x0 + (int)(2 * r) + 4; ++xx) {
                float dd = len(V2{xx + 0.5f - x, yy + 0.5f - y});
                // A ramp one pixel wide smooths the edge: coverage is 1 up to r - 0.5 from the
                // centre, 0.5 at r and 0 from r + 0.5.
                float cov = clampf(r + 0.5f - dd, 0.0f, 1.0f);
                c.over(xx, yy, col, cov);
            }
    }
    out.png(c, name);
}

// Planet surfaces, 512 x 256, seamless across the left and right edges.
void _dg_planet(Out& out, int kind) {
    const int W = 512, H = 256;
    Canvas c(W, H);
    uint32_t seed = 900 + kind * 31;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Both axes use 64 pixels per noise unit, so features are not stretched. The picture
            // is 8 units wide, and the horizontal period passed to fbm must be 8 times the factor
            // on u: 8 for u, 12 for u * 1.5, 16 for u * 2, 32 for u * 4. Changing one without the
            // other opens a seam. The vertical period is 0 because the poles need not meet.
            float u = x * 8.0f / W, v = y * 4.0f / H;
            RGBA col{1, 1, 1, 1};
            switch (kind) {
            case 0: {  // rocky: continents and seas
                float n = fbm(u, v, 6, seed, 8, 0);
                // The narrow range makes sharp coastlines, with seas at 0.55 and land at 0.95. The
                // finer noise then darkens both by up to 15 percent.
                float land = smooth(0.48f, 0.53f, n);
                float g = mixf(0.55f, 0.95f, land) * mixf(0.85f, 1.0f, fbm(u * 4, v * 4, 3, seed + 5, 32, 0));
                col = {g, g, g, 1};
                break;
            }
            case 1: {  // neutral: dusty grey with craters
                float n = fbm(u * 1.5f, v * 1.5f, 5, seed, 12, 0);
                float g = mixf(0.55f, 0.85f, n);
                col = {g, g, g, 1};
                break;
            }
            case 2: {  // gas giant: warped bands
                float w = fbm(u, v * 2, 4, seed, 8, 0);
                // v runs from 0 to 4, so the sine covers 24 radians, a little under four bright
                // bands from pole to pole. The noise shifts its phase and makes the bands wavy.
                float band = 0.5f + 0.5f * std::sin((v + w * 0.6f) * 6.0f);
                float g = mixf(0.6f, 1.0f, band);
                col = {g, g, g, 1};
                break;
            }
            case 3: {  // ice: bright with blue cracks
                float n = fbm(u * 2, v * 2, 5, seed, 16, 0);
                // Cracks follow the lines where the noise crosses 0.5: full strength on the
                // crossing, fading to none at a difference of 0.04.
                float crack = 1.0f - smooth(0.0f, 0.04f, std::fabs(n - 0.5f));
                col = {mixf(0.95f, 0.55f, crack), mixf(0.97f, 0.7f, crack), 1.0f, 1};
                break;
            }
            default: {  // lava cracks: only the glowing lines are opaque
                float n = fbm(u * 2, v * 2, 5, seed, 16, 0);
                float crack = 1.0f - smooth(0.0f, 0.05f, std::fabs(n - 0.5f));
                // Alpha is the crack strength itself, so the picture can lie over another surface.
                // Squaring it for blue keeps the flanks orange while the middle turns nearly
                // white.
                col = {1, mixf(0.7f, 1.0f, crack), mixf(0.3f, 0.8f, crack * crack), crack};
                break;
            }
            }
            c.over(x, y, col, 1);
        }
    if (kind == 1) {
        Rng rng(seed);
        for (int i = 0; i < 40; ++i) {
            // Centres stay 20 pixels away from the top and bottom while radii stay below 16, so
            // wrapping is needed sideways only.
            float cx = rng.range(0, (float)W), cy = rng.range(20, H - 20.0f), r = rng.range(4, 16);
            for (int dx = -1; dx <= 1; ++dx) {  // drawn three times so craters wrap
                // A crater at cx = 505 with r = 10 is cut off at the right edge. Its copy at 505 -
                // 512 = -7 supplies the missing part in the first columns.
                V2 o{cx + dx * W, cy};
                c.fill([&](V2 p) { return sd_ring(p, o, r, 2.5f); }, RGBA{1, 1, 1, 0.35f});
                // The faint dark floor is shifted down and right inside the ring, which gives the
                // crater depth.
                c.fill([&](V2 p) { return sd_circle(p, o + V2{1.5f, 1.5f}, r - 2); }, RGBA{0, 0, 0, 0.18f});
            }
        }
    }
    out.png(c, "planet-tex" + std::to_string(kind));
}

// alpha_at returns a whole colour, not just alpha. It receives the radius scaled to 0 at the
// centre and 1 at the edge, and the angle in radians from -pi to pi. Multiply the angle by whole
// numbers only, so that patterns meet smoothly on the left side where it jumps.
template <class F>
Canvas _dg_radial(int S, F alpha_at) {
    Canvas c(S, S);
    float h = S / 2.0f;
    c.shape([h](V2 p) { return sd_circle(p, {h, h}, h); },
            [&](V2 p) {
                V2 d = p - V2{h, h};
                return alpha_at(len(d) / h, std::atan2(d.y, d.x));
            });
    return c;
}

}  // namespace

void gen_space(Out& out) {
    {
        // Ship: a white arrow pointing along +x, shaded so tints keep depth.
        Canvas c(64, 64);
        // The third corner, at x = 20, lies ahead of the two tails at x = 10 and forms the notch
        // at the back.
        std::vector<V2> hull = {{58, 32}, {10, 10}, {20, 32}, {10, 54}};
        c.glow([&](V2 p) { return sd_polygon(p, hull); }, RGBA{1, 1, 1, 0.25f}, 5);
        c.shape([&](V2 p) { return sd_polygon(p, hull); },
                [](V2 p) { return mix(hex(0xffffff), hex(0xb8b8b8), clampf(std::fabs(p.y - 32) / 22.0f, 0.0f, 1.0f)); });
        c.fill([](V2 p) { return sd_segment(p, {22, 32}, {50, 32}, 1.5f); }, RGBA{1, 1, 1, 1});
        out.png(c, "ship");
    }
    // Alpha falls quickly from the centre: halfway out it is 0.5 to the power 2.2, about 0.22.
    out.png(_dg_radial(32, [](float r, float) { return RGBA{1, 1, 1, std::pow(1 - r, 2.2f)}; }), "spark");
    out.png(_dg_radial(32, [](float r, float a) {
                // cos(2a) reaches 1 or -1 every 90 degrees, so the power of 40 leaves four thin
                // arms along the axes, added to a round core.
                float cross = std::pow(std::fabs(std::cos(2 * a)), 40.0f) * (1 - r) * 0.6f;
                return RGBA{1, 1, 1, clampf(std::exp(-r * r * 14) + cross, 0.0f, 1.0f)};
            }),
            "star");
    {
        // "you" marks the player's planets: a broken ring that the painter spins.
        Canvas c(128, 128);
        c.fill([](V2 p) {
            V2 d = p - V2{64, 64};
            float a = std::atan2(d.y, d.x);
            // cos(4a) above 0.2 keeps four arcs of about 39 degrees, with gaps of about 51 between
            // them. The factor 20 brings the cosine near pixel scale at radius 56, so the arc ends
            // are as crisp as the ring's edges.
            float gap = std::cos(a * 4);
            return std::max(sd_ring(p, {64, 64}, 56, 5), -(gap - 0.2f) * 20.0f);
        }, RGBA{1, 1, 1, 1});
        // The glow uses the unbroken ring, so the gaps stay faintly visible.
        c.glow([](V2 p) { return sd_ring(p, {64, 64}, 56, 5); }, RGBA{1, 1, 1, 0.25f}, 6);
        out.png(c, "you");
    }
    {
        // Box corners: the quarter of a rounded line end, matching "line".
        for (int k = 0; k < 2; ++k) {
            int S = k == 0 ? 32 : 16;
            Canvas c(S, S);
            // The circle is centred on the lower right corner of the picture, so just its upper
            // left quarter is drawn. Alpha is full up to 0.55 of the size and gone at the full
            // size, the same proportions for both sizes.
            c.shape([S](V2 p) { return sd_circle(p, {(float)S, (float)S}, (float)S); },
                    [S](V2 p) {
                        float t = len(p - V2{(float)S, (float)S}) / S;
                        return RGBA{1, 1, 1, 1.0f - smooth(0.55f, 1.0f, t)};
                    });
            out.png(c, k == 0 ? "corner" : "corner0");
        }
    }
    _dg_background(out, "background01", 101, hex(0x2a3a9a), hex(0x6a2aa0), hex(0x9ab8ff));
    _dg_background(out, "background02", 202, hex(0x106a6a), hex(0x2a4a9a), hex(0x8affd8));
    _dg_background(out, "background03", 303, hex(0x8a2050), hex(0x3a2a8a), hex(0xff9ac8));
    _dg_background(out, "background04", 404, hex(0x8a4a18), hex(0x5a1a3a), hex(0xffc880));
    _dg_background(out, "background05", 505, hex(0x1a2a6a), hex(0x102a4a), hex(0x7aa8ff));
    for (int i = 0; i < 5; ++i) _dg_planet(out, i);
    // Aura: the sphere fills 1/1.9375 of the half-side; the glow hugs its rim.
    out.png(_dg_radial(256, [](float r, float) {
                // The exponent of 6 keeps the sphere nearly clear until close to its rim: halfway
                // there alpha is below 0.01, and at the rim it is 0.5. Outside it starts at 0.65
                // and decays to under 0.01 at the picture's edge.
                float rim = 1.0f / 1.9375f;
                float t = r < rim ? std::pow(r / rim, 6.0f) * 0.5f : std::exp(-(r - rim) * 9.0f) * 0.65f;
                return RGBA{1, 1, 1, clampf(t, 0.0f, 1.0f)};
            }),
            "planet-aura");
    {
        // Percentage slider (box border 7): a slim glass track and a round knob.
        Canvas t(42, 42);
        t.shape([](V2 p) { return sd_box(p, {21, 21}, {19, 19.5f}, 12); },
                [](V2 p) { return mix(hex(0x0a1428, 0.75f), hex(0x142446, 0.75f), p.y / 42.0f); });
        t.fill([](V2 p) { return std::fabs(sd_box(p, {21, 21}, {19, 19.5f}, 12)) - 1.2f; }, hex(0x5f8fd0, 0.9f));
        out.png(t, "slider-line");
        Canvas d(64, 64);
        d.glow([](V2 p) { return sd_circle(p, {32, 32}, 22); }, hex(0x7cc8ff, 0.5f), 9);
        d.shape([](V2 p) { return sd_circle(p, {32, 32}, 22); },
                [](V2 p) { return mix(hex(0xffffff), hex(0x8fb8ee), clampf(len(p - V2{26, 24}) / 30.0f, 0.0f, 1.0f)); });
        out.png(d, "slider-dot");
    }
    out.png(_dg_radial(256, [](float r, float a) {
                // The angle term varies the corona between 0.6 and 1 of its strength in nine soft
                // lobes, and the second exponential adds the bright centre.
                float corona = std::exp(-r * 3.5f) * (0.8f + 0.2f * std::cos(a * 9));
                return RGBA{1, 0.95f, 0.85f, clampf(corona + std::exp(-r * r * 60) , 0.0f, 1.0f)};
            }),
            "map-aura-sun");
    for (int k = 1; k <= 2; ++k) {
        Canvas c(256, 256);
        RGBA a = k == 1 ? hex(0x5a6aff) : hex(0x2ad0c0), b = k == 1 ? hex(0xc05aff) : hex(0xff6aa8);
        c.shape([](V2 p) { return sd_circle(p, {128, 128}, 128); },
                [&](V2 p) {
                    float r = len(p - V2{128, 128}) / 128.0f;
                    float n = fbm(p.x / 48.0f, p.y / 48.0f, 5, 700 + k);
                    // Noise gives the cloud its shape, and the radial factor takes it to zero at
                    // the circle's edge so that no round border shows.
                    float d = smooth(0.3f, 0.8f, n) * std::pow(clampf(1 - r, 0.0f, 1.0f), 1.5f);
                    // The blend between the two colours uses a second noise with its own seed and
                    // larger features, so hue and density vary independently.
                    RGBA col = mix(a, b, fbm(p.x / 90.0f, p.y / 90.0f, 3, 750 + k));
                    col.a = d * 0.9f;
                    return col;
                });
        out.png(c, "map-nebula" + std::to_string(k));
    }
    {
        Canvas c(64, 16);
        // Alpha depends on y alone, so the strip can be stretched lengthwise without a visible
        // change. It falls from 1 in the middle to under 0.01 at the long edges.
        c.shape([](V2 p) { return std::fabs(p.y - 8) - 8; },
                [](V2 p) { float t = std::fabs(p.y - 8) / 8.0f; return RGBA{1, 1, 1, std::exp(-t * t * 5)}; });
        out.png(c, "map-line");
    }
    {
        Canvas c(128, 128);
        auto sd = [](V2 p) {
            float ring = sd_ring(p, {64, 64}, 44, 5);
            // Each tick starts 46 from the centre and its round end reaches in to 43, so it joins
            // the ring of radius 44.
            float ticks = std::min(std::min(sd_segment(p, {64, 4}, {64, 18}, 3), sd_segment(p, {64, 110}, {64, 124}, 3)),
                                   std::min(sd_segment(p, {4, 64}, {18, 64}, 3), sd_segment(p, {110, 64}, {124, 64}, 3)));
            return std::min(ring, ticks);
        };
        c.glow(sd, RGBA{1, 1, 1, 0.3f}, 6);
        c.fill(sd, RGBA{1, 1, 1, 1});
        out.png(c, "map-marker");
    }
    {
        Canvas c(128, 128);
        c.glow([](V2 p) { return sd_ring(p, {64, 64}, 56, 3); }, RGBA{1, 1, 1, 0.3f}, 6);
        c.fill([](V2 p) { return sd_ring(p, {64, 64}, 56, 3); }, RGBA{1, 1, 1, 1});
        out.png(c, "map-circle");
    }
    out.png(_dg_radial(256, [](float r, float a) {
                // Six narrow rays, one every 60 degrees, fade outwards. The halo is a thin circle
                // at 0.62 of the radius, and the sum is clamped because rays and core add up to
                // more than 1 at the centre.
                float rays = std::pow(std::fabs(std::cos(a * 3)), 60.0f) * std::exp(-r * 2.5f);
                float halo = std::exp(-std::pow((r - 0.62f) / 0.04f, 2.0f)) * 0.35f;
                float core = std::exp(-r * r * 40);
                return RGBA{0.9f, 0.95f, 1, clampf(rays + halo + core, 0.0f, 1.0f)};
            }),
            "map-flare3");
    (void)kPi;
}

}  // namespace dg
