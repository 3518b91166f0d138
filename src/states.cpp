// In-match screen registration and the placeholder screen.
#include "states.h"

#include <SDL_opengl.h>

#include <cmath>
#include <cstring>

#include "game.h"
#include "game_video.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_gfx.h"
#include "zem_gui.h"

// Provides the in-match screens and runs the match behind them. states_init registers the match
// screen and a set of placeholders; the match screen's loop finds the local player, advances the
// match through run_the_game_sim and then updates the UI, while its paint draws the result.
// Control is shared with the mod through parameters such as "state", "speed", "ticks" and "quit".
// The mods_api pointer is tested again after calls into the mod layer and must not be assumed to
// outlive them.
PlaceholderState::PlaceholderState(Game& g, char const* n)
    : State(g), name(n ? n : ""), rgb(placeholder_color(n)) {}

void PlaceholderState::init() { inits++; }

void PlaceholderState::paint() {
    // Counted before the video test, so the count also rises when nothing can be drawn.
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
    // Each channel is 64 plus seven bits of the hash, so it stays within 64 to 191. A low hash
    // byte of 0xC5 gives red 64 + 69 = 133.
    unsigned r = 64 + (h & 127), g = 64 + ((h >> 8) & 127), b = 64 + ((h >> 16) & 127);
    return r << 16 | g << 8 | b;
}

void StatesPlay::init() {
    Game& g = *game;
    Kestro& k = g.data.kestro;
    g.ui.layout = 0;
    player = 0;
    static_assert(sizeof g.ui.options == sizeof g.settings.ui, "the options are the settings' UI block");
    memcpy(g.ui.options, g.settings.ui, sizeof g.ui.options);
    ui_init(k, g.ui, 0);
    player = get_uid_mark_has_player(g, 0);
    ui_reset_all(k, g.ui);
    ui_calc_trans(k, g.ui);
}

void StatesPlay::loop(float dt) {
    // Found again before the simulation steps, so painting and events use the player as it stood
    // at the start of this frame's loop.
    player = get_uid_mark_has_player(*game, 0);
    run_the_game_sim(*game, dt);
    ui_loop(game->data.kestro, game->ui);
}

void StatesPlay::game_paint() {
    Kestro& k = game->data.kestro;
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    bkgr_paint(k);
    gfx_ortho();
    sys_paint(k, game->ui, player, 0);
    ui_paint(k, game->ui, player);
    gfx_ortho();
}

void StatesPlay::paint() { game_paint(); }

void StatesPlay::event(Event e) {
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE) {
        // Without a mod, Escape is dropped here and does not reach the match UI.
        if (!game->mods_api) return;
        var r(4, 0);
        r["type"] = var("pause");
        mods_event(*game, r);
        // The state is set after the mod has handled the event, so "pause" replaces whatever the
        // handler put there.
        if (game->mods_api) game->mods_api->param_set("state", var("pause"));
        return;
    }
    ui_event(game->data.kestro, game->ui, player, e);
}

void states_init(Game& game) {
    static char const* const names[] = {
        "states_lobby", "states_menu",  "states_overlay", "states_pause",
        "states_pause2", "states_dialog", "states_play2",
        "states_scene", "states_tabs",  "states_xlobby",
    };
    for (char const* n : names) GameView::register_state(n, placeholder_state_new(game, n));
    GameView::register_state("states_play", new StatesPlay(game));
}

namespace {

// The states in which the match itself moves.
bool _state_steps(std::string const& state) {
    return state == "play" || state == "pause" || state == "xpause" || state == "scene" ||
           state == "dialog";
}

}  // namespace

void run_the_game_sim(Game& game, float dt) {
    // The mod's frame, its housekeeping (reloads, the screen chosen by its
    // "state"), then the simulation: "ticks" times, each with the full step.
    // A non-finite "speed" is 0 and the cycles are capped, so a mod cannot
    // stall the frame.
    for (int cycles = 0;;) {
        if (!game.mods_api || !game.mods) return;
        // Read again in each cycle, so a speed changed by the mod applies from the next one. A
        // speed of 2 with a dt of 0.01 gives a step of 0.02.
        float speed = (float)game.mods_api->param_get("speed").__num__();
        if (!std::isfinite(speed)) speed = 0;
        float step = speed * dt;
        game.mods->loop(step);
        mods_loop(game);
        if (!game.mods_api) return;
        // Tested after the mod's frame, so a state changed there stops the simulation in the same
        // cycle. The mod's own loop still runs in the other states.
        if (!_state_steps(game.mods_api->param_get("state").__str__())) return;
        sys_loop(game.data.kestro, step, game.headless ? 0 : 1);
        cycles++;
        int ticks = kestro_f2i(game.mods_api->param_get("ticks").__num__());
        if (ticks > MODS_TICKS_MAX) ticks = MODS_TICKS_MAX;
        // The test follows the step, so a "ticks" of 0 or less still gives one cycle. A value of 3
        // gives three full steps, not one step split in three.
        if (cycles >= ticks) return;
    }
}

int get_uid_mark_has_player(Game& game, int which) {
    Kestro& k = game.data.kestro;
    // The bound keeps the scans inside the items array. They start at 1 because 0 means no player.
    int top = k.top < KESTRO_ITEMS ? k.top : KESTRO_ITEMS;
    int n = 0;
    char const* uid = game.settings.uid;
    if (uid[0]) {
        for (int i = 1; i < top; i++) {
            Item const& it = k.items[i];
            // The length test rejects an account uid too long for the item's field, which could
            // otherwise match on its leading bytes alone.
            if (it.in_use == 1 && it.has_user && strncmp(it.user_uid, uid, sizeof(it.user_uid)) == 0 &&
                strnlen(uid, sizeof(game.settings.uid)) < sizeof(it.user_uid))
                n = it.n;
        }
    }
    if (!n && game.mods_api)
        n = kestro_f2i(game.mods_api->param_get(which == 2 ? "player2" : "player").__num__());
    for (int i = 1; i < top; i++) {
        Item& it = k.items[i];
        // Runs for the fallback number too, and items without a user keep their mark untouched.
        if (it.in_use == 1 && it.has_user) it.has_player = it.n == n ? 1 : 0;
    }
    return n;
}

void states_do_quit(Game& game, var e) {
    if (!game.mods_api) return;
    // Set before the event so that the mod can veto by clearing it; the value is read back
    // afterwards.
    game.mods_api->param_set("quit", var(true));
    var copy = e;
    mods_event(game, copy);
    if (!game.mods_api) return;
    if (game.mods_api->param_get("quit").__bool__()) game.mods_api->param_set("state", var("quit"));
}

var gui_event_no_kb(Container& root, Event& e) {
    if (e.type == EVT_KEYDOWN || e.type == EVT_KEYUP) return var();
    return root.event(&e);
}
