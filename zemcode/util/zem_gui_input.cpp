// TextInput: editing, undo, clipboard, scrolling and painting of text fields.
// See zem_gui_input.h for the invariants.
#include "zem_gui_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

constexpr unsigned int SELECTION_COLOR = 0x55AAFF;
constexpr unsigned int CARET_COLOR = 0xFFFFFF;

int _input_ceil(float v) { return gui_trunc(std::ceil(v)); }

bool _input_ctrl(Event const* e) { return (e->button & (ZEM_MOD_CTRL | ZEM_MOD_COMMAND)) != 0; }
bool _input_shift(Event const* e) { return (e->button & ZEM_MOD_SHIFT) != 0; }

}  // namespace

int gui_trunc(double v) {
    // NaN is the one value unequal to itself. The range checks precede the cast because converting
    // an out-of-range double to int is undefined. 3.9 gives 3 and -3.9 gives -3.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return (int)v;
}

TextInput::TextInput(ZemGuiFont font_id, char const* initial, unsigned int max_length)
    : font(font_id), text(initial ? initial : "") {
    max_len = max_length > (unsigned int)INT_MAX ? INT_MAX : (int)max_length;
    // An initial text longer than the limit raises the limit, so it is kept whole: a limit of 5
    // with 8 characters becomes 8.
    if ((size_t)max_len < text.size()) max_len = (int)std::min(text.size(), (size_t)INT_MAX);
    shown = text;
    focusable = 1;
    scroll_x = 0;
    scroll_y = 0;
    _mktxt2();
    // The order matters: the style step supplies the current block, resize takes the content size
    // from it, and _adjust clamps the scroll against that size.
    style.loop();
    resize();
    _adjust(false, false);
}

char const* TextInput::get_value_s() { return text.c_str(); }

void TextInput::set_value_s(char const* s) {
    // Going through _change makes the replacement one undoable step and applies the filter and the
    // length limit.
    _change(0, (int)std::min(text.size(), (size_t)INT_MAX), s ? s : "");
    scroll_x = 0;
    scroll_y = 0;
}

var TextInput::get_value() { return var(text); }

void TextInput::set_value(var v) { set_value_s(v.__str__().c_str()); }

void TextInput::copy_state_from(TextInput const& other) {
    if (&other == this) return;
    text = other.text;
    cursor = other.cursor;
    anchor = other.anchor;
    history = other.history;
    history_pos = other.history_pos;
    if ((size_t)max_len < text.size()) max_len = (int)std::min(text.size(), (size_t)INT_MAX);
    _clamp_positions();
    _mktxt2();
    _adjust(true, true);
}

void TextInput::_clamp_positions() {
    int n = (int)std::min(text.size(), (size_t)INT_MAX);
    cursor = std::clamp(cursor, 0, n);
    anchor = std::clamp(anchor, 0, n);
    if (history_pos < 0) history_pos = 0;
    if ((size_t)history_pos > history.size()) history_pos = (int)history.size();
}

// One byte is replaced by one byte, so the length _change has already checked still holds. With
// the lower limit a tab becomes '?', and so does each byte from 0x7F up.
std::string TextInput::_filter(std::string const& s) const {
    unsigned int limit = encoding == 1 ? 0xFF : 0x7F;
    std::string out = s;
    for (char& c : out) {
        unsigned char b = (unsigned char)c;
        if (b == '\n') {
            if (!multiline) c = ' ';
        } else if (b < 0x20 || b >= limit) {
            c = '?';
        }
    }
    return out;
}

void TextInput::_change(int pos, int len, std::string s) {
    if (pos < 0 || len < 0) return;
    int64_t size = (int64_t)text.size();
    if ((int64_t)pos + len > size) {
        if (size - pos < 0) return;
        len = (int)(size - pos);
    }
    // With max_len 10, a text of 8, 2 bytes replaced and 7 offered, the result would be 13, so the
    // last 3 bytes of s are dropped. If even an empty s would leave the text too long, nothing
    // changes.
    int64_t grown = size - len + (int64_t)s.size();
    if (grown > max_len) {
        int64_t excess = grown - max_len;
        if (excess > (int64_t)s.size()) return;
        s.resize(s.size() - (size_t)excess);
    }
    s = _filter(s);
    // Built before _apply, while the old cursor and the bytes about to be removed are still there.
    TextInputChange step{cursor, pos, text.substr((size_t)pos, (size_t)len), s};
    _apply(pos, len, s);
    cursor = anchor = (int)std::min((int64_t)pos + (int64_t)s.size(), (int64_t)INT_MAX);
    // A new edit discards the steps that were undone and could be redone. When the list is full
    // the oldest step goes after the push, so history_pos returns to the limit.
    history.resize((size_t)history_pos);
    bool full = history_pos >= TEXT_INPUT_HISTORY;
    history.push_back(std::move(step));
    ++history_pos;
    if (full) {
        history.erase(history.begin());
        --history_pos;
    }
}

void TextInput::_apply(int pos, int len, std::string const& s) {
    // std::string::replace throws for a position past the end, so both values are bounded first.
    // No history is recorded here, which lets _undo and _redo share this with _change.
    size_t p = (size_t)std::clamp(pos, 0, (int)std::min(text.size(), (size_t)INT_MAX));
    size_t n = std::min((size_t)std::max(len, 0), text.size() - p);
    text.replace(p, n, s);
    _mktxt2();
}

void TextInput::_mktxt2() {
    if (!password) {
        shown = text;
        return;
    }
    // The mask keeps the length of text, so cursor positions fit both strings. "abc" shows as
    // "***", or as "**c" with show_last.
    shown.assign(text.size(), '*');
    if (show_last && !text.empty()) shown.back() = text.back();
}

void TextInput::_undo() {
    if (history_pos <= 0) return;
    --history_pos;
    // Replacing "bc" in "abcd" by "X" gives "aXd"; undoing puts "bc" back over the 1 inserted byte
    // at position 1. The step stays in the list for _redo, and the earlier selection is not
    // restored.
    TextInputChange const& step = history[(size_t)history_pos];
    _apply(step.pos, (int)step.inserted.size(), step.removed);
    cursor = anchor = step.cursor;
    _clamp_positions();
}

void TextInput::_redo() {
    if ((size_t)history_pos >= history.size()) return;
    TextInputChange const& step = history[(size_t)history_pos];
    _apply(step.pos, (int)step.removed.size(), step.inserted);
    cursor = anchor = step.pos + (int)step.inserted.size();
    ++history_pos;
    _clamp_positions();
}

// The caret's width is taken off so that a caret at the end of a full line still fits. 0 stands
// for no wrapping.
float TextInput::_wrap_w() const { return multiline ? (float)gui_trunc(content_w - (float)caret_w) : 0.0f; }

void TextInput::_adjust(bool reset_goal, bool follow_cursor) {
    if (reset_goal) goal_x = -1;
    float wrap = _wrap_w();
    float tw = (multiline && wrap != 0.0f) ? wrap : std::ceil(font_get_width(font, shown.c_str()));
    float th = (float)gui_trunc(font_get_height(font, shown.c_str(), tw));
    if (follow_cursor) {
        GfxRect c = font_crect(font, shown.c_str(), cursor, wrap, -1);
        if (scroll_x > c.x) scroll_x = c.x;
        // Scrolls just far enough to show the whole caret: at x 150 with width 2 in a box of 100,
        // scroll_x becomes 52.
        if (c.x + (float)caret_w > scroll_x + content_w) scroll_x = c.x + (float)caret_w - content_w;
        if (scroll_y > c.y) scroll_y = c.y;
        if (c.y + c.h > scroll_y + content_h) scroll_y = c.y + c.h - content_h;
    }
    // The outer max wins when the text is smaller than the box: content 100, text 60 and caret 2
    // give an upper bound of -38, so the scroll is 0.
    scroll_x = (float)std::max(0, std::min(gui_trunc((float)caret_w + tw - content_w), gui_trunc(scroll_x)));
    scroll_y = (float)std::max(0, std::min(gui_trunc(th - content_h), gui_trunc(scroll_y)));
}

void TextInput::resize() {
    StyleBlock const& cur = style.cur();
    if (style_set(cur.h)) {
        content_h = cur.h;
    } else {
        float wrap = multiline ? (float)gui_trunc(content_w) : 0.0f;
        content_h = (float)gui_trunc(font_get_height(font, text.c_str(), wrap));
    }
    // The height has to be settled first, because an unset width is at least content_h.
    if (style_set(cur.w))
        content_w = cur.w;
    else
        content_w = std::max(content_h, (float)_input_ceil(font_get_width(font, text.c_str())));
}

void TextInput::_replace_selection(std::string const& s) {
    int lo = std::min(anchor, cursor), hi = std::max(anchor, cursor);
    _change(lo, hi - lo, s);
}

var TextInput::event(Event* e) {
    // Keys are held back because Widget::event would take arrows and Tab as navigation; _key_down
    // hands those on itself. For the other events a non-None action ends the handling here.
    if (e->type != EVT_KEYDOWN && e->type != EVT_KEYUP) {
        var r = Widget::event(e);
        if (r.__type__() != VAR_NONE) return r;
    }
    float wrap = _wrap_w();
    switch (e->type) {
    case EVT_CLICK:
        // Passes over clicks that Container::event makes from a key release, such as a space typed
        // into the text.
        if (e->key != 7) {
            zem_log("input:evt_click\n");
            show_last = 0;
            gfx_focus(gui_abs_box(this));
            driver_keyboard_show();
        }
        return var();
    case EVT_DOWN:
        zem_log("evt_down\n");
        // Adding the scroll turns the local point into text coordinates, the inverse of the shift
        // in paint. The anchor set here stays put while motion and release move the cursor, which
        // stretches the selection.
        cursor = font_cnear(font, shown.c_str(), gui_trunc(e->x + scroll_x), gui_trunc(e->y + scroll_y), wrap, -1);
        anchor = cursor;
        _adjust(true, true);
        return var();
    case EVT_MOTION:
        if (!style.focus || !e->button) return var();
        [[fallthrough]];
    case EVT_UP:
        cursor = font_cnear(font, shown.c_str(), gui_trunc(e->x + scroll_x), gui_trunc(e->y + scroll_y), wrap, -1);
        _adjust(true, true);
        return var();
    case EVT_WHEEL:
        scroll_y += (float)gui_trunc(font_get_height(font, nullptr, 0.0f)) * e->dy;
        // The cursor is not followed, or the view would jump straight back to the caret; the
        // scroll is still clamped.
        _adjust(false, false);
        return var();
    case EVT_FOCUS:
        zem_log("evt_focus\n");
        if (!multiline) {
            // A press that brings the focus sends this event before the press itself, so the
            // selection made here collapses again at the pressed point. Reached by the tab key it
            // stays, and typing replaces the whole text.
            anchor = 0;
            cursor = (int)std::min(text.size(), (size_t)INT_MAX);
        }
        return var();
    case EVT_BLUR:
        show_last = 0;
        driver_keyboard_hide();
        gfx_blur();
        if (!multiline) scroll_x = scroll_y = 0;
        _adjust(false, false);
        return var();
    case EVT_KEYDOWN:
        return _key_down(e);
    default:
        return var();
    }
}

var TextInput::_key_down(Event* e) {
    if (e->key == ZEM_KEY_RETURN) {
        if (!multiline) {
            driver_keyboard_hide();
            return actions[4];
        }
        show_last = 0;
        _replace_selection("\n");
        _adjust(true, true);
        return var();
    }
    show_last = 0;
    int n = (int)std::min(text.size(), (size_t)INT_MAX);
    bool shift = _input_shift(e), ctrl = _input_ctrl(e);
    float wrap = _wrap_w();
    GfxRect c = font_crect(font, shown.c_str(), cursor, wrap, -1);
    int lo = std::min(anchor, cursor), hi = std::max(anchor, cursor);
    bool reset_goal = true;
    switch (e->key) {
    case ZEM_KEY_UP:
    case ZEM_KEY_DOWN: {
        if (!multiline) return Widget::event(e);
        // The column is remembered at the first vertical move, so passing through a short line
        // does not lose it; other keys reset it through _adjust.
        if (goal_x == -1) goal_x = gui_trunc(c.x + c.w / 2);
        // Aims at the middle of the neighbouring line: a caret at y 40 with height 20 probes y 30
        // for up and y 70 for down.
        float py = e->key == ZEM_KEY_UP ? c.y - c.h / 2 : c.y + 1.5f * c.h;
        cursor = font_cnear(font, shown.c_str(), goal_x, gui_trunc(py), wrap, -1);
        if (!shift) anchor = cursor;
        reset_goal = false;
        break;
    }
    case ZEM_KEY_RIGHT:
        // A plain arrow with a selection collapses it without a further step: over 2 to 5, right
        // gives 5 and left gives 2.
        if (!shift && lo != hi)
            cursor = anchor = hi;
        else {
            cursor = std::min(cursor + 1, n);
            if (!shift) anchor = cursor;
        }
        break;
    case ZEM_KEY_LEFT:
        if (!shift && lo != hi)
            cursor = anchor = lo;
        else {
            cursor = std::max(cursor - 1, 0);
            if (!shift) anchor = cursor;
        }
        break;
    case ZEM_KEY_HOME:
    case ZEM_KEY_END: {
        float tw = (multiline && wrap != 0.0f) ? wrap : std::ceil(font_get_width(font, shown.c_str()));
        int px = e->key == ZEM_KEY_HOME ? 0 : gui_trunc(tw);
        cursor = font_cnear(font, shown.c_str(), px, gui_trunc(c.y + c.h / 2), wrap, -1);
        if (!shift) anchor = cursor;
        break;
    }
    case ZEM_KEY_BACKSPACE:
        if (lo != hi)
            _change(lo, hi - lo, "");
        else if (cursor > 0)
            _change(cursor - 1, 1, "");
        break;
    case ZEM_KEY_DELETE:
        if (lo != hi)
            _change(lo, hi - lo, "");
        else if (cursor < n)
            _change(cursor, 1, "");
        break;
    case ZEM_KEY_TAB:
        return Widget::event(e);
    default:
        // The offsets count letters from A, so 2 is C, 21 is V, 23 is X and 25 is Z. A password is
        // not put on the clipboard, though cutting still removes the selection.
        if (ctrl && e->key == ZEM_KEY_A + 0) {
            anchor = 0;
            cursor = n;
        } else if (ctrl && e->key == ZEM_KEY_A + 2) {
            if (!password) driver_clipboard_set_text(text.substr((size_t)lo, (size_t)(hi - lo)));
        } else if (ctrl && e->key == ZEM_KEY_A + 21) {
            _replace_selection(driver_clipboard_get_text());
        } else if (ctrl && e->key == ZEM_KEY_A + 23) {
            if (!password) driver_clipboard_set_text(text.substr((size_t)lo, (size_t)(hi - lo)));
            _change(lo, hi - lo, "");
        } else if (ctrl && e->key == ZEM_KEY_A + 25) {
            if (shift)
                _redo();
            else
                _undo();
        } else {
            int limit = encoding == 1 ? 0xFF : 0x7F;
            int u = e->unicode;
            if (u == '\n' || (u >= 0x20 && u < limit)) _replace_selection(std::string(1, (char)(unsigned char)u));
        }
        break;
    }
    _adjust(reset_goal, true);
    return var();
}

void TextInput::paint() {
    // Rebuilt on each paint because events clear show_last without refreshing the shown text
    // themselves.
    _mktxt2();
    gfx_clip(0, 0, content_w, content_h);
    gfx_translate(-scroll_x, -scroll_y);
    float wrap = _wrap_w();
    char const* s = shown.c_str();
    if (style.focus) {
        if (anchor != cursor) {
            float full = wrap != 0.0f ? wrap : std::ceil(font_get_width(font, s));
            GfxRect a = font_crect(font, s, std::min(anchor, cursor), wrap, -1);
            GfxRect b = font_crect(font, s, std::max(anchor, cursor), wrap, -1);
            if (a.y == b.y) {
                gfx_fill(SELECTION_COLOR, a.x, a.y, b.x - a.x, a.h);
            } else {
                gfx_fill(SELECTION_COLOR, a.x, a.y, full - a.x, a.h);
                if (b.y > a.y + a.h) gfx_fill(SELECTION_COLOR, 0, a.y + a.h, full, b.y - (a.y + a.h));
                gfx_fill(SELECTION_COLOR, 0, b.y, b.x, b.h);
            }
        }
        font_draw(font, s, 0, 0, wrap, -1);
        GfxRect c = font_crect(font, s, cursor, wrap, -1);
        gfx_fill(CARET_COLOR, c.x, c.y, (float)caret_w, c.h);
    } else {
        font_draw(font, s, 0, 0, wrap, -1);
    }
    gfx_translate(scroll_x, scroll_y);
    gfx_unclip();
}
