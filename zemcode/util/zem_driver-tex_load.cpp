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

namespace {

struct _TexLoadData {
    int64_t total_ms;  // time spent on mip levels since start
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

unsigned int _driver_tex_load_from_data(unsigned char* pixels, int w, int h, int* out_w,
                                        int* out_h, int* out_tex_w, int* out_tex_h) {
    *out_w = *out_h = *out_tex_w = *out_tex_h = 0;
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

    std::vector<unsigned char> padded;
    unsigned char* buf = pixels;
    if (tw != w || th != h) {
        size_t row = (size_t)tw * 4;
        padded.assign(row * (size_t)th, 0);
        for (int y = 0; y < h; y++) {
            unsigned char* dst = padded.data() + (size_t)y * row;
            memcpy(dst, pixels + (size_t)y * w * 4, (size_t)w * 4);
            for (int x = w; x < tw; x++) memcpy(dst + (size_t)x * 4, dst + (size_t)(w - 1) * 4, 4);
        }
        for (int y = h; y < th; y++) {
            memcpy(padded.data() + (size_t)y * row, padded.data() + (size_t)(h - 1) * row, row);
        }
        buf = padded.data();
    }

    int iw = w, ih = h;
    if (_driver_tex_small_screen() && tw >= 65 && th >= 65) {
        _driver_tex_load_downscale(buf, &tw, &th);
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
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
    GLenum err = glGetError();

    int64_t t0 = _gfx_host_ticks();
    int levels = 0, lw = tw, lh = th;
    while (err == GL_NO_ERROR && (lw > 1 || lh > 1)) {
        _driver_tex_load_downscale(buf, &lw, &lh);
        levels++;
        glTexImage2D(GL_TEXTURE_2D, levels, GL_RGBA, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf);
        err = glGetError();
    }
    if (err != GL_NO_ERROR) {
        zem_log("texture upload failed: glGetError() -> %d at level %d (%dx%d)\n", (int)err, levels,
                lw, lh);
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
    free(bytes);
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
