// The GUI toolkit core: retained trees of elements with pointer and key
// routing, focus and hover paths, animated style sheets and the skin that
// applies them.
//
// Tree invariants:
// - a child's `parent` is the Container whose `children` holds it, and the
//   container owns it (deleting a container deletes its subtree);
// - a Container's `hover` and `focus` are null or one of its children;
// - following `focus` from the root reaches the focused element and every
//   element on that path has its style's `focus` flag set; the same holds
//   for `hover` and the hover flags.
//
// Parents always call the underscore operations of their children (`_event`,
// `_paint`, `_resize`): they go through Theme, which applies the box model,
// skin and sounds of the element's style, and then call the element's own
// `event`, `paint` and `resize`.
//
// Actions: every routing step collects a `var`; a result that is not None
// replaces the one collected so far, so `Container::event` returns the last
// non-None answer (a GUI action such as {"type": "onclick", "value": ...}).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_var.h"

// --- Style sheets ----------------------------------------------------------

// The marker of an unset field: the integer 0xFF000001, or this float for the
// two size fields.
constexpr int32_t STYLE_UNSET = (int32_t)0xFF000001u;
constexpr float STYLE_UNSET_F = -16777215.0f;

inline bool style_set(int32_t v) { return v != STYLE_UNSET; }
inline bool style_set(float v) { return v != STYLE_UNSET_F; }
// The value, or 0 when unset.
inline int32_t style_or0(int32_t v) { return v == STYLE_UNSET ? 0 : v; }
inline float style_or0(float v) { return v == STYLE_UNSET_F ? 0.0f : v; }

// One block of 35 fields, 32 bits each; fields 0 and 1 are floats.
struct StyleBlock {
    float w, h;                  // requested size (outer size for a Box)
    int32_t clip;                // non-zero: a Box clips and keeps its size
    int32_t align, valign;       // -1 start, 0 centre, 1 end
    int32_t color, alpha;        // content colour 0xRRGGBB and alpha
    int32_t border_top, border_right, border_bottom, border_left;
    int32_t border_color;
    int32_t padding_top, padding_right, padding_bottom, padding_left;
    int32_t margin_top, margin_right, margin_bottom, margin_left;
    int32_t bg_image, bg_color, bg_alpha, bg_box, bg_tile;
    int32_t fg_image, fg_color, fg_alpha, fg_box, fg_tile;
    int32_t sound_click, sound_press, sound_release, sound_enter, sound_focus;
};
static_assert(sizeof(StyleBlock) == 35 * 4, "a style block is 35 32-bit fields");

// Block roles; the block of state s is block s + 1.
enum {
    STYLE_BASE = 0,         // fallback for every state
    STYLE_NORMAL = 1,       // state 0
    STYLE_CURRENT = 2,      // what is shown now (and state 1, which nothing sets)
    STYLE_HOVER = 3,        // state 2
    STYLE_FOCUS = 4,        // state 3
    STYLE_HOVER_FOCUS = 5,  // state 4
    STYLE_FORCED = 6,       // wins while `override` is set
    STYLE_BLOCKS = 7,
};

// Truncates toward zero, saturating at the int range (NaN gives 0): sizes
// from markup may be anything.
inline int gui_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return (-2147483647 - 1);
    return (int)v;
}

// Margin + border + padding on each side of a block, unset counting 0.
struct StyleEdges {
    int left, top, right, bottom;
};
StyleEdges style_edges(StyleBlock const& b);

class StyleSheet {
public:
    StyleBlock blocks[STYLE_BLOCKS];
    int32_t hover = 0;     // the pointer is over the element
    int32_t focus = 0;     // the element has the focus
    int32_t active = 0;    // hovered and focused together
    int32_t override = 0;  // the forced block takes precedence
    int32_t state = 0;     // 0 normal, 2 hover, 3 focus, 4 hover and focus

    StyleSheet();

    StyleBlock& base() { return blocks[STYLE_BASE]; }
    StyleBlock& cur() { return blocks[STYLE_CURRENT]; }
    StyleBlock const& cur() const { return blocks[STYLE_CURRENT]; }

    // One animation step of the current block toward the block in force.
    void loop();
};
static_assert(sizeof(StyleSheet) == (7 * 35 + 5) * 4, "seven blocks and five state ints");

// --- Elements ---------------------------------------------------------------

class Widget {
public:
    Widget* parent = nullptr;    // the container holding this element (not owned)
    Widget* tab_next = nullptr;  // what the tab key focuses next (not owned)
    float content_x = 0, content_y = 0;  // content box offset inside the outer box
    float content_w = 0, content_h = 0;  // content box size
    float x = 0, y = 0;                  // outer box in the parent's content coordinates
    float w = 0, h = 0;                  // outer box size
    float scroll_x = 0, scroll_y = 0;    // offset applied to the children
    var actions[8];  // returned for: click, down, up, motion, change, enter, leave, focus
    std::string name;
    StyleSheet style;
    int disabled = 0;
    int focusable = 0;
    int col = 0, row = 0;
    int colspan = 1, rowspan = 1;

    Widget() = default;
    Widget(Widget const&) = default;
    Widget& operator=(Widget const&) = default;

    virtual Widget* find(char const* name);
    virtual char const* get_value_s();
    virtual void set_value_s(char const* v);
    virtual int get_value_i();
    virtual void set_value_i(int v);
    virtual var get_value();
    virtual void set_value(var v);
    virtual var _focus();
    virtual var _hover();
    virtual Widget* find_hover();
    virtual var active();
    virtual std::vector<Widget*> _list_descendants();
    virtual bool _is_focus();
    virtual var event(Event* e);
    virtual void loop();
    virtual void paint();
    virtual void resize();
    virtual void resize(int w, int h);
    virtual var _event(Event* e);
    virtual void _paint();
    virtual void _resize();
    virtual void _resize(int w, int h);
    virtual ~Widget();

    // Arrow-key navigation from the focused leaf: focuses the nearest
    // enabled focusable element beyond this one in direction (dx, dy).
    var _nav(int dx, int dy);
};

class Container : public Widget {
public:
    std::vector<Widget*> children;  // owned, paint order: the last is top-most
    Widget* hover = nullptr;        // the child under the pointer
    Widget* focus = nullptr;        // the child on the focus path
    int find_focus_depth = 0;       // re-entry guard of _find_focus

    Container() = default;
    Container(Container const&) = delete;
    // Copies the Widget fields of other, deletes every own child and clears
    // hover, focus and the guard; other's children are not copied.
    Container& operator=(Container const& other);

    Widget* find(char const* name) override;
    Widget* find_hover() override;
    std::vector<Widget*> _list_descendants() override;
    bool _is_focus() override;
    var event(Event* e) override;
    void loop() override;
    void paint() override;
    using Widget::resize;
    void resize() override;
    ~Container() override;

    // Takes ownership of child (null is ignored) and places it at (x, y).
    void add(Widget* child, int x, int y);
    // Focuses the first enabled focusable descendant (a root without a
    // focus child runs it from loop()).
    void _find_focus();
};

// True when neither w nor any of its ancestors is disabled.
bool gui_enabled(Widget const* w);
// The outer box of w in root coordinates: each ancestor adds its x +
// content_x - scroll_x (and likewise for y), the running sum truncated to
// whole units at every step. Arrow navigation, the scroll pair's scissor and
// text-input focus rectangles use it.
GfxRect gui_abs_box(Widget const* w);

// The skin: box model, border, background and foreground layers, sounds.
// Reached through the underscore operations of Widget.
class Theme {
public:
    static var event(Widget* w, Event* e);
    static void paint(Widget* w);
    static void resize(Widget* w);
    static void resize(Widget* w, int width, int height);
};

// --- Layout containers --------------------------------------------------------

// One child, aligned by the style's align / valign; with `clip` set the box
// keeps its requested size and clips the child, else it grows to the child.
class Box : public Container {
public:
    void paint() override;
    void resize() override;
    void resize(int w, int h) override;
    // Places the first child inside the content box.
    virtual void _align();
};

// A grid of cells (each child's col, row, colspan, rowspan), sized from its
// cells; a requested size is spread over the columns and rows by `filler`.
// Cells with a negative position or a span below 1 take no room.
class Table : public Container {
public:
    int cur_row = -1;  // cell cursor of the markup builder
    int cur_col = 0;
    Widget* filler;    // owned as a child: a plain disabled element

    Table();
    using Container::resize;
    void resize() override;
};

// A clipped viewport scrolling its first child by wheel, drag and inertia,
// springing back from overscroll. Its integer value is the vertical offset.
class ScrollBox : public Container {
public:
    int drag_dist = 0;   // distance moved by the current drag, whole units
    float velocity = 0;  // last vertical drag step, then the inertia
    int drag_ok = 0;     // whether the current press may drag

    ScrollBox();                  // focusable
    ScrollBox(float w, float h);  // and with that requested size

    int get_value_i() override;
    void set_value_i(int v) override;
    var event(Event* e) override;
    void loop() override;
    void paint() override;
    using Container::resize;
    void resize() override;

private:
    double drag_sum_ = 0;  // exact distance of the current drag
};

// The vertical scroll bar: value in [low, high], a knob of `knob` units.
class VSlider : public Widget {
public:
    int low = 0, high = 0, value = 0;
    int knob = 20;
    float glow = 0;  // fading brightness of the bar

    int get_value_i() override;
    void set_value_i(int v) override;
    var event(Event* e) override;
    void paint() override;
    // Called after the value is set. Does nothing here; subclasses hook it.
    virtual void change();
};

// A one-row table of a scroll box and its 11-unit scroll bar, kept in step.
class ScrollBox2 : public Table {
public:
    Container* box;  // column 0, usually a ScrollBox
    VSlider* slider; // column 1

    // Takes ownership of box, which already holds its content; a null box
    // is replaced by an empty ScrollBox.
    explicit ScrollBox2(Container* box);

    var event(Event* e) override;
    void loop() override;
    void paint() override;
    using Table::resize;
    void resize() override;
};
