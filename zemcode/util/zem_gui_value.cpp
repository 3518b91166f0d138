// Value widgets: toggles, check boxes, number sliders and radio options.
// See zem_gui_value.h.
#include "zem_gui_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"

namespace {

// Holds the value widgets' behaviour: each keeps a value, mirrors it in its look and returns
// actions[4] from event() when the user acts on it. Switches flip between 1 and -1 and show that
// through the style. The slider sorts each event into a route, turns keys and drags into a raw
// number and passes that through _snap, while typed digits wait in edit until confirmed. Options
// hand reads and picks to their group's leader, which restyles the members. The setters change
// state without returning an action.
constexpr int SLIDER_EDGE = 15;  // nine-slice edge of the track and knob images
constexpr unsigned int CARET_COLOR = 0xFFFFFF;

int _value_ceil(float v) { return gui_trunc(std::ceil(v)); }

float _value_line_h(ZemGuiFont font) { return (float)gui_trunc(font_get_height(font, nullptr, 0.0f)); }

// Shows a two-state value: the forced look for 1, the state look otherwise.
void _value_look(Widget* w, int value) {
    w->style.override = value == 1 ? 1 : 0;
    w->style.loop();
}

int64_t _value_to_i64(double v) {
    // Only NaN differs from itself. It and the out-of-range values are caught before the cast,
    // which is undefined for them.
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return (int64_t)v;
}

// v clamped to [lo, hi], and to lo when lo > hi.
int64_t _value_clamp(int64_t v, int64_t lo, int64_t hi) {
    if (v > hi) v = hi;
    // Tested last so that lo wins: with v 5, lo 10, hi 3 the value goes to 3, then to 10.
    if (v < lo) v = lo;
    return v;
}

}  // namespace

ZemGuiFont gui_font(char const* name, int size) {
    int f = font_load(name, size);
    font_set_margins(f, 0.0625f, 0.0625f, -0.0625f, -0.0625f);
    return f;
}

// --- Toggles and check boxes ------------------------------------------------------

int GuiSwitch::get_value_i() { return value; }

void GuiSwitch::set_value_i(int v) {
    value = v;
    _value_look(this, v);
}

var GuiSwitch::get_value() { return var(value); }

void GuiSwitch::set_value(var v) { set_value_i((int)v); }

var GuiSwitch::event(Event* e) {
    if (e->type != EVT_CLICK) return Widget::event(e);
    // Anything other than 1, including 0, counts as off, so a click on it turns the switch on.
    set_value_i(value != 1 ? 1 : -1);
    return actions[4];
}

MyToggle::MyToggle(int v, ZemGuiFont f) {
    font = f;
    value = v;
    style.override = value == 1 ? 1 : 0;
    style.loop();
    style.base().h = _value_line_h(font);
    // Measured on a fixed sample, not the current word, so the width stays the same when the text
    // flips.
    style.base().w = (float)_value_ceil(font_get_width(font, " <XXX> "));
    focusable = 1;
}

void MyToggle::paint() {
    char const* text = value == 1 ? "YES" : "NO";
    float tx = (float)gui_trunc((content_w - (float)_value_ceil(font_get_width(font, text))) / 2);
    float ty = (float)gui_trunc((content_h - _value_line_h(font)) / 2);
    font_draw(font, text, tx, ty, 0.0f, -1);
}

void MyCheckbox::paint() {
    if (value != 1) return;
    gfx_img_blit(gfx_img_load("icon-buy"), (content_w - 28) / 2, (content_h - 28) / 2, 28, 28);
}

// --- NumSlider ---------------------------------------------------------------

NumSlider::NumSlider(int v, int lo, int hi, int live_, int step_)
    : low(lo), high(hi), value(v), step(step_), live(live_) {
    StyleBlock& b = style.base();
    b.w = 160;
    b.h = 29;
    b.padding_top = b.padding_right = b.padding_bottom = b.padding_left = 7;
    b.margin_top = b.margin_right = b.margin_bottom = b.margin_left = 0;
    font = gui_font("font-gui", 20);
    text_w = _value_ceil(font_get_width(font, "8888"));
    box_w = text_w + 10;
    int knob = gfx_img_load("gui-slider2");
    int kw = gfx_img_get_width(knob), kh = gfx_img_get_height(knob);
    // Without the image (or before textures can be measured) the knob is
    // square instead of 0/0.
    knob_w = (kw > 0 && kh > 0) ? gui_trunc(29.0 * kw / kh) : 29;
    focusable = 1;
}

int NumSlider::get_value_i() { return value; }

void NumSlider::set_value_i(int v) {
    // Stored without clamping, which is why _knob_x clamps for itself. Keys, drags and typing in
    // event() write value directly and do not run change().
    value = v;
    change();
}

var NumSlider::get_value() { return var(value); }

void NumSlider::set_value(var v) { set_value_i((int)v); }

void NumSlider::change() {}

int NumSlider::_snap(double v) const {
    int64_t s = step == 0 ? 1 : step;
    int64_t d = _value_to_i64(std::trunc(v - (double)low));
    // Rounds toward low. With low 0, high 10, step 3, Right at 9 gives 12, clamped to 10; Left
    // from there gives 7, which drops to 6.
    int64_t snapped = (int64_t)low + d - (d % s);
    return (int)_value_clamp(snapped, low, high);
}

int NumSlider::_knob_x() const {
    double track = (double)content_w - ((double)box_w + knob_w);
    int64_t range = (int64_t)high - low;
    // Also keeps the division below from seeing a zero range when low equals high.
    if (!(track > 0) || range <= 0) return 0;
    int64_t off = _value_clamp((int64_t)value - low, 0, range);
    return gui_trunc(track * (double)off / (double)range);
}

var NumSlider::event(Event* e) {
    int t = e->type;
    // Uses text_w, not box_w, so the 10 units of gap left of the box still belong to the slider.
    bool in_box = e->x >= content_w - (float)text_w;
    bool arrow = e->key == ZEM_KEY_RIGHT || e->key == ZEM_KEY_LEFT;
    // STEP2 picks a route by event type, STEP3 lets Widget::event answer first, and STEP4 goes
    // straight to the value change.
    enum { STEP2, STEP3, STEP4 } next = STEP2;

    if (editing) {
        size_t n = strnlen(edit, sizeof edit);
        if (t == EVT_KEYDOWN && e->unicode >= '0' && e->unicode <= '9') {
            if (n < (size_t)NUM_SLIDER_DIGITS) {
                edit[n] = (char)e->unicode;
                edit[n + 1] = 0;
            }
            return var();
        }
        if (t == EVT_KEYDOWN && e->key == ZEM_KEY_BACKSPACE) {
            if (n > 0) edit[n - 1] = 0;
            return var();
        }
        if (t == EVT_KEYDOWN && arrow) {
            // Arrows move value while the box stays open; typed digits, if there are any, replace
            // the result on confirmation.
            next = STEP4;
        } else if ((t == EVT_KEYDOWN && (e->key == ZEM_KEY_TAB || e->key == ZEM_KEY_RETURN)) || t == EVT_CLICK ||
                   t == EVT_BLUR) {
            editing = 0;
            driver_keyboard_hide();
            Widget::event(e);
            // An empty box keeps the old value. A typed number is clamped but not rounded to a
            // step, and the action is returned even if nothing changed.
            if (edit[0]) value = (int)_value_clamp(std::strtol(edit, nullptr, 10), low, high);
            return actions[4];
        } else if (t == EVT_KEYDOWN) {
            next = STEP3;
        } else if (t == EVT_DOWN || t == EVT_MOTION || t == EVT_UP) {
            return Widget::event(e);
        }
    }

    if (next == STEP2) {
        if (t == EVT_CLICK) {
            if (in_box) {
                // The press must have begun in the box too, so a drag from the track that ends
                // over it does not open the editor.
                if (box_press) {
                    editing = 1;
                    edit[0] = 0;
                    gfx_focus(gui_abs_box(this));
                    driver_keyboard_show();
                }
                return Widget::event(e);
            }
            next = STEP3;
        } else if (t == EVT_DOWN) {
            box_press = in_box ? 1 : 0;
            if (box_press) return Widget::event(e);
            next = STEP3;
        } else if (t == EVT_UP) {
            if (!dragging) return Widget::event(e);
            next = STEP3;
        } else if ((t == EVT_KEYDOWN || t == EVT_KEYUP) && arrow) {
            next = STEP4;
        } else {
            next = STEP3;
        }
    }

    if (next == STEP3) {
        var r = Widget::event(e);
        // A result from the base class ends the event here, leaving value untouched.
        if (r.__type__() != VAR_NONE) return r;
    }

    if (!style.focus) {
        dragging = 0;
        return var();
    }
    double v;
    switch (t) {
    case EVT_KEYDOWN:
        v = (double)value + (e->key == ZEM_KEY_RIGHT ? step : e->key == ZEM_KEY_LEFT ? -(double)step : 0.0);
        break;
    case EVT_DOWN:
        // The press falls through to the motion code, so the knob jumps to the pointer at once.
        if (e->x >= 0 && e->x < content_w) dragging = 1;
        [[fallthrough]];
    case EVT_MOTION: {
        if (!dragging || !e->button) return var();
        double track = (double)content_w - ((double)knob_w + box_w);
        if (track <= 0) return var();  // no room to slide: a drag changes nothing
        // The extra 1 gives high a share of the track as wide as the others. With low 0, high 9,
        // track 100 and knob_w 20, x 65 gives 10 * 55 / 100 = 5.5, which snaps to 5 at step 1.
        // Subtracting half the knob centres it under the pointer.
        double span = (double)high + 1 - low;
        v = (double)low + span * ((double)e->x - knob_w / 2) / track;
        break;
    }
    case EVT_UP:
        dragging = 0;
        // Reported whatever live says, so a slider that is not live still announces the end of a
        // drag.
        return actions[4];
    default:
        return var();
    }
    int old = value;
    value = _snap(v);
    // Keys report each real change at once; a drag does so only when live is set.
    if (value != old && (t == EVT_KEYDOWN || live)) return actions[4];
    return var();
}

void NumSlider::paint() {
    int ch = gui_trunc(content_h);
    gfx_img_box(gfx_img_load("gui-slider1"), 0, 0, gui_trunc(content_w - (float)box_w), ch, SLIDER_EDGE);
    bool hovered = style.state == 2 || style.state == 4;
    gfx_img_box(gfx_img_load(hovered ? "gui-slider2o" : "gui-slider2"), _knob_x(), 0, knob_w, ch, SLIDER_EDGE);
    gfx_img_blit(gfx_img_load("gui-input1"), (float)gui_trunc(content_w - (float)text_w), 0, (float)text_w,
                 content_h);
    char num[16];
    std::snprintf(num, sizeof num, "%d", value);
    char const* text = editing ? edit : num;
    int tw = _value_ceil(font_get_width(font, text));
    float lh = _value_line_h(font);
    float tx = (float)gui_trunc((double)((text_w - tw) / 2) + content_w - text_w);
    float ty = (float)gui_trunc((content_h - lh) / 2);
    font_draw(font, text, tx, ty, 0.0f, -1);
    // The caret stands at the right end of the centred text: with text_w 40 and tw 10, both lie 15
    // left of content_w.
    if (editing) gfx_fill(CARET_COLOR, content_w - (float)((text_w - tw) / 2), ty, 2, lh);
}

// --- OptionBox ---------------------------------------------------------------

OptionBox::OptionBox(Widget* content, var v, Widget* lead) : value(v) {
    if (content) add(content, 0, 0);
    OptionBox* o = dynamic_cast<OptionBox*>(lead);
    // Taking the lead's own leader keeps every link one hop long, whichever member was passed. A
    // null lead, or one that is not an OptionBox, starts a new group.
    leader = o ? o->leader : this;
    leader->members.push_back(this);
}

OptionBox::~OptionBox() {
    std::vector<OptionBox*>& list = leader->members;
    // Must come before the handover, so that front() is a surviving member and not this one.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (leader != this || members.empty()) return;
    OptionBox* next = members.front();
    next->members = std::move(members);
    // The picked value moves along with the list, so the survivors' get_value() answers as before.
    next->group_value = group_value;
    for (OptionBox* m : next->members) m->leader = next;
}

var OptionBox::get_value() { return leader->group_value; }

// Picks for the whole group; this option's own value does not change.
void OptionBox::set_value(var v) { leader->pick(v); }

var OptionBox::event(Event* e) {
    if (e->type != EVT_CLICK) return Widget::event(e);
    leader->pick(value);
    return actions[4];
}

void OptionBox::pick(var v) {
    group_value = v;
    std::string text = v.__str__();
    for (OptionBox* m : members) {
        // Members sharing the same text all light up, and a value that matches none clears the
        // whole group.
        m->style.override = m->value.__str__() == text ? 1 : 0;
        m->style.loop();
    }
}
