// The mods page, practice (and the first practice of a new player) and the
// scrolling credits.
#include <cstring>

#include "game.h"
#include "html2gui.h"
#include "menus.h"
#include "menus_front.h"
#include "zem_driver.h"
#include "zem_log.h"

namespace {

// Each button's onclick is the mod's file in the data folder.
constexpr char const* MODS_MARKUP =
    "<table>"
    "<tr><td><p>Example Mods:</p>"
    "<tr><td><table>"
    "<tr><td><input type='button' value='classic' onclick='mod_classic.lua' width=100 />"
    "<td><input type='button' value='turns' onclick='mod_turns.lua' width=100 />"
    "<tr><td><input type='button' value='botwar' onclick='mod_botwar.lua' width=100 />"
    "<td><input type='button' value='bricks' onclick='mod_bricks.lua' width=100 />"
    "<tr><td>&nbsp;</table>"
    "<tr><td><table><tr><td><input type='button' value='client' onclick='mod_client.lua' width=100 />"
    "<td><input type='button' value='server' onclick='mod_server.lua' width=100 /></table>"
    "<tr><td><p>User Mods:</p>"
    "<tr><td><table><tr><td><input type='button' value='frustration' onclick='mod_frustration.lua' width=100 />"
    "<td><input type='button' value='ultracon' onclick='mod_ultracon.lua' width=100 /></table>"
    "<tr><td>&nbsp;"
    "<tr><td><input type='button' class='ibutton1' icon='icon-mods' value='Learn to mod' onclick='learn' />"
    "<tr><td><p>&nbsp;</p>"
    "<tr><td><p>Pick a mod from your computer:</p>"
    "<tr><td><table><tr><td><input type='text' name='fname' value='' width=200 />"
    "<tr><td><input type='button' value='Play' onclick='open' width=100 /></table>"
    "</table>";

// 64 entries: lines of text, markup rows (starting with "<") and gaps.
constexpr char const* CREDITS[64] = {
    "A game of planets, fleets and patience",
    "", "",
    "<img src='icon-play' width=32 height=32 />",
    "", "",
    "Design, code and art",
    "The Kestro 2 team",
    "", "", "",
    "<img src='icon-mods' width=32 height=32 />",
    "", "",
    "Mods and maps",
    "Everyone who wrote a mod",
    "", "", "",
    "<img src='icon-settings' width=32 height=32 />",
    "", "",
    "Music and sound",
    "Made from code, note by note",
    "", "", "",
    "<img src='icon-news' width=32 height=32 />",
    "", "",
    "Testing",
    "The players of the beta",
    "and every clan that broke something",
    "", "", "",
    "<img src='icon-forums' width=32 height=32 />",
    "", "",
    "Thanks to",
    "the forum regulars",
    "the translators",
    "the server hosts",
    "", "", "",
    "<img src='icon-about' width=32 height=32 />",
    "", "",
    "Special thanks",
    "to you, for playing",
    "", "", "",
    "Kestro 2",
    "a real-time space-strategy game",
    "",
    "Now go and capture a galaxy.",
    "", "", "", "",
    "Built with SDL2, ENet and Lua",
    "",
};

}  // namespace

// Puts the example and user mods under the tabs and fills the path box from the game's current
// mod_file.
void MenusMods::init() {
    reset_root();
    menus_tabs_init_popup(*game, root, 0, 1);
    root.add(menus_scrollbox(html2gui(MODS_MARKUP, var(VAR_DICT, 0)), 0, -44), 0, 0);
    // Only an empty path is replaced by the home directory, so the path of a mod started earlier
    // is offered again.
    if (!game->mod_file[0]) settings_text_set(game->mod_file, sizeof game->mod_file, driver_get_home_dir());
    if (Widget* w = root.find("fname")) w->set_value(var(game->mod_file));
}

// The page does not check the start: a file that cannot be read or a mod
// that fails is reported by the loader on the mod's console, and the mod's
// "state" picks the screen as for any start.
void MenusMods::event(Event e) {
    var action = root.event(&e);
    if (menus_tabs_handle(*game, e, action)) return;
    // The action must be a dictionary before its "type" and "value" can be looked up; most events
    // give nothing to act on.
    if (action.__type__() != VAR_DICT) return;
    // Return in the path field reports a change, never a start.
    if (!(action["type"] == "onclick") || !action.__has__(var("value"))) return;
    std::string value = action["value"].__str__();
    if (value == "learn") {
        menus_open_page(*game, MENUS_PAGE_LEARN);
        return;
    }
    std::string file;
    if (value == "open") {
        // As typed: no data-folder lookup.
        Widget* w = root.find("fname");
        // Should the box not be found, an empty path is passed on and not a null widget used.
        file = w ? w->get_value().__str__() : std::string();
    } else {
        // An empty name would make driver_data_fname build a path that names no mod, so the click
        // is logged and dropped.
        if (value.empty()) {
            zem_log("menus_mods: a button without a mod name; ignored\n");
            return;
        }
        file = driver_data_fname(value.c_str());
    }
    // The menu music is stopped before the start, not after it, so that music chosen by the mod
    // itself is not cut off.
    game->audio.play_music("mus-none");
    menus_start_mod(*game, file.c_str(), 0, var(VAR_DICT, 0), false);
}

// Common to ordinary and first practice. The page and its tabs are built first, then the practice
// mod starts with the given parameters.
void MenusLite::start(var params) {
    reset_root();
    menus_tabs_init_popup(*game, root, 0, 1);
    menus_start_mod(*game, driver_data_fname("mod_practice.lua"), 0, params, true);
}

void MenusLite::init() { start(var(VAR_DICT, 0)); }

void MenusFirst::init() {
    var params(VAR_DICT, 0);
    // The sole difference from MenusLite::init: the same Lua file runs, and this entry tells it
    // that the player is new.
    params["first"] = var(true);
    start(params);
}

std::string menus_about_markup() {
    std::string spacer = "<tr><td><img src='blank' width=1 height=15 />";
    char logo[80];
    snprintf(logo, sizeof logo, "<tr><td><img src='logo' width='280' height='%d' />", 67);
    std::string m = "<table>" + spacer + logo + spacer;
    // The array is declared with 64 entries and the loop visits each. Removing a line without
    // lowering that number would leave a null pointer at the end, which the test of the first
    // character would read through.
    for (char const* entry : CREDITS) {
        m += spacer;
        // Entries starting with "<" are markup and go in as they are; the rest are wrapped in a
        // centred paragraph. An empty entry has the terminator as its first character, so it
        // becomes an empty paragraph, which makes the gap.
        if (entry[0] == '<') m += std::string("<tr><td>") + entry;
        else m += std::string("<tr><td><p width=280 align=center>") + entry + "</p>";
    }
    return m + spacer + "</table>";
}

void MenusAbout::init() {
    game->audio.play_music("mus-galaxy");
    reset_root();
    MenusBG* bg = new MenusBG(*game);
    bg->style.base().w = (float)game_get_sw();
    bg->style.base().h = (float)game_get_sh();
    // Order matters for drawing: the background goes in first, then the text, and the quit icon
    // last so that the credits pass beneath it.
    root.add(bg, 0, 0);
    // The text starts with its top at the lower edge of the window, just out of sight.
    scroll_y = (float)game_get_sh();
    Box* box = new Box();
    box->add(html2gui(menus_about_markup(), var(VAR_DICT, 0)), 0, 0);
    box->style.base().w = (float)game_get_sw();
    // loop finds the moving box by this name.
    box->name = "about";
    root.add(box, 0, (int)scroll_y);
    root.add(menus_icon("icon-quit", 170, menus_action("quit", nullptr), "quit"), 0, 0);
}

void MenusAbout::loop(float dt) {
    // Moves up 35 units per second. On a screen 480 high, a box of 1200 has left the top after
    // (480 + 1200) / 35 = 48 seconds.
    scroll_y += dt * -35.0f;
    Widget* about = root.find("about");
    if (about) about->y = scroll_y;
    root.loop();
    // Below minus its own height, even the last line is above the window, and the screen closes by
    // itself. Without the box there is no automatic end, only the icon or Escape.
    if (about && scroll_y < -about->h) game->view.pop(2);
}

void MenusAbout::event(Event e) {
    var action = root.event(&e);
    // Escape replaces whatever root returned with the icon's own action, so both ways out share
    // the single pop below.
    if (e.type == EVT_KEYDOWN && e.key == ZEM_KEY_ESCAPE) action = menus_action("quit", nullptr);
    if (action.__type__() == VAR_DICT && action["type"] == "quit") game->view.pop(2);
}
