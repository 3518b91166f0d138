// Front-end screen registration.
#include "menus.h"

#include "game.h"
#include "menus_front.h"
#include "states.h"

namespace {

// The name parameter goes unused; it is there so that every instantiation fits the make pointer in
// MenusEntry.
template <class T>
State* _menus_make(Game& game, char const*) {
    return new T(game);
}

// Eight settings rows share this function, so the name passed on is all that tells their states
// apart.
State* _menus_placeholder(Game& game, char const* name) { return placeholder_state_new(game, name); }

struct MenusEntry {
    // Renaming a screen affects mods.cpp, which compares view names as text: mods_loop switches to
    // "menus_login" and tests prefixes such as "menus_settings_", which plain "menus_settings"
    // does not match.
    char const* name;
    State* (*make)(Game& game, char const* name);
};

// Registration order.
constexpr MenusEntry MENUS_SCREENS[] = {
    {"menus_preboard", _menus_make<MenusPreboard>},
    {"menus_main", _menus_make<MenusMain>},
    {"menus_splash", _menus_make<MenusSplash>},
    {"menus_login", _menus_make<MenusLogin>},
    {"menus_create", _menus_make<MenusCreate>},
    {"menus_play", _menus_make<MenusPlay>},
    {"menus_stats", _menus_make<MenusStats>},
    {"menus_clans", _menus_make<MenusClans>},
    {"menus_store", _menus_make<MenusStore>},
    {"menus_settings", _menus_placeholder},
    {"menus_settings_account", _menus_placeholder},
    {"menus_settings_audio", _menus_placeholder},
    {"menus_settings_video", _menus_placeholder},
    {"menus_settings_controls", _menus_placeholder},
    {"menus_settings_options", _menus_placeholder},
    {"menus_settings_extreme", _menus_placeholder},
    {"menus_settings_popup", _menus_placeholder},
    {"menus_news", _menus_make<MenusNews>},
    {"menus_error", _menus_make<MenusError>},
    {"menus_mods", _menus_make<MenusMods>},
    {"menus_lite", _menus_make<MenusLite>},
    {"menus_first", _menus_make<MenusFirst>},
    {"menus_about", _menus_make<MenusAbout>},
};
// Adding or dropping a row stops the build until this number is changed to match.
static_assert(sizeof MENUS_SCREENS / sizeof *MENUS_SCREENS == 23, "23 front-end screens");

}  // namespace

// Every screen is constructed during this call, in table order, not when it is first shown.
void menus_init(Game& game) {
    for (MenusEntry const& e : MENUS_SCREENS) GameView::register_state(e.name, e.make(game, e.name));
}
