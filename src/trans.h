// Screen transitions and the framebuffer table they draw into. Slot 0 is
// the normal render target (0, the window); slots 1-3 are 2048 x 1024 RGBA
// framebuffers made by game_trans_init for the current GL context and
// deleted by game_trans_deinit while that context still lives. Slot 1 also
// serves the low-resolution mode. This build captures nothing and draws no
// animation yet: a switch is immediate, so no transition is ever running.
#pragma once

struct Game;

// Creates a w x h RGBA texture (clamped, linear) and a framebuffer with it
// as colour attachment 0; logs "create_fbo success" or "create_fbo failed".
// The framebuffer stays bound. Returns whether it is complete; both names
// are set in either case (0 when the GL entry points are missing).
bool fbo_create(int w, int h, unsigned* fbo, unsigned* tex);
// Binds a framebuffer; 0 is the window.
void fbo_bind(unsigned fbo);

// Transitions run only while the application is active.
bool game_trans_support();
// Makes slots 1-3 once for the current context (until game_trans_deinit).
void game_trans_init(Game& game);
// Deletes slots 1-3 when their context is still current, and forgets them.
void game_trans_deinit(Game& game);
// Binds slot 0, the normal target (once per frame).
void game_trans_fbo0();
void game_trans_fbo3();
// The framebuffer and texture of a slot 0-3 (0 for a slot not made or out
// of range); whether a slot's framebuffer is complete and usable.
unsigned game_trans_fbo(int slot);
unsigned game_trans_tex(int slot);
bool game_trans_slot_ok(int slot);

// Captures the outgoing screen and starts a transition of the given kind
// (kind 0 ends a running one). The last kind asked for is kept.
void game_trans_grab(Game* game, int slot, int kind);
bool game_trans_active();
bool game_trans_ready();
void game_trans_loop(Game& game, float dt);
void game_trans_paint(Game& game);
// The kind of the last grab, -1 before any (for diagnostics and tests).
int game_trans_last_kind();
void game_trans_reset();

// ---- picking (trans_pick.cpp) ----

#include "vectors.h"

// The point of the plane z = 1 under viewport pixel (x, y), counted from
// the top left, through the current GL matrices. The origin when the
// matrices do not invert.
CVector3 pmyview_get_coords(float x, float y);
// The same for window coordinates (times the drawable scale).
CVector3 omyview_get_coords(float x, float y);
// The visible area of the plane: the picks of the viewport's corners,
// ordered by the orientation (0, 90, 180, 270; others leave both alone).
void myview_get_display_size(CVector3* lo, CVector3* hi);
