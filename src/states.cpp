// In-match screen registration and the placeholder screen.
#include "states.h"

#include <SDL_opengl.h>

#include "game.h"
#include "game_video.h"
#include "mods.h"
#include "mods_lua.h"

PlaceholderState::PlaceholderState(Game& g, char const* n)
    : State(g), name(n ? n : ""), rgb(placeholder_color(n)) {}

void PlaceholderState::init() { inits++; }

void PlaceholderState::paint() {
    paints++;
    if (!shell_video_ok()) return;
    glClearColor((float)((rgb >> 16) & 255) / 255.0f, (float)((rgb >> 8) & 255) / 255.0f,
                 (float)(rgb & 255) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void PlaceholderState::event(Event e) { (void)e; }

void PlaceholderState::loop(float dt) { (void)dt; }

var PlaceholderState::call(var msg) {
    last_call = msg;
    return var();
}

State* placeholder_state_new(Game& game, char const* name) { return new PlaceholderState(game, name); }

unsigned placeholder_color(char const* name) {
    // FNV-1a folded into a mid-bright colour, so every screen is told apart.
    unsigned h = 2166136261u;
    for (char const* p = name ? name : ""; *p; p++) h = (h ^ (unsigned char)*p) * 16777619u;
    unsigned r = 64 + (h & 127), g = 64 + ((h >> 8) & 127), b = 64 + ((h >> 16) & 127);
    return r << 16 | g << 8 | b;
}

void states_init(Game& game) {
    static char const* const names[] = {
        "states_play",  "states_pause",  "states_lobby",  "states_xlobby",
        "states_tabs",  "states_play2",  "states_pause2", "states_dialog",
        "states_scene", "states_menu",   "states_overlay",
    };
    for (char const* n : names) GameView::register_state(n, placeholder_state_new(game, n));
}

void run_the_game_sim(Game& game, float dt) {
    // The mod's frame first, then its housekeeping (reloads, the screen
    // chosen by its "state").
    if (game.mods) game.mods->loop(dt);
    if (game.mods_api) mods_loop(game);
}
