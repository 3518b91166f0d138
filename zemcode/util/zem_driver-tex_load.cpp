// Texture upload. Invariant: a non-zero name returned from here is a complete
// texture (level 0 down to 1 x 1 all uploaded without a GL error); anything
// short of that is deleted and reported as 0 with all sizes 0.
#include "zem_tex.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <stb_image.h>

#include "zem_log.h"
#include "zem_stb_memory.h"

namespace {

struct _TexLoadData {
    int64_t total_ms;  // time spent on mip levels since start
    // The bytes the last upload held besides the caller's pixels and the
    // texture.
    size_t scratch_bytes;
};
_TexLoadData _tex_load;

// Largest side we pad to; bigger sides are uploaded as they are.
constexpr int _TEX_SIDE_MAX = 4096;

void _drain_gl_errors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
}

void _avg2(unsigned char* out, unsigned char const* a, unsigned char const* b) {
    for (int c = 0; c < 4; c++) out[c] = (unsigned char)((a[c] + b[c] + 1) >> 1);
}

}  // namespace

void _driver_tex_premultiply(unsigned char* pixels, int w, int h) {
    if (!pixels || w < 1 || h < 1) return;
    size_t n = (size_t)w * (size_t)h;
    for (size_t i = 0; i < n; i++) {
        unsigned char* p = pixels + i * 4;
        unsigned a = p[3];
        p[0] = (unsigned char)((p[0] * a) >> 8);
        p[1] = (unsigned char)((p[1] * a) >> 8);
        p[2] = (unsigned char)((p[2] * a) >> 8);
    }
}

int _driver_tex_side(int side) {
    for (int s = 64; s <= _TEX_SIDE_MAX; s *= 2) {
        if (s >= side) return s;
    }
    return side;
}

void _driver_tex_load_downscale_horz(unsigned char* pixels, int w, int h) {
    if (!pixels || w < 2 || h < 1) return;
    int nw = w / 2;
    for (int y = 0; y < h; y++) {
        unsigned char const* src = pixels + (size_t)y * w * 4;
        unsigned char* dst = pixels + (size_t)y * nw * 4;
        for (int x = 0; x < nw; x++) {
            unsigned char px[4];
            _avg2(px, src + x * 8, src + x * 8 + 4);
            memcpy(dst + x * 4, px, 4);
        }
    }
}

void _driver_tex_load_downscale_vert(unsigned char* pixels, int w, int h) {
    if (!pixels || w < 1 || h < 2) return;
    int nh = h / 2;
    size_t row = (size_t)w * 4;
    for (int y = 0; y < nh; y++) {
        unsigned char const* a = pixels + (size_t)(2 * y) * row;
        unsigned char const* b = a + row;
        unsigned char* dst = pixels + (size_t)y * row;
        for (int x = 0; x < w; x++) {
            unsigned char px[4];
            _avg2(px, a + x * 4, b + x * 4);
            memcpy(dst + x * 4, px, 4);
        }
    }
}

void _driver_tex_load_downscale(unsigned char* pixels, int* w, int* h) {
    int cw = *w, ch = *h;
    if (cw >= 2 && ch >= 2) {
        int nw = cw / 2, nh = ch / 2;
        size_t row = (size_t)cw * 4;
        for (int y = 0; y < nh; y++) {
            unsigned char const* r0 = pixels + (size_t)(2 * y) * row;
            unsigned char const* r1 = r0 + row;
            unsigned char* dst = pixels + (size_t)y * nw * 4;
            for (int x = 0; x < nw; x++) {
                unsigned char const* a = r0 + x * 8;
                unsigned char const* c = r1 + x * 8;
                unsigned char px[4];
                for (int k = 0; k < 4; k++) {
                    px[k] = (unsigned char)((a[k] + a[k + 4] + c[k] + c[k + 4] + 2) >> 2);
                }
                memcpy(dst + x * 4, px, 4);
            }
        }
        *w = nw;
        *h = nh;
    } else if (cw >= 2 && ch == 1) {
        _driver_tex_load_downscale_horz(pixels, cw, 1);
        *w = cw / 2;
    } else if (cw <= 1 && ch >= 2) {
        if (cw == 1) _driver_tex_load_downscale_vert(pixels, 1, ch);
        *h = ch / 2;
    } else if (cw >= 2 && ch <= 0) {
        *w = cw / 2;
    }
}

int64_t _driver_tex_bytes(int w, int h, bool halved) {
    if (w < 1 || h < 1) return 0;
    int64_t lw = _driver_tex_side(w), lh = _driver_tex_side(h);
    if (halved && lw >= 65 && lh >= 65) {
        lw /= 2;
        lh /= 2;
    }
    // The levels as _driver_tex_load_downscale makes them.
    int64_t texels = lw * lh;
    while (lw > 1 || lh > 1) {
        if (lw >= 2) lw /= 2;
        if (lh >= 2) lh /= 2;
        texels += lw * lh;
    }
    return texels * 4;
}

int64_t _driver_tex_pad_bytes(int w, int h) {
    if (w < 1 || h < 1) return 0;
    int64_t tw = _driver_tex_side(w), th = _driver_tex_side(h);
    return tw == w && th == h ? 0 : tw * th * 4;
}

bool _driver_tex_small_screen() {
    GfxHostFacts f = _gfx_host_facts();
    // No idiom yet (video not started) counts as desktop: nothing is known
    // about the screen.
    if (!f.idiom || !*f.idiom || strcmp(f.idiom, "desktop") == 0) return false;
    int sw = (int)(f.width * f.scale);
    int sh = (int)(f.height * f.scale);
    return sw < 720 || sh < 720 || (sw < 1280 && sh < 1280);
}

int _has_glGenerateMipmap() { return 0; }
int _has_gl_generate_mipmap() { return 0; }
int _has_gl_manual_mipmap() { return 1; }
int _zem_gl_texture_min_filter() { return GL_LINEAR_MIPMAP_LINEAR; }
int _zem_gl_texture_mag_filter() { return GL_LINEAR; }

int _driver_gl_version_parse(char const* text) {
    if (!text) return 0;
    char buf[256];
    size_t n = 0;
    while (text[n] && n < sizeof buf - 1 && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) {
        buf[n] = text[n];
        n++;
    }
    buf[n] = 0;
    int parts[3] = {0, 0, 0};
    char const* p = buf;
    for (int i = 0; i < 3 && *p; i++) {
        parts[i] = atoi(p);
        char const* dot = strchr(p, '.');
        if (!dot) break;
        p = dot + 1;
    }
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

int _driver_gl_version() {
    return _driver_gl_version_parse((char const*)glGetString(GL_VERSION));
}

int64_t _driver_tex_load_total_ms() { return _tex_load.total_ms; }

namespace {

// One mip level as the upload makes it, without a padded copy: the image's
// own texels (the core, cw x ch packed RGBA at `core`), the texel every
// padding column repeats for each core row (right), the texel every padding
// row repeats for each core column (bottom) and the one of the corner.
// Padding by edge replication stays so level after level: a texel made
// from padding only is the box of the padding it covers.
struct _Level {
    int lw = 0, lh = 0;  // the texture level's size
    int cw = 0, ch = 0;  // the core's size (at most lw x lh)
    unsigned char* core = nullptr;
    std::vector<uint32_t> right, bottom;
    uint32_t corner = 0;
};

uint32_t _texel(unsigned char const* p) {
    uint32_t t;
    memcpy(&t, p, 4);
    return t;
}

uint32_t _box4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) {
        uint32_t s = ((a >> k) & 255) + ((b >> k) & 255) + ((c >> k) & 255) + ((d >> k) & 255);
        out |= ((s + 2) >> 2) << k;
    }
    return out;
}

uint32_t _avg2t(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) out |= ((((a >> k) & 255) + ((b >> k) & 255) + 1) >> 1) << k;
    return out;
}

// Texel x of a row of n texels followed by its padding texel.
inline uint32_t _at(unsigned char const* row, int n, uint32_t beyond, int x) {
    return x < n ? _texel(row + (size_t)x * 4) : beyond;
}

// The next level, with the filters of _driver_tex_load_downscale over the
// whole padded level. Its core goes to `out` (room for the new core; it may
// be the old core itself, which is read ahead of every write).
void _level_down(_Level& l, unsigned char* out) {
    int const cw = l.cw, ch = l.ch;
    if (l.lw >= 2 && l.lh >= 2) {
        int nlw = l.lw / 2, nlh = l.lh / 2;
        int ncw = std::min((cw + 1) / 2, nlw), nch = std::min((ch + 1) / 2, nlh);
        // Source row y: a core row (beyond it its right texel) or, past the
        // core, the bottom row (beyond it the corner).
        auto row = [&](int y, uint32_t* beyond) -> unsigned char const* {
            if (y < ch) {
                *beyond = cw < l.lw ? l.right[(size_t)y] : 0;
                return l.core + (size_t)y * cw * 4;
            }
            *beyond = l.corner;
            return reinterpret_cast<unsigned char const*>(l.bottom.data());
        };
        std::vector<uint32_t> right(cw < l.lw ? (size_t)nch : 0), bottom(ch < l.lh ? (size_t)ncw : 0);
        for (int y = 0; y < nch; y++) {
            uint32_t b0, b1;
            unsigned char const* r0 = row(2 * y, &b0);
            unsigned char const* r1 = row(2 * y + 1, &b1);
            unsigned char* dst = out + (size_t)y * ncw * 4;
            for (int x = 0; x < ncw; x++) {
                uint32_t t = _box4(_at(r0, cw, b0, 2 * x), _at(r0, cw, b0, 2 * x + 1), _at(r1, cw, b1, 2 * x),
                                   _at(r1, cw, b1, 2 * x + 1));
                memcpy(dst + (size_t)x * 4, &t, 4);
            }
            if (!right.empty()) right[(size_t)y] = _box4(b0, b0, b1, b1);
        }
        if (!bottom.empty()) {
            unsigned char const* b = reinterpret_cast<unsigned char const*>(l.bottom.data());
            for (int x = 0; x < ncw; x++) {
                uint32_t t0 = _at(b, cw, l.corner, 2 * x), t1 = _at(b, cw, l.corner, 2 * x + 1);
                bottom[(size_t)x] = _box4(t0, t1, t0, t1);
            }
        }
        l.right.swap(right);
        l.bottom.swap(bottom);
        l.lw = nlw;
        l.lh = nlh;
        l.cw = ncw;
        l.ch = nch;
    } else if (l.lw >= 2) {  // one row: pairs across (ch is 1)
        int nlw = l.lw / 2, ncw = std::min((cw + 1) / 2, nlw);
        uint32_t beyond = cw < l.lw ? l.right[0] : 0;
        for (int x = 0; x < ncw; x++) {
            uint32_t t = _avg2t(_at(l.core, cw, beyond, 2 * x), _at(l.core, cw, beyond, 2 * x + 1));
            memcpy(out + (size_t)x * 4, &t, 4);
        }
        l.lw = nlw;
        l.cw = ncw;
    } else if (l.lh >= 2) {  // one column: pairs down (cw is 1)
        int nlh = l.lh / 2, nch = std::min((ch + 1) / 2, nlh);
        for (int y = 0; y < nch; y++) {
            uint32_t a = 2 * y < ch ? _texel(l.core + (size_t)(2 * y) * 4) : l.bottom[0];
            uint32_t b = 2 * y + 1 < ch ? _texel(l.core + (size_t)(2 * y + 1) * 4) : l.bottom[0];
            uint32_t t = _avg2t(a, b);
            memcpy(out + (size_t)y * 4, &t, 4);
        }
        l.lh = nlh;
        l.ch = nch;
    }
    l.core = out;
}

// A block of the pictures' memory (zem_stb_memory.h), freed with its scope:
// a large one counts towards what the pictures give back to the system.
struct _PictureBlock {
    unsigned char* p = nullptr;
    size_t size = 0;
    explicit _PictureBlock(size_t n)
        : p(static_cast<unsigned char*>(n ? zem_picture_malloc(n) : nullptr)), size(p ? n : 0) {}
    ~_PictureBlock() { zem_stb_free(p); }
    _PictureBlock(_PictureBlock const&) = delete;
    _PictureBlock& operator=(_PictureBlock const&) = delete;
};

// Padding texels go up through a strip of at most this many bytes (at least
// one row).
constexpr size_t _PAD_STRIP_BYTES = 64 * 1024;

// Uploads one level: the core as it is, then the padding from a small strip.
GLenum _level_upload(_Level const& l, int level, std::vector<uint32_t>& strip) {
    if (l.cw == l.lw && l.ch == l.lh) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, l.lw, l.lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, l.core);
        return glGetError();
    }
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, l.lw, l.lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLenum err = glGetError();
    if (err != GL_NO_ERROR) return err;
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, l.cw, l.ch, GL_RGBA, GL_UNSIGNED_BYTE, l.core);
    // Rows of `n` texels, `rows` of them a call, filled by fill(row, strip row).
    auto strips = [&](int x0, int y0, int n, int rows_total, auto fill) {
        size_t per = std::max<size_t>(1, _PAD_STRIP_BYTES / ((size_t)n * 4));
        int rows = (int)std::min<size_t>(per, (size_t)rows_total);
        if (strip.size() < (size_t)rows * n) strip.resize((size_t)rows * n);
        for (int y = 0; y < rows_total; y += rows) {
            int k = std::min(rows, rows_total - y);
            for (int r = 0; r < k; r++) fill(y + r, strip.data() + (size_t)r * n);
            glTexSubImage2D(GL_TEXTURE_2D, level, x0, y0 + y, n, k, GL_RGBA, GL_UNSIGNED_BYTE, strip.data());
        }
    };
    if (l.cw < l.lw) {
        int n = l.lw - l.cw;
        strips(l.cw, 0, n, l.ch, [&](int y, uint32_t* dst) { std::fill(dst, dst + n, l.right[(size_t)y]); });
    }
    if (l.ch < l.lh) {
        // Every padding row is the same: the bottom row, then the corner.
        strips(0, l.ch, l.lw, l.lh - l.ch, [&](int, uint32_t* dst) {
            std::copy(l.bottom.begin(), l.bottom.end(), dst);
            std::fill(dst + l.cw, dst + l.lw, l.corner);
        });
    }
    return glGetError();
}

}  // namespace

size_t _driver_tex_load_scratch_bytes() { return _tex_load.scratch_bytes; }

unsigned int _driver_tex_load_from_data(unsigned char* pixels, int w, int h, int* out_w,
                                        int* out_h, int* out_tex_w, int* out_tex_h) {
    *out_w = *out_h = *out_tex_w = *out_tex_h = 0;
    _tex_load.scratch_bytes = 0;
    char const* version = (char const*)glGetString(GL_VERSION);
    if (!version) return 0;
    if (!pixels || w < 1 || h < 1) {
        zem_log("texture upload refused: no pixels or bad size %dx%d\n", w, h);
        return 0;
    }
    int tw = _driver_tex_side(w), th = _driver_tex_side(h);
    GLint gl_max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl_max);
    if (gl_max > 0 && (tw > gl_max || th > gl_max)) {
        zem_log("texture upload refused: %dx%d is over the GL limit %d\n", tw, th, (int)gl_max);
        return 0;
    }

    _driver_tex_premultiply(pixels, w, h);

    // Level 0 is the picture padded by repeating its last column and row.
    // Without padding the levels are halved in the caller's buffer; with it
    // the caller's pixels stay as they are and the levels below are made in
    // a buffer of a quarter of them, of the pictures' memory. (The padding's
    // texels are a row and a column, and go up through a strip of at most
    // _PAD_STRIP_BYTES or a row: small blocks, from the heap.)
    _Level l;
    l.lw = tw;
    l.lh = th;
    l.cw = w;
    l.ch = h;
    l.core = pixels;
    bool padded = tw != w || th != h;
    _PictureBlock below(padded ? (size_t)((w + 1) / 2) * (size_t)((h + 1) / 2) * 4 : 0);
    if (padded && !below.p) {
        zem_log("texture upload failed: no memory for the levels of %dx%d\n", w, h);
        return 0;
    }
    if (padded) {
        l.right.resize((size_t)h);
        for (int y = 0; y < h; y++) l.right[(size_t)y] = _texel(pixels + ((size_t)y * w + (w - 1)) * 4);
        l.bottom.resize((size_t)w);
        memcpy(l.bottom.data(), pixels + (size_t)(h - 1) * w * 4, (size_t)w * 4);
        l.corner = l.bottom[(size_t)(w - 1)];
    }
    auto next = [&]() { _level_down(l, l.core == pixels && padded ? below.p : l.core); };

    int iw = w, ih = h;
    if (_driver_tex_small_screen() && tw >= 65 && th >= 65) {
        next();
        tw = l.lw;
        th = l.lh;
        iw = w / 2;
        ih = h / 2;
    }

    _drain_gl_errors();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    std::vector<uint32_t> strip;
    GLenum err = _level_upload(l, 0, strip);

    int64_t t0 = _gfx_host_ticks();
    int levels = 0;
    while (err == GL_NO_ERROR && (l.lw > 1 || l.lh > 1)) {
        next();
        levels++;
        err = _level_upload(l, levels, strip);
    }
    // The first level's padding texels are the most there are.
    _tex_load.scratch_bytes = padded ? below.size + (size_t)(w + h) * 4 + strip.size() * 4 : 0;
    if (err != GL_NO_ERROR) {
        zem_log("texture upload failed: glGetError() -> %d at level %d (%dx%d)\n", (int)err, levels,
                l.lw, l.lh);
        glDeleteTextures(1, &tex);
        return 0;
    }
    int64_t ms = _gfx_host_ticks() - t0;
    _tex_load.total_ms += ms;
    zem_log("texture %d: mipmap levels: %d, gen=%ld ms total=%ld ms\n", (int)tex, levels, (long)ms,
            (long)_tex_load.total_ms);
    zem_log("texture %d: mipmaps v%d (GL_VERSION=%s)\n", (int)tex, 1, version);

    *out_w = iw;
    *out_h = ih;
    *out_tex_w = tw;
    *out_tex_h = th;
    return tex;
}

unsigned int _driver_tex_load(char const* path, int* out_w, int* out_h, int* out_tex_w,
                              int* out_tex_h) {
    *out_w = *out_h = *out_tex_w = *out_tex_h = 0;
    char const* name = path ? path : "(no file name)";
    int len = 0;
    unsigned char* bytes = path ? _gfx_host_file_alloc(path, &len) : nullptr;
    if (!bytes) {
        zem_log("stbi_load failed %s - %s\n", name, "file missing, empty or unreadable");
        return 0;
    }
    PictureDecode d;
    unsigned char* pixels = driver_picture_decode(bytes, len, PICTURE_MAX_PIXELS, PICTURE_BYTES_MAX, 4, &d);
    zem_stb_free(bytes);
    if (!pixels) {
        zem_log("stbi_load failed %s - %s\n", name, d.why);
        return 0;
    }
    int const w = d.w, h = d.h;
    unsigned int tex = _driver_tex_load_from_data(pixels, w, h, out_w, out_h, out_tex_w, out_tex_h);
    stbi_image_free(pixels);
    if (tex) {
        zem_log("loaded %s as %d (%d,%d)->(%d,%d):(%d,%d)\n", name, (int)tex, w, h, *out_w, *out_h,
                *out_tex_w, *out_tex_h);
    }
    return tex;
}
