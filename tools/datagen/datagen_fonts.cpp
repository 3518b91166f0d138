// Bitmap fonts: each face is rasterised from a DejaVu TrueType file into one
// white-on-transparent texture "<name>.png" and a text descriptor
// "<name>.fnt" in the BMFont text layout the font module reads:
//
//   common lineHeight=L base=B scaleW=W scaleH=H pages=1
//   char id=C x= y= width= height= xoffset= yoffset= xadvance=
//
// One glyph per byte value: printable ASCII and Latin-1 (code points equal
// the byte). Glyphs sit 2 texels apart so mipmaps do not bleed.
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "datagen.h"

namespace dg {
namespace {

struct FontSpec {
    const char* name;
    const char* ttf;
    float line;     // rasterised line height in pixels (ascent - descent)
    int outline;    // outline radius in pixels, 0 = none
    float margin;   // the largest margin the program gives the font, as a
                    // fraction of the line height
};

// Text fields and the chat set margins of a sixteenth of the line (the text
// moves down by a sixteenth, and the line ends a sixteenth above the bottom
// of the glyph box) and clip to the line; the play font's labels use three
// thirty-seconds.
const FontSpec kFonts[] = {
    {"font", kFontSans, 48, 0, 1 / 16.0f},
    {"font-gui", kFontSans, 48, 0, 1 / 16.0f},
    {"font-gui2", kFontSansBold, 48, 0, 1 / 16.0f},
    {"font-play", kFontSansBold, 48, 0, 3 / 32.0f},
    {"font-outline", kFontSansBold, 48, 4, 1 / 16.0f},
    {"font-console", kFontMono, 40, 0, 1 / 16.0f},
};

struct Glyph {
    int id = 0, x = 0, y = 0, w = 0, h = 0, xoff = 0, yoff = 0, adv = 0;
    std::vector<float> cov;  // glyph coverage, w*h
    std::vector<float> edge; // outline coverage, w*h
};

bool _dg_read(const char* path, std::vector<unsigned char>& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return !data.empty();
}

void _dg_font(Out& out, const FontSpec& spec) {
    std::vector<unsigned char> ttf;
    stbtt_fontinfo info;
    if (!_dg_read(spec.ttf, ttf) || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "zem_datagen: cannot read font %s (install fonts-dejavu-core)\n", spec.ttf);
        out.failed = true;
        return;
    }
    int asc, desc, gap;
    stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
    float scale = spec.line / (float)(asc - desc);
    int r = spec.outline;
    int base = (int)std::lround(asc * scale) + r;
    int line_height = (int)std::lround((asc - desc + gap) * scale) + 2 * r;

    std::vector<Glyph> glyphs;
    for (int c = 32; c < 256; ++c) {
        if (c >= 127 && c < 160) continue;
        int gi = stbtt_FindGlyphIndex(&info, c);
        if (gi == 0 && c != 32) continue;
        Glyph g;
        g.id = c;
        int adv, lsb;
        stbtt_GetGlyphHMetrics(&info, gi, &adv, &lsb);
        g.adv = (int)std::lround(adv * scale) + r;
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(&info, gi, scale, scale, &x0, &y0, &x1, &y1);
        int bw = x1 - x0, bh = y1 - y0;
        if (c != 32 && bw > 0 && bh > 0) {
            std::vector<unsigned char> bmp((size_t)bw * bh);
            stbtt_MakeGlyphBitmap(&info, bmp.data(), bw, bh, bw, scale, scale, gi);
            g.w = bw + 2 * r;
            g.h = bh + 2 * r;
            g.xoff = x0 - r + r / 2;
            g.yoff = base + y0 - r;
            g.cov.assign((size_t)g.w * g.h, 0.0f);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) g.cov[(size_t)(y + r) * g.w + x + r] = bmp[(size_t)y * bw + x] / 255.0f;
            if (r > 0) {
                // Outline: the glyph dilated by a disc of radius r.
                g.edge.assign(g.cov.size(), 0.0f);
                for (int y = 0; y < g.h; ++y)
                    for (int x = 0; x < g.w; ++x) {
                        float m = 0;
                        for (int dy = -r; dy <= r; ++dy)
                            for (int dx = -r; dx <= r; ++dx) {
                                int sx = x + dx, sy = y + dy;
                                if (sx < 0 || sy < 0 || sx >= g.w || sy >= g.h) continue;
                                float d = std::sqrt((float)(dx * dx + dy * dy));
                                float wgt = clampf(r + 0.5f - d, 0.0f, 1.0f);
                                m = std::max(m, g.cov[(size_t)sy * g.w + sx] * wgt);
                            }
                        g.edge[(size_t)y * g.w + x] = std::min(1.0f, m * 1.5f);
                    }
            }
        }
        glyphs.push_back(std::move(g));
    }

    // The descenders ('_' and '|' reach the face's full descent) would end
    // on the line's last row, where a margin moves the bottom of the line
    // up and a field's clip cuts them. Printable ASCII is moved up so that
    // it lies in rows 0 .. L - L * margin, centred when there is room; the
    // baseline moves with it, so every glyph keeps its place on the line.
    int top = line_height, bottom = 0;
    for (const Glyph& g : glyphs) {
        if (g.id < 33 || g.id > 126 || g.h == 0) continue;
        top = std::min(top, g.yoff);
        bottom = std::max(bottom, g.yoff + g.h);
    }
    int limit = (int)std::floor(line_height * (1.0f - spec.margin));
    int spare = limit - (bottom - top);
    if (spare < 0) {
        std::fprintf(stderr, "zem_datagen: %s: ASCII glyphs take %d rows, the line shows %d\n", spec.name,
                     bottom - top, limit);
        out.failed = true;
        return;
    }
    int shift = top - spare / 2;
    for (Glyph& g : glyphs) g.yoff -= shift;
    base -= shift;

    // Shelf packing into a power-of-two texture 1024 wide.
    const int W = 1024, pad = 2;
    int x = pad, y = pad, row = 0;
    for (Glyph& g : glyphs) {
        if (g.w == 0) continue;
        if (x + g.w + pad > W) {
            x = pad;
            y += row + pad;
            row = 0;
        }
        g.x = x;
        g.y = y;
        x += g.w + pad;
        row = std::max(row, g.h);
    }
    int H = 64;
    while (H < y + row + pad) H *= 2;

    Canvas tex(W, H);
    for (const Glyph& g : glyphs) {
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i) {
                float c = g.cov[(size_t)j * g.w + i];
                float e = r > 0 ? g.edge[(size_t)j * g.w + i] : 0.0f;
                float a = c + e * (1 - c);
                if (a <= 0) continue;
                float* d = &tex.px[((size_t)(g.y + j) * W + g.x + i) * 4];
                d[0] = d[1] = d[2] = c;  // white glyph over a black outline, premultiplied
                d[3] = a;
            }
    }
    out.png(tex, spec.name);

    std::string fnt;
    char line[256];
    std::snprintf(line, sizeof line, "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=0 padding=0,0,0,0 spacing=%d,%d outline=%d\n",
                  spec.name, (int)spec.line, pad, pad, r);
    fnt += line;
    std::snprintf(line, sizeof line, "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0\n", line_height,
                  base, W, H);
    fnt += line;
    std::snprintf(line, sizeof line, "page id=0 file=\"%s.png\"\n", spec.name);
    fnt += line;
    std::snprintf(line, sizeof line, "chars count=%d\n", (int)glyphs.size());
    fnt += line;
    for (const Glyph& g : glyphs) {
        std::snprintf(line, sizeof line,
                      "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=15\n", g.id,
                      g.x, g.y, g.w, g.h, g.xoff, g.yoff, g.adv);
        fnt += line;
    }
    out.bytes(std::string(spec.name) + ".fnt", std::vector<unsigned char>(fnt.begin(), fnt.end()));
}

}  // namespace

void gen_fonts(Out& out) {
    for (const FontSpec& f : kFonts) _dg_font(out, f);
}

}  // namespace dg
