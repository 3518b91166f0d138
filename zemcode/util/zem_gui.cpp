// Widget and Container: the element tree, event routing, focus and hover
// paths, first focus, the tab chain and arrow-key navigation.
//
// Routing re-enters the tree: giving an element the focus sends a blur
// through the root while a press is still being routed further down. So no
// loop here holds an iterator into `children` across a child's `_event`;
// loops walk by index and check the bound on every step, and pointers such as
// `hover` and `focus` are read again after each call.
#include "zem_gui.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "zem_gfx.h"
#include "zem_log.h"

namespace {

// Longest walk along a tab chain past disabled elements (chains may loop).
constexpr int GUI_TAB_WALK_MAX = 4096;

// Keeps the later non-None answer.
void _gui_take(var& result, var const& answer) {
    // None never overwrites an answer already collected, so an action found early survives later
    // steps that return nothing.
    if (answer.__type__() != VAR_NONE) result = answer;
}

Event _gui_made(int type) {
    Event e;
    memset(&e, 0, sizeof(e));
    e.type = type;
    return e;
}

Widget* _gui_root(Widget* w) {
    while (w->parent) w = w->parent;
    return w;
}

// The child of c under (x, y), last child first; half-open boxes. With
// focusable_only set, only focusable children count.
Widget* _gui_hit(Container* c, float x, float y, bool focusable_only) {
    // The walk starts at the end because the last child is painted top-most. Testing i before the
    // decrement lets the unsigned index stop at 0, and an empty list runs no step.
    for (size_t i = c->children.size(); i-- > 0;) {
        Widget* ch = c->children[i];
        if (!ch || ch->disabled) continue;
        if (focusable_only && !ch->focusable) continue;
        if (ch->x <= x && x < ch->x + ch->w && ch->y <= y && y < ch->y + ch->h) return ch;
    }
    return nullptr;
}

// Compares pointers without reading through w, so it can be asked about a child that may have been
// deleted during routing.
bool _gui_is_child(Container* c, Widget* w) {
    if (!w) return false;
    for (Widget* ch : c->children) {
        if (ch == w) return true;
    }
    return false;
}

// Sends ev to child through _event with x, y made local to the child.
var _gui_send_local(Widget* child, Event const& ev) {
    Event local = ev;
    local.x -= child->x;
    local.y -= child->y;
    return child->_event(&local);
}

// Sets the flag path (focus or hover) from w up to the root: the made event
// goes to each element through _event and each parent points at the child
// below it.
var _gui_path_up(Widget* w, int type, bool is_focus) {
    var result;
    Event made = _gui_made(type);
    for (Widget* el = w; el; el = el->parent) {
        // Each handler gets a fresh copy, so what one writes into the event does not reach the
        // next. The walk runs from the leaf to the root, so the outermost non-None answer is
        // returned.
        Event e = made;
        _gui_take(result, el->_event(&e));
        if (Container* p = dynamic_cast<Container*>(el->parent)) {
            if (is_focus) {
                p->focus = el;
            } else {
                p->hover = el;
            }
        }
    }
    return result;
}

}  // namespace

GfxRect gui_abs_box(Widget const* w) {
    float ax = w->x, ay = w->y;
    for (Widget const* p = w->parent; p; p = p->parent) {
        // A child at x 10.7 in a parent with x 5, content_x 2 and scroll_x 4 gives 13.7, truncated
        // to 13 before the next ancestor is added. An element without a parent keeps its
        // fractions.
        ax = std::trunc(ax + p->x + p->content_x - p->scroll_x);
        ay = std::trunc(ay + p->y + p->content_y - p->scroll_y);
    }
    return GfxRect{ax, ay, w->w, w->h};
}

bool gui_enabled(Widget const* w) {
    for (; w; w = w->parent) {
        if (w->disabled) return false;
    }
    return true;
}

// --- Widget ------------------------------------------------------------------

Widget::~Widget() = default;

Widget* Widget::find(char const* n) {
    if (n && name == n) return this;
    return nullptr;
}

char const* Widget::get_value_s() { return nullptr; }
void Widget::set_value_s(char const*) {}
int Widget::get_value_i() { return 0; }
void Widget::set_value_i(int) {}
var Widget::get_value() { return var(); }
void Widget::set_value(var) {}

// The blur enters at the root and clears the old path down to its leaf; the new path is then set
// from this element upward. In the other order the blur would wipe the links just made. An element
// already on the focus path returns at once, so focusing an ancestor does not take the focus from
// its descendant.
var Widget::_focus() {
    if (style.focus) return var();
    var result;
    Event blur = _gui_made(EVT_BLUR);
    _gui_take(result, _gui_root(this)->event(&blur));
    _gui_take(result, _gui_path_up(this, EVT_FOCUS, true));
    return result;
}

var Widget::_hover() {
    if (style.hover) return var();
    var result;
    Event leave = _gui_made(EVT_LEAVE);
    _gui_take(result, _gui_root(this)->event(&leave));
    _gui_take(result, _gui_path_up(this, EVT_ENTER, false));
    return result;
}

Widget* Widget::find_hover() { return nullptr; }

// Hovering first means the focus event finds the hover flag set and puts the style into state 4
// rather than 3. The focus answer is taken last and wins over the hover answer.
var Widget::active() {
    var result;
    _gui_take(result, _hover());
    _gui_take(result, _focus());
    return result;
}

std::vector<Widget*> Widget::_list_descendants() { return {}; }

bool Widget::_is_focus() { return style.focus != 0; }

var Widget::event(Event* e) {
    switch (e->type) {
    case EVT_KEYDOWN: {
        if (e->key == ZEM_KEY_TAB) {
            // Walk on past disabled successors; the bound stops loops.
            Widget* t = tab_next;
            for (int i = 0; t && !gui_enabled(t) && i < GUI_TAB_WALK_MAX; i++) t = t->tab_next;
            // Tested again because the walk can also end at the bound with t still disabled.
            if (t && gui_enabled(t)) t->_focus();
            return var();
        }
        switch (e->key) {
        case ZEM_KEY_UP: return _nav(0, -1);
        case ZEM_KEY_RIGHT: return _nav(1, 0);
        case ZEM_KEY_DOWN: return _nav(0, 1);
        case ZEM_KEY_LEFT: return _nav(-1, 0);
        default: return var();
        }
    }
    case EVT_FOCUS:
        style.focus = 1;
        style.active = style.hover ? 1 : 0;
        style.state = 3 + style.active;
        return actions[7];
    case EVT_BLUR:
        style.focus = 0;
        style.active = 0;
        style.state = style.hover ? 2 : 0;
        return var();
    case EVT_ENTER:
        style.hover = 1;
        style.active = style.focus ? 1 : 0;
        style.state = 2 + 2 * style.active;
        return actions[5];
    case EVT_LEAVE:
        style.hover = 0;
        style.active = 0;
        style.state = style.focus ? 3 : 0;
        return actions[6];
    case EVT_CLICK: return actions[0];
    case EVT_DOWN: return actions[1];
    case EVT_UP: return actions[2];
    case EVT_MOTION: return actions[3];
    default: return var();
    }
}

void Widget::loop() {}
void Widget::paint() {}

void Widget::resize() {
    content_w = style_or0(style.cur().w);
    content_h = style_or0(style.cur().h);
}

void Widget::resize(int, int) { resize(); }

var Widget::_event(Event* e) { return Theme::event(this, e); }
void Widget::_paint() { Theme::paint(this); }
void Widget::_resize() { Theme::resize(this); }
void Widget::_resize(int w_, int h_) { Theme::resize(this, w_, h_); }

var Widget::_nav(int dx, int dy) {
    // Lets only the end of the focus path move on. Containers above it see the key too, but with a
    // focus child their _is_focus is false, so they do nothing here.
    if (!_is_focus() || !focusable) return var();
    auto centre = [](GfxRect const& b, float* cx, float* cy) {
        *cx = std::trunc(b.x + b.w / 2);
        *cy = std::trunc(b.y + b.h / 2);
    };
    GfxRect me = gui_abs_box(this);
    float cx, cy;
    centre(me, &cx, &cy);
    float rx = dx > 0 ? std::trunc(me.x + me.w) : dx < 0 ? std::trunc(me.x) : cx;
    float ry = dy > 0 ? std::trunc(me.y + me.h) : dy < 0 ? std::trunc(me.y) : cy;

    std::vector<Widget*> all = _gui_root(this)->_list_descendants();
    Widget* best = nullptr;
    // 64 bits: a distance of 32,768 units or more must not wrap the key.
    int64_t best_key = INT64_MAX;
    unsigned long kept = 0;
    for (size_t n = 0; n < all.size(); n++) {
        Widget* c = all[n];
        // The focus flag is set on the ancestors of this element as well, so this test keeps the
        // containers around it out of the choice.
        if (c == this || c->style.focus || !c->focusable || !gui_enabled(c)) continue;
        GfxRect b = gui_abs_box(c);
        float ccx, ccy;
        centre(b, &ccx, &ccy);
        bool beyond = (dy < 0 && ccy < cy) || (dx > 0 && ccx > cx) || (dy > 0 && ccy > cy) ||
                      (dx < 0 && ccx < cx);
        if (!beyond) continue;
        kept++;
        // Measures from the middle of the edge facing the direction to the candidate's near edge.
        // Moving right from a 10 by 10 box at (0, 0) starts at (10, 5). An equal box at (20, 10)
        // is met at (20, 15), so ex is 10 and ey is 10, doubled below to 20 because sideways
        // distance costs more; d is then 22.
        double ex = (dx > 0 ? std::trunc(b.x) : dx < 0 ? std::trunc(b.x + b.w) : ccx) - rx;
        double ey = (dy > 0 ? std::trunc(b.y) : dy < 0 ? std::trunc(b.y + b.h) : ccy) - ry;
        ex = std::fabs(ex);
        ey = std::fabs(ey);
        if (dx != 0) ey *= 2;
        if (dy != 0) ex *= 2;
        int64_t d = (int64_t)std::trunc(std::sqrt(ex * ex + ey * ey));
        // The list index in the low part settles equal distances in favour of the element listed
        // earlier.
        int64_t key = d * 65536 + (int64_t)n;
        if (key < best_key) {
            best_key = key;
            best = c;
        }
    }
    zem_log("res.size: %lu\n", kept);
    if (!best) return var();
    var result;
    _gui_take(result, best->_hover());
    _gui_take(result, best->_focus());
    return result;
}

// --- Container ---------------------------------------------------------------

Container::~Container() {
    // The list is emptied before the deletes, so a child's destructor that looks at this container
    // finds no children and null links.
    std::vector<Widget*> owned;
    owned.swap(children);
    hover = focus = nullptr;
    for (Widget* ch : owned) delete ch;
}

Container& Container::operator=(Container const& other) {
    if (this == &other) return *this;
    Widget::operator=(other);
    std::vector<Widget*> owned;
    owned.swap(children);
    hover = focus = nullptr;
    find_focus_depth = 0;
    for (Widget* ch : owned) delete ch;
    return *this;
}

void Container::add(Widget* child, int x_, int y_) {
    if (!child) {
        zem_log("add: null child ignored");
        return;
    }
    child->x = (float)x_;
    child->y = (float)y_;
    // From here on the destructor deletes the child, so the same pointer must not be added twice
    // or to a second container.
    children.push_back(child);
    child->parent = this;
    // The style step comes first because resize reads the current block, which the step brings
    // toward the block in force.
    child->style.loop();
    child->resize();
}

Widget* Container::find(char const* n) {
    for (size_t i = 0; i < children.size(); i++) {
        if (Widget* r = children[i]->find(n)) return r;
    }
    return Widget::find(n);
}

Widget* Container::find_hover() {
    if (!hover) return nullptr;
    Widget* deeper = hover->find_hover();
    return deeper ? deeper : hover;
}

std::vector<Widget*> Container::_list_descendants() {
    // Each child is followed by its own subtree, and this container itself is left out. _nav
    // breaks ties by this order and _find_focus takes the first match in it.
    std::vector<Widget*> out;
    for (size_t i = 0; i < children.size(); i++) {
        Widget* ch = children[i];
        out.push_back(ch);
        std::vector<Widget*> sub = ch->_list_descendants();
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

bool Container::_is_focus() { return focus ? false : style.focus != 0; }

var Container::event(Event* e) {
    var result = Widget::event(e);
    int type = e->type;

    if (type == EVT_ORIENT) {
        result = var();
        // Walking backwards makes child 0 answer last, so its non-None answer wins. Hover and
        // focus play no part in this broadcast.
        for (size_t i = children.size(); i-- > 0;) {
            if (i >= children.size()) continue;  // the list shrank meanwhile
            Widget* ch = children[i];
            if (ch->disabled) continue;
            Event copy = *e;
            _gui_take(result, ch->_event(&copy));
        }
        return result;
    }
    // Focus and enter come from _gui_path_up, which visits each element on the path itself. A
    // click ends here because a nested container has already clicked its own focus child while
    // routing the release; passing this one on would click twice.
    if (type == EVT_FOCUS || type == EVT_ENTER || type == EVT_CLICK) return result;

    // Hover update.
    Widget* cand = hover;
    // A motion with a button held leaves hover as it was, so a drag keeps going to the child it
    // began on even outside its box.
    if (type == EVT_DOWN || type == EVT_UP || (type == EVT_MOTION && e->button == 0)) {
        cand = _gui_hit(this, e->x, e->y, false);
    } else if (type == EVT_LEAVE) {
        cand = nullptr;
    }
    if (cand != hover) {
        Widget* old = hover;
        if (old) {
            Event leave = _gui_made(EVT_LEAVE);
            _gui_take(result, old->_event(&leave));
        }
        if (cand) {
            Event enter = _gui_made(EVT_ENTER);
            _gui_take(result, cand->_event(&enter));
        }
        hover = cand;
    }
    if (type == EVT_LEAVE) return result;

    // Focus on press.
    bool focus_moved = false;
    if (type == EVT_DOWN) {
        // Setting `focus` here and in the ancestors is left to _gui_path_up. A container that is
        // not focusable is passed over at this level and picks among its own children when the
        // press is routed into it.
        Widget* f = _gui_hit(this, e->x, e->y, true);
        if (f && f != focus) {
            _gui_take(result, f->_focus());
            focus_moved = true;
        }
    }

    if (type == EVT_BLUR) {
        if (Widget* f = focus) {
            Event copy = *e;
            _gui_take(result, f->_event(&copy));
        }
        focus = nullptr;
        return result;
    }

    if ((type == EVT_DOWN || type == EVT_MOTION || type == EVT_WHEEL) && hover) {
        Event copy = *e;
        // Each level writes whether its own step moved the focus, replacing the mark received from
        // its parent.
        if (type == EVT_DOWN) copy.key = focus_moved ? EVT_FOCUS : 0;
        _gui_take(result, _gui_send_local(hover, copy));
        return result;
    }

    // Keys and releases come this far, as do pointer events without a hover child; they follow the
    // focus path.
    Widget* f = focus;
    if (!f) return result;
    _gui_take(result, _gui_send_local(f, *e));
    if (!_gui_is_child(this, f)) return result;  // the tree changed under us
    // Both links are read again after the release was routed. Letting go away from the child has
    // already changed hover above, so no click follows.
    if (type == EVT_UP && hover == f && focus == f) {
        Event click = *e;
        click.type = EVT_CLICK;
        _gui_take(result, _gui_send_local(f, click));
    } else if (type == EVT_KEYUP && (e->key == ZEM_KEY_SPACE || e->key == ZEM_KEY_RETURN)) {
        Event click = *e;
        click.type = EVT_CLICK;
        click.key = 7;  // marks a click made from a key
        click.x = f->w / 2;
        click.y = f->h / 2;
        _gui_take(result, f->_event(&click));
    }
    return result;
}

void Container::loop() {
    if (!parent && !focus) _find_focus();
    for (size_t i = 0; i < children.size(); i++) children[i]->loop();
}

void Container::paint() {
    for (size_t i = 0; i < children.size(); i++) {
        Widget* ch = children[i];
        GfxRect box{ch->x, ch->y, ch->w, ch->h};
        if (!_gfx_clip(&box, nullptr)) continue;
        // The position is kept in locals so the translation is undone by the same amount even if
        // the child moves while painting.
        float cx = ch->x, cy = ch->y;
        gfx_translate(cx, cy);
        ch->_paint();
        gfx_translate(-cx, -cy);
    }
}

void Container::resize() {
    float cw = 0, ch_ = 0;
    for (size_t i = 0; i < children.size(); i++) {
        Widget* ch = children[i];
        ch->style.loop();
        ch->_resize();
        // Read after _resize, which settles w and h. Children ending at 40 and 80.5 give a content
        // width of 80; no children give 0.
        cw = std::trunc(std::max(cw, ch->x + ch->w));
        ch_ = std::trunc(std::max(ch_, ch->y + ch->h));
    }
    content_w = cw;
    content_h = ch_;
}

void Container::_find_focus() {
    if (find_focus_depth != 0) return;
    find_focus_depth = 1;
    std::vector<Widget*> all = _list_descendants();
    for (Widget* d : all) {
        // The search stops right after the calls because handlers may change the tree and leave
        // the remaining listed pointers stale.
        if (d->focusable && gui_enabled(d)) {
            d->_hover();
            d->_focus();
            break;
        }
    }
    find_focus_depth--;
}
