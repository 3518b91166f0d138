// The framebuffer table, and screen switches without animation for now: a
// grab is recorded, nothing is captured or drawn.
//
// GL framebuffer objects come through the EXT entry points, loaded with
// SDL_GL_GetProcAddress (they do not link against the GL library). Each
// slot remembers the context it was made in: after a context reset the old
// names mean nothing, so they are forgotten rather than deleted.
#include "trans.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include "game.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

// Makes, binds and deletes the offscreen framebuffers and answers questions about them by slot.
// All state lives in g_trans, and the framebuffer calls go through _trans_api, which loads the
// entry points on first use. game_trans_init fills the slots and needs an active application,
// ready video and a current GL context; game_trans_deinit empties them and must run before that
// context goes away if the GL objects are to be deleted. The transition calls only keep the last
// kind.
constexpr int TRANS_SLOTS = 4;
constexpr int TRANS_TEX_W = 2048;
constexpr int TRANS_TEX_H = 1024;

struct FboApi {
    PFNGLGENFRAMEBUFFERSEXTPROC gen = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC texture2d = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC status = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC del = nullptr;
};

struct TransState {
    // Entry 0 stays 0 because the loops that fill and clear the table start at 1, so binding slot
    // 0 selects the window.
    unsigned fbo[TRANS_SLOTS] = {};  // _game_trans_fbo
    unsigned tex[TRANS_SLOTS] = {};  // _game_trans_tex
    bool complete[TRANS_SLOTS] = {};
    int init = 0;   // _game_trans_init
    int first = 0;  // _game_trans_first
    int n = 0;      // _game_trans_n
    // Kept only for comparison with the current context, never dereferenced.
    void* context = nullptr;  // the GL context the slots belong to
    int last_kind = -1;
    FboApi api;
};

TransState g_trans;

bool _trans_api() {
    FboApi& a = g_trans.api;
    // Comes first because SDL_GL_GetProcAddress needs a current context.
    if (!SDL_GL_GetCurrentContext()) return false;
    // The first pointer stands for the whole set: while it is null, each call tries to load all
    // five again.
    if (!a.gen) {
        a.gen = (PFNGLGENFRAMEBUFFERSEXTPROC)SDL_GL_GetProcAddress("glGenFramebuffersEXT");
        a.bind = (PFNGLBINDFRAMEBUFFEREXTPROC)SDL_GL_GetProcAddress("glBindFramebufferEXT");
        a.texture2d =
            (PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)SDL_GL_GetProcAddress("glFramebufferTexture2DEXT");
        a.status =
            (PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)SDL_GL_GetProcAddress("glCheckFramebufferStatusEXT");
        a.del = (PFNGLDELETEFRAMEBUFFERSEXTPROC)SDL_GL_GetProcAddress("glDeleteFramebuffersEXT");
    }
    return a.gen && a.bind && a.texture2d && a.status && a.del;
}

}  // namespace

bool fbo_create(int w, int h, unsigned* fbo, unsigned* tex) {
    *fbo = 0;
    *tex = 0;
    if (!_trans_api()) {
        zem_log("create_fbo failed\n");
        return false;
    }
    FboApi& a = g_trans.api;
    GLuint t = 0, f = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The null pointer allocates storage without filling it, so the contents are undefined until
    // something is drawn.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only level 0 exists. GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    a.gen(1, &f);
    a.bind(GL_FRAMEBUFFER_EXT, f);
    a.texture2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The status is that of the framebuffer bound above, so this must come before any other bind.
    bool ok = a.status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    zem_log(ok ? "create_fbo success\n" : "create_fbo failed\n");
    *fbo = f;
    *tex = t;
    // On an incomplete framebuffer the caller still receives both names and has to delete them.
    return ok;
}

void fbo_bind(unsigned fbo) {
    if (_trans_api()) g_trans.api.bind(GL_FRAMEBUFFER_EXT, fbo);
}

bool game_trans_support() { return game_is_active(); }

void game_trans_init(Game& game) {
    (void)game;
    // Returning here leaves init at 0, so a later call can try again.
    if (!game_trans_support() || g_trans.init || !driver_video_ready() || !_trans_api()) return;
    // Once set, a slot that fails below is not retried until game_trans_deinit clears this.
    g_trans.init = 1;
    g_trans.first = 1;
    g_trans.n = 1;
    g_trans.context = SDL_GL_GetCurrentContext();
    for (int i = 1; i < TRANS_SLOTS; i++)
        g_trans.complete[i] = fbo_create(TRANS_TEX_W, TRANS_TEX_H, &g_trans.fbo[i], &g_trans.tex[i]);
    // fbo_create leaves its framebuffer bound, so without this, drawing would continue into the
    // last slot made.
    fbo_bind(g_trans.fbo[0]);
}

void game_trans_deinit(Game& game) {
    (void)game;
    // Names are valid only in the context that made them. In another context, deleting them could
    // hit unrelated objects with the same numbers.
    bool same = g_trans.context && g_trans.context == SDL_GL_GetCurrentContext() && _trans_api();
    for (int i = 1; i < TRANS_SLOTS; i++) {
        if (same && g_trans.fbo[i]) g_trans.api.del(1, &g_trans.fbo[i]);
        if (same && g_trans.tex[i]) glDeleteTextures(1, &g_trans.tex[i]);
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
    // Before the slots are made, entry 3 is 0 and binding it would select the window; the init
    // test leaves the current target alone instead.
    if (game_trans_support() && g_trans.init) fbo_bind(g_trans.fbo[3]);
}

unsigned game_trans_fbo(int slot) {
    return slot >= 0 && slot < TRANS_SLOTS ? g_trans.fbo[slot] : 0;
}

unsigned game_trans_tex(int slot) {
    return slot >= 0 && slot < TRANS_SLOTS ? g_trans.tex[slot] : 0;
}

bool game_trans_slot_ok(int slot) {
    // Slot 0 answers false, since the window is not one of the framebuffers made here.
    return slot > 0 && slot < TRANS_SLOTS && g_trans.init && g_trans.complete[slot];
}

void game_trans_grab(Game* game, int slot, int kind) {
    (void)game;
    (void)slot;
    g_trans.last_kind = kind;
}

bool game_trans_active() { return false; }
bool game_trans_ready() { return false; }
void game_trans_loop(Game& game, float dt) {
    (void)game;
    (void)dt;
}
void game_trans_paint(Game& game) { (void)game; }
int game_trans_last_kind() { return g_trans.last_kind; }
// Forgets only the kind; the framebuffers stay until game_trans_deinit.
void game_trans_reset() { g_trans.last_kind = -1; }
