// The play menu (the way into online play: it starts the built-in online
// play mod, whose "state" then picks the screen) and the stats, clans and
// store pages.
#include "game.h"
#include "html2gui.h"
#include "menus.h"
#include "menus_front.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

// Builds the online-play entry screen and three pages made from fixed markup. Each init resets the
// root and lays the tab bar before adding content of its own: MenusPlay starts the mod script,
// while MenusPage turns the markup its subclass passed to the constructor into widgets. MenusClans
// alone adds an event handler here, for its button.
constexpr char const* STATS_MARKUP =
    "<table><tr><td><img src='logo' width=320 /><tr><td><p>Thanks for backing Kestro 2!!</p><tr><td><p>You "
    "are a GRAND ADMIRAL!!!</p><tr><td><img src='rank10' width=120 /><tr><td><p>(in my heart)</p></table>";
constexpr char const* CLANS_MARKUP =
    "<table><tr><td><img src='logo' width=320 /><tr><td><input type='button' value='Join the ULTIMATE "
    "MOUSTACHE Clan!' onclick='moustache' /></table>";
constexpr char const* STORE_MARKUP =
    "<table><tr><td><img src='logo' width=320 /><tr><td><p>&nbsp;</p><tr><td><p>Buy more awesome .. "
    "eventually!</p></table>";

}  // namespace

void MenusPlay::init() {
    zem_log("menus_play");
    reset_root();
    menus_tabs_init_popup(*game, root, 0, 1);
    menus_start_mod(*game, driver_data_fname("mod_play.lua"), 1, var(VAR_DICT, 0), true);
}

void MenusPage::init() {
    reset_root();
    menus_tabs_init_popup(*game, root, 0, 1);
    root.add(menus_screen_box(html2gui(markup, var(VAR_DICT, 0)), -44), 0, 0);
}

MenusStats::MenusStats(Game& g) : MenusPage(g, STATS_MARKUP) {}
MenusClans::MenusClans(Game& g) : MenusPage(g, CLANS_MARKUP) {}
MenusStore::MenusStore(Game& g) : MenusPage(g, STORE_MARKUP) {}

void MenusClans::event(Event e) {
    var action = root.event(&e);
    // The tabs get the action first; once they take it, this page must not act on it as well.
    if (menus_tabs_handle(*game, e, action)) return;
    if (action.__type__() != VAR_DICT) return;
    // The value has to match the onclick text in CLANS_MARKUP, or the button does nothing.
    if (action["type"] == "onclick" && action["value"] == "moustache") menus_open_page(*game, MENUS_PAGE_CLAN);
}
