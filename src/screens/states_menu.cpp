// The screens that show the mod's own page rather than the match controls:
// menu, lobby, pause (one and two players), dialog and overlay.
//
// Events: the mod console first, then the chat where the screen has one,
// then the mod's page; Escape becomes the screen's own action; "quit" goes
// through the quit handshake, "console" and "settings" are acted on where
// the screen says so, everything else goes to the mod. None of these
// screens hands events to the match UI: while paused the match takes no
// orders.
#include <SDL_opengl.h>

#include "chat_ui.h"
#include "game.h"
#include "game_icon.h"
#include "game_video.h"
#include "menus.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "states.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

// How one screen acts on the answer of its page.
struct StatesRoute {
    char const* escape_type;
    char const* escape_value;  // null: none
    int console;               // 1: "console" toggles the console
    int settings;              // 1: "settings" opens the settings popup
    char const* back_state;    // a quit in this mod state asks for "back"
    int dict_only;             // only a dictionary answer is acted on
};

constexpr StatesRoute ROUTE_MENU{"quit", nullptr, 0, 1, nullptr, 0};
constexpr StatesRoute ROUTE_LOBBY{"quit", nullptr, 0, 1, "xlobby", 1};
constexpr StatesRoute ROUTE_PAUSE{"back", nullptr, 1, 1, "xpause", 0};
constexpr StatesRoute ROUTE_PAUSE2{"onclick", "resume", 0, 0, nullptr, 0};
constexpr StatesRoute ROUTE_DIALOG{"onclick", "resume", 1, 1, nullptr, 0};

bool _is_key(Event const& e) { return e.type == EVT_KEYDOWN || e.type == EVT_KEYUP; }

void _route(Game& g, Event const& e, var r, StatesRoute const& how) {
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE) r = game_action(how.escape_type, how.escape_value);
    if (r.__type__() == VAR_NONE) return;
    if (how.dict_only && r.__type__() != VAR_DICT) return;
    var type = r.__type__() == VAR_DICT && r.__has__(var("type")) ? r["type"] : var();
    // In the "x" variants a quit asks the mod to go back instead.
    if (how.back_state && type == "quit" && states_param(g, "state") == how.back_state) {
        r = game_action("back");
        type = var("back");
    }
    if (type == "quit") {
        states_do_quit(g, r);
    } else if (type == "console" && how.console) {
        mods_console_toggle(g);
    } else if (type == "settings" && how.settings) {
        g.view.push("menus_settings_popup", 2);
    } else {
        mods_event(g, r);
    }
}

void _gui_init(Game& g) {
    if (g.mods_api) g.mods_api->_gui_init(1);
}

// The screen below by name, or null (logged once per screen).
template <class T>
T* _find_below(char const* name, int& logged) {
    T* s = dynamic_cast<T*>(GameView::find_state(name));
    if (!s && !logged) {
        zem_log("%s is not registered: nothing to show below\n", name);
        logged = 1;
    }
    return s;
}

}  // namespace

// ---- menu ----

StatesMenu::StatesMenu(Game& g) : State(g) {}

void StatesMenu::init() { _gui_init(*game); }

void StatesMenu::paint() {
    if (!shell_video_ok()) return;
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    menus_paint_bkgr(*game);
    gfx_ortho();
    states_gui_paint(*game);
    states_console_paint(*game);
}

void StatesMenu::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    if (states_console_event(g, e)) return;
    _route(g, e, states_gui_event(g, e), ROUTE_MENU);
}

void StatesMenu::loop(float dt) {
    (void)dt;
    GuiDispatch dispatch;
    states_gui_loop(*game);
    mods_loop(*game);
}

// ---- lobby ----

StatesLobby::StatesLobby(Game& g) : State(g) {}

var StatesLobby::call(var m) {
    if (m.__str__() == "lobby:split" && game_get_sw() >= 640) return var(true);
    return var();
}

void StatesLobby::init() {
    GuiDispatch dispatch;
    _gui_init(*game);
    init_resume();
}

void StatesLobby::init_resume() {
    Game& g = *game;
    gui_root_reset(root);
    root.add(states_blank(), 0, 0);
    init_chat(1);
    for (int i = 0; i < 3; i++) {
        chat_loop(g, root);
        root.loop();
        states_root_layout(root);
    }
}

void StatesLobby::init_chat(int a) {
    Game& g = *game;
    bool split = g.view.state_call(var("lobby:split")).__bool__();
    chat_init(g, root, a, split ? 0 : 1, 1);
}

void StatesLobby::deinit() { chat_deinit(*game, root); }

void StatesLobby::paint() {
    if (!shell_video_ok()) return;
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    menus_paint_bkgr(*game);
    gfx_ortho();
    states_gui_paint(*game);
    gfx_ortho();
    states_root_layout(root);
    states_root_paint(root);
    states_console_paint(*game);
}

void StatesLobby::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    if (states_console_event(g, e)) return;
    var r0 = gui_event_no_kb(root, e);
    if (chat_event_handle(g, root, e, r0, 0)) return;
    _route(g, e, states_gui_event(g, e), ROUTE_LOBBY);
}

void StatesLobby::loop(float dt) {
    GuiDispatch dispatch;
    Game& g = *game;
    states_gui_loop(g);
    chat_loop(g, root);
    root.loop();
    // The mod's own frame with the plain frame time; no match here.
    if (g.mods) g.mods->loop(dt);
    mods_loop(g);
}

// ---- pause, dialog, overlay ----

StatesPause::StatesPause(Game& g) : StatesPause(g, "states_play", 1, 0) {}

StatesPause::StatesPause(Game& g, char const* name, int veil_, int dialog_)
    : State(g), below_name(name), veil(veil_), dialog(dialog_) {}

StatesPlay* StatesPause::find_below() { return _find_below<StatesPlay>(below_name, missing_logged); }

void StatesPause::init() {
    GuiDispatch dispatch;
    Game& g = *game;
    if (dialog) g.ui.layout = 1;
    _gui_init(g);
    below = find_below();
    if (below) below->pause_init();
}

void StatesPause::deinit() {
    if (below) below->deinit();
}

void StatesPause::paint() {
    if (!shell_video_ok()) return;
    if (below) below->game_paint();
    gfx_ortho();
    if (veil) states_veil();
    states_gui_paint(*game);
    states_console_paint(*game);
}

void StatesPause::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    if (states_console_event(g, e)) return;
    below = find_below();
    if (below && _is_key(e)) {
        // Keys go to the chat of the screen below first.
        var none;
        if (chat_event_handle(g, below->root, e, none, 0)) return;
    }
    _route(g, e, states_gui_event(g, e), dialog ? ROUTE_DIALOG : ROUTE_PAUSE);
}

void StatesPause::loop(float dt) {
    GuiDispatch dispatch;
    Game& g = *game;
    states_gui_loop(g);
    mods_loop(g);
    if (states_net_match(g)) run_the_game_sim(g, dt);
    if (!below) return;
    below->player = get_uid_mark_has_player(g, 0);
    chat_loop(g, below->root);
    below->root.loop();
}

StatesPause2::StatesPause2(Game& g) : State(g) {}

void StatesPause2::init() {
    GuiDispatch dispatch;
    // The mod's page stays as it is.
    below = _find_below<StatesPlay2>("states_play2", missing_logged);
    if (below) below->pause_init();
}

void StatesPause2::paint() {
    if (!shell_video_ok()) return;
    if (below) below->game_paint();
    gfx_ortho();
    states_veil();
    states_gui_paint(*game);
    states_console_paint(*game);
}

void StatesPause2::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    if (states_console_event(g, e)) return;
    _route(g, e, states_gui_event(g, e), ROUTE_PAUSE2);
}

void StatesPause2::loop(float dt) {
    GuiDispatch dispatch;
    Game& g = *game;
    states_gui_loop(g);
    mods_loop(g);
    if (states_net_match(g)) run_the_game_sim(g, dt);
}
