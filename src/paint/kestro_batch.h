// The textured-triangle batch of the match painters and the immediate-mode
// draw primitives.
//
// A GTri is handed to OpenGL as interleaved client arrays: three 20-byte
// vertices (u, v, x, y as floats, then r, g, b, a bytes), no padding. Colours
// are premultiplied by their alpha; lines and triangles carry alpha 255. A
// triangle is one colour: it is drawn flat, in its third vertex's colour. The
// source blend factor is always GL_ONE; the batch's blend is the destination
// factor, GL_ONE (1, additive) or GL_ONE_MINUS_SRC_ALPHA (771, normal).
//
// Appending: when the texture or blend of a triangle differs from the
// batch's, a non-empty batch is flushed first and takes the new pair; a batch
// that reaches KESTRO_BATCH_MAX triangles is flushed at once.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "kestro.h"
#include "zem_gfx.h"
#include "zem_log.h"

struct GVertex {
    float u, v;
    float x, y;
    uint8_t r, g, b, a;
};
struct GTri {
    GVertex p[3];
};
static_assert(sizeof(GVertex) == 20 && sizeof(GTri) == 60, "GTri is a GL client array");

enum { KESTRO_BATCH_MAX = 8192, KESTRO_BLEND_ADD = 1, KESTRO_BLEND_NORMAL = 771 };

struct GBatch {
    std::vector<GTri> tris;
    uint32_t texture = 0;  // GL texture name; 0 after a flush
    uint32_t blend = KESTRO_BLEND_NORMAL;

    // Draws and empties the batch (nothing when empty).
    void flush();
};

// Tests watch flushes without GL: while an observer is set, a flush hands the
// batch to it instead of drawing.
typedef void (*gbatch_flush_fn)(GBatch const& batch);
void gbatch_set_flush_observer(gbatch_flush_fn fn);

void batch_draw_line(GBatch& b, uint32_t texture, uint32_t color, int blend, float x1, float y1,
                     float x2, float y2, float width);
// The same line over the rectangle frame (left, top, right, bottom) of its
// texture, as kestro_image_frame gives it.
void batch_draw_line_frame(GBatch& b, uint32_t texture, float const frame[4], uint32_t color, int blend,
                           float x1, float y1, float x2, float y2, float width);
void batch_draw_triangle(GBatch& b, uint32_t texture, uint32_t color, int blend, float x1,
                         float y1, float x2, float y2, float x3, float y3);
// A quad of two triangles (TL, TR, BL) and (TR, BL, BR) from its corners
// top-left, top-right, bottom-left, bottom-right (x, y pairs), with the
// texture rectangle (l, t)-(r, bo); the colour is premultiplied by alpha.
void batch_quad(GBatch& b, uint32_t texture, int blend, float const xy[8], float l, float t, float r,
                float bo, uint32_t color, uint8_t alpha);
// A rotated image quad: w, h, cx, cy scaled by scale; angle in radians.
void batch_ext_blit_ra(GBatch& b, GfxImage const& img, GfxTexture const& tex, float x, float y,
                       float w, float h, float cx, float cy, float scale, float angle,
                       uint32_t color, uint8_t alpha, int blend);
// An axis-aligned image quad that honours the image's trim inside its
// nominal size.
void batch_ext_blit(GBatch& b, GfxImage const& img, GfxTexture const& tex, float x, float y,
                    float w, float h, uint32_t color, uint8_t alpha, int blend);

// Draws an item's picture (shape 'P') through the frame's picture cache.
void draw_pixart_do(GBatch& batch, Item& item);

// Immediate primitives (callers flush their batch first). Texture arguments
// are GL texture names.
void draw_circle(uint32_t texture, uint32_t color, float x, float y, float r, int segments,
                 float width);
void draw_line(uint32_t texture, uint32_t color, float x1, float y1, float x2, float y2,
               float width);
void draw_box(uint32_t texture, uint32_t color, float x, float y, float w, float h, float lw);
void draw_connect(uint32_t texture, uint32_t color, Item const* a, Item const* b, float width,
                  float gap);
// glColor4ub of the colour premultiplied by alpha (0..255).
void draw_color(uint32_t color, int alpha);

// The vertices of draw_circle's strip (2 per segment, inner then outer);
// returns the segment count used (clamped to 33..128).
int draw_circle_build(float x, float y, float r, int segments, float width, float* xy);

// Logs glGetError() at this checkpoint when it differs from the last value
// the checkpoint saw (prev, an int lvalue), so a lasting error logs once.
#define KESTRO_GL_CHECK(prev)                          \
    do {                                               \
        int e_ = static_cast<int>(glGetError());       \
        if (e_ != (prev)) {                            \
            zem_log("glGetError() -> %d\n", e_);       \
            (prev) = e_;                               \
        }                                              \
    } while (0)

// An image of the registry with its loaded texture, for the batch calls.
struct KestroImage {
    int id = 0;
    GfxImage img{};
    GfxTexture tex{};
};
// Looks the image up (loading its texture); false when there is none.
bool kestro_image(char const* name, KestroImage& out);
// The image's rectangle in its texture as texture coordinates: left, top,
// right, bottom (the registry pads small images out to a larger texture);
// the whole texture when its size is not known.
void kestro_image_frame(KestroImage const& im, float out[4]);
// Immediate quad of a whole image at (x, y) size (w, h); negative sizes
// mirror it.
void kestro_image_quad(KestroImage const& im, float x, float y, float w, float h);
