// The deferred root reset: widgets replaced while a dispatch runs wait for
// its end.
#include "gui_root.h"

#include <vector>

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

