// The match frame painter's small core: UI initialisation, the view, and the
// particle quads (one batch per run of records with the same texture, drawn
// with additive blending).
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "kestro_ui.h"
#include "zem_log.h"

namespace {

// Shared working storage for the particle pass, sized for a full ring so painting never allocates.
// Entry i of tex belongs to the quad at xy + i * 12, uv + i * 12 and rgba + i * 24: six vertices
// of two, two and four floats. last_error outlives the frame so that sys_paint can spot a change.
struct PaintState {
    kestro_texture_fn texture = nullptr;
    GLenum last_error = GL_NO_ERROR;
    int batches = 0;
    float xy[KESTRO_PARTS * 12];
    float uv[KESTRO_PARTS * 12];
    float rgba[KESTRO_PARTS * 24];
    uint32_t tex[KESTRO_PARTS];
};

PaintState g_paint;

// Texture coordinates of the two triangles, matching the corner order.
constexpr float kUV[12] = {0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1};
// Corners span -1 to 1, so a particle's r is half the side of its quad.
constexpr float kCorner[12] = {-1, -1, 1, -1, -1, 1, 1, -1, -1, 1, 1, 1};

}  // namespace

void draw_color(uint32_t color, int alpha) {
    // Clamping keeps each product within a byte. With 0xFF8000 and alpha 128 the bytes are 128,
    // 64, 0, 128, since the division truncates.
    int a = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    glColor4ub(GLubyte(((color >> 16) & 255) * a / 255), GLubyte(((color >> 8) & 255) * a / 255),
               GLubyte((color & 255) * a / 255), GLubyte(a));
}

// Records that already hold a texture keep it; only those still at 0 ask the new function.
void kestro_paint_set_texture_lookup(kestro_texture_fn fn) { g_paint.texture = fn; }

int parts_paint_batches() { return g_paint.batches; }

void ui_init(Kestro& k, KestroUI& ui) {
    if (ui.percent_pending) {
        ui.percent = ui.percent_pending;
        ui.percent_pending = 0;
    }
    // Out of range falls back to 50 instead of clamping: a pending 150 gives 50, not 100.
    if (ui.percent < 1 || ui.percent > 100) ui.percent = 50;
    // An empty model view leaves the UI's current rectangle alone.
    if (k.view[2] > 0 && k.view[3] > 0)
        for (int i = 0; i < 4; i++) ui.view[i] = k.view[i];
    ui.screen_known = 1;
    ui.initialised = 1;
}

void ui_view_set(Kestro& k, KestroUI& ui, float x, float y, float w, float h) {
    k.view[0] = ui.view[0] = x;
    k.view[1] = ui.view[1] = y;
    k.view[2] = ui.view[2] = w;
    k.view[3] = ui.view[3] = h;
    ui.initialised = 0;
}

int parts_build(Kestro const& k, float* xy, float* uv, float* rgba, int max) {
    int out = 0;
    int count = k.parts_count < KESTRO_PARTS ? k.parts_count : KESTRO_PARTS;
    // A bad head restarts at slot 0, and the modulo below wraps the ring: head 2047 is followed by
    // slot 0.
    int head = k.parts_head >= 0 && k.parts_head < KESTRO_PARTS ? k.parts_head : 0;
    for (int i = 0; i < count && out < max; i++) {
        Part const& p = k.parts[(head + i) % KESTRO_PARTS];
        if (!p.in_use) continue;
        float t = p.age;
        float alpha = p.a + p.va * t;
        if (alpha > 1) alpha = 1;
        // Written as a negated test so that NaN also becomes 0.
        if (!(alpha > 0)) alpha = 0;
        float cx = p.x + p.vx * t, cy = p.y + p.vy * t;
        float s = p.r + p.vr * t;
        float phi = p.q + p.vq * t;
        float c = std::cos(phi), sn = std::sin(phi);
        for (int v = 0; v < 6; v++) {
            float px = kCorner[v * 2] * s, py = kCorner[v * 2 + 1] * s;
            xy[out * 12 + v * 2] = cx + px * c - py * sn;
            xy[out * 12 + v * 2 + 1] = cy + px * sn + py * c;
            uv[out * 12 + v * 2] = kUV[v * 2];
            uv[out * 12 + v * 2 + 1] = kUV[v * 2 + 1];
            // White premultiplied by alpha: a = 1, va = -0.5 at age 1.5 puts 0.25 in all four
            // channels.
            for (int ch = 0; ch < 4; ch++) rgba[out * 24 + v * 4 + ch] = alpha;
        }
        out++;
    }
    return out;
}

void parts_paint(Kestro& k) {
    // Textures are looked up once per record and kept in it.
    int count = k.parts_count < KESTRO_PARTS ? k.parts_count : KESTRO_PARTS;
    // This walk must visit and skip the same records as parts_build, or textures would pair with
    // the wrong quads.
    int head = k.parts_head >= 0 && k.parts_head < KESTRO_PARTS ? k.parts_head : 0;
    int live = 0;
    for (int i = 0; i < count; i++) {
        Part& p = k.parts[(head + i) % KESTRO_PARTS];
        if (!p.in_use) continue;
        // A lookup that returns 0 is tried again at the next paint.
        if (p.texture == 0 && g_paint.texture) {
            // The extra zero byte terminates a type that fills its whole field.
            char name[sizeof(p.type) + 1] = {};
            std::memcpy(name, p.type, sizeof(p.type));
            p.texture = g_paint.texture(name);
        }
        g_paint.tex[live++] = p.texture;
    }
    int n = parts_build(k, g_paint.xy, g_paint.uv, g_paint.rgba, KESTRO_PARTS);
    // Reset before the early return, so a frame without particles reports 0.
    g_paint.batches = 0;
    if (n == 0) return;
    GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Only neighbours merge, which keeps ring order: textures 5, 5, 0, 5 make three batches.
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && g_paint.tex[end] == g_paint.tex[start]) end++;
        if (g_paint.tex[start]) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, g_paint.tex[start]);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        // The pointers start at the run's first quad, so glDrawArrays counts from vertex 0.
        glVertexPointer(2, GL_FLOAT, 0, g_paint.xy + start * 12);
        glTexCoordPointer(2, GL_FLOAT, 0, g_paint.uv + start * 12);
        glColorPointer(4, GL_FLOAT, 0, g_paint.rgba + start * 24);
        glDrawArrays(GL_TRIANGLES, 0, (end - start) * 6);
        g_paint.batches++;
        start = end;
    }
    glDisableClientState(GL_COLOR_ARRAY);
    if (textured)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    // Drawing with a colour array leaves GL's current colour undefined, so it is set to white.
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void sys_paint(Kestro& k, KestroUI& ui, int layer, int background) {
    (void)layer;
    (void)background;
    if (!ui.initialised) ui_init(k, ui);
    parts_paint(k);
    GLenum err = glGetError();
    // Logs only on a change, so an error repeated each frame appears once, and its end logs 0.
    if (err != g_paint.last_error) {
        zem_log("glGetError() -> %d", static_cast<int>(err));
        g_paint.last_error = err;
    }
}

// No sphere meshes are painted in this build yet: nothing to build.
void planet_paint_init() {}
