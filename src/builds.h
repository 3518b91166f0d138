// Per-build hooks: the transition choice between screens, the developer
// switches, the first screen and the frame overlay.
#pragma once

#include <string>

struct Game;

// The group a screen belongs to for choosing transitions.
std::string _builds_state_group(std::string const& name);
// The transition kind for a switch from -> to; op 0 next, 1 push, -1 pop.
// -1 when mode is -1, else the table's choice (logs one "trans:" line).
int builds_trans_get(char const* from, char const* to, int mode, int op);

// Registers the build's own screens ("menus_webiap").
void builds_init(Game& game);
// Chooses the first screen once the window is up.
void builds_game_init_start(Game& game);
void builds_game_paint_overlay();
void builds_game_hud_toggle();
// Whether the frame overlay is shown.
bool builds_game_hud_on();
// Developer switch: off in release builds.
bool builds_get_debug();
