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

// Starts mods and builds small widgets, actions and boxes for the front-end screens.
// menus_start_mod works through game.mod_file: it saves the old path, writes the new one, sets the
// online flag and restarts. A rejected path restores the old one before the flag or the running
// mod is touched. With keep, the old path returns only after the restart, which gets no path
// argument of its own.
bool menus_start_mod(Game& game, char const* file, int online, var params, bool keep, int loop_now) {
    char saved[sizeof game.mod_file];
    std::memcpy(saved, game.mod_file, sizeof saved);
    if (!file || !settings_text_set(game.mod_file, sizeof game.mod_file, file)) {
        zem_log("menus: mod path '%.80s' is longer than %d bytes; not started\n", file ? file : "",
                (int)sizeof game.mod_file - 1);
        std::memcpy(game.mod_file, saved, sizeof saved);
        return false;
    }
    game.online_play() = online;
    // A mod that does not load is reported by the restart and the script
    // loader on the mod's console; its "state" picks the screen as always.
    mods_restart(game, loop_now, params);
    if (keep) std::memcpy(game.mod_file, saved, sizeof saved);
    return game.mods && game.mods->is_okay();
}

std::string menus_web_url(Game& game, char const* path) { return builds_web_url(game, path); }

void menus_open_page(Game& game, char const* path) { game.video.open_url(menus_web_url(game, path).c_str()); }

Widget* menus_icon(char const* image, int alpha, var action, char const* name) {
    Widget* w = new Widget();
    StyleBlock& b = w->style.base();
    b.w = 24;
    b.h = 24;
    // With 10 on each side of the 24 units, the icon takes up 44 x 44.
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
    // Only a null pointer omits the key; an empty string still adds "value".
    if (value) a["value"] = var(value);
    return a;
}

Container* menus_screen_box(Widget* tree, int height) {
    int h = height <= 0 ? game_get_sh() + height : height;
    // The tree is measured before it has a parent, since its height decides which box it gets. A
    // tree exactly h high still fits without scrolling.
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
    // The null and empty tests come first, so find_state only sees a real name.
    if (name && *name && GameView::find_state(name)) return true;
    zem_log("menus: no screen named '%.40s'; ignored\n", name ? name : "");
    return false;
}

std::string menus_version_fill(std::string markup) {
    return str_replace(markup, "$VERSION", _get_game_version_info());
}
