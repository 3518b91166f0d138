// The mod's GUI pages: the parameters "html", "xhtml", "tabs" and "state"
// become the widget tree under the ModsAPI root, which the mod-driven
// screens paint; Lua reads and writes widget values by name.
//
// Children of the root after a rebuild, in order, each only when its layout
// has it: "none" (a focusable blank as large as the screen), "tabs" (the tab
// bar), "xhtmlbox" (the lobby's side page), the page box ("htmlbox", "html"
// or a plain box around "html"), "quit" and "settings" (corner icons).
#include "mods_api.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game.h"
#include "kestro_ui.h"
#include "gui_root.h"
#include "html2gui.h"
#include "md5.h"
#include "mods.h"
#include "zem_gfx.h"

namespace {

// The digest of the "xhtml" text of the last side page built ("" when the
// last rebuild built none): an unchanged side page keeps its scroll offset.
std::string g_xhtml_digest;

// The text a widget shows as its value ("" when it has none).
std::string _text_value(Widget* w) {
    if (!w) return "";
    if (char const* s = w->get_value_s()) return s;
    var v = w->get_value();
    return v.__type__() == VAR_STRING ? v.__str__() : std::string();
}

float _nonneg(float v) { return v > 0 ? v : 0; }

Box* _padded(Widget* content, int w, int pad) {
    Box* inner = new Box();
    inner->add(content, 0, 0);
    StyleBlock& b = inner->style.base();
    b.w = (float)(w - 11);
    b.padding_top = pad;
    b.padding_right = 0;
    b.padding_bottom = pad;
    b.padding_left = 0;
    inner->style.loop();
    inner->_resize();
    return inner;
}

ScrollBox* _scroller(Box* inner, int w, int h, char const* name) {
    ScrollBox* sb = new ScrollBox();
    sb->drag_dist = 0;
    sb->velocity = 0;
    sb->drag_ok = 0;
    sb->focusable = 1;
    sb->style.base().w = (float)(w - 11);
    sb->style.base().h = _nonneg((float)h);
    sb->name = name ? name : "";
    sb->add(inner, 0, 0);
    return sb;
}

bool _is_any(std::string const& s, std::initializer_list<char const*> names) {
    for (char const* n : names)
        if (s == n) return true;
    return false;
}

// A corner icon: the image in a size x size box with a margin all round,
// clicking asks for the action named like the icon.
Widget* _corner_icon(char const* name, int size, int margin, char const* image, int alpha) {
    Widget* w = new Widget();
    w->name = name;
    StyleBlock& b = w->style.base();
    b.w = b.h = (float)size;
    b.margin_top = b.margin_right = b.margin_bottom = b.margin_left = margin;
    b.bg_image = gfx_img_load(image);
    b.bg_alpha = alpha;
    w->focusable = 1;
    w->actions[0] = game_action(name);
    return w;
}

}  // namespace

void _mods_gui_forget() { g_xhtml_digest.clear(); }

Widget* mods_gui_find(ModsAPI* api, char const* name) {
    if (!api || !name) return nullptr;
    for (size_t i = 0; i < api->children.size(); i++)
        if (Widget* w = api->children[i]->find(name)) return w;
    return api->name == name ? api : nullptr;
}

Widget* lobby_scrollbox(Widget* content, int w, int h, char const* name) {
    if (w < 1) w += game_get_sw();
    if (h < 1) h += game_get_sh();
    return new ScrollBox2(_scroller(_padded(content, w, 5), w, h, name));
}

Widget* mods_scrollbox(Widget* content, int w, int h) {
    if (w < 1) w += game_get_sw();
    if (h < 1) h += game_get_sh();
    Box* inner = _padded(content, w, 10);
    Box* result = new Box();
    if ((float)h >= inner->h) {
        result->add(inner, 0, 0);
    } else {
        result->add(new ScrollBox2(_scroller(inner, w, h, "_scrollbox")), 0, 0);
    }
    result->style.base().w = (float)w;
    result->style.base().h = _nonneg((float)h);
    return result;
}

void mods_gui_layout(Container* root) {
    root->resize();
    root->w = root->content_w;
    root->h = root->content_h;
}

void ModsAPI::_gui_init(int keep) {
    // The page's cost, unless a call of the mod or a peer's message built it.
    ZemLogSource source(mods_page_log_account());
    // 1. What the old tree showed.
    var values(VAR_DICT, 0);
    std::string old_page = _text_value(mods_gui_find(this, "_page"));
    Widget* w = mods_gui_find(this, "_scrollbox");
    int old_scroll = w ? w->get_value_i() : -1;
    std::string focused;
    for (Widget* d : _list_descendants()) {
        if (d->name.empty()) continue;
        values[d->name] = d->get_value();
        if (d->style.focus) focused = d->name;
    }
    w = mods_gui_find(this, "_xscrollbox");
    int old_xscroll = w ? w->get_value_i() : -1;

    // 2. A fresh console and a fresh root.
    modsapi_console_gui_rebuild(this);
    gui_root_reset(*this);  // kept alive until a running dispatch ends

    int sw = game_get_sw(), sh = game_get_sh();
    Widget* none = new Widget();
    none->name = "none";
    none->style.base().w = (float)sw;
    none->style.base().h = (float)sh;
    none->focusable = 1;
    add(none, 0, 0);

    std::string html = param_get("html").__str__();
    std::string tabs = param_get("tabs").__str__();
    std::string xhtml = param_get("xhtml").__str__();
    std::string state = param_get("state").__str__();
    bool lobby = state == "lobby" || state == "xlobby";
    auto split = [&]() { return lobby && game->view.state_call(var("lobby:split")).__bool__(); };
    // The match area's height; before the match UI took the screen, the
    // whole screen.
    float match_h = game->ui.screen[3] > 0 ? game->ui.screen[3] : (float)sh;

    // 3. The tab bar.
    Box* bar = new Box();
    bar->add(html2gui(tabs, var(VAR_DICT, 0)), 0, 0);
    bar->style.loop();
    bar->_resize();
    bool tabs_shown = false;
    if (bar->w > 22 && _is_any(state, {"tabs", "xtabs", "lobby", "xlobby"})) {
        bar->name = "tabs";
        bar->style.base().w = (float)sw;
        bar->style.base().h = 44;
        bar->actions[1] = game_action("ignore");
        bar->actions[2] = game_action("ignore");
        add(bar, 0, 0);
        tabs_shown = true;
    } else {
        delete bar;
    }

    // 4. The lobby's side page.
    if (split()) {
        Widget* xpage = html2gui(xhtml, var(VAR_DICT, 0));
        xpage->name = "_xhtml";
        Widget* box = lobby_scrollbox(xpage, sw / 2, sh - 88, "_xscrollbox");
        box->name = "xhtmlbox";
        add(box, sw / 2, 44);
        box->style.base().h = _nonneg(match_h - 88);
        mods_gui_layout(this);
        char digest[33];
        md5_digest(digest, xhtml.data(), (int)xhtml.size());
        if (g_xhtml_digest == digest && old_xscroll >= 0)
            if (Widget* xs = mods_gui_find(this, "_xscrollbox")) xs->set_value_i(old_xscroll);
        g_xhtml_digest = digest;
    } else {
        g_xhtml_digest.clear();
    }

    // 5. The main page.
    Widget* page = html2gui(html, var(VAR_DICT, 0));
    page->name = "_html";
    std::string new_page = _text_value(page->find("_page"));
    if (new_page.empty()) new_page = "_unknown";
    bool is_split = split();
    if (state == "lobby" || (state == "xlobby" && is_split)) {
        bool s2 = split();
        Widget* box = s2 ? lobby_scrollbox(page, sw / 2, sh - 44, "_scrollbox")
                         : lobby_scrollbox(page, sw, 276, "_scrollbox");
        box->name = "htmlbox";
        add(box, 0, 44);
        if (!s2) box->style.base().h = _nonneg(match_h - 88);
    } else if (state == "tabs" || state == "xtabs" || state == "xlobby") {
        if (html.size() < 17) {
            delete page;
        } else {
            int k = (tabs_shown ? 1 : 0) + (state == "tabs" ? 1 : 0);
            Widget* box = mods_scrollbox(page, 0, -44 * k);
            box->name = "html";
            box->style.base().align = page->style.base().align;
            box->style.base().valign = page->style.base().valign;
            if (!(tabs_shown && state == "tabs")) {
                Box* outer = new Box();
                outer->style.base().margin_top = 0;
                outer->style.base().margin_right = 0;
                outer->style.base().margin_bottom = 44;
                outer->style.base().margin_left = 0;
                outer->style.base().valign = -1;
                outer->add(box, 0, 0);
                box = outer;
            }
            add(box, 0, tabs_shown ? 44 : 0);
        }
    } else {
        Widget* box = mods_scrollbox(page, 0, 0);
        box->name = "html";
        box->style.base().align = page->style.base().align;
        box->style.base().valign = page->style.base().valign;
        add(box, 0, 0);
    }

    // 6. The corner icons.
    if (state != "tabs") {
        if (!param_get("remove_quit").__bool__())
            add(_corner_icon("quit", 24, 10, "icon-quit", 170), 0, 0);
        if (!(state == "xtabs" || (state == "xlobby" && !is_split)))
            add(_corner_icon("settings", 34, 5, "icon-settings", 255), sw - 44, sh - 44);
    }
    mods_gui_layout(this);
    if (!parent && !focus) _find_focus();
    for (size_t i = 0; i < children.size(); i++) children[i]->loop();

    // 7. What carries over.
    if (!keep && new_page != old_page) return;
    if (old_scroll >= 0)
        if (Widget* sb = mods_gui_find(this, "_scrollbox")) sb->set_value_i(old_scroll);
    if (!focused.empty())
        if (Widget* f = mods_gui_find(this, focused.c_str())) f->_focus();
    var key, value;
    var it(values.__iter__());
    while (it.__pair__(key, value)) {
        std::string n = key.__str__();
        if (Widget* t = mods_gui_find(this, n.c_str())) t->set_value(value);
    }
}

void ModsAPI::gui_paint() {
    // Pictures waiting for room or budget are decoded and uploaded here.
    ZemLogSource source(mods_page_log_account());
    int sw = game_get_sw(), sh = game_get_sh();
    if (Widget* html = mods_gui_find(this, "html")) {
        StyleBlock const& b = html->style.base();
        float f = style_set(b.align) ? (float)(b.align + 1) : 1.0f;
        float g = style_set(b.valign) ? (float)(b.valign + 1) : 1.0f;
        html->x = (sw - style_or0(b.w)) * f * 0.5f;
        html->y = (sh - style_or0(b.h)) * g * 0.5f;
    }
    ModsAPI* root = game->mods_api ? game->mods_api : this;
    mods_gui_layout(root);
    root->Container::paint();
}

var ModsAPI::gui_get(std::string const& name) {
    Widget* w = mods_gui_find(this, name.c_str());
    return w ? w->get_value() : var();
}

void ModsAPI::gui_set(std::string const& name, var value) {
    if (Widget* w = mods_gui_find(this, name.c_str())) w->set_value(value);
}
