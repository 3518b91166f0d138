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
#include "game_icon.h"
#include "chat_ui.h"
#include "zem_gfx.h"
#include "ext_store.h"
#include "builds.h"
#include "menus.h"
#include "zem_gui.h"

// Registers the in-match screens and holds what they share: a placeholder screen, small helpers
// that forward to the mod, and the step that moves the match. The mod is reached through
// game.mods_api, which may be null; the helpers then do nothing or give an empty answer, and code
// that has just run mod events or housekeeping tests the pointer again. In a frame the mod runs
// first and the simulation second. screens_hooks_install passes these functions on as a table of
// hooks, so the shell can call them without naming the screens.
PlaceholderState::PlaceholderState(Game& g, char const* n)
    : State(g), name(n ? n : ""), rgb(placeholder_color(n)) {}

void PlaceholderState::init() { inits++; }

void PlaceholderState::paint() {
    // Counted before the video test, so the count also rises when there is nothing to draw on.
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
    // A null name hashes like an empty one. The unsigned char cast keeps bytes above 127 from
    // being sign-extended into the hash, and the unsigned product wraps by design.
    for (char const* p = name ? name : ""; *p; p++) h = (h ^ (unsigned char)*p) * 16777619u;
    // Seven bits plus 64 keep each channel within 64 to 191: a low byte of 0xC5 gives 69 + 64 =
    // 133 for red.
    unsigned r = 64 + (h & 127), g = 64 + ((h >> 8) & 127), b = 64 + ((h >> 16) & 127);
    return r << 16 | g << 8 | b;
}

void states_init(Game& game) {
    GameView::register_state("states_lobby", new StatesLobby(game));
    GameView::register_state("states_menu", new StatesMenu(game));
    GameView::register_state("states_overlay", new StatesOverlay(game));
    GameView::register_state("states_pause", new StatesPause(game));
    GameView::register_state("states_pause2", new StatesPause2(game));
    GameView::register_state("states_dialog", new StatesDialog(game));
    GameView::register_state("states_play", new StatesPlay(game));
    GameView::register_state("states_play2", new StatesPlay2(game));
    GameView::register_state("states_scene", new StatesScene(game));
    // The same class serves two names with one object each, so the two screens do not share a
    // root. The pause and dialog screens find the match screen by its registered name, so these
    // strings must stay in step with theirs.
    GameView::register_state("states_tabs", new StatesTabs(game));
    GameView::register_state("states_xlobby", new StatesTabs(game));
}

Widget* states_blank() {
    Widget* w = new Widget();
    w->style.base().w = (float)game_get_sw();
    w->style.base().h = (float)game_get_sh();
    w->focusable = 1;
    return w;
}

void states_root_layout(Container& root) { root.resize(); }

void states_root_paint(Container& root) { root.paint(); }

void states_remove_named(Container& root, char const* name, int max) {
    for (int i = 0; i < max; i++) {
        // Searches afresh in every round because the previous removal changed the tree. The hit
        // may sit deep in it, so it is taken out of its own parent rather than the root. No hit or
        // a failed removal ends the loop, so the same element is not tried again.
        Widget* hit = nullptr;
        for (size_t c = 0; c < root.children.size() && !hit; c++) hit = root.children[c]->find(name);
        auto* holder = hit ? dynamic_cast<Container*>(hit->parent) : nullptr;
        if (!holder || !gui_root_remove(*holder, hit)) return;
    }
}

void states_veil() {
    if (!shell_video_ok()) return;
    glColor4ub(0, 0, 0, 170);
    gfx_img_blit(gfx_img_load("black"), 0, 0, (float)game_get_sw(), (float)game_get_sh());
    // The GL colour stays set after the call; without going back to white, later images would be
    // drawn tinted.
    glColor4ub(255, 255, 255, 255);
}

bool states_net_match(Game& game) { return game.client || game.server; }

int states_console_event(Game& game, Event e) {
    return game.mods_api ? mods_event_handle(game, e) : 0;
}

void states_console_paint(Game& game) {
    if (game.mods_api) modsapi_log_paint(game.mods_api);
}

void states_gui_paint(Game& game) {
    if (game.mods_api) game.mods_api->gui_paint();
}

void states_gui_loop(Game& game) {
    ZemLogSource source(mods_page_log_account());
    if (game.mods_api) game.mods_api->loop();
}

var states_gui_event(Game& game, Event e) {
    if (!game.mods_api) return var();
    return game.mods_api->event(&e);
}

std::string states_param(Game& game, char const* key) {
    return game.mods_api ? game.mods_api->param_get(key).__str__() : std::string();
}

void states_param_set(Game& game, char const* key, var value) {
    if (game.mods_api) game.mods_api->param_set(key, value);
}

void states_ui_options(Game& game, KestroUI& ui) {
    // The copy below is byte for byte, so a UI block that grows on one side only must stop the
    // build. It is a snapshot: later changes to the settings need another call.
    static_assert(sizeof(ui.options) == sizeof(game.settings.ui), "one UI block");
    memcpy(ui.options, game.settings.ui, sizeof(ui.options));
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
        float speed = (float)game.mods_api->param_get("speed").__num__();
        if (!std::isfinite(speed)) speed = 0;
        // Speed scales time: speed 2 with a dt of 0.016 gives a step of 0.032, for both the mod
        // and the simulation.
        float step = speed * dt;
        game.mods->loop(step);
        mods_loop(game);
        // The housekeeping can take the mod away, so the pointer is tested again before the state
        // is read.
        if (!game.mods_api) return;
        if (!_state_steps(game.mods_api->param_get("state").__str__())) return;
        sys_loop(game.data.kestro, step, game.headless ? 0 : 1);
        cycles++;
        // Read after the step, so zero or a negative value still gives one cycle, and 3 gives
        // three. The mod can change speed, state and ticks between cycles, since each is read
        // anew.
        int ticks = kestro_f2i(game.mods_api->param_get("ticks").__num__());
        if (ticks > MODS_TICKS_MAX) ticks = MODS_TICKS_MAX;
        if (cycles >= ticks) return;
    }
}

int get_uid_mark_has_player(Game& game, int which) {
    Kestro& k = game.data.kestro;
    int top = kestro_items_top(k);
    int n = 0;
    char const* uid = game.settings.uid;
    if (uid[0]) {
        for (int i = 1; i < top; i++) {
            Item const& it = k.items[i];
            // The length test rejects an account uid too long for the item's field; otherwise it
            // would match on its leading characters alone. There is no break, which is why the
            // last match wins.
            if (it.in_use == 1 && it.has_user && strncmp(it.user_uid, uid, sizeof(it.user_uid)) == 0 &&
                strnlen(uid, sizeof(game.settings.uid)) < sizeof(it.user_uid))
                n = it.n;
        }
    }
    // Item numbers start at 1 here, so 0 means that the uid found nobody and the mod's parameter
    // decides.
    if (!n && game.mods_api)
        n = kestro_f2i(game.mods_api->param_get(which == 2 ? "player2" : "player").__num__());
    for (int i = 1; i < top; i++) {
        Item& it = k.items[i];
        // If n fits no user in use, every mark is cleared, yet n is still returned.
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

void screens_hooks_install() {
    GameHooks h{};
    h.menus_init = menus_init;
    h.states_init = states_init;
    h.store_init = ext_store_init;
    h.store_loop = ext_store_loop;
    h.sim = run_the_game_sim;
    h.mods_restart = mods_restart;
    h.mods_okay = [](Game& game) { return game.mods && game.mods->is_okay(); };
    h.mods_param = [](Game& game, char const* name) {
        return game.mods_api ? game.mods_api->param_get(name) : var();
    };
    h.mods_free = [](Game& game) {
        // Both pointers are nulled after deletion, so the guards in this code see that no mod is
        // running and a second call does no harm.
        delete game.mods;
        game.mods = nullptr;
        delete game.mods_api;
        game.mods_api = nullptr;
    };
    h.store_data_json = ext_store_web_data_json;
    h.store_receipts = ext_store_web_receipts_callback;
    h.store_products = ext_store_web_store_callback;
    h.webiap_new = [](Game& game) -> State* { return new MenusWebIAP(game); };
    game_hooks_set(h);
}
