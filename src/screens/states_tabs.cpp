// The tabbed pages: "states_tabs" (the menu tab bar over the mod's page)
// and "states_xlobby" (the mod's page alone, its own "tabs" page being the
// tab bar) while the match runs on behind them.
#include "chat.h"
#include "game.h"
#include "game_video.h"
#include "game_icon.h"
#include "kestro_ui.h"
#include "menus.h"
#include "mods.h"
#include "mods_api.h"
#include "states.h"
#include "zem_gfx.h"

StatesTabs::StatesTabs(Game& g) : State(g) {}

void StatesTabs::init() {
    GuiDispatch dispatch;
    Game& g = *game;
    if (g.mods_api) g.mods_api->_gui_init(1);
    g.ui.layout = 2;
    states_ui_options(g, g.ui);
    init_resume();
    ui_init(g.data.kestro, g.ui, 0);
    ui_reset_all(g.data.kestro, g.ui);
    ui_calc_trans(g.data.kestro, g.ui);
    // A tabbed page starts with an empty chat; the lobby variant keeps the
    // lobby's lines.
    if (states_param(g, "state") != "xlobby" && g.chat) g.chat->reset();
}

void StatesTabs::init_resume() {
    Game& g = *game;
    gui_root_reset(root);
    Widget* blank = states_blank();
    root.add(blank, 0, 0);
    tabs = states_param(g, "state") == "tabs" ? 1 : 0;
    menus_tabs_init(g, root, states_param(g, "tab").c_str(), 1, tabs);
    blank->_focus();
}

void StatesTabs::game_paint() {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_ortho();
    states_root_layout(root);
    states_root_paint(root);
    gfx_ortho();
    states_gui_paint(*game);
}

void StatesTabs::paint() {
    if (!shell_video_ok()) return;
    game_paint();
    states_console_paint(*game);
}

void StatesTabs::event(Event e) {
    GuiDispatch dispatch;
    Game& g = *game;
    if (states_console_event(g, e)) return;
    bool escape = e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE;
    var r = gui_event_no_kb(root, e);
    // Escape is not the bar's "Back" here: it asks the mod to quit below.
    if (tabs && !escape && menus_tabs_handle(g, e, r)) return;
    r = states_gui_event(g, e);
    if (escape) r = game_action(tabs ? "quit" : "back");
    if (r.__type__() != VAR_DICT) return;
    var type = r.__has__(var("type")) ? r["type"] : var();
    if (type == "quit") {
        states_do_quit(g, r);
    } else if (type == "settings") {
        g.view.push("menus_settings_popup", 2);
    } else {
        mods_event(g, r);
    }
}

void StatesTabs::loop(float dt) {
    GuiDispatch dispatch;
    states_gui_loop(*game);
    run_the_game_sim(*game, dt);
}
