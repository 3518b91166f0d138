// Front-end screen registration and the pieces every menu screen shares:
// the background element, the bottom bar and the command dispatcher.
#include "menus.h"

#include <cstring>
#include <string>

#include "game.h"
#include "html2gui.h"
#include "menus_front.h"
#include "menus_settings.h"
#include "mods.h"
#include "mods_api.h"
#include "net.h"
#include "states.h"
#include "zem_log.h"

namespace {

// Builds the front-end screens up front, registers each under a string name, and turns the
// commands their widgets send into moves between them. A button's command, such as "tab:play",
// arrives as the value of an "onclick" action; menus_tabs_handle looks it up in the tables here
// and calls next, push or pop on game.view. That same screen stack decides which bottom bar is
// built, so the bar has to be rebuilt when the stack changes. menus_init comes first, since the
// tables refer to screens by the names it registers.
template <class T>
State* _menus_make(Game& game, char const*) {
    return new T(game);
}

struct MenusEntry {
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
    {"menus_settings", _menus_make<MenusSettings>},
    {"menus_settings_account", _menus_make<MenusSettingsAccount>},
    {"menus_settings_audio", _menus_make<MenusSettingsAudio>},
    {"menus_settings_video", _menus_make<MenusSettingsVideo>},
    {"menus_settings_controls", _menus_make<MenusSettingsControls>},
    {"menus_settings_options", _menus_make<MenusSettingsOptions>},
    {"menus_settings_extreme", _menus_make<MenusSettingsExtreme>},
    {"menus_settings_popup", _menus_make<MenusSettingsPopup>},
    {"menus_news", _menus_make<MenusNews>},
    {"menus_error", _menus_make<MenusError>},
    {"menus_mods", _menus_make<MenusMods>},
    {"menus_lite", _menus_make<MenusLite>},
    {"menus_first", _menus_make<MenusFirst>},
    {"menus_about", _menus_make<MenusAbout>},
};
// Adding or removing a row stops the build until this count is changed too. It does not check that
// the names agree with the command tables below.
static_assert(sizeof MENUS_SCREENS / sizeof *MENUS_SCREENS == 23, "23 front-end screens");

}  // namespace

// Every screen object is constructed here, in table order, and not on its first visit.
// Constructors therefore run before the player has reached any of these screens.
void menus_init(Game& game) {
    for (MenusEntry const& e : MENUS_SCREENS) GameView::register_state(e.name, e.make(game, e.name));
}

namespace {

struct MenusTarget {
    char const* value;
    char const* screen;
};

// Bottom-bar and tab commands that switch to a screen.
constexpr MenusTarget MENUS_TABS[] = {
    {"tab:lite", "menus_lite"},     {"tab:play", "menus_play"},   {"tab:mods", "menus_mods"},
    {"tab:stats", "menus_stats"},   {"tab:clans", "menus_clans"}, {"tab:store", "menus_store"},
    {"tab:settings", "menus_settings"},
};

// No value here also occurs in MENUS_TABS, so the order of the two lookups cannot change the
// result.
constexpr MenusTarget MENUS_SETTINGS_TABS[] = {
    {"tab:settings:account", "menus_settings_account"},
    {"tab:settings:audio", "menus_settings_audio"},
    {"tab:settings:video", "menus_settings_video"},
    {"tab:settings:controls", "menus_settings_controls"},
    {"tab:settings:options", "menus_settings_options"},
    {"tab:settings:extreme", "menus_settings_extreme"},
};

// The screens that mean the front end was opened over a match.
constexpr char const* MENUS_POPUP_OVER[] = {
    "states_tabs", "states_dialog", "states_scene", "states_lobby",
    "states_pause", "states_menu", "states_overlay",
};

// The row and table are left open on purpose: menus_bar_markup appends the closing tags.
constexpr char const* MENUS_BAR_MAIN =
    "<table width='100%'><tr><td><input type='button' value='Main Menu' onclick='popup:done' "
    "name='popup:done'  width=$WIDTH  height=$HEIGHT class='tiny1' />";
constexpr char const* MENUS_BAR_BACK =
    "<table width='100%'><tr><td><input type='button' value='Back' onclick='popup:done' "
    "name='popup:done'  width=$WIDTH  height=$HEIGHT class='tiny1' />";

std::string _menus_tabs_bar(Game& game) {
    std::string logo = "<img src='logo' height=24 />";
    if (game.mods_api) {
        // The mod's text goes in as it is: markup in it is the mod's own.
        std::string status = game.mods_api->param_get("status").__str__();
        // The size counts bytes: an empty status or a single character such as "7" leaves the logo
        // alone, while "42" gets a second row under it.
        if (status.size() >= 2)
            logo = "<table><tr><td>" + logo + "<tr><td><div font='font-gui:12'>" + status +
                   "</div></table>";
    }
    return "<table width='100%' height=44 ><tr><td><input type='button' class='tabx' pseudo=first "
           "onclick='popup:done'  width='15%'  height=44 ><table><tr><td><img "
           "src='icon-menu:#ffffff' width=18 height=18 /><tr><td><div "
           "font='font-gui2:20'>MENU</div></table></button><td><input type='button' class='tabx' "
           "onclick='#'  width='70%'  height=44 icon='blank' value='' disabled=1 >" +
           logo +
           "</button><td><input type='button' class='tabx' pseudo=last onclick='popup:help'  "
           "width='15%'  height=44 ><table><tr><td><img src='icon-help:#ffffff' width=18 "
           "height=18 /><tr><td><div font='font-gui2:20'>HELP</div></table></button></table>";
}

// Compares whole strings, so "tab:settings" does not match "tab:settings:audio". The result points
// into the constant table and must not be freed; null means no row matched.
char const* _menus_lookup(MenusTarget const* table, size_t n, std::string const& value) {
    for (size_t i = 0; i < n; i++)
        if (value == table[i].value) return table[i].screen;
    return nullptr;
}

}  // namespace

void menus_paint_bkgr(Game& game) {
    // This is a reference to the live background state, so the three values must be copied out
    // before the overwrites below.
    Kestro& k = game.data.kestro;
    int32_t n = k.bkgr_n, stars = k.bkgr_stars;
    char src[sizeof(k.bkgr_src)];
    memcpy(src, k.bkgr_src, sizeof(src));
    k.bkgr_n = 0;
    k.bkgr_stars = 2;
    memset(k.bkgr_src, 0, sizeof(k.bkgr_src));
    bkgr_paint(k);
    // Without these three restores the match would keep the menu's background after the menu
    // closes.
    k.bkgr_n = n;
    k.bkgr_stars = stars;
    memcpy(k.bkgr_src, src, sizeof(src));
}

MenusBG::MenusBG(Game& g) : game(&g) {}

void MenusBG::paint() { menus_paint_bkgr(*game); }

// Searches the whole stack and not just the current screen, so a settings page opened from
// "states_pause" still counts as a popup.
bool menus_in_popup(Game& game) {
    for (char const* n : MENUS_POPUP_OVER)
        if (game.view.in_stack(n)) return true;
    return false;
}

bool menus_in_tabs(Game& game) { return strcmp(game.view.current, "states_tabs") == 0; }

std::string menus_bar_markup(Game& game) {
    std::string markup = menus_in_popup(game) ? MENUS_BAR_BACK : MENUS_BAR_MAIN;
    // Tested last so that it wins: "states_tabs" is also in MENUS_POPUP_OVER and would otherwise
    // get the Back bar.
    if (menus_in_tabs(game)) markup = _menus_tabs_bar(game);
    markup += "</tr></table>";
    // "$HEIGHT" stays: the markup parser takes it as an unreadable size.
    return str_replace(markup, "$WIDTH", std::to_string(game_get_sw() - 10));
}

void menus_tabs_init_popup(Game& game, Container& root, char const* tab, int bar) {
    (void)tab;
    MenusBG* bg = new MenusBG(game);
    bg->style.base().w = (float)game_get_sw();
    bg->style.base().h = (float)game_get_sh();
    root.add(bg, 0, 0);
    if (!bar) return;
    Box* box = new Box();
    box->add(html2gui(menus_bar_markup(game), var(VAR_DICT, 0)), 0, 0);
    // 44 matches the height in the tabs bar markup; on a screen 480 high the bar starts at 436.
    root.add(box, 0, game_get_sh() - 44);
    box->style.base().w = (float)game_get_sw();
}

void menus_tabs_init(Game& game, Container& root, char const* tab, int extra, int bar) {
    (void)extra;
    menus_tabs_init_popup(game, root, tab, bar);
}

// Returns 1 when the command was used up here and 0 when the caller may still act on it. The
// action is first reduced to its value string, which is then tried against the special commands
// before the plain screen switch at the end.
int menus_tabs_handle(Game& game, Event e, var action) {
    // Escape replaces whatever the widgets answered, so it closes the screen even if the focused
    // widget produced an action of its own.
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE) {
        action = var(VAR_DICT, 0);
        action["type"] = var("onclick");
        action["value"] = var("popup:done");
    }
    // The order matters: the dict check guards the key lookup, and the key check guards the read
    // of "type".
    if (action.__type__() != VAR_DICT || !action.__has__(var("type")) || !(action["type"] == "onclick"))
        return 0;
    std::string value = action["value"].__str__();
    // Only remembered here; the switch happens at the end, after the special commands have had
    // their chance to return.
    char const* target =
        _menus_lookup(MENUS_TABS, sizeof(MENUS_TABS) / sizeof(MENUS_TABS[0]), value);
    if (value == "tab:legends") {
        if (game.is_logged_in()) {
            game.audio.play_music("mus-none");
            snprintf(game.mod_file, sizeof(game.mod_file), "%s",
                     driver_data_fname("KestroLegends/KestroLegends.lua"));
            // A front-end mod start is never the built-in online play.
            game.online_play() = 0;
            mods_restart(game, 1, var(VAR_DICT, 0));
        } else {
            // Without a login the player is sent to the login screen, and mod_file and the music
            // stay as they were.
            game.view.next("menus_login", 2);
        }
        return 1;
    }
    // The quit event is posted and the result stays 0 ("tab:quit" is in no
    // table): the caller goes on with the action as well.
    if (value == "tab:quit") {
        Event quit;
        // Clears every field, so that the posted event carries nothing but its type.
        memset(&quit, 0, sizeof(quit));
        quit.type = EVT_QUIT;
        game.event(quit);
    }
    if (char const* s = _menus_lookup(MENUS_SETTINGS_TABS,
                                      sizeof(MENUS_SETTINGS_TABS) / sizeof(MENUS_SETTINGS_TABS[0]),
                                      value))
        target = s;
    if (value == "popup:settings") {
        game.view.push("menus_settings_popup", 2);
        return 1;
    }
    if (value == "popup:help") {
        // With no client the help request goes to the local mod as an event; with one it is sent
        // over the connection instead.
        if (!game.client) {
            var help(VAR_DICT, 0);
            help["type"] = var("help");
            mods_event(game, help);
        } else {
            game.client->send("", "help", "", 1);
        }
        return 1;
    }
    if (value == "popup:done") {
        game.view.pop(2);
        return 1;
    }
    if (target) {
        zem_log("%s / %s\n", target, game.view.current);
        // Choosing the tab of the screen already shown counts as handled but does not switch, so
        // that screen is not entered again.
        if (strcmp(target, game.view.current) != 0) game.view.next(target, 2);
        return 1;
    }
    return 0;
}
