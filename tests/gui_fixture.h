// Helpers for the GUI toolkit tests: made events, recording elements, path
// printers and a sound recorder on the mixer's play observer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "zem_gui.h"
#include "zem_mixer.h"

namespace gui_test {

inline Event ev(int type, float x = 0, float y = 0) {
    Event e;
    memset(&e, 0, sizeof e);
    e.type = type;
    e.x = x;
    e.y = y;
    return e;
}
inline Event down(float x, float y) { return ev(EVT_DOWN, x, y); }
inline Event up(float x, float y) { return ev(EVT_UP, x, y); }
inline Event motion(float x, float y, int button = 0, float dx = 0, float dy = 0) {
    Event e = ev(EVT_MOTION, x, y);
    e.button = button;
    e.dx = dx;
    e.dy = dy;
    return e;
}
inline Event wheel(float x, float y, float dy) {
    Event e = ev(EVT_WHEEL, x, y);
    e.dy = dy;
    return e;
}
// A pointer event of any type with its motion and button (1 unless given).
inline Event pointer(int type, float x, float y, float dx = 0, float dy = 0, int button = 1) {
    Event e = ev(type, x, y);
    e.dx = dx;
    e.dy = dy;
    e.button = button;
    return e;
}
inline Event key(int type, int k) {
    Event e = ev(type);
    e.key = k;
    return e;
}
// A line as the chat's input row takes it: each byte a typed character,
// then Return, every event handed to `to`.
template <class F>
void type_line(std::string const& text, F to) {
    for (char ch : text) {
        Event e = ev(EVT_KEYDOWN);
        e.unicode = (unsigned char)ch;
        to(e);
    }
    to(key(EVT_KEYDOWN, ZEM_KEY_RETURN));
}

// Every event an element receives, as "name<type>", with the local position
// and key for presses, releases and clicks: "b8(10,10,k24)".
inline std::vector<std::string>& event_log() {
    static std::vector<std::string> log;
    return log;
}

inline std::string describe(Widget const* w, Event const* e) {
    std::string s = w->name + std::to_string(e->type);
    if (e->type == EVT_DOWN || e->type == EVT_UP || e->type == EVT_CLICK) {
        s += "(" + std::to_string((int)e->x) + "," + std::to_string((int)e->y) + ",k" +
             std::to_string(e->key) + ")";
    }
    return s;
}

// Actions of a recording element are "click:<name>", "down:<name>", ...
template <class Base>
void name_actions(Base* w, std::string const& n) {
    static char const* const kinds[8] = {"click", "down", "up", "motion",
                                         "change", "enter", "leave", "focus"};
    w->name = n;
    for (int i = 0; i < 8; i++) w->actions[i] = var(std::string(kinds[i]) + ":" + n);
}

class RecWidget : public Widget {
public:
    RecWidget(std::string const& n, int focus_ok, float ww, float hh) {
        name_actions(this, n);
        focusable = focus_ok;
        style.base().w = ww;
        style.base().h = hh;
    }
    var event(Event* e) override {
        event_log().push_back(describe(this, e));
        return Widget::event(e);
    }
};

class RecContainer : public Container {
public:
    explicit RecContainer(std::string const& n) { name_actions(this, n); }
    var event(Event* e) override {
        if (e->type != EVT_BLUR && e->type != EVT_LEAVE) event_log().push_back(describe(this, e));
        return Container::event(e);
    }
};

// "root>sub>c": the focus (or hover) path from c down.
inline std::string path(Container* c, bool focus_path) {
    std::string s = c->name;
    Widget* w = c;
    for (;;) {
        Container* k = dynamic_cast<Container*>(w);
        Widget* next = k ? (focus_path ? k->focus : k->hover) : nullptr;
        if (!next) break;
        s += ">" + next->name;
        w = next;
    }
    return s;
}

inline std::string text(var const& v) {
    return v.__type__() == VAR_NONE ? std::string("None") : v.__str__();
}

inline std::string join(std::vector<std::string> const& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); i++) s += (i ? " " : "") + v[i];
    return s;
}

// Records every mixer_sample_play while alive.
class SoundLog {
public:
    struct Play {
        int id;
        float volume, pan;
    };
    SoundLog() {
        mixer_set_play_observer([this](int id, float v, float p) { plays.push_back({id, v, p}); });
    }
    ~SoundLog() { mixer_set_play_observer({}); }
    std::string ids() const {
        std::string s;
        for (size_t i = 0; i < plays.size(); i++) s += (i ? " " : "") + std::to_string(plays[i].id);
        return s;
    }
    std::vector<Play> plays;
};

}  // namespace gui_test
