// The framebuffer table and the screen transitions drawn from it.
//
// A switch captures the outgoing screen into slot 1 (game_trans_grab with
// slot 1 and a kind); the next paint captures the incoming one into slot 2;
// for 15 steps of 1/60 s of frame time the two pictures are blended over
// the visible area instead of the live screens. Until slots 1 and 2 exist
// and are complete (no window, a server, an inactive app), grabs, steps and
// drawing do nothing and switches are immediate.
//
// The framebuffers are the graphics layer's (zem_gfx.h). Each slot remembers the context it was made in: after a context reset the old
// names mean nothing, so they are forgotten rather than deleted.
#include "trans.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include "game.h"
#include "zem_gfx.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

constexpr int TRANS_SLOTS = 4;
constexpr int TRANS_TEX_W = 2048;
constexpr int TRANS_TEX_H = 1024;
constexpr int TRANS_LEN = 15;
constexpr float TRANS_STEP = 0.016666668f;  // 1/60 s
// Frame times are float sums: three steps' worth (0.05 s) comes out a few
// ulps short of 3 * TRANS_STEP, so a step is taken within this much of one.
constexpr float TRANS_SLACK = 1e-6f;


// The running transition.
struct TransRun {
    int frame = 0;  // _game_trans_frame: frames left, 0 none running
    int len = 0;    // _game_trans_len
    int mode = 0;   // _game_trans_mode
    int ready = 0;  // _game_trans_ready: the incoming screen is captured
    float t = 0;    // _game_trans_t: seconds towards the next step
};

struct TransState {
    unsigned fbo[TRANS_SLOTS] = {};  // _game_trans_fbo
    unsigned tex[TRANS_SLOTS] = {};  // _game_trans_tex
    bool complete[TRANS_SLOTS] = {};
    int init = 0;   // _game_trans_init
    int first = 0;  // _game_trans_first
    int n = 0;      // _game_trans_n
    void* context = nullptr;  // the GL context the slots belong to
    int last_kind = -1;
    TransRun run;
};

TransState g_trans;

// Both pictures have somewhere to go.
bool _trans_can_animate() {
    return game_trans_support() && g_trans.init && g_trans.complete[1] && g_trans.complete[2];
}

}  // namespace

bool game_trans_support() { return game_is_active(); }

void game_trans_init(Game& game) {
    (void)game;
    if (!game_trans_support() || g_trans.init || !driver_video_ready() || !fbo_available()) return;
    g_trans.init = 1;
    g_trans.first = 1;
    g_trans.n = 1;
    g_trans.context = SDL_GL_GetCurrentContext();
    for (int i = 1; i < TRANS_SLOTS; i++)
        g_trans.complete[i] = fbo_create(TRANS_TEX_W, TRANS_TEX_H, &g_trans.fbo[i], &g_trans.tex[i]);
    fbo_bind(g_trans.fbo[0]);
    // The start-up picture fades into the first screen.
    game_trans_grab(&game, 1, 2);
}

void game_trans_deinit(Game& game) {
    (void)game;
    bool same = g_trans.context && g_trans.context == SDL_GL_GetCurrentContext() && fbo_available();
    for (int i = 1; i < TRANS_SLOTS; i++) {
        if (same) fbo_delete(g_trans.fbo[i], g_trans.tex[i]);
        g_trans.fbo[i] = 0;
        g_trans.tex[i] = 0;
        g_trans.complete[i] = false;
    }
    if (same) fbo_bind(0);
    g_trans.context = nullptr;
    g_trans.init = 0;
}

void game_trans_fbo0() {
    if (game_trans_support()) fbo_bind(g_trans.fbo[0]);
}

void game_trans_fbo3() {
    if (game_trans_support() && g_trans.init) fbo_bind(g_trans.fbo[3]);
}

unsigned game_trans_fbo(int slot) {
    return slot >= 0 && slot < TRANS_SLOTS ? g_trans.fbo[slot] : 0;
}

unsigned game_trans_tex(int slot) {
    return slot >= 0 && slot < TRANS_SLOTS ? g_trans.tex[slot] : 0;
}

bool game_trans_slot_ok(int slot) {
    return slot > 0 && slot < TRANS_SLOTS && g_trans.init && g_trans.complete[slot];
}

// Capture: the slot's framebuffer gets the whole screen (or, the first
// time, the start-up picture) at the texture's size.
void game_trans_grab(Game* game, int slot, int kind) {
    g_trans.last_kind = kind;
    // Nothing to capture into (no window, a server, an inactive app): the
    // switch is immediate.
    if (!game || !_trans_can_animate() || slot < 1 || slot >= TRANS_SLOTS) return;
    TransRun& r = g_trans.run;
    if (slot == 2 && r.frame > 0) r.ready = 1;
    if (kind != -1) {
        r.mode = kind;
        r.len = TRANS_LEN;
        r.frame = TRANS_LEN;
        r.ready = 0;
    }
    if (kind == 0) {
        g_trans.first = 0;
        r.frame = 0;
        r.ready = 0;
        return;
    }
    // Two switches before a step: keep the screen shown before the first.
    if (slot == 1 && g_trans.n == 0) return;
    if (!game_trans_slot_ok(slot)) return;  // the spare slot may be incomplete
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    fbo_bind(g_trans.fbo[slot]);
    glViewport(0, 0, TRANS_TEX_W, TRANS_TEX_H);
    if (g_trans.first) {
        g_trans.first = 0;
        r.mode = 2;
        game_startup_paint();
    } else {
        game_fbo_paint(*game);
    }
    fbo_bind(g_trans.fbo[0]);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    g_trans.n = 0;
}

bool game_trans_active() { return _trans_can_animate() && g_trans.run.frame > 0; }

bool game_trans_ready() { return g_trans.run.ready != 0; }

int game_trans_loop(Game& game, float dt) {
    (void)game;
    TransRun& r = g_trans.run;
    if (!_trans_can_animate()) return 0;
    r.t += dt;
    // Under one step's time: nothing to take yet.
    if (r.t + TRANS_SLACK < TRANS_STEP) return 1;
    while (r.t + TRANS_SLACK >= TRANS_STEP) {
        if (r.frame > 0) {
            r.frame--;
            g_trans.n++;
        }
        r.t -= TRANS_STEP;
    }
    return r.frame;
}

void game_trans_paint(Game& game) {
    (void)game;
    TransRun const& r = g_trans.run;
    if (!_trans_can_animate() || r.len == 0) return;
    float orient = gfx_get_orient();
    gfx_set_orient(0);
    gfx_ortho();
    gfx_clear();
    float a = 1.0f - (float)r.frame / (float)r.len;
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    CVector3 lo = pmyview_get_coords(0, 0);
    CVector3 hi = pmyview_get_coords((float)vp[2], (float)vp[3]);
    float w = hi.x - lo.x, h = hi.y - lo.y;
    float cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;

    // Per mode: fade c and size k of the outgoing, then the incoming picture.
    float c[2] = {0, 0}, k[2] = {0, 0};
    bool draw = true;
    switch (r.mode) {
    case 1:
        c[0] = 1 - a, k[0] = 1 + 2 * a;
        c[1] = a, k[1] = 0.5f + 0.5f * a;
        break;
    case 2:
        c[0] = 1, k[0] = 1;
        c[1] = a, k[1] = 1;
        break;
    case 4:
        c[0] = 1 - a, k[0] = 1 - 0.5f * a;
        c[1] = a, k[1] = 2 - a;
        break;
    default:
        draw = false;  // the cleared screen shows
        break;
    }
    for (int i = 0; draw && i < 2; i++) {
        float bw = k[i] * w, bh = k[i] * h;
        glColor4f(c[i], c[i], c[i], c[i]);
        gfx_tex_blit2(g_trans.tex[i + 1], 0, 1, 1, -1, cx - bw / 2, cy - bh / 2, bw, bh);
    }
    glColor4f(1, 1, 1, 1);
    gfx_set_orient(orient);
}

int game_trans_last_kind() { return g_trans.last_kind; }

void game_trans_reset() {
    g_trans.last_kind = -1;
    g_trans.run = TransRun();
}
