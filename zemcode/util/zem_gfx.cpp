// The 2D graphics state: view, logical size, orientation, the translation and
// the clip stack, and conversion between logical and window coordinates.
//
// Invariants: clip entries 0..min(depth, 8)-1 are stored untranslated
// (absolute logical coordinates), each already intersected with the one
// below; tx, ty is the sum of every gfx_translate since start. Neither is
// reset by gfx_ortho or gfx_clear: callers balance them within a frame.
#include "zem_gfx.h"

#include <GL/gl.h>

#include <cmath>
#include <memory>

#include "zem_clock.h"
#include "zem_driver.h"
#include "zem_log.h"
#include "zem_tex.h"

namespace {

struct _GfxData {
    // They start at 0, so the first _gfx_fix_view on a window of non-zero size sets the view.
    // gfx_ortho also uses them as the extent of the projection.
    float last_w = 0, last_h = 0;          // window size last seen, to notice a resize
    float view_x = 0, view_y = 0, view_w = 0, view_h = 0;
    float size_w = 256, size_h = 256;      // logical size
    float orient = 0;                      // degrees
    float scale = 1;
    GfxRect focus = {0, 0, 0, 0};
    float shift_x = 0, shift_y = 0;
    float tx = 0, ty = 0;                  // sum of gfx_translate offsets
    GfxRect clip[GFX_CLIP_DEPTH] = {};
    // Counting past the stored entries keeps each gfx_unclip paired with its push: after ten
    // pushes, two pops lead back to entry 7, the last one kept.
    int32_t clip_depth = 0;                // may exceed GFX_CLIP_DEPTH
    float ortho_near = -1, ortho_far = 1;
    int err_reset = 0, err_clear = 0, err_ortho = 0;  // last GL error seen by each
};

// Lives for the whole process; gfx_init/gfx_deinit create and free the state.
struct _GfxModule {
    std::unique_ptr<_GfxData> data;
};
_GfxModule _gfx_mod;

// Null before gfx_init and after gfx_deinit, so callers test the result before using it.
_GfxData* _gfx_get() { return _gfx_mod.data.get(); }

// Logs only when the code differs from the last one seen at the same place, so an error raised
// every frame gives one line. The change back to 0 is logged too.
void _gfx_log_gl_error(int* last) {
    int err = (int)glGetError();
    if (err != *last) {
        zem_log("glGetError() -> %d\n", err);
        *last = err;
    }
}

// A view set by gfx_set_view lasts only while the window size stays the same. After a resize, the
// next gfx_ortho or gfx_init replaces it with the whole window.
void _gfx_fix_view(_GfxData* g) {
    GfxHostFacts f = _gfx_host_facts();
    float w = (float)f.width, h = (float)f.height;
    if (w != g->last_w || h != g->last_h) {
        g->view_x = 0;
        g->view_y = 0;
        g->view_w = w;
        g->view_h = h;
        g->last_w = w;
        g->last_h = h;
    }
}

// Logical point to window point.
void _gfx_to_hw(_GfxData const* g, float x, float y, float* ox, float* oy) {
    // The steps are shift, centre, rotate, scale, then move to the view centre, and they must
    // match the matrix gfx_ortho builds. With the default state and a 256 x 256 view at 0, logical
    // (0, 0) becomes (-128, -128) from the centre and ends at window (0, 0).
    float a = g->orient * (float)M_PI / 180.0f;
    float c = cosf(a), s = sinf(a);
    float px = x + g->shift_x - truncf(g->size_w) / 2;
    float py = y + g->shift_y - truncf(g->size_h) / 2;
    *ox = g->view_x + g->view_w / 2 + g->scale * (c * px - s * py);
    *oy = g->view_y + g->view_h / 2 + g->scale * (s * px + c * py);
}

// Window point to logical point. A zero scale maps everything to the centre
// of the logical area instead of dividing by zero.
void _gfx_from_hw(_GfxData const* g, float x, float y, float* ox, float* oy) {
    // Undoes _gfx_to_hw in reverse order: view centre, scale, rotation by the negated angle, then
    // centre and shift. A change to one function needs the same change in the other.
    float a = -g->orient * (float)M_PI / 180.0f;
    float c = cosf(a), s = sinf(a);
    float inv = g->scale != 0 ? 1.0f / g->scale : 0.0f;
    float px = (x - (g->view_x + g->view_w / 2)) * inv;
    float py = (y - (g->view_y + g->view_h / 2)) * inv;
    *ox = c * px - s * py + truncf(g->size_w) / 2 - g->shift_x;
    *oy = s * px + c * py + truncf(g->size_h) / 2 - g->shift_y;
}

}  // namespace

// --- State -------------------------------------------------------------------

namespace {
// Kept outside _GfxData so that the count survives gfx_deinit; otherwise names from an earlier
// context could appear to belong to the new one.
unsigned g_gfx_generation = 0;
}  // namespace

unsigned gfx_generation() { return g_gfx_generation; }

void gfx_init() {
    if (!_gfx_mod.data) {
        g_gfx_generation++;
        // The state has to exist before gfx_gl_state_reset below, which returns at once without
        // it.
        _gfx_mod.data = std::make_unique<_GfxData>();
        driver_set_tex_loader(&_driver_tex_load);
        _gfx_img_init();
        gfx_gl_state_reset();
    }
    // Runs on repeated calls too, so calling gfx_init again picks up a changed window size without
    // remaking the state.
    _gfx_fix_view(_gfx_get());
}

void gfx_deinit() {
    if (!_gfx_mod.data) return;
    _gfx_img_deinit();
    _gfx_mod.data.reset();
}

// glGetString returns null when no GL context is current, so this guards the GL calls while the
// plain state can still be set without a context.
bool _gfx_is_ready() { return glGetString(GL_VERSION) != nullptr; }

void gfx_set_view(int x, int y, int w, int h) {
    _GfxData* g = _gfx_get();
    if (!g) return;
    g->view_x = (float)x;
    g->view_y = (float)y;
    g->view_w = (float)w;
    g->view_h = (float)h;
}

void gfx_get_view(int* x, int* y, int* w, int* h) {
    _GfxData* g = _gfx_get();
    *x = g ? (int)g->view_x : 0;
    *y = g ? (int)g->view_y : 0;
    *w = g ? (int)g->view_w : 0;
    *h = g ? (int)g->view_h : 0;
}

void gfx_set_size(int w, int h) {
    if (_GfxData* g = _gfx_get()) {
        g->size_w = (float)w;
        g->size_h = (float)h;
    }
}

void gfx_get_size(int* w, int* h) {
    _GfxData* g = _gfx_get();
    *w = g ? (int)g->size_w : 0;
    *h = g ? (int)g->size_h : 0;
}

void gfx_set_orient(float degrees) {
    if (_GfxData* g = _gfx_get()) g->orient = degrees;
}

float gfx_get_orient() { return _gfx_get() ? _gfx_get()->orient : 0.0f; }

void gfx_set_scale(float s) {
    if (_GfxData* g = _gfx_get()) g->scale = s;
}

float gfx_get_scale() { return _gfx_get() ? _gfx_get()->scale : 0.0f; }

void gfx_set_shift(float x, float y) {
    if (_GfxData* g = _gfx_get()) {
        g->shift_x = x;
        g->shift_y = y;
    }
}

void gfx_get_shift(int* x, int* y) {
    // The casts drop the fraction toward zero: a shift of 1.75 reads as 1 and -1.75 as -1.
    _GfxData* g = _gfx_get();
    *x = g ? (int)g->shift_x : 0;
    *y = g ? (int)g->shift_y : 0;
}

void gfx_set_ortho_near_far(float near_plane, float far_plane) {
    if (_GfxData* g = _gfx_get()) {
        g->ortho_near = near_plane;
        g->ortho_far = far_plane;
    }
}

void gfx_focus(GfxRect r) {
    if (_GfxData* g = _gfx_get()) g->focus = r;
}

void gfx_blur() {
    if (_GfxData* g = _gfx_get()) g->focus = GfxRect{0, 0, 0, 0};
}

GfxRect _gfx_get_focus_fixed() {
    _GfxData* g = _gfx_get();
    // The focus is stored in logical coordinates and converted at each read, so it follows later
    // changes of view, scale, orientation and shift.
    return g ? gfx_rect_to_hwrect(g->focus) : GfxRect{0, 0, 0, 0};
}

int64_t _gfx_now() { return zem_wall_seconds(); }

// --- Drawing set-up ----------------------------------------------------------

void gfx_gl_state_reset() {
    _GfxData* g = _gfx_get();
    if (!g || !_gfx_is_ready()) return;
    _gfx_log_gl_error(&g->err_reset);
    glDisable(GL_DEPTH_TEST);
    // Texture unit 0 for both server and client state. GL 1.3 entry points are
    // exported by every libGL we link against.
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnable(GL_BLEND);
    // This blend expects premultiplied colours: the source is added as it is, and only the
    // destination is weakened by the source alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    // With culling off, quads whose corners run the other way, such as mirrored ones, are still
    // drawn.
    glDisable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

void gfx_clear() {
    _GfxData* g = _gfx_get();
    if (!g || !_gfx_is_ready()) return;
    _gfx_log_gl_error(&g->err_clear);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gfx_ortho() {
    _GfxData* g = _gfx_get();
    if (!g) return;
    _gfx_fix_view(g);
    if (!_gfx_is_ready()) return;
    _gfx_log_gl_error(&g->err_ortho);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is the window height and top is 0, which makes y run downward. GL applies the calls
    // below to a vertex last one first, so shift comes first and the view centre last, as in
    // _gfx_to_hw.
    glOrtho(0, g->last_w, g->last_h, 0, g->ortho_near, g->ortho_far);
    glTranslatef(g->view_x + g->view_w / 2, g->view_y + g->view_h / 2, 0);
    glScalef(g->scale, g->scale, 1);
    glRotatef(g->orient, 0, 0, 1);
    glTranslatef(-truncf(g->size_w) / 2, -truncf(g->size_h) / 2, 0);
    glTranslatef(g->shift_x, g->shift_y, 0);
    // Leaves the modelview matrix current, which gfx_translate relies on. The identity drops the
    // GL translation but not tx, ty, so the two agree only if translations were balanced before.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// --- Transform and clip ------------------------------------------------------

void gfx_translate(float dx, float dy) {
    _GfxData* g = _gfx_get();
    if (!g) return;
    // The sums are kept even without a context, so clip arithmetic works the same there. A
    // translation is undone by passing the negated offsets.
    if (_gfx_is_ready()) glTranslatef(dx, dy, 0);
    g->tx += dx;
    g->ty += dy;
}

void gfx_clip(float x, float y, float w, float h) {
    _GfxData* g = _gfx_get();
    if (!g) return;
    int32_t d = g->clip_depth;
    if (d < INT32_MAX) g->clip_depth = d + 1;
    if (d < 0 || d >= GFX_CLIP_DEPTH) return;
    GfxRect& r = g->clip[d];
    r = GfxRect{x + g->tx, y + g->ty, w, h};
    if (d < 1) return;
    GfxRect const& p = g->clip[d - 1];
    // An empty rectangle is left empty, and _gfx_clip_axis then rejects every draw. Otherwise each
    // axis is cut to the parent: parent x 10, w 50 and new x 0, w 100 give x 10, w 90 after the
    // left cut, then w 50 after the right.
    if (r.w <= 0 || r.h <= 0) return;
    if (p.x > r.x) {
        r.w -= p.x - r.x;
        r.x = p.x;
    }
    if (r.w <= 0) return;
    if (r.x + r.w > p.x + p.w) r.w = p.x + p.w - r.x;
    if (r.w <= 0) return;
    if (p.y > r.y) {
        r.h -= p.y - r.y;
        r.y = p.y;
    }
    if (r.h <= 0) return;
    if (r.y + r.h > p.y + p.h) r.h = p.y + p.h - r.y;
}

void gfx_unclip() {
    _GfxData* g = _gfx_get();
    // A pop on an empty stack is ignored, so the depth never goes negative.
    if (g && g->clip_depth > 0) g->clip_depth--;
}

int _gfx_get_clip_depth() { return _gfx_get() ? _gfx_get()->clip_depth : 0; }

namespace {

// Clips one axis of dst to [lo, lo + size), shrinking the matching source
// span in proportion; false once nothing of dst is left on this axis.
bool _gfx_clip_axis(float lo, float size, float& d, float& dw, float* s, float* sw) {
    // Example: clip 10 to 30, dst 0 to 40, src 0 to 80. The left cut of 10 takes 20 from src, the
    // right cut of 10 takes another 20, leaving dst 10 to 30 and src 20 to 60.
    if (lo > d) {
        float cut = lo - d;
        if (s) {
            // The source is cut before dw changes, because the ratio needs the old width. dw is
            // not zero here, since _gfx_clip_test rejects empty sizes first.
            float scut = cut * *sw / dw;
            *s += scut;
            *sw -= scut;
        }
        d += cut;
        dw -= cut;
    }
    // Catches a dst wholly before the clip and keeps the division below away from zero. The
    // negated form also rejects NaN.
    if (!(dw > 0)) return false;
    if (d + dw > lo + size) {
        float cut = d + dw - (lo + size);
        if (s) *sw -= cut * *sw / dw;
        dw -= cut;
    }
    return dw > 0;
}

}  // namespace

bool _gfx_clip_test(GfxRect& clip, GfxRect* dst, GfxRect* src) {
    if (!(dst->w > 0) || !(dst->h > 0)) return false;
    // On false, dst and src may already be partly cut, so callers must not draw with them.
    return _gfx_clip_axis(clip.x, clip.w, dst->x, dst->w, src ? &src->x : nullptr, src ? &src->w : nullptr) &&
           _gfx_clip_axis(clip.y, clip.h, dst->y, dst->h, src ? &src->y : nullptr, src ? &src->h : nullptr);
}

bool _gfx_clip(GfxRect* dst, GfxRect* src) {
    _GfxData* g = _gfx_get();
    if (!g || g->clip_depth <= 0) return true;
    if (g->clip_depth > GFX_CLIP_DEPTH) return false;
    GfxRect clip = g->clip[g->clip_depth - 1];
    // Turns the stored absolute entry into the caller's current local coordinates: a clip pushed
    // at x 5 with tx 100 is stored as 105, and once tx is 130 it is tested at -25.
    clip.x -= g->tx;
    clip.y -= g->ty;
    return _gfx_clip_test(clip, dst, src);
}

// --- Coordinate conversion ---------------------------------------------------

GfxRect gfx_rect_to_hwrect(GfxRect r) {
    _GfxData* g = _gfx_get();
    if (!g) return r;
    float x0, y0, x1, y1;
    // Only two opposite corners are converted, so w and h are signed differences: at 90 degrees
    // and scale 1, a 30 x 20 rectangle gives w -20 and h 30.
    _gfx_to_hw(g, r.x, r.y, &x0, &y0);
    _gfx_to_hw(g, r.x + r.w, r.y + r.h, &x1, &y1);
    return GfxRect{x0, y0, x1 - x0, y1 - y0};
}

GfxRect gfx_hwrect_to_rect(GfxRect r) {
    _GfxData* g = _gfx_get();
    if (!g) return r;
    float x0, y0, x1, y1;
    _gfx_from_hw(g, r.x, r.y, &x0, &y0);
    _gfx_from_hw(g, r.x + r.w, r.y + r.h, &x1, &y1);
    return GfxRect{x0, y0, x1 - x0, y1 - y0};
}

GfxRect gfx_pos_to_hwpos(GfxRect r) {
    _GfxData* g = _gfx_get();
    if (!g) return r;
    // Only the position is converted; the w and h passed in are dropped and come back as 0.
    GfxRect out = {0, 0, 0, 0};
    _gfx_to_hw(g, r.x, r.y, &out.x, &out.y);
    return out;
}

GfxRect gfx_hwpos_to_pos(GfxRect r) {
    _GfxData* g = _gfx_get();
    if (!g) return r;
    GfxRect out = {0, 0, 0, 0};
    _gfx_from_hw(g, r.x, r.y, &out.x, &out.y);
    return out;
}

// --- Primitive ---------------------------------------------------------------

void gfx_fill(unsigned int rgb, float x, float y, float w, float h) {
    if (!_gfx_get() || w <= 0 || h <= 0) return;
    GfxRect dst = {x, y, w, h};
    if (!_gfx_clip(&dst, nullptr)) return;
    if (!_gfx_is_ready()) return;
    glColor4ub((GLubyte)((rgb >> 16) & 255), (GLubyte)((rgb >> 8) & 255), (GLubyte)(rgb & 255), 255);
    // Texturing is off for the draw so that the bound texture does not affect the plain colour.
    // Both switches go back on afterwards, matching what gfx_gl_state_reset sets up.
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // Strip order: top left, top right, bottom left, bottom right. GL reads the array during
    // glDrawArrays, so it must live until that call returns.
    float v[8] = {dst.x, dst.y, dst.x + dst.w, dst.y, dst.x, dst.y + dst.h, dst.x + dst.w, dst.y + dst.h};
    glVertexPointer(2, GL_FLOAT, 0, v);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glColor4ub(255, 255, 255, 255);
}

// --- Events ------------------------------------------------------------------

void gfx_event_correct(Event* e) {
    // Pointer down, motion, up and wheel: types 8, 9, 10 and 14.
    if (!e || e->type < 0 || e->type >= 15 || !((0x4700 >> e->type) & 1)) return;
    // Saved first because the fields are overwritten below. A second call on the same event would
    // convert it twice and lose the window values.
    e->hw_x = e->x;
    e->hw_y = e->y;
    e->hw_dx = e->dx;
    e->hw_dy = e->dy;
    // Passing the motion as a size makes the view centre and shift cancel out, leaving it only
    // rotated and scaled: at scale 2 and orientation 0, a dx of 10 becomes 5.
    GfxRect r = gfx_hwrect_to_rect(GfxRect{e->x, e->y, e->dx, e->dy});
    e->x = r.x;
    e->y = r.y;
    e->dx = r.w;
    e->dy = r.h;
}
