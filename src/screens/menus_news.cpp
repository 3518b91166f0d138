// The news page (markup from the account service after a login) and the
// error box over the screen below.
//
// Both take their text through call {"type": "content", "value": text} and
// rebuild. News buttons drive the page: "state:" + a registered screen
// switches to it, an "http"/"https" address opens in the browser, the
// shared tab and popup commands work as everywhere.
#include <SDL_opengl.h>

#include "game.h"
#include "html2gui.h"
#include "menus.h"
#include "menus_front.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

bool _content_message(var& msg, std::string& out) {
    if (msg.__type__() != VAR_DICT || !(msg["type"] == "content")) return false;
    out = msg["value"].__str__();
    return true;
}

}  // namespace

void MenusNews::init() {
    Settings& s = game->settings;
    // With no news asked for the play menu takes over, and this page is still
    // built all the same (no early return).
    if (s.login_news == 0 && s.news_requested == 0) game->view.next("menus_play", 2);
    reset_root();
    MenusBG* bg = new MenusBG(*game);
    bg->style.base().w = (float)game_get_sw();
    bg->style.base().h = (float)game_get_sh();
    root.add(bg, 0, 0);
    if (!content.empty()) {
        std::string m = "<table><tr><td>" + content +
                        "<tr><td><p>&nbsp;</p><tr><td><table><tr><td><p width=200 align=center>" +
                        MENUS_POLICY_NOTE +
                        "</p><td><input type='button' onclick='policy' class='button2' width=100 "
                        "tabindex=-2><h3>View Policies</h3></input></table>" +
                        "</table>";
        var options(VAR_DICT, 0);
        options["p:max-width"] = var(309);
        root.add(menus_scrollbox(html2gui(m, options), 0, -44), 0, 0);
    } else {
        root.add(menus_icon("icon-quit", 170, menus_action("quit", nullptr), "quit"), 0, 0);
    }
    std::string bar = str_replace(
        "<table width='100%'><tr><td><input type='button' value='Back' onclick='back' width=$WIDTH  "
        "class='tiny1' />",
        "$WIDTH", std::to_string(game_get_sw() - 10));
    Widget* back = html2gui(bar, var(VAR_DICT, 0));
    back->style.base().w = (float)game_get_sw();
    root.add(back, 0, game_get_sh() - 44);
}

void MenusNews::event(Event e) {
    var action = root.event(&e);
    if (menus_tabs_handle(*game, e, action)) return;
    if (action.__type__() != VAR_DICT) return;
    if (action["type"] == "quit") {
        game->view.pop(2);
        return;
    }
    if (!(action["type"] == "onclick")) return;
    std::string value = action["value"].__str__();
    if (value == "back") {
        game->view.pop(2);
        return;
    }
    if (value == "policy") {
        menus_open_page(*game, MENUS_PAGE_POLICY);
        return;
    }
    zem_log("value: %s\n", value.c_str());
    var parts = str_split(value, ":");
    std::string head = parts.__len__() > 0 ? parts[0].__str__() : std::string();
    if (head == "state") {
        std::string name = parts.__len__() > 1 ? parts[1].__str__() : std::string();
        if (menus_screen_ok(name.c_str())) game->view.next(name.c_str(), 2);
    } else if (head == "http" || head == "https") {
        game->video.open_url(value.c_str());
    }
}

var MenusNews::call(var msg) {
    if (_content_message(msg, content)) init();
    return var();
}

void MenusError::init() {
    reset_root();
    std::string m = "<table class='error'><tr><td><p width=240 align=center>" + content +
                    "</p><tr><td><input type='button' value='Continue' onclick='continue'></table>";
    root.add(menus_screen_box(html2gui(m, var(VAR_DICT, 0))), 0, 0);
}

void MenusError::paint() {
    menus_paint_below(*game, this);
    gfx_ortho();
    glColor4ub(0, 0, 0, 170);
    gfx_img_blit(gfx_img_load("black"), 0, 0, (float)game_get_sw(), (float)game_get_sh());
    glColor4ub(255, 255, 255, 255);
    menus_root_paint(root);
}

void MenusError::event(Event e) {
    var action = root.event(&e);
    if (menus_tabs_handle(*game, e, action)) return;
    if (action.__type__() == VAR_DICT && action["type"] == "onclick") game->view.pop(2);
}

var MenusError::call(var msg) {
    if (_content_message(msg, content)) init();
    return var();
}
