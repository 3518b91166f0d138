// The front-end screens' shared pieces (see menus_common.h).
#include "menus_common.h"

#include <cstdio>

#include "game.h"
#include "html2gui.h"
#include "menus.h"
#include "preboard.h"
#include "states.h"
#include "zem_gfx.h"

namespace {

// Supplies the default paint, event and loop of a front-end screen, plus the tab bar, scrolling
// box and see-through painting that the screens build on. Events go through the root's widgets
// first, and the resulting action is passed on to menus_tabs_handle. Painting lays out the tree
// anew each frame. The one piece of shared state, below_entry, lets nested calls of
// menus_paint_below know which stack entry is being drawn.
struct MenusCommonState {
    // The stack entry being painted for a veiled screen above it; -1 when
    // no such paint runs.
    int below_entry = -1;
};

MenusCommonState g_menus_common;

// Every "$WIDTH" of markup becomes the number.
std::string _menus_width(std::string markup, int width) {
    return str_replace(markup, "$WIDTH", std::to_string(width));
}

}  // namespace

void menus_root_paint(Container& root) {
    root.resize();
    root.paint();
}

// The size, clear and projection calls come before the root paints; clearing later would wipe the
// widgets.
void menus_screen_paint(Container& root) {
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_clear();
    gfx_ortho();
    menus_root_paint(root);
}

void MenusScreen::paint() { menus_screen_paint(root); }

void MenusScreen::event(Event e) {
    var action = root.event(&e);
    menus_tabs_handle(*game, e, action);
}

void MenusScreen::loop(float dt) {
    (void)dt;
    root.loop();
}

bool menus_do_account(Game& game) { return preboard_get() == 1 && !game.client; }

void settings_tabs_init(Game& game, Container& root, char const* tab) {
    if (!tab) tab = "";
    std::string m = "<table width=320><tr>";
    // Audio, Video, Control and More are present in every case; Account and Extreme raise the
    // count to at most 6.
    int count = 4;
    bool audio_first = true;
    if (menus_do_account(game)) {
        m += "<td><input type='button' icon='icon-account' value='Account' "
             "onclick='tab:settings:account' name='tab:settings:account' class='tab' "
             "pseudo='first' width=$WIDTH height=$HEIGHT  />";
        count = 5;
        audio_first = false;
    }
    m += "<td><input type='button' icon='icon-audio' value='Audio' onclick='tab:settings:audio'  "
         "name='tab:settings:audio' class='tab' ";
    // The "first" look belongs to the leftmost tab, so Audio takes it only when Account is absent.
    if (audio_first) m += " pseudo='first' ";
    m += " width=$WIDTH  height=$HEIGHT  />";
    m += "<td><input type='button' icon='icon-video' value='Video' onclick='tab:settings:video' "
         "name='tab:settings:video' class='tab' width=$WIDTH  height=$HEIGHT  />";
    if (game.settings.name[0] == SETTINGS_NAME_PREFIX_EXTREME) {
        m += "<td><input type='button' icon='icon-clans' value='Extreme' "
             "onclick='tab:settings:extreme' name='tab:settings:extreme' class='tab' "
             "width=$WIDTH  height=$HEIGHT  />";
        count++;
    }
    m += "<td><input type='button' icon='icon-controls' value='Control' "
         "onclick='tab:settings:controls' name='tab:settings:controls' class='tab' width=$WIDTH  "
         "height=$HEIGHT /><td><input type='button' value='More' icon='icon-more' "
         "onclick='tab:settings:options'  name='tab:settings:options' class='tab'  width=$WIDTH  "
         "height=$HEIGHT  pseudo='last' />";
    m += "</tr></table>";
    // Filled in last because the count is final only now. The division drops the remainder: 1000
    // units over 6 tabs gives 166 each and leaves 4 unused.
    m = _menus_width(m, game_get_sw() / count);
    // Matches the name, one space and then the class, so the markup above must keep that order and
    // spacing or the current tab is not highlighted.
    std::string key = std::string("name='tab:settings:") + tab + "'";
    m = str_replace(m, key + " class='tab'", key + " class='tab0'");

    Box* box = new Box();
    box->add(html2gui(m, var(VAR_DICT, 0)), 0, 0);
    root.add(box, 0, 0);
    box->style.base().w = (float)game_get_sw();
    std::string name = std::string("tab:settings:") + tab;
    // The lookup needs the box already in root. A tab that is not shown, such as "account" during
    // a match, is not found and the focus is left alone.
    if (Widget* w = root.find(name.c_str())) w->_focus();
}

Container* menus_scrollbox(Widget* content, int width, int height) {
    // On a screen 480 high, a height of -44 gives 436, which leaves room for the bottom bar.
    if (width <= 0) width = game_get_sw() + width;
    if (height <= 0) height = game_get_sh() + height;
    Box* inner = new Box();
    inner->add(content, 0, 0);
    StyleBlock& b = inner->style.base();
    // The 11 units are held back even when nothing scrolls, so the content gets the same width
    // either way.
    b.w = (float)(width - 11);
    b.padding_top = 5;
    b.padding_right = 0;
    b.padding_bottom = 5;
    b.padding_left = 0;
    // Style and size must be worked out now, because the comparison below reads inner->h.
    inner->style.loop();
    inner->_resize();

    Box* outer = new Box();
    if ((float)height < inner->h) {
        ScrollBox* scroll = new ScrollBox((float)(width - 11), (float)height);
        scroll->add(inner, 0, 0);
        scroll->scroll_x = scroll->scroll_y = 0;
        scroll->velocity = 0;
        scroll->drag_dist = 0;
        scroll->focusable = 1;
        outer->add(new ScrollBox2(scroll), 0, 0);
    } else {
        outer->add(inner, 0, 0);
    }
    outer->style.base().w = (float)width;
    outer->style.base().h = (float)height;
    return outer;
}

void settings_loop(Game& game, float dt) {
    if (game.client || game.server) run_the_game_sim(game, dt);
}

void menus_paint_below(Game& game, State* self) {
    GameView& v = game.view;
    int own = -1;
    int painting = g_menus_common.below_entry;
    // Checked before the search so that a state standing on the stack twice continues from the
    // entry being painted, not from its topmost one.
    if (painting >= 0 && v.get_state(painting) == self) {
        own = painting;
    } else {
        for (int i = 0; i < GAMEVIEW_STACK; i++) {
            if (v.stack[i][0] && v.get_state(i) == self) {
                own = i;
                break;
            }
        }
    }
    if (own < 0 || own + 1 >= GAMEVIEW_STACK) return;
    int below = own + 1;
    if (!v.stack[below][0]) return;
    State* s = v.get_state(below);
    if (!s) return;
    g_menus_common.below_entry = below;
    s->paint();
    // Puts back the previous value rather than -1, because calls nest: with an error page at 0,
    // the store at 1 and a match at 2, it goes -1, 1, 2, then back to 1 and -1.
    g_menus_common.below_entry = painting;
}
