// The triangle batch and the immediate primitives of the match painters.
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "kestro_batch.h"

namespace {

struct _BatchData {
    // Shared by every GBatch; null means flushes draw through OpenGL.
    gbatch_flush_fn observer = nullptr;
};
_BatchData g_batch;

constexpr float kPi = 3.14159265358979f;

GVertex _vtx(float u, float v, float x, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return GVertex{u, v, x, y, r, g, b, a};
}

// Flushing before the switch keeps the painting order and draws the waiting triangles with their
// own texture and blend. Triangles are added singly, so the two halves of a quad may land in
// different flushes when the limit falls between them.
void _append(GBatch& b, uint32_t texture, int blend, GTri const& t) {
    uint32_t bl = static_cast<uint32_t>(blend);
    if (b.texture != texture || b.blend != bl) {
        if (!b.tris.empty()) b.flush();
        b.texture = texture;
        b.blend = bl;
    }
    b.tris.push_back(t);
    if (b.tris.size() >= KESTRO_BATCH_MAX) b.flush();
}

// The four corners of a thick line: A, B at the start, C, D at the end.
bool _line_corners(float x1, float y1, float x2, float y2, float width, float out[8]) {
    float dx = x2 - x1, dy = y2 - y1;
    float d = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to set the width across. The negated test also
    // catches NaN, and isfinite an overflowed length.
    if (!(d > 0) || !std::isfinite(d)) return false;
    float nx = dx / d * width / 2, ny = dy / d * width / 2;
    // From (0,0) to (10,0) with width 2, nx is 1 and ny 0: A (0,1), B (0,-1), C (10,1), D (10,-1).
    float const c[8] = {x1 - ny, y1 + nx, x1 + ny, y1 - nx, x2 - ny, y2 + nx, x2 + ny, y2 - nx};
    std::memcpy(out, c, sizeof c);
    return true;
}

void _rgb(uint32_t c, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = (c >> 16) & 255;
    *g = (c >> 8) & 255;
    *b = c & 255;
}

void _color_opaque(uint32_t c) {
    uint8_t r, g, b;
    _rgb(c, &r, &g, &b);
    glColor4ub(r, g, b, 255);
}

// Relies on the vertex and texture coordinate arrays being enabled already and the colour array
// being off, so the current colour applies. Client arrays are read during glDrawArrays, so callers
// may pass local buffers.
void _strip(uint32_t texture, float const* xy, float const* uv, int n) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, n);
}

}  // namespace

void gbatch_set_flush_observer(gbatch_flush_fn fn) { g_batch.observer = fn; }

void GBatch::flush() {
    if (tris.empty()) return;
    if (g_batch.observer) {
        // The observer runs before the reset below, so it still sees the triangles, texture and
        // blend.
        g_batch.observer(*this);
    } else {
        // All three pointers share this base and differ by field offset; the stride of one GVertex
        // steps over the other fields.
        char const* base = reinterpret_cast<char const*>(tris.data());
        glBlendFunc(GL_ONE, blend);
        glEnableClientState(GL_COLOR_ARRAY);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GVertex), base + offsetof(GVertex, u));
        glVertexPointer(2, GL_FLOAT, sizeof(GVertex), base + offsetof(GVertex, x));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GVertex), base + offsetof(GVertex, r));
        glShadeModel(GL_FLAT);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * tris.size()));
        // From here on the state goes back to what the immediate primitives expect: smooth
        // shading, no colour array and normal blending. The colour is set anew because drawing
        // with a colour array leaves the current colour undefined.
        glShadeModel(GL_SMOOTH);
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(1, 1, 1, 1);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    // The blend stays as it was; the next append compares against it and, with the batch empty,
    // takes its own pair without another flush.
    tris.clear();
    texture = 0;
}

void batch_draw_line(GBatch& b, uint32_t texture, uint32_t color, int blend, float x1, float y1,
                     float x2, float y2, float width) {
    static constexpr float kWhole[4] = {0, 0, 1, 1};
    batch_draw_line_frame(b, texture, kWhole, color, blend, x1, y1, x2, y2, width);
}

void batch_draw_line_frame(GBatch& b, uint32_t texture, float const frame[4], uint32_t color, int blend,
                           float x1, float y1, float x2, float y2, float width) {
    float c[8];
    if (!_line_corners(x1, y1, x2, y2, width, c)) return;
    uint8_t r, g, bl;
    _rgb(color, &r, &g, &bl);
    float u0 = frame[0], v0 = frame[1], u1 = frame[2], v1 = frame[3];
    // u runs along the line and v across it, so A and B share the start's u and C and D the end's.
    GVertex A = _vtx(u0, v0, c[0], c[1], r, g, bl, 255), B = _vtx(u0, v1, c[2], c[3], r, g, bl, 255);
    GVertex C = _vtx(u1, v0, c[4], c[5], r, g, bl, 255), D = _vtx(u1, v1, c[6], c[7], r, g, bl, 255);
    _append(b, texture, blend, GTri{{A, B, C}});
    _append(b, texture, blend, GTri{{B, C, D}});
}

void batch_draw_triangle(GBatch& b, uint32_t texture, uint32_t color, int blend, float x1,
                         float y1, float x2, float y2, float x3, float y3) {
    uint8_t r, g, bl;
    _rgb(color, &r, &g, &bl);
    _append(b, texture, blend,
            GTri{{_vtx(0, 0, x1, y1, r, g, bl, 255), _vtx(0, 1, x2, y2, r, g, bl, 255),
                  _vtx(1, 0, x3, y3, r, g, bl, 255)}});
}

// Both triangles share the edge TR-BL and carry the same colour in all vertices, so flat shading
// shows no seam between them.
void batch_quad(GBatch& b, uint32_t texture, int blend, float const xy[8], float l, float t, float r,
                float bo, uint32_t color, uint8_t alpha) {
    uint8_t cr, cg, cb;
    _rgb(color, &cr, &cg, &cb);
    // The product is computed as int, so it cannot wrap at 8 bits, and the division truncates: 200
    // at alpha 128 gives 25600 / 255 = 100.
    cr = static_cast<uint8_t>(cr * alpha / 255);
    cg = static_cast<uint8_t>(cg * alpha / 255);
    cb = static_cast<uint8_t>(cb * alpha / 255);
    GVertex TL = _vtx(l, t, xy[0], xy[1], cr, cg, cb, alpha);
    GVertex TR = _vtx(r, t, xy[2], xy[3], cr, cg, cb, alpha);
    GVertex BL = _vtx(l, bo, xy[4], xy[5], cr, cg, cb, alpha);
    GVertex BR = _vtx(r, bo, xy[6], xy[7], cr, cg, cb, alpha);
    _append(b, texture, blend, GTri{{TL, TR, BL}});
    _append(b, texture, blend, GTri{{TR, BL, BR}});
}

namespace {

// A zero divisor gives 0, so an unknown texture or image size yields coordinate 0 instead of
// infinity or NaN.
float _div(float a, float b) { return b != 0 ? a / b : 0; }

}  // namespace

// The pivot (cx, cy), measured in the unscaled quad, lands on (x, y) and the corners turn around
// it. With w = h = 10, pivot 5, scale 2 and angle 0 the quad reaches from x - 10 to x + 10. The
// frame is stretched over the full size; trim is not applied here.
void batch_ext_blit_ra(GBatch& b, GfxImage const& img, GfxTexture const& tex, float x, float y,
                       float w, float h, float cx, float cy, float scale, float angle,
                       uint32_t color, uint8_t alpha, int blend) {
    w *= scale;
    h *= scale;
    cx *= scale;
    cy *= scale;
    float co = std::cos(angle), si = std::sin(angle);
    float const rel[8] = {-cx, -cy, w - cx, -cy, -cx, h - cy, w - cx, h - cy};
    float xy[8];
    for (int i = 0; i < 4; i++) {
        float px = rel[i * 2], py = rel[i * 2 + 1];
        xy[i * 2] = px * co - py * si + x;
        xy[i * 2 + 1] = px * si + py * co + y;
    }
    float l = _div(img.frame_x, tex.tex_w), t = _div(img.frame_y, tex.tex_h);
    float r = _div(img.frame_x + img.frame_w, tex.tex_w);
    float bo = _div(img.frame_y + img.frame_h, tex.tex_h);
    batch_quad(b, tex.gl, blend, xy, l, t, r, bo, color, alpha);
}

void batch_ext_blit(GBatch& b, GfxImage const& img, GfxTexture const& tex, float x, float y,
                    float w, float h, uint32_t color, uint8_t alpha, int blend) {
    // Without a source size the frame counts as the whole image.
    float fw = img.source_w > 0 ? img.source_w : img.frame_w;
    float fh = img.source_h > 0 ? img.source_h : img.frame_h;
    // The trim offset and frame size scale by w over the source width. For source 100, trim 10,
    // frame 50 and w 200, the quad starts at x + 20 and is 100 wide.
    float x0 = x + _div(w * img.trim_x, fw), y0 = y + _div(h * img.trim_y, fh);
    float x1 = x0 + _div(w * img.frame_w, fw), y1 = y0 + _div(h * img.frame_h, fh);
    float const xy[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    float l = _div(img.frame_x, tex.tex_w), t = _div(img.frame_y, tex.tex_h);
    batch_quad(b, tex.gl, blend, xy, l, t, l + _div(img.frame_w, tex.tex_w),
          t + _div(img.frame_h, tex.tex_h), color, alpha);
}

// Writes 4 * n floats, so xy needs room for 512 at the upper clamp. Dividing by n - 1 puts the
// last pair back on the first and closes the ring: 33 pairs make 32 steps of 11.25 degrees,
// starting at (x, y + r).
int draw_circle_build(float x, float y, float r, int segments, float width, float* xy) {
    int n = segments < 33 ? 33 : segments > 128 ? 128 : segments;
    for (int i = 0; i < n; i++) {
        float a = i * 2 * kPi / (n - 1);
        float s = std::sin(a), c = std::cos(a);
        xy[i * 4 + 0] = x + s * (r - width / 2);
        xy[i * 4 + 1] = y + c * (r - width / 2);
        xy[i * 4 + 2] = x + s * (r + width / 2);
        xy[i * 4 + 3] = y + c * (r + width / 2);
    }
    return n;
}

void draw_circle(uint32_t texture, uint32_t color, float x, float y, float r, int segments,
                 float width) {
    // Sized for the 128 pairs that draw_circle_build clamps to; raising that limit means raising
    // these too.
    float xy[128 * 4], uv[128 * 4];
    int n = draw_circle_build(x, y, r, segments, width, xy);
    for (int i = 0; i < n; i++) {
        // The inner edge takes texture corner (0,0) and the outer (1,1), so the texture varies
        // across the ring's width but not around it.
        uv[i * 4 + 0] = uv[i * 4 + 1] = 0;
        uv[i * 4 + 2] = uv[i * 4 + 3] = 1;
    }
    _color_opaque(color);
    _strip(texture, xy, uv, 2 * n);
}

void draw_line(uint32_t texture, uint32_t color, float x1, float y1, float x2, float y2,
               float width) {
    float c[8];
    if (!_line_corners(x1, y1, x2, y2, width, c)) return;
    // Matches the corner order A, B, C, D; as a strip this gives the same triangles ABC and BCD as
    // the batched line.
    static constexpr float uv[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    _color_opaque(color);
    _strip(texture, c, uv, 4);
}

bool kestro_image(char const* name, KestroImage& out) {
    // Reset first, so after a failure id is 0 and kestro_image_quad draws nothing.
    out = KestroImage();
    int id = gfx_img_load(name);
    if (!id) return false;
    unsigned gl = gfx_img_get_tex(id);
    GfxImage const* im = _gfx_get_img(id);
    if (!im || !gl) return false;
    GfxTexture const* t = _gfx_get_tex(im->texture);
    if (!t) return false;
    out.id = id;
    // Copies, so the caller holds no pointers into the registry; the GL name comes from
    // gfx_img_get_tex rather than from the copied record.
    out.img = *im;
    out.tex = *t;
    out.tex.gl = gl;
    return true;
}

void kestro_image_frame(KestroImage const& im, float out[4]) {
    if (!(im.tex.tex_w > 0 && im.tex.tex_h > 0)) {
        out[0] = out[1] = 0;
        out[2] = out[3] = 1;
        return;
    }
    // A 48 by 48 frame at the origin of a 64 by 64 texture gives 0, 0, 0.75, 0.75.
    out[0] = _div(im.img.frame_x, im.tex.tex_w);
    out[1] = _div(im.img.frame_y, im.tex.tex_h);
    out[2] = out[0] + _div(im.img.frame_w, im.tex.tex_w);
    out[3] = out[1] + _div(im.img.frame_h, im.tex.tex_h);
}

// Draws in the current colour, which the caller sets beforehand. A negative w puts the image's
// left edge at x and its right edge to the left of it.
void kestro_image_quad(KestroImage const& im, float x, float y, float w, float h) {
    if (!im.id || !im.tex.gl) return;
    float f[4];
    kestro_image_frame(im, f);
    float l = f[0], t = f[1], r = f[2], b = f[3];
    float const xy[8] = {x, y, x + w, y, x, y + h, x + w, y + h};
    float const uv[8] = {l, t, r, t, l, b, r, b};
    _strip(im.tex.gl, xy, uv, 4);
}

void draw_box(uint32_t texture, uint32_t color, float x, float y, float w, float h, float lw) {
    // Filters belong to the texture object, so the old ones are saved here and put back after the
    // edges; otherwise other users of the texture would get linear filtering too.
    GLint min_f = GL_LINEAR, mag_f = GL_LINEAR;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Negative sizes become the same box from its other side: x 10 with w -4 turns into x 6 with w
    // 4.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    // A side under one unit collapses to its middle: w 0.6 moves x by 0.3, and the top and bottom
    // edges are then skipped.
    if (w < 1) {
        x += w / 2;
        w = 0;
    }
    if (h < 1) {
        y += h / 2;
        h = 0;
    }
    // With room for them, corner images of size lw sit centred on the corners and the edges stop
    // lw / 2 short. For lw 4 and w 20 the corner covers x - 2 to x + 2 and the top edge runs from
    // x + 2 to x + 18. Smaller boxes use half-size corners outside the edges, which then keep
    // their full length.
    bool full = w >= 1 + lw && h >= 1 + lw;
    float c = full ? lw : lw / 2, e = full ? lw / 2 : 0;
    if (w != 0) {
        // The edges run round the box in one direction, so the v = 0 side of the line texture
        // faces inward on all four.
        draw_line(texture, color, x + e, y, x + w - e, y, lw);
        draw_line(texture, color, x + w - e, y + h, x + e, y + h, lw);
    }
    if (h != 0) {
        draw_line(texture, color, x + w, y + e, x + w, y + h - e, lw);
        draw_line(texture, color, x, y + h - e, x, y + e, lw);
    }
    // Restored before the corner image is looked up and drawn, since that binds another texture
    // and glTexParameteri acts on the bound one.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    KestroImage corner;
    if (!kestro_image(full ? "corner" : "corner0", corner)) return;
    // Set again because a box collapsed in both directions has drawn no edge that would have set
    // it.
    _color_opaque(color);
    float h2 = lw / 2;
    kestro_image_quad(corner, x - h2, y - h2, c, c);
    // Negative sizes mirror the one corner image into the other three corners, each starting from
    // the box's outer edge.
    kestro_image_quad(corner, x + w + h2, y - h2, -c, c);
    kestro_image_quad(corner, x + w + h2, y + h + h2, -c, -c);
    kestro_image_quad(corner, x - h2, y + h + h2, c, -c);
}

// Joins the rims of the two items, not their centres. At distance 100 with fleet_r 20 and 10 and
// gap 5, the line runs from 25 to 85 along the way from a to b.
void draw_connect(uint32_t texture, uint32_t color, Item const* a, Item const* b, float width,
                  float gap) {
    if (!a || !b) return;
    float dx = b->position_x - a->position_x, dy = b->position_y - a->position_y;
    float d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0) || !std::isfinite(d)) return;
    float ra = a->fleet_r + gap, rb = b->fleet_r + gap;
    // The widened circles overlap, so no stretch is left between them.
    if (ra + rb > d) return;
    float ux = dx / d, uy = dy / d;
    draw_line(texture, color, a->position_x + ux * ra, a->position_y + uy * ra,
              b->position_x - ux * rb, b->position_y - uy * rb, width);
}

void draw_color(uint32_t color, int alpha) {
    // Clamped first, since a larger value would wrap in the byte conversion below.
    int a = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    uint8_t r, g, b;
    _rgb(color, &r, &g, &b);
    glColor4ub(static_cast<GLubyte>(r * a / 255), static_cast<GLubyte>(g * a / 255),
               static_cast<GLubyte>(b * a / 255), static_cast<GLubyte>(a));
}
