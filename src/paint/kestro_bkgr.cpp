// The match background: a large image turning slowly about the screen centre
// and a star field over it (drift, fly toward the viewer, or twinkle). Drawn
// in screen coordinates before the world matrix is loaded.
//
// Stars: at most 256 (one per 3600 screen units), x and y in -R..R, depth z
// in 1..2R (never 0: the projection divides by it). The set is rebuilt when
// the screen size or the star mode changes.
//
// The turned image costs a rotated, mipmapped full-screen quad: it is drawn
// into a texture of the viewport's pixels whenever its turn has moved by
// a pixel at the screen's corners (or the image, size, zoom or offset
// changed), and each frame shows that texture upright, texel for pixel:
// copied by a framebuffer blit where the screen's matrices put it on whole
// pixels unscaled (upright or turned half round, as the halves of a
// two-player screen are), else drawn as a quad.
#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kestro_batch.h"
#include "kestro_ui.h"
#include "zem_gfx.h"

namespace {

enum { kStarsMax = 256 };

// The turned background of the last frames (names of one gfx generation).
struct BkgrCache {
    unsigned generation = 0;
    unsigned fbo = 0, tex = 0;
    int tw = 0, th = 0;    // texture size: the viewport's pixels
    bool failed = false;   // no framebuffer here: draw directly
    int w = 0, h = 0;      // screen size the picture was drawn for
    unsigned src = 0;      // the image's texture
    long x = 0, y = 0;     // the image's centre, in half pixels of the texture
    long size = 0;         // its half side, in half pixels
    long step = LONG_MIN;  // the turn, in steps of half a corner pixel
    bool drawn = false;    // the texture holds the picture of the fields above
    bool changed = false;  // the picture had moved at the last showing
    unsigned used = 0;     // when it was last shown (a count of showings)
};

// The screen and a transition's capture draw at different sizes: each keeps
// a picture of its own, so a capture does not throw away the screen's.
enum { kBkgrCaches = 2 };

struct _BkgrData {
    BkgrStar stars[kStarsMax] = {};
    float xyz[kStarsMax * 6 * 3] = {};
    float uv[kStarsMax * 6 * 2] = {};
    uint8_t rgba[kStarsMax * 6 * 4] = {};
    int64_t pt = 0;      // ticks of the previous frame
    int64_t key = -1;    // screen size and mode of the current set
    BkgrCache cache[kBkgrCaches];
    unsigned shown = 0;  // showings so far, for the caches' age
    int redraws = 0;
    int blits = 0;
    bool cache_on = true;
    bool blit_on = true;
};

_BkgrData g_bkgr;

float _rand_pos(int R) { return static_cast<float>(kestro_paint_rand() % (2 * R) - R); }

void _star_reset(BkgrStar& s, int R) {
    s.x = _rand_pos(R);
    s.y = _rand_pos(R);
    s.z = static_cast<float>(kestro_paint_rand() % (2 * R));
    if (s.z < 1) s.z = 1;
    s.size = 1 + kestro_paint_rand() / 2147483648.0f;
    s.brightness = 1;
}

// Where the current matrices and viewport put screen point (x, y), in
// window pixels; false for a projection that is not flat.
bool _bkgr_window_point(float const pm[16], float const mv[16], GLint const vp[4], float x, float y,
                        double out[2]) {
    double e[4], c[4];
    for (int r = 0; r < 4; r++) e[r] = mv[r] * x + mv[4 + r] * y + mv[12 + r];
    for (int r = 0; r < 4; r++) c[r] = pm[r] * e[0] + pm[4 + r] * e[1] + pm[8 + r] * e[2] + pm[12 + r] * e[3];
    if (!(std::fabs(c[3] - 1) < 1e-6)) return false;
    out[0] = vp[0] + (c[0] + 1) / 2 * vp[2];
    out[1] = vp[1] + (c[1] + 1) / 2 * vp[3];
    return true;
}

// The window rectangle the w x h screen's picture (tw x th pixels, its first
// row at the screen's bottom) covers, as corners of its first and last
// texel: whole pixels, one per texel, upright or mirrored on either axis.
// False when the matrices turn, scale or shift it off the pixel grid.
bool _bkgr_blit_target(int w, int h, int tw, int th, GLint const vp[4], int out[4]) {
    float pm[16], mv[16];
    glGetFloatv(GL_PROJECTION_MATRIX, pm);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    double a[2], b[2], c[2];
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    if (!_bkgr_window_point(pm, mv, vp, 0, fh, a) || !_bkgr_window_point(pm, mv, vp, fw, 0, b) ||
        !_bkgr_window_point(pm, mv, vp, fw, fh, c))
        return false;
    // Axis-aligned: the corner (w, h) shares x with (w, 0) and y with (0, h).
    double const eps = 1e-3;
    if (!(std::fabs(c[0] - b[0]) < eps && std::fabs(c[1] - a[1]) < eps)) return false;
    if (!(std::fabs(std::fabs(b[0] - a[0]) - tw) < eps && std::fabs(std::fabs(b[1] - a[1]) - th) < eps))
        return false;
    for (int i = 0; i < 4; i++) {
        double v = i == 0 ? a[0] : i == 1 ? a[1] : i == 2 ? b[0] : b[1];
        if (!(std::fabs(v - std::round(v)) < eps) || !(std::fabs(v) < 1e6)) return false;
        out[i] = static_cast<int>(std::lround(v));
    }
    return true;
}

void _bkgr_draw_turned(KestroImage const& img, float cx, float cy, float degrees, float s) {
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glRotatef(degrees, 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    kestro_image_quad(img, -s, -s, 2 * s, 2 * s);
    glPopMatrix();
}

// Shows the cached picture, drawing it anew first when it is stale; false
// when the caller is to draw directly: no framebuffer to cache in, or a
// picture that moves frame after frame (a view easing toward its place),
// where a cache would only add a pass. The cached picture sits on the
// texture's half-pixel grid, so a drift smaller than that (an ease that
// never quite arrives) draws nothing anew.
bool _bkgr_paint_cached(Kestro& k, KestroImage const& img, int w, int h, float cx, float cy,
                        float degrees, float s) {
    if (!g_bkgr.cache_on) return false;
    for (BkgrCache& c : g_bkgr.cache) {
        if (c.generation != gfx_generation()) {
            // Names of another context or registry: not ours to delete.
            c = BkgrCache{};
            c.generation = gfx_generation();
        }
        if (c.failed) return false;
    }
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    int tw = vp[2], th = vp[3];
    if (tw <= 0 || th <= 0 || w <= 0 || h <= 0) return false;
    // The picture of this size, else the one shown longest ago.
    BkgrCache* pick = &g_bkgr.cache[0];
    for (BkgrCache& c : g_bkgr.cache) {
        if (c.fbo && c.tw == tw && c.th == th) {
            pick = &c;
            break;
        }
        if (c.used < pick->used) pick = &c;
    }
    BkgrCache& c = *pick;
    c.used = ++g_bkgr.shown;
    if (!c.fbo || c.tw != tw || c.th != th) {
        fbo_delete(c.fbo, c.tex);
        c.fbo = c.tex = 0;
        unsigned prev = fbo_current();
        bool ok = fbo_create(tw, th, &c.fbo, &c.tex);
        fbo_bind(prev);
        if (!ok) {
            fbo_delete(c.fbo, c.tex);
            c.fbo = c.tex = 0;
            c.failed = true;
            return false;
        }
        glBindTexture(GL_TEXTURE_2D, c.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        c.tw = tw;
        c.th = th;
        c.step = LONG_MIN;
        c.drawn = false;
        c.changed = false;
    }
    // A turn of one step moves the screen's corners by a pixel.
    double corner = std::sqrt(double(tw) * tw + double(th) * th) / 2;
    double step_degrees = 1.0 / corner * 180 / M_PI;
    long step = std::lround(degrees / step_degrees);
    // Half pixels of the texture per screen unit, across and down.
    double qx = 2.0 * tw / w, qy = 2.0 * th / h;
    double fx = double(cx) * qx, fy = double(cy) * qy, fs = double(s) * qx;
    if (!(std::fabs(fx) < 1e15 && std::fabs(fy) < 1e15 && std::fabs(fs) < 1e15)) return false;
    long x = std::lround(fx), y = std::lround(fy), size = std::lround(fs);
    bool same = step == c.step && c.w == w && c.h == h && c.src == img.tex.gl && c.x == x && c.y == y &&
                c.size == size;
    if (!same || !c.drawn) {
        bool moving = !same && c.changed;
        c.changed = !same;
        c.step = step;
        c.w = w;
        c.h = h;
        c.src = img.tex.gl;
        c.x = x;
        c.y = y;
        c.size = size;
        c.drawn = !moving;
        if (moving) return false;
        g_bkgr.redraws++;
        unsigned prev = fbo_current();
        fbo_bind(c.fbo);
        glViewport(0, 0, tw, th);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, w, h, 0, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        _bkgr_draw_turned(img, static_cast<float>(x / qx), static_cast<float>(y / qy),
                          static_cast<float>(step * step_degrees), static_cast<float>(size / qx));
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        fbo_bind(prev);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
    } else {
        c.changed = false;
    }
    KestroImage pic;
    pic.id = 1;
    pic.tex.gl = c.tex;
    pic.tex.tex_w = static_cast<float>(tw);
    pic.tex.tex_h = static_cast<float>(th);
    pic.img.frame_w = static_cast<float>(tw);
    pic.img.frame_h = static_cast<float>(th);
    // An image that covers the screen at any turn hides what is below: no
    // blending then. The texture's rows run upward.
    bool covers = k.bkgr_zoom >= 1 && k.bkgr_dx == 0 && k.bkgr_dy == 0;
    int target[4];
    int const whole[4] = {0, 0, tw, th};
    if (covers && g_bkgr.blit_on && _bkgr_blit_target(w, h, tw, th, vp, target) &&
        fbo_blit(c.fbo, whole, target)) {
        g_bkgr.blits++;
        return true;
    }
    GLboolean blend = glIsEnabled(GL_BLEND);
    if (covers) glDisable(GL_BLEND);
    // The picture shows as it is, nothing to modulate it by: the simplest
    // texture stage there is.
    glColor4f(1, 1, 1, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    kestro_image_quad(pic, 0, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (covers && blend) glEnable(GL_BLEND);
    return true;
}

void _bkgr_paint_background(Kestro& k) {
    int w = 0, h = 0;
    kestro_paint_screen_size(&w, &h);
    float m = static_cast<float>(w < h ? w : h);
    float t = static_cast<float>(kestro_paint_ticks() * 60 / 1000);
    char name[32];
    bkgr_image_name(k, name);
    KestroImage img;
    if (!kestro_image(name, img)) return;
    float s = std::sqrt(static_cast<float>(w) * w + static_cast<float>(h) * h) / 2 * k.bkgr_zoom;
    float cx = k.bkgr_dx * m + w / 2, cy = k.bkgr_dy * m + h / 2;
    if (!_bkgr_paint_cached(k, img, w, h, cx, cy, t / 240, s)) _bkgr_draw_turned(img, cx, cy, t / 240, s);
}

void _bkgr_stars_draw(Kestro& k, int count, int R) {
    static constexpr float kUv[12] = {0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1};
    KestroImage star;
    kestro_image("star", star);
    float f[4];  // the star's rectangle in its (padded) texture
    kestro_image_frame(star, f);
    static constexpr float kXy[12] = {-1, -1, 1, -1, -1, 1, 1, -1, -1, 1, 1, 1};
    for (int i = 0; i < count; i++) {
        BkgrStar const& st = g_bkgr.stars[i];
        float z = st.z >= 1 ? st.z : 1;
        float q = (2 * R - z) / R;
        float a = std::fmin(255.0f, std::trunc(q * 2 * 255 * 4));
        int alpha = kestro_f2i(a * st.brightness);
        alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
        float s = st.size * (2 * q + 1) / 2;
        float cx = st.x * R / z, cy = st.y * R / z;
        for (int v = 0; v < 6; v++) {
            float* p = g_bkgr.xyz + (i * 6 + v) * 3;
            p[0] = cx + kXy[v * 2] * s;
            p[1] = cy + kXy[v * 2 + 1] * s;
            p[2] = 1;
            g_bkgr.uv[(i * 6 + v) * 2] = f[0] + kUv[v * 2] * (f[2] - f[0]);
            g_bkgr.uv[(i * 6 + v) * 2 + 1] = f[1] + kUv[v * 2 + 1] * (f[3] - f[1]);
            uint8_t* c = g_bkgr.rgba + (i * 6 + v) * 4;
            c[0] = c[1] = c[2] = 255;
            c[3] = static_cast<uint8_t>(alpha);
        }
    }
    int sw = 0, sh = 0;
    kestro_paint_screen_size(&sw, &sh);
    float m = static_cast<float>(sw < sh ? sw : sh);
    glPushMatrix();
    glTranslatef(k.bkgr_dx * m / 2 + sw / 2, k.bkgr_dy * m / 2 + sh / 2, 0);
    glScalef(k.bkgr_zoom, k.bkgr_zoom, 1);
    glRotatef(static_cast<float>(kestro_paint_ticks() * 60 / 1000) / 220, 0, 0, 1);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, star.tex.gl);
    glVertexPointer(3, GL_FLOAT, 0, g_bkgr.xyz);
    glTexCoordPointer(2, GL_FLOAT, 0, g_bkgr.uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, g_bkgr.rgba);
    glDrawArrays(GL_TRIANGLES, 0, 6 * count);
    glDisableClientState(GL_COLOR_ARRAY);
    glPopMatrix();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void bkgr_cache_set(bool on) {
    bkgr_cache_clear();
    g_bkgr.cache_on = on;
}

int bkgr_cache_redraws() { return g_bkgr.redraws; }

void bkgr_blit_set(bool on) { g_bkgr.blit_on = on; }

int bkgr_cache_blits() { return g_bkgr.blits; }

void bkgr_cache_clear() {
    for (BkgrCache& c : g_bkgr.cache) {
        if (c.generation == gfx_generation()) fbo_delete(c.fbo, c.tex);
        c = BkgrCache{};
    }
    g_bkgr.shown = 0;
}

void bkgr_image_name(Kestro const& k, char out[32]) {
    size_t n = strnlen(k.bkgr_src, sizeof k.bkgr_src);
    if (n) {
        std::snprintf(out, 32, "%.*s", static_cast<int>(n), k.bkgr_src);
        return;
    }
    // Number 0 is picture 05; the others cycle through 01..04 from 02 on
    // (1 gives 02, 3 gives 04, 4 gives 01).
    int b = k.bkgr_n;
    int idx = b == 0 ? 5 : (b % 4 + 4) % 4 + 1;
    std::snprintf(out, 32, "background%02d", idx);
}

void bkgr_star_counts(int sw, int sh, int* count, int* radius) {
    long long area = static_cast<long long>(sw > 0 ? sw : 0) * (sh > 0 ? sh : 0) / 3600;
    *count = static_cast<int>(area < kStarsMax ? area : static_cast<long long>(kStarsMax));
    int big = sw > sh ? sw : sh;
    *radius = kestro_f2i(big / 2.0 * std::sqrt(2.0));
}

BkgrStar const* bkgr_stars() { return g_bkgr.stars; }

int bkgr_stars_step(Kestro& k) {
    // The star set belongs to the whole screen: both halves of a
    // two-player screen draw the same count.
    int sw = 0, sh = 0;
    kestro_paint_shell_size(&sw, &sh);
    int count = 0, R = 0;
    bkgr_star_counts(sw, sh, &count, &R);
    if (R < 1) return 0;
    int mode = k.bkgr_stars;
    int64_t key = (static_cast<int64_t>(sw) << 16) + mode + 4 * static_cast<int64_t>(sh);
    if (key != g_bkgr.key) {
        g_bkgr.key = key;
        if (mode >= 1 && mode <= 3)
            for (int i = 0; i < count; i++) _star_reset(g_bkgr.stars[i], R);
    }
    int64_t now = kestro_paint_ticks();
    float dt = static_cast<float>(now - g_bkgr.pt) / 1000;
    g_bkgr.pt = now;
    dt = std::fmin(1.0f, std::fmax(0.0f, dt));
    for (int i = 0; i < count; i++) {
        BkgrStar& s = g_bkgr.stars[i];
        if (mode == 1) {
            s.x -= dt * 0.05f * 60;
            if (s.x < -R) s.x += 2 * R;
        } else if (mode == 2) {
            s.z -= dt * 60;
            if (s.z <= 0) s.z += 2 * R;
            if (s.z < 1) s.z = 1;
            float px = s.x * R / s.z, py = s.y * R / s.z;
            if (px * px + py * py > static_cast<float>(R) * R) {
                s.x = _rand_pos(R);
                s.y = _rand_pos(R);
                s.z = static_cast<float>(2 * R);
            }
        } else if (mode == 3) {
            s.brightness =
                (std::sin(((i % 32) * 0.125f + 2) * k.clock / 2 + i) + 1) / 2;
        }
        if (!std::isfinite(s.brightness)) s.brightness = 0;
    }
    return count;
}

void bkgr_paint(Kestro& k) {
    _bkgr_paint_background(k);
    if (k.bkgr_stars == 0) return;
    int sw = 0, sh = 0, count = 0, R = 0;
    kestro_paint_shell_size(&sw, &sh);
    bkgr_star_counts(sw, sh, &count, &R);
    count = bkgr_stars_step(k);
    if (count > 0) _bkgr_stars_draw(k, count, R);
}
