// The one-player match screen and the scene screen.
//
// Events: the mod console first, then the screen's own elements (never
// keys), then the chat, then the match UI gets whatever nobody answered.
// A pause action goes to the mod, which then sees its "state" set to
// "pause" ("dialog" on the scene).
#include <SDL_opengl.h>

#include "chat_ui.h"
#include "game.h"
#include "game_icon.h"
#include "game_video.h"
#include "kestro_ui.h"
#include "mods.h"
#include "mods_api.h"
#include "states.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

bool _is_escape(Event const& e) { return e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE; }

bool _is_type(var& r, char const* type) {
    return r.__type__() == VAR_DICT && r.__has__(var("type")) && r["type"] == type;
}

}  // namespace

StatesPlay::StatesPlay(Game& g) : StatesPlay(g, 0) {}

StatesPlay::StatesPlay(Game& g, int scene_) : State(g), scene(scene_) {}

void StatesPlay::init() {
    GuiDispatch dispatch;
    Game& g = *game;
    g.ui.layout = scene ? 1 : 0;
    player = 0;
    states_ui_options(g, g.ui);
    init_resume();
    ui_init(g.data.kestro, g.ui, 0);
    player = get_uid_mark_has_player(g, 0);
    chat_loop(g, root);
    root.loop();
    ui_reset_all(g.data.kestro, g.ui);
    ui_calc_trans(g.data.kestro, g.ui);
}

void StatesPlay::init_resume() {
    Game& g = *game;
    gui_root_reset(root);
    root.add(states_blank(), 0, 0);
    chat_init(g, root, 1, 1, 0);
    if (g.settings.x_pause != 1) root.add(new WPause(g), game_get_sw() - 44, 0);
    states_root_layout(root);
}

void StatesPlay::deinit() { chat_deinit(*game, root); }

void StatesPlay::game_paint() {
    Game& g = *game;
    // The background may leave parts of the screen unpainted (a missing
    // picture, offsets a mod set): nothing of the last frame shows through.
    gfx_clear();
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    bkgr_paint(g.data.kestro);
    gfx_ortho();
    sys_paint(g.data.kestro, g.ui, player, 0);
    ui_paint(g.data.kestro, g.ui, player);
    gfx_ortho();
    states_root_layout(root);
    if (g.settings.x_hide != 1) states_root_paint(root);
}

void StatesPlay::paint() {
    if (!shell_video_ok()) return;
    game_paint();
    states_console_paint(*game);
}

void StatesPlay::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    if (states_console_event(g, e)) return;
    var r = gui_event_no_kb(root, e);
    if (chat_event_handle(g, root, e, r, 1)) return;
    if (_is_escape(e)) r = game_action("pause");
    if (r.__type__() != VAR_NONE) {
        bool pause = _is_type(r, "pause");
        mods_event(g, r);
        if (pause) states_param_set(g, "state", var(scene ? "dialog" : "pause"));
        return;
    }
    ui_event(g.data.kestro, g.ui, player, e);
}

void StatesPlay::loop(float dt) {
    GuiDispatch dispatch;
    Game& g = *game;
    player = get_uid_mark_has_player(g, 0);
    chat_loop(g, root);
    root.loop();
    run_the_game_sim(g, dt);
    ui_loop(g.data.kestro, g.ui);
}

void StatesPlay::pause_init() {
    GuiDispatch dispatch;
    init();
    states_remove_named(root, "pause", 1);
}

StatesScene::StatesScene(Game& g) : StatesPlay(g, 1) {}

void StatesScene::init_resume() {
    Game& g = *game;
    gui_root_reset(root);
    root.add(states_blank(), 0, 0);
    chat_init(g, root, 1, 1, 0);
    root.add(new WPause(g), game_get_sw() - 44, 0);
}

void StatesScene::game_paint() {
    Game& g = *game;
    // A GL error is logged once where it shows, and again only when the
    // value seen at that point changes.
    int point = 0;
    auto check = [&]() {
        int code = (int)glGetError();
        if (code != gl_seen[point]) {
            zem_log("glGetError() -> %d\n", code);
            gl_seen[point] = code;
        }
        point++;
    };
    gfx_clear();  // as on the play screen
    gfx_set_size(game_get_sw(), game_get_sh());
    check();
    gfx_ortho();
    check();
    bkgr_paint(g.data.kestro);
    check();
    gfx_ortho();
    check();
    sys_paint(g.data.kestro, g.ui, player, 0);
    check();
    ui_paint_status(g.data.kestro);
    gfx_ortho();
    check();
    states_root_layout(root);
    check();
    if (g.settings.x_hide != 1) states_root_paint(root);
    check();
}
