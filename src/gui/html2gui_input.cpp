// Markup input fields: text fields, hidden values, sliders, toggles, check
// boxes and radio options built from "input" elements. See html2gui_input.h.
#include "html2gui_input.h"

#include <cmath>

#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_gui_label.h"

namespace {

constexpr int INPUT_EDGE = 15;  // nine-slice edge of the field and switch images

// The attribute's value (a copy), or None when absent; never inserts it.
var _input_attr(var& el, char const* key) {
    var k(key);
    if (el.__type__() != VAR_DICT || !el.__has__(k)) return var();
    return el[k].__copy__();
}

int _input_maxlength(var& el) {
    int n = html2gui_attr_int(el, "maxlength");
    return n > 0 ? n : HTML2GUI_INPUT_MAXLEN;  // absent, 0 or negative: the default
}

void _input_margins(StyleBlock& b, int m) { b.margin_top = b.margin_right = b.margin_bottom = b.margin_left = m; }

// Off and on looks of toggles, check boxes and options: IMG0 normally, IMG1
// while the style's forced block is on, each with a hover overlay.
void _input_two_state(Widget* w, char const* img) {
    // The suffix picks the state: "gui-toggle" loads "gui-toggle0" and "gui-toggle0o" for off,
    // "gui-toggle1" and "gui-toggle1o" for on. A new look needs all four images under these names.
    std::string base(img);
    int off = gfx_img_load((base + "0").c_str()), off_o = gfx_img_load((base + "0o").c_str());
    int on = gfx_img_load((base + "1").c_str()), on_o = gfx_img_load((base + "1o").c_str());
    StyleSheet& s = w->style;
    s.blocks[STYLE_BASE].bg_image = s.blocks[STYLE_NORMAL].bg_image = off;
    s.blocks[STYLE_BASE].fg_image = s.blocks[STYLE_NORMAL].fg_image = off_o;
    s.blocks[STYLE_FORCED].bg_image = on;
    s.blocks[STYLE_FORCED].fg_image = on_o;
    s.blocks[STYLE_BASE].bg_box = s.blocks[STYLE_BASE].fg_box = INPUT_EDGE;
    // The overlay is hidden by alpha, not by removing its image. Focus alone keeps it at 0, and
    // the combined hover and focus block says 255 again, so a focused control still lights up
    // under the pointer.
    s.blocks[STYLE_BASE].fg_alpha = 0;
    s.blocks[STYLE_HOVER].fg_alpha = 255;
    s.blocks[STYLE_FOCUS].fg_alpha = 0;
    s.blocks[STYLE_HOVER_FOCUS].fg_alpha = 255;
    w->focusable = 1;
}

// The change action of an element.
var _html2gui_onchange(var& el) {
    var action(VAR_DICT, 0);
    action["type"] = var("onchange");
    action["value"] = _input_attr(el, "onchange");
    return action;
}

}  // namespace

// --- Text fields ---------------------------------------------------------------

TextInput* w_input(char const* name, char const* text, int maxlength) {
    int font = gui_font("font-gui", 20);
    // A negative maxlength is raised to 0 before the cast; -1 would otherwise turn into the
    // largest unsigned number and lift the limit.
    TextInput* t = new TextInput(font, text, (unsigned)std::max(maxlength, 0));
    t->name = name ? name : "";
    StyleSheet& s = t->style;
    StyleBlock& b = s.base();
    int line = gui_trunc(font_get_height(font, nullptr, 0.0f));
    b.padding_top = b.padding_bottom = gui_trunc((42 - line) * 0.5);
    b.padding_left = b.padding_right = 4;
    b.w = 150;
    b.bg_image = gfx_img_load("gui-input1");
    b.bg_box = INPUT_EDGE;
    b.fg_image = gfx_img_load("gui-input1o");
    b.fg_alpha = 0;
    b.fg_box = INPUT_EDGE;
    _input_margins(b, 3);
    t->focusable = 1;
    s.blocks[STYLE_HOVER].fg_alpha = 255;
    s.blocks[STYLE_FOCUS].fg_alpha = 0;
    s.blocks[STYLE_HOVER_FOCUS].fg_alpha = 255;
    return t;
}

Widget* mk_input_text(var& el) {
    // The strings returned here are temporaries that live until the whole statement ends, so the
    // c_str() pointers hold during w_input but must not be kept beyond it.
    TextInput* t = w_input(html2gui_attr_s(el, "name").c_str(), html2gui_attr_s(el, "value").c_str(),
                           _input_maxlength(el));
    if (html2gui_attr_s(el, "encoding") == "latin1") t->encoding = 1;
    return t;
}

Widget* mk_input_password(var& el) {
    TextInput* t = w_input(html2gui_attr_s(el, "name").c_str(), html2gui_attr_s(el, "value").c_str(),
                           _input_maxlength(el));
    t->password = 1;
    // The constructor took the text before the password flag was set, so _mktxt2 has to come after
    // the flag.
    t->_mktxt2();
    return t;
}

Widget* mk_input_textarea(var& el) {
    TextInput* t = w_input(html2gui_attr_s(el, "name").c_str(), html2gui_attr_s(el, "value").c_str(),
                           HTML2GUI_INPUT_MAXLEN);
    t->multiline = 1;
    return t;
}

// Built directly instead of through w_input: it carries a name and a value like a text field, but
// gets no images, padding or margins, and focusable is not switched on here. Zero size with
// clipping keeps its text from showing.
Widget* mk_input_hidden(var& el) {
    TextInput* t = new TextInput(gui_font("font-gui", 20), html2gui_attr_s(el, "value").c_str(), HTML2GUI_INPUT_MAXLEN);
    t->name = html2gui_attr_s(el, "name");
    StyleBlock& b = t->style.base();
    b.clip = 1;
    b.w = 0;
    b.h = 0;
    return t;
}

// --- Value controls ------------------------------------------------------------

Widget* mk_input_slider(var& el, var& action) {
    int high = html2gui_attr_int(el, "high");
    int step = html2gui_attr_int(el, "step");
    // A "high" or "step" of 0 counts as not given and becomes 100 or 1, while "low" and "value"
    // are passed on as read, 0 included.
    NumSlider* s = new NumSlider(html2gui_attr_int(el, "value"), html2gui_attr_int(el, "low"),
                                 high != 0 ? high : 100, 0, step != 0 ? step : 1);
    s->name = html2gui_attr_s(el, "name");
    s->actions[4] = action;
    return s;
}

MyToggle* w_toggle(char const* name, int value) {
    MyToggle* t = new MyToggle(value, gui_font("font-gui", 20));
    t->name = name ? name : "";
    StyleBlock& b = t->style.base();
    b.w = 80;
    b.h = 44;
    _input_margins(b, 3);
    _input_two_state(t, "gui-toggle");
    return t;
}

Widget* mk_input_toggle(var& el, var& action) {
    MyToggle* t = w_toggle(html2gui_attr_s(el, "name").c_str(), html2gui_attr_int(el, "value"));
    t->actions[4] = action;
    return t;
}

MyCheckbox* w_checkbox(char const* name, int value) {
    MyCheckbox* c = new MyCheckbox();
    c->font = gui_font("font-gui", 20);
    c->value = value;
    // Only a value of exactly 1 selects the on look; another number, such as 2, is stored in value
    // but shows the off images.
    c->style.override = value == 1 ? 1 : 0;
    c->style.loop();
    c->focusable = 1;
    c->name = name ? name : "";
    StyleBlock& b = c->style.base();
    b.w = 44;
    b.h = 44;
    _input_margins(b, 3);
    _input_two_state(c, "gui-toggle");
    return c;
}

Widget* mk_input_checkbox(var& el, var& action) {
    MyCheckbox* c = w_checkbox(html2gui_attr_s(el, "name").c_str(), html2gui_attr_int(el, "value"));
    c->actions[4] = action;
    return c;
}

Widget* _html2gui_input_slider(var& el) {
    // The action needs a named variable because mk_input_slider takes it by non-const reference,
    // which a temporary cannot bind to. The toggle, checkbox and option builders do the same.
    var action = _html2gui_onchange(el);
    return mk_input_slider(el, action);
}

Widget* _html2gui_input_toggle(var& el) {
    var action = _html2gui_onchange(el);
    return mk_input_toggle(el, action);
}

Widget* _html2gui_input_checkbox(var& el) {
    var action = _html2gui_onchange(el);
    return mk_input_checkbox(el, action);
}

// --- Options and radio groups ----------------------------------------------------

OptionBox* w_option(Widget* content, var value, Widget* first) {
    OptionBox* o = new OptionBox(content, value, first);
    StyleBlock& b = o->style.base();
    b.w = 80;
    b.h = 44;
    _input_margins(b, 3);
    _input_two_state(o, "gui-option");
    o->loop();
    o->style.loop();
    o->resize();
    return o;
}

Widget* mk_input_option(var& el, Widget* content, var& action, Widget* first) {
    if (!content) content = new Label(gui_font("font-gui", 16), html2gui_attr_s(el, "title").c_str());
    OptionBox* o = w_option(content, _input_attr(el, "value"), first);
    o->actions[4] = action;
    // The option is handed its own value, read again as a separate copy, which makes it the chosen
    // one without going through a click.
    if (html2gui_attr_num(el, "selected") != 0) o->set_value(_input_attr(el, "value"));
    return o;
}

Widget* _html2gui_input_option(HData& hd, var& el, Widget* content) {
    std::string group = html2gui_attr_s(el, "name");
    auto it = hd.groups.find(group);
    // Looked up before the option is built, as the constructor needs the leader. Of three options
    // named "size", the first gets null and is then entered in the map; the other two get the
    // first.
    Widget* first = it != hd.groups.end() ? it->second : nullptr;
    var action = _html2gui_onchange(el);
    Widget* o = mk_input_option(el, content, action, first);
    if (!first) hd.groups[group] = o;
    if (html2gui_attr_num(el, "checked") == 1) {
        // The click is sent last, when the option already has its action and its group is entered,
        // and it takes the same event path as a real one. The braces zero the other event fields.
        Event click{};
        click.type = EVT_CLICK;
        o->event(&click);
    }
    return o;
}

// Types are compared exactly, so "Text" gives null. Only "option" takes content; for the other
// types it is left untouched and stays the caller's to deal with.
Widget* _html2gui_input_value(HData& hd, std::string const& type, var& el, Widget* content) {
    if (type == "hidden") return mk_input_hidden(el);
    if (type == "text") return mk_input_text(el);
    if (type == "textarea") return mk_input_textarea(el);
    if (type == "password") return mk_input_password(el);
    if (type == "slider") return _html2gui_input_slider(el);
    if (type == "toggle") return _html2gui_input_toggle(el);
    if (type == "checkbox") return _html2gui_input_checkbox(el);
    if (type == "option") return _html2gui_input_option(hd, el, content);
    return nullptr;
}

void _html2gui_ungroup(HData& hd, std::set<Widget*> const& gone) {
    // No step in the loop header: erase invalidates the iterator and returns the next one, so each
    // branch advances for itself.
    for (auto it = hd.groups.begin(); it != hd.groups.end();) {
        if (!gone.count(it->second)) {
            ++it;
            continue;
        }
        Widget* next = nullptr;
        if (OptionBox* o = dynamic_cast<OptionBox*>(it->second)) {
            // Reads the member list through the old leader, which is why this must run while the
            // widgets of gone still exist. With members A, B, C and gone holding A and B, the
            // entry passes to C; with only B gone, the entry under A is skipped above.
            for (OptionBox* m : o->leader->members) {
                if (!gone.count(m)) {
                    next = m;
                    break;
                }
            }
        }
        if (next) {
            it->second = next;
            ++it;
        } else {
            it = hd.groups.erase(it);
        }
    }
}
