// Layout containers: Box, Table, ScrollBox, ScrollBox2 and VSlider.
//
// Sizes are floats in UI units, truncated to whole units where the layout
// adds them up. A Table sizes its columns (and rows) from its cells in order
// of increasing span, each cell adding only what its columns still lack, so
// single cells set their columns before spanning cells spread the rest.
#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "zem_gui.h"
#include "zem_log.h"

namespace {

// Grid limit: a cell reaching past it (hostile markup) takes no room.
constexpr int GUI_TABLE_MAX = 4096;

// Steps each child's style before measuring it, because the theme reads its edges from the current
// block that style.loop() has just moved. The containers below run this first: their own size is
// derived from what the children report in w and h.
void _layout_children(Container* c) {
    for (size_t i = 0; i < c->children.size(); i++) {
        Widget* ch = c->children[i];
        ch->style.loop();
        ch->_resize();
    }
}

// Lower bound wins when the range is empty.
double _clamp_low_wins(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// The limit is compared by subtraction, which cannot overflow once colspan and rowspan are known
// to be at least 1. A cell at column 4095 with colspan 1 passes, and one at 4096 does not.
// Table::resize() relies on this check before it indexes its line arrays.
bool _cell_ok(Widget const* w) {
    return w->col >= 0 && w->row >= 0 && w->colspan >= 1 && w->rowspan >= 1 &&
           w->col <= GUI_TABLE_MAX - w->colspan && w->row <= GUI_TABLE_MAX - w->rowspan;
}

// Grows the lines [first, first + span) so their sum reaches need: the
// missing whole units spread evenly, the remainder going to the lines whose
// absolute index mod span is below it.
void _spread(std::vector<double>& lines, int first, int span, double need) {
    double s = 0;
    for (int i = first; i < first + span; i++) s += lines[i];
    // Written as a negated less-than so that a need that is not a number also returns here.
    if (!(s < need)) return;
    // Only whole units are handed out, so the sum may stay short of need by less than one. The cap
    // keeps the cast to int64_t in range.
    int64_t d = (int64_t)std::trunc(std::min(need - s, 1e15));
    int64_t each = d / span, rem = d % span;
    for (int i = first; i < first + span; i++) {
        lines[i] += (double)(each + ((rem != 0 && i % span < rem) ? 1 : 0));
    }
}

}  // namespace

// --- Box ---------------------------------------------------------------------

void Box::resize() {
    _layout_children(this);
    StyleBlock const& b = style.cur();
    StyleEdges e = style_edges(b);
    float req_w = style_or0(b.w), req_h = style_or0(b.h);
    if (children.empty()) {
        // Nothing to hold: the requested outer size.
        content_w = std::max(0.0f, std::trunc(req_w - e.left - e.right));
        content_h = std::max(0.0f, std::trunc(req_h - e.top - e.bottom));
        return;
    }
    Widget* c = children[0];
    // An unclipped box never gets smaller than its child, while a clipped one takes the requested
    // size and cuts the child off. With a child 120 wide, a request of 100 and edges of 5 on both
    // sides, the content is 120 wide unclipped and 90 clipped.
    if (style_or0(b.clip) == 0) {
        content_w = std::max(std::trunc(c->w), std::trunc(req_w - e.left - e.right));
        content_h = std::max(std::trunc(c->h), std::trunc(req_h - e.top - e.bottom));
    } else {
        content_w = c->w;
        content_h = c->h;
        // A width that is unset or truncates to 0 counts as no request, so the child's width from
        // above stays. Height follows the same rule on its own.
        if (style_set(b.w) && std::trunc(b.w) != 0) content_w = b.w - e.left - e.right;
        if (style_set(b.h) && std::trunc(b.h) != 0) content_h = b.h - e.top - e.bottom;
    }
    _align();
}

// Takes a content size already decided by the parent, with the edges taken off by the theme. The
// child is not measured again, only placed anew in the new room.
void Box::resize(int w_, int h_) {
    content_w = (float)w_;
    content_h = (float)h_;
    _align();
}

void Box::_align() {
    if (children.empty()) return;
    Widget* c = children[0];
    StyleBlock const& b = style.cur();
    int64_t a = style_or0(b.align), v = style_or0(b.valign);
    // The room is negative when the child is larger than the box. Both clamps keep the product
    // below within int64_t: about 1,000 times 1e9.
    int64_t room_w = (int64_t)_clamp_low_wins(std::trunc(content_w - c->w), -1e9, 1e9);
    int64_t room_h = (int64_t)_clamp_low_wins(std::trunc(content_h - c->h), -1e9, 1e9);
    a = std::max<int64_t>(-1000, std::min<int64_t>(a, 1000));
    v = std::max<int64_t>(-1000, std::min<int64_t>(v, 1000));
    // Alignment -1 is the start, 0 the middle and 1 the end: a room of 40 gives x = 0, 20 and 40.
    // With a room of -40 the middle gives -20, so an oversized child sticks out equally on both
    // sides.
    c->x = (float)(((a + 1) * room_w) / 2);
    c->y = (float)(((v + 1) * room_h) / 2);
}

// The clip flag is read once before the children paint, so the clip and unclip calls stay paired
// even if painting changes the style.
void Box::paint() {
    bool clipped = style_or0(style.cur().clip) != 0;
    if (clipped) gfx_clip(0, 0, content_w, content_h);
    Container::paint();
    if (clipped) gfx_unclip();
}

// --- Table -------------------------------------------------------------------

Table::Table() {
    // The filler stands for the table's own requested size. It is laid out as one more cell over
    // the whole grid, so the ordinary spreading widens the columns and rows when the real cells
    // ask for less.
    filler = new Widget();
    filler->disabled = 1;
    add(filler, 0, 0);
}

void Table::resize() {
    _layout_children(this);
    int cols = 0, rows = 0;
    for (Widget* ch : children) {
        // The filler still carries the spans of the previous layout. Counting it would keep the
        // grid from shrinking after cells are removed.
        if (ch == filler || !_cell_ok(ch)) continue;
        cols = std::max(cols, ch->col + ch->colspan);
        rows = std::max(rows, ch->row + ch->rowspan);
    }
    StyleBlock const& b = style.cur();
    filler->col = 0;
    filler->row = 0;
    // In a table without usable cells these spans are 0, so _cell_ok() rejects the filler and
    // _spread() never divides by a zero span. Such a table ends up 0 x 0 whatever size it
    // requests.
    filler->colspan = cols;
    filler->rowspan = rows;
    filler->x = filler->y = 0;
    // Set after _layout_children(), whose _resize() call on the filler would otherwise overwrite
    // the requested size.
    filler->w = style_or0(b.w);
    filler->h = style_or0(b.h);

    std::vector<double> widths(cols, 0.0), heights(rows, 0.0);
    // With single cells of 80 and 10 and a spanning cell of 100, this order gives columns of 85
    // and 15. Taking the spanning cell first would give 50 and 50, then 80 and 50, which is 30 too
    // wide.
    std::stable_sort(children.begin(), children.end(),
                     [](Widget const* p, Widget const* q) { return p->colspan < q->colspan; });
    for (Widget* ch : children) {
        if (_cell_ok(ch)) _spread(widths, ch->col, ch->colspan, ch->w);
    }
    // The sorts reorder the child list itself. After this one it stands by rowspan and, because
    // the sort is stable, by colspan among equal rowspans.
    std::stable_sort(children.begin(), children.end(),
                     [](Widget const* p, Widget const* q) { return p->rowspan < q->rowspan; });
    for (Widget* ch : children) {
        if (_cell_ok(ch)) _spread(heights, ch->row, ch->rowspan, ch->h);
    }

    // Running sums with one entry more than there are lines, so a cell's size is the difference of
    // two offsets even in the last column. Widths of 60 and 40 give 0, 60, 100.
    std::vector<double> ox(cols + 1, 0.0), oy(rows + 1, 0.0);
    for (int i = 0; i < cols; i++) ox[i + 1] = ox[i] + widths[i];
    for (int i = 0; i < rows; i++) oy[i + 1] = oy[i] + heights[i];
    content_w = (float)ox[cols];
    content_h = (float)oy[rows];

    for (size_t i = 0; i < children.size(); i++) {
        Widget* ch = children[i];
        if (!_cell_ok(ch)) continue;
        ch->x = (float)ox[ch->col];
        ch->y = (float)oy[ch->row];
        float cw = (float)(ox[ch->col + ch->colspan] - ox[ch->col]);
        float chh = (float)(oy[ch->row + ch->rowspan] - oy[ch->row]);
        // Stretches a widget to its full cell, since its neighbours may have made the column or
        // row larger than it asked for. A widget that already fits keeps its first layout.
        if (ch->w != cw || ch->h != chh) ch->_resize(gui_int(cw), gui_int(chh));
    }
}

// --- ScrollBox ---------------------------------------------------------------

ScrollBox::ScrollBox() { focusable = 1; }

// Only the base block is written. The size takes effect once style.loop() has carried it into the
// current block and resize() has read it.
ScrollBox::ScrollBox(float w_, float h_) : ScrollBox() {
    style.base().w = w_;
    style.base().h = h_;
}

int ScrollBox::get_value_i() {
    return gui_int(scroll_y);
}

// The value is not limited here. One outside the content is drawn back toward the nearer end by
// loop(), a little on each call.
void ScrollBox::set_value_i(int v) { scroll_y = (float)v; }

var ScrollBox::event(Event* e) {
    Widget* content = children.empty() ? nullptr : children[0];
    float content_full_w = content ? content->w : 0;
    float content_full_h = content ? content->h : 0;
    switch (e->type) {
    case EVT_WHEEL: {
        double s = std::trunc(scroll_y + 30 * e->dy);
        // When the content is shorter than the box the upper limit is negative, and the lower one
        // wins, so the position stays 0.
        scroll_y = (float)_clamp_low_wins(s, 0, std::trunc(content_full_h - content_h));
        return var();
    }
    case EVT_DOWN: {
        drag_dist = 0;
        drag_sum_ = 0;
        velocity = 0;
        Event copy = *e;
        copy.x += scroll_x;
        copy.y += scroll_y;
        Container::event(&copy);
        // A press that reached a focusable element under the pointer is
        // that element's, not a drag.
        drag_ok = 1;
        Widget* w = focus;
        // Follows the focus chain down through nested containers to the first focusable widget. A
        // leaf that is not focusable, or a container without focus, ends the search with null.
        while (w && !w->focusable) {
            Container* k = dynamic_cast<Container*>(w);
            w = k ? k->focus : nullptr;
        }
        if (w && w->style.hover) drag_ok = 0;
        return var();
    }
    case EVT_MOTION: {
        if (drag_ok && e->button != 0 && style.focus) {
            float old_x = scroll_x, old_y = scroll_y;
            double sx = std::trunc(scroll_x - e->dx);
            scroll_x = (float)_clamp_low_wins(sx, 0, std::trunc(content_full_w - content_w));
            // Sideways movement stops hard at the ends, but vertical movement may pass them at
            // half speed. With max_y 100 and scroll_y 110, a dy of -10 moves to 115 instead of
            // 120, and loop() brings it back after the release.
            float max_y = std::max(std::trunc(content_full_h - content_h), 0.0f);
            bool beyond = scroll_y < 0 || scroll_y > max_y;
            scroll_y -= beyond ? e->dy / 2 : e->dy;
            if (e->dy != 0) velocity = e->dy;
            // The exact distance: truncating each step would let a slow
            // drag of many small steps still click.
            drag_sum_ += std::fabs(scroll_x - old_x) + std::fabs(scroll_y - old_y);
            drag_dist = (int)std::min(std::trunc(drag_sum_), (double)INT_MAX);
            return var();
        }
        Event copy = *e;
        // The content reaches beyond the visible box, so a pointer outside it could land on a
        // hidden child once the scroll offset is added. A far-off position keeps such children
        // from reacting.
        if (e->x < 0 || e->y < 0 || e->x >= content_w || e->y >= content_h) {
            copy.x = -65536;
            copy.y = -65536;
        } else {
            copy.x += scroll_x;
            copy.y += scroll_y;
        }
        return Container::event(&copy);
    }
    case EVT_UP: {
        if (drag_dist != 0) {
            int was = drag_dist;
            drag_dist = 0;
            drag_sum_ = 0;
            // After a drag of 11 units or more the release is not passed on, so the children do
            // not take it for a click. A shorter movement still goes through below.
            if (was >= 11) return var(0);
        }
        drag_sum_ = 0;
        Event copy = *e;
        copy.x += scroll_x;
        copy.y += scroll_y;
        return Container::event(&copy);
    }
    case EVT_BLUR:
        // The release may never come (focus moved away mid-drag): end it.
        drag_dist = 0;
        drag_sum_ = 0;
        drag_ok = 0;
        return Container::event(e);
    default: return Container::event(e);
    }
}

void ScrollBox::loop() {
    // The velocity stays untouched during a drag, so the glide after the release starts from the
    // last vertical movement.
    if (drag_dist != 0) return;
    Widget* content = children.empty() ? nullptr : children[0];
    float m = std::max(std::trunc((content ? content->h : 0) - content_h), 0.0f);
    float p = scroll_y - velocity;
    if (p > m || p < 0) {
        float t = p > m ? m : 0;
        // Past an end, each call closes 15 percent of the gap: with m at 100 and p at 120,
        // scroll_y becomes 117. Halving the velocity lets this pull win quickly.
        scroll_y = 0.85f * p + 0.15f * t;
        velocity *= 0.5f;
    } else {
        scroll_y = p;
        velocity *= 0.95f;
    }
    // Cutting to tenths lets the glide end: 0.1 times 0.95 is 0.095, which becomes 0. Decay alone
    // would only creep toward zero.
    float cut = std::trunc(std::fabs(velocity) * 10) / 10;
    velocity = velocity < 0 ? -cut : cut;
    Container::loop();
}

void ScrollBox::paint() {
    // The clip is set before the translation so that it stays on the box while the content moves
    // beneath it. The offsets are kept in locals so that exactly the same shift is undone.
    gfx_clip(0, 0, content_w, content_h);
    float sx = scroll_x, sy = scroll_y;
    gfx_translate(-sx, -sy);
    Container::paint();
    gfx_translate(sx, sy);
    gfx_unclip();
}

void ScrollBox::resize() {
    _layout_children(this);
    content_w = style_or0(style.cur().w);
    content_h = style_or0(style.cur().h);
}

// --- VSlider -----------------------------------------------------------------

int VSlider::get_value_i() { return value; }

void VSlider::set_value_i(int v) {
    value = (int)_clamp_low_wins(v, low, high);
    change();
}

void VSlider::change() {}

var VSlider::event(Event* e) {
    var r = Widget::event(e);
    int rt = r.__type__();
    if ((rt == VAR_NUMBER || rt == VAR_BOOL) && (double)r != 0) return r;
    if (e->type == EVT_WHEEL) {
        // The wheel works without focus, unlike the pointer events below. The sum is limited
        // before the cast, so a huge dy cannot overflow the int.
        value = (int)std::trunc(_clamp_low_wins(30.0 * e->dy + value, low, high));
        return actions[4];
    }
    if (!style.focus) return var();
    if (e->type != EVT_DOWN && e->type != EVT_MOTION && e->type != EVT_UP) return var(0);
    if (e->button == 0) return var();
    int half = knob / 2;
    double span = std::max(1.0, (double)content_h - knob);
    // Centres the knob on the pointer. Using high + 1 gives the last value a stretch of the track
    // as well: with a range of 0 to 100, a height of 240 and a knob of 40, y = 120 gives 50.5,
    // hence 50, and y = 220 gives 101, limited to 100.
    double v = ((double)high + 1 - low) * (e->y - half) / span + low;
    int nv = (int)std::trunc(_clamp_low_wins(v, low, high));
    if (nv == value) return var();
    value = nv;
    return actions[4];
}

void VSlider::paint() {
    // Nothing to scroll: the knob rests at the top.
    float p = high > low ? std::trunc((content_h - knob) * (float)(value - low) / (float)(high - low)) : 0;
    float g = high > low ? 1.0f : 0.25f;
    // Moves one sixth of the way on each paint, so the fade follows the frame rate: from 1 toward
    // 0.25 the first step gives 0.875.
    glow = (glow * 5 + g) / 6;
    if (_gfx_is_ready()) glColor4f(glow, glow, glow, glow);
    int iw = gui_int(content_w - 2);
    gfx_img_box(gfx_img_load("gui-scroll1"), 1, 2, iw, gui_int(content_h - 4), 5);
    bool hovered = style.state == 2 || style.state == 4;
    gfx_img_box(gfx_img_load(hovered ? "gui-scroll2o" : "gui-scroll2"), 1, gui_int((double)p + 2), iw,
                gui_int((double)knob - 4), 5);
    if (_gfx_is_ready()) glColor4f(1, 1, 1, 1);
}

// --- ScrollBox2 --------------------------------------------------------------

ScrollBox2::ScrollBox2(Container* b) : box(b) {
    if (!box) {
        zem_log("ScrollBox2: no scroll box given, using an empty one");
        box = new ScrollBox();
    }
    box->resize();
    cur_row = std::max(cur_row + 1, 0);
    box->col = 0;
    box->row = cur_row;
    box->colspan = box->rowspan = 1;
    cur_col = 1;
    add(box, 0, 0);

    slider = new VSlider();
    slider->style.base().w = 11;
    slider->focusable = 1;
    slider->style.base().h = box->style.base().h;
    // The slider answers with this number when the user moves it, and ScrollBox2::event() looks
    // for it. The two must stay the same.
    slider->actions[4] = var(-1);
    slider->col = 1;
    slider->row = cur_row;
    slider->colspan = slider->rowspan = 1;
    cur_col = 2;
    add(slider, 0, 0);
}

var ScrollBox2::event(Event* e) {
    // Turns on the forced style block while a press lasts. Losing focus ends it too, as the
    // release may then go elsewhere.
    if (e->type == EVT_DOWN) style.override = 1;
    if (e->type == EVT_UP || e->type == EVT_BLUR) style.override = 0;
    var r = Container::event(e);
    if (r.__type__() == VAR_NUMBER && (double)r == -1) {
        // Here the box follows the slider; in resize() the slider follows the box. The signal is
        // used up here, so the parent gets an empty answer.
        box->scroll_y = (float)slider->get_value_i();
        return var();
    }
    return r;
}

void ScrollBox2::loop() {
    float bh = style.base().h;
    if (style_set(bh)) {
        box->style.base().h = bh;
        slider->style.base().h = bh;
    }
    Container::loop();
}

void ScrollBox2::resize() {
    // Must run first, since the range and the knob below are computed from the heights this layout
    // sets.
    Table::resize();
    Widget* content = box->children.empty() ? nullptr : box->children[0];
    float full_h = content ? content->h : 0;
    slider->low = 0;
    slider->high = (int)_clamp_low_wins(std::trunc(std::max(0.0f, full_h - box->h)), 0, INT_MAX);
    slider->value = (int)_clamp_low_wins(slider->value, slider->low, slider->high);
    float S = style_or0(slider->style.base().h);
    // The knob shows the visible share of the content: a track and box of 200 with content of 800
    // give 50. It is never shorter than 40, even for very long content.
    double k = std::max(40.0, std::min((double)S, (double)box->h * S / std::max(1.0f, full_h)));
    slider->knob = (int)std::trunc(std::min(k, 1e9));
    // Comes after low and high are set, because set_value_i() limits to them. A box pulled past
    // its end therefore shows the knob resting at that end.
    slider->set_value_i(gui_int(box->scroll_y));
}

void ScrollBox2::paint() {
    // The scissor box in window pixels: the drawable size comes from the
    // viewport, the area is cut to an outer scissor that is already on, and
    // both the box and the enable state are put back afterwards.
    GLint view[4] = {0, 0, 0, 0}, outer[4] = {0, 0, 0, 0};
    bool ready = _gfx_is_ready();
    GLboolean was_on = GL_FALSE;
    if (ready) {
        glGetIntegerv(GL_VIEWPORT, view);
        glGetIntegerv(GL_SCISSOR_BOX, outer);
        was_on = glIsEnabled(GL_SCISSOR_TEST);
    }
    int sw = view[2], sh = view[3];
    int W = 0, H = 0;
    driver_get_size(&W, &H);
    if (W <= 0 || H <= 0) {
        W = sw;
        H = sh;
    }
    GfxRect hw = gfx_rect_to_hwrect(gui_abs_box(this));
    if (ready && W > 0 && H > 0) {
        double x0 = std::trunc((double)hw.x * sw / W);
        // Scissor rows count from the bottom, UI rows from the top. With H 480, sh 960, y 100 and
        // height 200, the lower edge is (480 - 300) * 2 = 360.
        double y0 = std::trunc(((double)H - hw.y - hw.h) * sh / H);
        double x1 = x0 + std::trunc((double)hw.w * sw / W);
        double y1 = y0 + std::trunc((double)hw.h * sh / H);
        // glScissor replaces the earlier box instead of narrowing it, so the overlap is worked out
        // by hand. Areas that do not meet give a negative size, which is raised to 0 below because
        // GL rejects negative ones.
        if (was_on) {
            x0 = std::max(x0, (double)outer[0]);
            y0 = std::max(y0, (double)outer[1]);
            x1 = std::min(x1, (double)outer[0] + outer[2]);
            y1 = std::min(y1, (double)outer[1] + outer[3]);
        }
        x0 = _clamp_low_wins(x0, -1e6, 1e6);
        y0 = _clamp_low_wins(y0, -1e6, 1e6);
        GLsizei gw = (GLsizei)_clamp_low_wins(x1 - x0, 0, 1e6);
        GLsizei gh = (GLsizei)_clamp_low_wins(y1 - y0, 0, 1e6);
        glScissor((GLint)x0, (GLint)y0, gw, gh);
        glEnable(GL_SCISSOR_TEST);
    }
    Container::paint();
    if (ready) {
        glScissor(outer[0], outer[1], outer[2], outer[3]);
        if (was_on) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // The shade along the top edge: the picture drawn upside down.
        glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        // The 11 left free on the right is the slider's width set in the constructor; change both
        // together.
        gfx_img_blit2(gfx_img_load("fade"), 0, 1, 1, -1, 0, 0, content_w - 11, 20);
        glColor4f(1, 1, 1, 1);
    }
}
