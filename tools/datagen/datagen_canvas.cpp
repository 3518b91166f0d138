// Canvas, shapes, noise and PNG output of the data generator.
#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstdio>

#include "datagen.h"

namespace dg {

const char* const kFontSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kFontSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kFontMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Takes 0xRRGGBB; bits above the low 24 are ignored, so opacity comes from a alone. 0x2a5ea8 gives
// 42/255, 94/255 and 168/255. The colour is not premultiplied.
RGBA hex(uint32_t rgb, float a) {
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a};
}

RGBA mix(RGBA a, RGBA b, float t) {
    return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t), mixf(a.a, b.a, t)};
}

float sd_circle(V2 p, V2 c, float r) { return len(p - c) - r; }

// half is the outer half-size, rounding included: the box is shrunk by radius, measured, then
// grown back. With half 10 and radius 2, a point 13 right of the centre has qx = 5 and qy = -8,
// giving 5 - 2 = 3.
float sd_box(V2 p, V2 c, V2 half, float radius) {
    float qx = std::fabs(p.x - c.x) - half.x + radius;
    float qy = std::fabs(p.y - c.y) - half.y + radius;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float sd_segment(V2 p, V2 a, V2 b, float r) {
    V2 pa = p - a, ba = b - a;
    float bb = dot(ba, ba);
    // When a and b coincide, t stays 0 and the shape becomes a circle of radius r instead of
    // dividing by zero.
    float t = bb > 0.0f ? clampf(dot(pa, ba) / bb, 0.0f, 1.0f) : 0.0f;
    return len(pa - ba * t) - r;
}

// Keeps the smallest squared edge distance and takes one root at the end; the sign is negative
// inside for either winding. Fewer than three vertices count as far outside. Neighbouring vertices
// must differ, since each edge's squared length is a divisor.
float sd_polygon(V2 p, const std::vector<V2>& v) {
    size_t n = v.size();
    if (n < 3) return 1e9f;
    float d = dot(p - v[0], p - v[0]);
    float s = 1.0f;
    // j trails i and starts at the last vertex, so the first edge handled is the one that closes
    // the outline.
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
        V2 e = v[j] - v[i];
        V2 w = p - v[i];
        float t = clampf(dot(w, e) / dot(e, e), 0.0f, 1.0f);
        V2 b = w - e * t;
        d = std::min(d, dot(b, b));
        // Flips the sign for each edge that crosses the horizontal line through p on one side of
        // it. Pairing >= with < makes a vertex shared by two edges count for only one of them.
        bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

// The band straddles r: radius 24 with thickness 2.5 covers 22.75 to 25.25.
float sd_ring(V2 p, V2 c, float r, float thickness) {
    return std::fabs(len(p - c) - r) - thickness * 0.5f;
}

namespace {

uint32_t _dg_hash(int x, int y, uint32_t seed) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

int _dg_wrap(int v, int period) {
    if (period <= 0) return v;
    // % keeps the sign of v, so with period 8, -1 stays -1 here and the next line turns it into 7.
    v %= period;
    return v < 0 ? v + period : v;
}

}  // namespace

// Blends hashed values at the four surrounding lattice corners, giving 0 to 1. px and py are
// periods in lattice cells; both corners of a cell are wrapped, so the last cell blends into the
// first and the result tiles. Zero or less means no tiling.
float noise2(float x, float y, uint32_t seed, int px, int py) {
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - ix, fy = y - iy;
    float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    auto v = [&](int a, int b) {
        return (_dg_hash(_dg_wrap(a, px), _dg_wrap(b, py), seed) & 0xFFFFFF) / 16777215.0f;
    };
    float a = v(ix, iy), b = v(ix + 1, iy), c = v(ix, iy + 1), d = v(ix + 1, iy + 1);
    return mixf(mixf(a, b, ux), mixf(c, d, ux), uy);
}

float fbm(float x, float y, int octaves, uint32_t seed, int px, int py) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * noise2(x, y, seed + (uint32_t)i * 101u, px, py);
        norm += amp;
        x *= 2;
        y *= 2;
        // The periods double with the coordinates, so every octave repeats over the same original
        // distance.
        px *= 2;
        py *= 2;
        amp *= 0.5f;
    }
    // Dividing by the summed amplitudes (0.875 for three octaves) keeps the range of noise2.
    // octaves must be at least 1.
    return sum / norm;
}

Canvas::Canvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0.0f) {}

// c has straight alpha, while the canvas stores premultiplied colour. Half-opaque white over
// opaque black gives 0.5 in each colour channel and alpha 1. Pixels off the canvas are dropped, so
// shapes may overhang its edges.
void Canvas::over(int x, int y, RGBA c, float cov) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float a = clampf(c.a * cov, 0.0f, 1.0f);
    float* d = &px[((size_t)y * w + x) * 4];
    d[0] = c.r * a + d[0] * (1 - a);
    d[1] = c.g * a + d[1] * (1 - a);
    d[2] = c.b * a + d[2] * (1 - a);
    d[3] = a + d[3] * (1 - a);
}

void Canvas::stamp(const unsigned char* cov, int cw, int ch, int stride, int x, int y, RGBA c) {
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            unsigned char v = cov[j * stride + i];
            if (v) over(x + i, y + j, c, v / 255.0f);
        }
}

bool Canvas::save_png(const std::string& path) const {
    std::vector<unsigned char> out((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; ++i) {
        float a = clampf(px[i * 4 + 3], 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            // PNG stores straight alpha, so the premultiplication is undone: 0.25 at alpha 0.5
            // becomes 0.5 and is written as 128. Fully transparent pixels become black.
            float v = a > 0.0f ? px[i * 4 + k] / a : 0.0f;
            out[i * 4 + k] = (unsigned char)std::lround(clampf(v, 0.0f, 1.0f) * 255.0f);
        }
        out[i * 4 + 3] = (unsigned char)std::lround(a * 255.0f);
    }
    return stbi_write_png(path.c_str(), w, h, 4, out.data(), w * 4) != 0;
}

// Each byte of text is taken as one code point, so this handles Latin-1 and not multi-byte UTF-8.
// A false return comes before anything is drawn.
bool text_stamp(Canvas& c, const char* ttf_path, const char* text, float pixel_height, float cx,
                float cy, RGBA colour) {
    FILE* f = std::fopen(ttf_path, "rb");
    if (!f) return false;
    std::vector<unsigned char> ttf;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) ttf.insert(ttf.end(), buf, buf + n);
    std::fclose(f);
    // info keeps pointers into ttf, so that buffer must stay alive and unmoved until the last
    // glyph is drawn.
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) return false;
    float scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
    int asc, desc, gap;
    stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
    // Measure, then draw centred on (cx, cy) by the ascent-descent box.
    float width = 0;
    for (const char* s = text; *s; ++s) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&info, (unsigned char)*s, &adv, &lsb);
        width += adv * scale;
        if (s[1]) width += stbtt_GetCodepointKernAdvance(&info, (unsigned char)s[0], (unsigned char)s[1]) * scale;
    }
    float pen = cx - width / 2;
    // desc is negative and canvas y grows downwards. With a scaled ascent of 38 and descent of
    // -10, the baseline is cy + 14 and the box spans cy - 24 to cy + 24.
    float base = cy + (asc + desc) * scale / 2;
    for (const char* s = text; *s; ++s) {
        int cp = (unsigned char)*s;
        int x0, y0, x1, y1;
        // The fraction of the pen position goes to the rasteriser and the whole part to stamp, so
        // spacing is not rounded per glyph. The box and bitmap calls need the same sx for their
        // sizes to agree.
        float sx = pen - std::floor(pen);
        stbtt_GetCodepointBitmapBoxSubpixel(&info, cp, scale, scale, sx, 0, &x0, &y0, &x1, &y1);
        int gw = x1 - x0, gh = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> g((size_t)gw * gh);
            stbtt_MakeCodepointBitmapSubpixel(&info, g.data(), gw, gh, gw, scale, scale, sx, 0, cp);
            c.stamp(g.data(), gw, gh, gw, (int)std::floor(pen) + x0, (int)std::lround(base) + y0, colour);
        }
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&info, cp, &adv, &lsb);
        pen += adv * scale;
        if (s[1]) pen += stbtt_GetCodepointKernAdvance(&info, cp, (unsigned char)s[1]) * scale;
    }
    return true;
}

void Out::png(const Canvas& c, const std::string& name) {
    std::string p = path(name + ".png");
    // A name containing a dot is used as it stands; otherwise ".png" is appended.
    if (name.find('.') != std::string::npos) p = path(name);
    if (!c.save_png(p)) {
        std::fprintf(stderr, "zem_datagen: cannot write %s\n", p.c_str());
        failed = true;
        return;
    }
    ++files;
}

void Out::bytes(const std::string& name, const std::vector<unsigned char>& data) {
    std::string p = path(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        std::fprintf(stderr, "zem_datagen: cannot write %s\n", p.c_str());
        failed = true;
        if (f) std::fclose(f);
        return;
    }
    // Buffered data may reach the disk only on closing, so a full disk can first show up here. The
    // file is counted only after this succeeds.
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "zem_datagen: cannot write %s\n", p.c_str());
        failed = true;
        return;
    }
    ++files;
}

}  // namespace dg
