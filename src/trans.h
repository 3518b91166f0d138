// Screen transitions between two frames. This build captures nothing and
// draws no animation: a switch is immediate, so no transition is ever
// running and every call below is cheap to make each frame.
#pragma once

struct Game;

// Captures the outgoing screen and starts a transition of the given kind
// (kind 0 ends a running one). The last kind asked for is kept.
void game_trans_grab(Game* game, int slot, int kind);
bool game_trans_active();
bool game_trans_ready();
bool game_trans_support();
void game_trans_loop(Game& game, float dt);
void game_trans_paint(Game& game);
void game_trans_fbo0();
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
