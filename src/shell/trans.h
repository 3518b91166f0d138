// Screen transitions and the framebuffer table they draw into. Slot 0 is
// the normal render target (0, the window); slots 1-3 are 2048 x 1024 RGBA
// framebuffers made by game_trans_init for the current GL context and
// deleted by game_trans_deinit while that context still lives. Slot 1 also
// serves the low-resolution mode. A transition blends the outgoing picture
// (slot 1) and the incoming one (slot 2) over 15 steps of 1/60 s; without
// both slots, switches are immediate and no transition ever runs.
#pragma once

#include "vectors.h"
#include "zem_gfx.h"  // fbo_*

struct Game;

// Transitions run only while the application is active.
bool game_trans_support();
// Makes slots 1-3 once for the current context (until game_trans_deinit),
// then captures the start-up picture and starts a kind-2 transition.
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

// Captures the current screen into a slot (1 outgoing, 2 incoming) and,
// for a kind other than -1, starts a 15-frame transition of that kind
// (1, 2 and 4 draw; other kinds show a cleared screen; 0 ends a running
// one at once). A second capture into slot 1 before any step keeps the
// first picture. The first capture after game_trans_init paints the
// start-up picture.
void game_trans_grab(Game* game, int slot, int kind);
// A transition has frames left.
bool game_trans_active();
// The incoming screen has been captured for the running transition.
bool game_trans_ready();
// Advances by whole steps of 1/60 s of frame time (the rest is kept for the
// next call); returns the frames left, or 1 while less than a step's time
// has gathered (0 while the application is inactive).
int game_trans_loop(Game& game, float dt);
// Draws both pictures, faded and scaled by the kind, over a cleared screen.
void game_trans_paint(Game& game);
// The kind of the last grab, -1 before any (for diagnostics and tests).
int game_trans_last_kind();
void game_trans_reset();

// ---- picking (trans_pick.cpp) ----

// The point of the plane z = 1 under viewport pixel (x, y), counted from
// the top left, through the current GL matrices. The origin when the
// matrices do not invert.
CVector3 pmyview_get_coords(float x, float y);
// The same for window coordinates (times the drawable scale).
CVector3 omyview_get_coords(float x, float y);
// The visible area of the plane: the picks of the viewport's corners,
// ordered by the orientation (0, 90, 180, 270; others leave both alone).
void myview_get_display_size(CVector3* lo, CVector3* hi);
