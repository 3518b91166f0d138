// GameIcon, WPause and the deferred root reset.
#include "game_icon.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "game.h"
#include "kestro_ui.h"
#include "states.h"

namespace {

// Widgets taken out of a root while a dispatch was running.
struct GuiGraveyard {
    int depth = 0;
    std::vector<Widget*> dead;
};
GuiGraveyard g_grave;

void _gui_dispose(Widget* w) {
    if (!w) return;
    w->parent = nullptr;
    if (g_grave.depth > 0) {
        g_grave.dead.push_back(w);
    } else {
        delete w;
    }
}

void _gui_flush() {
    // Deleting a widget may not start another dispatch, but be safe against
    // the list growing while it is emptied.
    while (!g_grave.dead.empty()) {
        std::vector<Widget*> now;
        now.swap(g_grave.dead);
        for (Widget* w : now) delete w;
    }
}

}  // namespace

GuiDispatch::GuiDispatch() { g_grave.depth++; }

GuiDispatch::~GuiDispatch() {
    if (--g_grave.depth <= 0) {
        g_grave.depth = 0;
        _gui_flush();
    }
}

void gui_root_reset(Container& root) {
    std::vector<Widget*> old;
    old.swap(root.children);
    root = Container();
    for (Widget* w : old) _gui_dispose(w);
}

bool gui_root_remove(Container& root, Widget* child) {
    for (size_t i = 0; i < root.children.size(); i++) {
        if (root.children[i] != child) continue;
        root.children.erase(root.children.begin() + (long)i);
        if (root.hover == child) root.hover = nullptr;
        if (root.focus == child) root.focus = nullptr;
        _gui_dispose(child);
        return true;
    }
    return false;
}

int gui_root_pending() { return (int)g_grave.dead.size(); }

var game_action(char const* type, char const* value) {
    var a(VAR_DICT, 0);
    a["type"] = var(type);
    if (value) a["value"] = var(value);
    return a;
}

GameIcon::GameIcon(Game& g) : game(&g) {}

var GameIcon::event(Event* e) {
    switch (e->type) {
    case EVT_DOWN:
        pressed = 1;
        press = *e;
        press_x = e->x;
        press_y = e->y;
        return Widget::event(e);
    case EVT_MOTION: {
        if (!pressed) return var();
        // The icon's own box, in the content coordinates the event has.
        float bx = e->x + content_x, by = e->y + content_y;
        float dx = e->x - press_x, dy = e->y - press_y;
        bool off = bx < 0 || by < 0 || bx > w || by > h;
        if (!off && std::sqrt(dx * dx + dy * dy) <= (float)GAME_ICON_SLOP) return Widget::event(e);
        pressed = 0;
        GfxRect abs = gui_abs_box(this);
        Event drag = press;
        drag.x += abs.x + content_x;
        drag.y += abs.y + content_y;
        // The match UI may hand the press to the mod, which may switch
        // screens and rebuild the root holding this icon: nothing of this
        // object is touched after the call.
        Game& g = *game;
        ui_event(g.data.kestro, g.ui, get_uid_mark_has_player(g, 0), drag);
        return var();
    }
    case EVT_FOCUS:
    case EVT_BLUR:
    case EVT_ENTER:
    case EVT_LEAVE:
        return Widget::event(e);
    default:
        break;
    }
    if (!pressed) return var();
    if (e->type == EVT_CLICK) pressed = 0;
    if (e->type == EVT_UP) {
        // Released outside (no motion came first): no click follows.
        float bx = e->x + content_x, by = e->y + content_y;
        if (bx < 0 || by < 0 || bx > w || by > h) pressed = 0;
    }
    return Widget::event(e);
}

void GameIcon::icon_setup(char const* image, int bg_alpha, char const* icon_name, char const* click) {
    StyleBlock& b = style.base();
    b.bg_image = gfx_img_load(image);
    if (bg_alpha >= 0) b.bg_alpha = bg_alpha;
    b.w = 34;
    b.h = 34;
    b.margin_top = b.margin_right = b.margin_bottom = b.margin_left = 5;
    focusable = 1;
    name = icon_name;
    actions[0] = game_action(click);
    actions[1] = game_action("ignore");
}

WPause::WPause(Game& g) : GameIcon(g) { icon_setup("icon-pause", 85, "pause", "pause"); }
