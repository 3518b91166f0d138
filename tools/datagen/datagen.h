// The data-folder generator: every picture, font, sound and tune the game
// loads is drawn or synthesised here from code, so the repository holds no
// binary assets. Output is deterministic: fixed seeds, no clock, no
// threads, so two runs write the same bytes.
//
// Pictures are built on a Canvas of premultiplied float RGBA and written as
// straight-alpha PNG (the texture upload premultiplies again). Shapes are
// signed-distance functions in pixel units: negative inside, anti-aliased
// over one pixel at the edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace dg {

struct V2 {
    float x, y;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float len(V2 a) { return std::sqrt(dot(a, a)); }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float smooth(float e0, float e1, float x) {
    float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Straight (not premultiplied) colour, components 0..1.
struct RGBA {
    float r, g, b, a;
};
RGBA hex(uint32_t rgb, float a = 1.0f);
RGBA mix(RGBA a, RGBA b, float t);

// Signed distances.
float sd_circle(V2 p, V2 c, float r);
float sd_box(V2 p, V2 c, V2 half, float radius);
float sd_segment(V2 p, V2 a, V2 b, float r);
float sd_polygon(V2 p, const std::vector<V2>& v);
float sd_ring(V2 p, V2 c, float r, float thickness);

// A deterministic generator (xorshift64*), the only randomness used.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return (uint32_t)((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    float unit() { return (float)(next() >> 8) / 16777216.0f; }
    float range(float a, float b) { return a + (b - a) * unit(); }
};

// Value noise on an integer lattice with an optional period (0 = none) per
// axis, and its fractal sum; results in 0..1.
float noise2(float x, float y, uint32_t seed, int px = 0, int py = 0);
float fbm(float x, float y, int octaves, uint32_t seed, int px = 0, int py = 0);

class Canvas {
public:
    Canvas(int w, int h);
    int w, h;
    std::vector<float> px;  // premultiplied RGBA

    // Composites a colour with a coverage 0..1 over pixel (x, y).
    void over(int x, int y, RGBA c, float cov);
    // Fills the shape sdf(p) < 0 with paint(p), edge softness in pixels.
    template <class Sdf, class Paint>
    void shape(Sdf sdf, Paint paint, float soft = 1.0f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                V2 p{x + 0.5f, y + 0.5f};
                float d = sdf(p);
                float cov = clampf(0.5f - d / soft, 0.0f, 1.0f);
                if (cov > 0.0f) over(x, y, paint(p), cov);
            }
    }
    template <class Sdf>
    void fill(Sdf sdf, RGBA c, float soft = 1.0f) {
        shape(sdf, [c](V2) { return c; }, soft);
    }
    // A glow outside (and inside) a shape: alpha falls from c.a at the edge
    // to 0 at `radius` pixels away.
    template <class Sdf>
    void glow(Sdf sdf, RGBA c, float radius) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float d = sdf(V2{x + 0.5f, y + 0.5f});
                float t = 1.0f - clampf(std::fabs(d) / radius, 0.0f, 1.0f);
                if (t > 0.0f) over(x, y, c, t * t);
            }
    }
    // Coverage bitmap (0..255) composited at (x, y) in colour c.
    void stamp(const unsigned char* cov, int cw, int ch, int stride, int x, int y, RGBA c);
    bool save_png(const std::string& path) const;
};

// Text rendered with the bundled TrueType fonts into coverage, for logos and
// icon letters. Returns false when the font file is missing.
bool text_stamp(Canvas& c, const char* ttf_path, const char* text, float pixel_height, float cx,
                float cy, RGBA colour);

// Output folder and the files written so far (for the summary line).
struct Out {
    std::string dir;
    int files = 0;
    bool failed = false;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void png(const Canvas& c, const std::string& name);
    void bytes(const std::string& name, const std::vector<unsigned char>& data);
};

extern const char* const kFontSans;
extern const char* const kFontSansBold;
extern const char* const kFontMono;

void gen_fonts(Out& out);
void gen_gui(Out& out);
void gen_icons(Out& out);
void gen_ranks(Out& out);
void gen_space(Out& out);
void gen_audio(Out& out);

}  // namespace dg
