// Helpers of the front-end screens that start mods, open the service's web
// pages and build the small shared elements.
#include "menus_front.h"

#include <cstring>

#include "builds.h"
#include "game.h"
#include "gamewrap.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "zem_gfx.h"
#include "zem_log.h"

bool menus_start_mod(Game& game, char const* file, int online, var params, bool keep) {
    char saved[sizeof game.mod_file];
    std::memcpy(saved, game.mod_file, sizeof saved);
    if (!file || !*file || !settings_text_set(game.mod_file, sizeof game.mod_file, file)) {
        zem_log("menus: mod path '%.80s' is empty or longer than %d bytes; not started\n", file ? file : "",
                (int)sizeof game.mod_file - 1);
        std::memcpy(game.mod_file, saved, sizeof saved);
        return false;
    }
    game.online_play() = online;
    mods_restart(game, 0, params);
    bool ok = game.mods_api && game.mods && game.mods->is_okay();
    if (ok) {
        mods_loop(game);
    } else {
        // A stopped mod picks no screen: the default state would otherwise
        // hand the player to an empty match screen at the next mod event.
        // Its console shows why, over the screen that started it.
        if (game.mods_api) {
            game.mods_api->params["state"] = var("");
            game.mods_api->console_shown = 1;
            modsapi_console_gui_rebuild(game.mods_api);
        }
        zem_log("menus: mod %s stopped on an error (see its console)\n", game.mod_file);
    }
    if (keep) std::memcpy(game.mod_file, saved, sizeof saved);
    return ok;
}

bool menus_mod_stopped(Game& game) { return game.mods_api && game.mods && !game.mods->is_okay(); }

void MenusModScreen::paint() {
    MenusScreen::paint();
    if (menus_mod_stopped(*game)) modsapi_log_paint(game->mods_api);
}

bool MenusModScreen::console_event(Event e) {
    if (!menus_mod_stopped(*game)) return false;
    // Escape leaves the page, console or not. F5 would restart the mod and
    // hand the player to its default screen, the very thing a stopped start
    // avoids; the page's own buttons start it again.
    if (e.type == EVT_KEYDOWN && (e.key == ZEM_KEY_ESCAPE || e.key == ZEM_KEY_F1 + 4)) return false;
    return mods_event_handle(*game, e) != 0;
}

void MenusModScreen::event(Event e) {
    if (!console_event(e)) MenusScreen::event(e);
}

std::string menus_web_url(Game& game, char const* path) { return builds_web_url(game, path); }

void menus_open_page(Game& game, char const* path) { game.video.open_url(menus_web_url(game, path).c_str()); }

Widget* menus_icon(char const* image, int alpha, var action, char const* name) {
    Widget* w = new Widget();
    StyleBlock& b = w->style.base();
    b.w = 24;
    b.h = 24;
    b.margin_top = b.margin_right = b.margin_bottom = b.margin_left = 10;
    b.bg_image = gfx_img_load(image);
    b.bg_alpha = alpha;
    w->actions[0] = action;
    w->focusable = 1;
    if (name) w->name = name;
    return w;
}

var menus_action(char const* type, char const* value) {
    var a(VAR_DICT, 0);
    a["type"] = var(type);
    if (value) a["value"] = var(value);
    return a;
}

Container* menus_screen_box(Widget* tree, int height) {
    int h = height <= 0 ? game_get_sh() + height : height;
    tree->style.loop();
    tree->_resize();
    if (tree->h > (float)h) return menus_scrollbox(tree, 0, h);
    Box* box = new Box();
    box->add(tree, 0, 0);
    box->style.base().w = (float)game_get_sw();
    box->style.base().h = (float)h;
    return box;
}

bool menus_screen_ok(char const* name) {
    if (name && *name && GameView::find_state(name)) return true;
    zem_log("menus: no screen named '%.40s'; ignored\n", name ? name : "");
    return false;
}

std::string menus_version_fill(std::string markup) {
    return str_replace(markup, "$VERSION", _get_game_version_info());
}
