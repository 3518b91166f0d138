// Front-end screen registration.
#include "menus.h"

#include "game.h"
#include "states.h"

void menus_init(Game& game) {
    static char const* const names[] = {
        "menus_preboard",          "menus_main",             "menus_news",
        "menus_settings",          "menus_login",            "menus_lite",
        "menus_error",             "menus_play",             "menus_mods",
        "menus_stats",             "menus_clans",            "menus_store",
        "menus_settings_account",  "menus_settings_audio",   "menus_settings_video",
        "menus_settings_controls", "menus_settings_options", "menus_settings_extreme",
        "menus_settings_popup",    "menus_splash",           "menus_create",
        "menus_first",             "menus_about",
    };
    for (char const* n : names) GameView::register_state(n, placeholder_state_new(game, n));
}
