// Layout containers without drawing: table columns and spans, the filler,
// box alignment and clipping, and scroll box scripts (wheel, drag, click
// suppression, overscroll spring, hover, blur) with the scroll bar pair.
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "zem_log.h"

using namespace gui_test;

namespace {

Widget* cell(Table& t, char const* name, int col, int row, float w, float h, int colspan = 1,
             int rowspan = 1) {
    auto* c = new RecWidget(name, 0, w, h);
    c->col = col;
    c->row = row;
    c->colspan = colspan;
    c->rowspan = rowspan;
    t.add(c, 0, 0);
    return c;
}

std::vector<std::string> names(Container const& c) {
    std::vector<std::string> out;
    for (Widget* w : c.children) out.push_back(w->name.empty() ? "-" : w->name);
    return out;
}

}  // namespace

TEST(GuiTable, ColumnsFromCells) {
    struct Case {
        char const* what;
        void (*build)(Table&);
        float req_w;  // table's requested width, 0 unset
        std::vector<float> col_x;  // x of the probe cells "p0", "p1", ... in row 9
        float content_w;
    } cases[] = {
        {"span of 3 needing 10: remainder to the column whose index is a multiple of 3",
         [](Table& t) { cell(t, "span", 1, 0, 10, 5, 3); },
         0, {0, 0, 3, 6}, 10},
        {"single cells set their columns before a spanning cell spreads what is missing",
         [](Table& t) {
             cell(t, "wide", 0, 0, 50, 5, 2);  // added first, sized second
             cell(t, "one", 0, 1, 30, 5);
         },
         0, {0, 40}, 50},
        {"a requested width is shared out over every column by the filler",
         [](Table& t) {
             cell(t, "a", 0, 0, 20, 5);
             cell(t, "b", 1, 0, 30, 5);
         },
         100, {0, 45}, 100},
        {"cells with a negative position or a span below 1 take no room",
         [](Table& t) {
             cell(t, "a", 0, 0, 20, 5);
             cell(t, "neg", -1, 0, 500, 5);
             cell(t, "zero", 1, 0, 500, 5, 0);
             cell(t, "huge", 0, 0, 500, 5, 1 << 30);
         },
         0, {0, 20}, 20},
    };
    for (auto const& cs : cases) {
        SCOPED_TRACE(cs.what);
        Table t;
        if (cs.req_w) t.style.base().w = cs.req_w;
        t.style.loop();  // the parent's step makes the request current
        cs.build(t);
        std::vector<Widget*> probes;
        for (size_t i = 0; i < cs.col_x.size(); i++) {
            probes.push_back(cell(t, ("p" + std::to_string(i)).c_str(), (int)i, 9, 0, 0));
        }
        t.resize();
        t.resize();  // a second pass changes nothing
        for (size_t i = 0; i < probes.size(); i++) EXPECT_EQ(probes[i]->x, cs.col_x[i]) << i;
        EXPECT_EQ(t.content_w, cs.content_w);
    }
}

TEST(GuiTable, RowSpansAndStableOrder) {
    Table t;
    cell(t, "tall", 0, 0, 5, 9, 1, 2);
    Widget* top = cell(t, "top", 1, 0, 5, 4);
    Widget* bottom = cell(t, "bottom", 1, 1, 5, 2);
    t.resize();
    EXPECT_EQ(top->y, 0);
    // Rows 4 and 2 from the single cells; the span's missing 3 go 2 to row 0
    // (index 0 mod 2 is below the remainder 1) and 1 to row 1.
    EXPECT_EQ(bottom->y, 6);
    EXPECT_EQ(t.content_h, 9);

    // More than 16 overlapping cells keep the order they were added in (the
    // filler, made first, spans the one column too).
    Table many;
    std::vector<std::string> want{"-"};
    for (int i = 0; i < 40; i++) {
        std::string n = "c" + std::to_string(i);
        cell(many, n.c_str(), 0, 0, 10, 10);
        want.push_back(n);
    }
    many.resize();
    EXPECT_EQ(names(many), want);
}

TEST(GuiBox, AlignAndClip) {
    struct Case {
        char const* what;
        int align, valign, clip;
        float child_w, child_h;
        float x, y, content_w, content_h;
    } cases[] = {
        {"align 1 puts a 31-wide child at 69", 1, -1, 0, 31, 10, 69, 0, 100, 50},
        {"align 0 centres it at 34 (halves truncate)", 0, 1, 0, 31, 10, 34, 40, 100, 50},
        {"align -1 at the start", -1, 0, 0, 31, 11, 0, 19, 100, 50},
        {"a larger child grows the box without clip", 0, 0, 0, 150, 80, 0, 0, 150, 80},
        {"with clip the box keeps its size and the child overhangs", 0, 0, 1, 150, 80, -25, -15, 100,
         50},
    };
    for (auto const& cs : cases) {
        SCOPED_TRACE(cs.what);
        Box box;
        box.style.base().w = 100;
        box.style.base().h = 50;
        box.style.base().align = cs.align;
        box.style.base().valign = cs.valign;
        box.style.base().clip = cs.clip;
        box.style.loop();
        Widget* child = new RecWidget("c", 0, cs.child_w, cs.child_h);
        box.add(child, 0, 0);
        box._resize();
        EXPECT_EQ(child->x, cs.x);
        EXPECT_EQ(child->y, cs.y);
        EXPECT_EQ(box.content_w, cs.content_w);
        EXPECT_EQ(box.content_h, cs.content_h);
    }
    // An empty box takes its requested size less its edges.
    Box empty;
    empty.style.base().w = 60;
    empty.style.base().h = 30;
    empty.style.base().padding_left = 5;
    empty.style.loop();
    empty._resize();
    EXPECT_EQ(empty.content_w, 55);
    EXPECT_EQ(empty.w, 60);
    EXPECT_EQ(empty.h, 30);
    empty._align();  // nothing to place
}

namespace {

// root
//   sb: ScrollBox 100 x 100 at (0, 0)
//     page (420 high)
//       B    (0, 0)   100 x 20, focusable: holds the focus
//       item (0, 20)  100 x 400, not focusable
//   other (200, 0) focusable
struct Scroller {
    RecContainer root{"root"};
    ScrollBox* sb;
    RecContainer* page;
    RecWidget* b;
    RecWidget* item;
    RecWidget* other;
    Scroller() {
        sb = new ScrollBox(100, 100);
        sb->name = "sb";
        page = new RecContainer("page");
        b = new RecWidget("B", 1, 100, 20);
        item = new RecWidget("item", 0, 100, 400);
        other = new RecWidget("other", 1, 20, 20);
        page->add(b, 0, 0);
        page->add(item, 0, 20);
        sb->add(page, 0, 0);
        root.add(sb, 0, 0);
        root.add(other, 200, 0);
        root.resize();
        root.loop();
        b->_focus();
    }
    var send(Event e) { return root.event(&e); }
    // A press on the item, then motions of (0, dy) each with the button held.
    void drag(std::vector<float> const& dys, float x = 50, float y = 50) {
        Event d = down(x, y);
        d.button = 1;
        send(d);
        for (float dy : dys) {
            y += dy;
            send(motion(x, y, 1, 0, dy));
        }
    }
};

}  // namespace

TEST(GuiScrollBox, WheelAndDragScripts) {
    zem_log_set_stdout(false);
    struct Case {
        char const* what;
        float start;  // scroll_y before the script
        std::vector<float> wheel;
        std::vector<float> drag;  // motion dy steps after a press on the item
        bool release;
        float scroll_y;
        char const* result;  // of the release; null: not checked
    } cases[] = {
        {"one notch scrolls 30", 0, {1}, {}, false, 30, nullptr},
        {"wheel clamps at the end", 310, {1}, {}, false, 320, nullptr},
        {"wheel clamps at the start", 10, {-1}, {}, false, 0, nullptr},
        {"a drag of 10 units still clicks", 0, {}, {-5, -5}, true, 10, "click:page"},
        {"a drag of 11 units swallows the release", 0, {}, {-5, -6}, true, 11, "0"},
        {"30 half-unit motions add up to a drag", 0, {}, std::vector<float>(30, -0.5f), true, 15, "0"},
        {"beyond the start the content moves at half speed", 0, {}, {20, 20}, false, -30, nullptr},
    };
    for (auto const& cs : cases) {
        SCOPED_TRACE(cs.what);
        Scroller s;
        s.sb->scroll_y = cs.start;
        for (float dy : cs.wheel) s.send(wheel(50, 50, dy));
        if (!cs.drag.empty()) s.drag(cs.drag);
        EXPECT_EQ(s.sb->get_value_i(), (int)cs.scroll_y);
        EXPECT_FLOAT_EQ(s.sb->scroll_y, cs.scroll_y);
        if (cs.release) {
            Event u = up(50, 40);
            u.button = 1;
            EXPECT_EQ(text(s.send(u)), cs.result);
            EXPECT_EQ(s.sb->drag_dist, 0);
        }
    }
    zem_log_set_stdout(true);
}

TEST(GuiScrollBox, PressOnAFocusableElementDoesNotDrag) {
    Scroller s;
    Event d = down(50, 10);  // on B
    d.button = 1;
    s.send(d);
    EXPECT_EQ(s.sb->drag_ok, 0);
    s.send(motion(50, 0, 1, 0, -10));
    EXPECT_EQ(s.sb->scroll_y, 0);
    event_log().clear();
    Event u = up(50, 0);
    s.send(u);
    EXPECT_EQ(join(event_log()), "root10(50,0,k0) page10(50,0,k0) B10(50,0,k0) B28(50,0,k0) page28(50,0,k0)");
}

TEST(GuiScrollBox, OverscrollSpringsBack) {
    Scroller s;
    s.drag({20, 20});
    EXPECT_FLOAT_EQ(s.sb->scroll_y, -30);
    EXPECT_FLOAT_EQ(s.sb->velocity, 20);
    s.sb->loop();  // frozen while the drag is on
    EXPECT_FLOAT_EQ(s.sb->scroll_y, -30);
    s.send(up(50, 90));
    // p = scroll - velocity; 85 % of p plus 15 % of the edge (0); velocity
    // halves and is cut to tenths.
    float const want_y[] = {-42.5f, -44.625f, -42.18125f, -37.97906f};
    float const want_v[] = {10, 5, 2.5f, 1.2f};
    for (int i = 0; i < 4; i++) {
        s.sb->loop();
        EXPECT_NEAR(s.sb->scroll_y, want_y[i], 1e-3) << i;
        EXPECT_FLOAT_EQ(s.sb->velocity, want_v[i]) << i;
    }
    for (int i = 0; i < 200; i++) s.sb->loop();
    EXPECT_NEAR(s.sb->scroll_y, 0, 1e-3);
    EXPECT_EQ(s.sb->velocity, 0);

    // Inside the range the inertia carries on at 95 %.
    s.sb->scroll_y = 100;
    s.sb->velocity = -10;
    s.sb->loop();
    EXPECT_FLOAT_EQ(s.sb->scroll_y, 110);
    EXPECT_FLOAT_EQ(s.sb->velocity, -9.5f);
}

TEST(GuiScrollBox, MotionOutsideClearsTheHoverInside) {
    Scroller s;
    s.send(motion(50, 50));
    EXPECT_EQ(path(&s.root, false), "root>sb>page>item");
    // Straight to the box (as its parent does while the box is its hover
    // child): a point outside the visible area hits nothing inside.
    Event e = motion(50, 150);
    s.sb->_event(&e);
    EXPECT_EQ(path(&s.root, false), "root>sb");
    EXPECT_EQ(s.item->style.hover, 0);
}

TEST(GuiScrollBox, BlurMidDragEndsTheDrag) {
    Scroller s;
    s.drag({-8, -8});
    EXPECT_EQ(s.sb->drag_dist, 16);
    // Focus moves away before the release arrives.
    s.other->_focus();
    EXPECT_EQ(s.sb->drag_dist, 0);
    EXPECT_EQ(s.sb->drag_ok, 0);
    float before = s.sb->scroll_y;
    s.sb->loop();
    EXPECT_FLOAT_EQ(s.sb->scroll_y, before + 8);  // the inertia runs again
    // A stray release afterwards is routed, not swallowed.
    EXPECT_EQ(s.sb->drag_dist, 0);
}

TEST(GuiScrollBox, ScrollBarPairFollowsBothWays) {
    ScrollBox* sb = new ScrollBox(100, 100);
    Container* page = new Container();
    page->add(new RecWidget("tall", 0, 100, 420), 0, 0);
    sb->add(page, 0, 0);
    ScrollBox2 pair(sb);
    EXPECT_EQ(pair.box, sb);
    EXPECT_EQ(sb->col, 0);
    EXPECT_EQ(pair.slider->col, 1);
    EXPECT_EQ(pair.cur_row, 0);
    EXPECT_EQ(pair.cur_col, 2);
    pair.loop();
    pair.resize();
    EXPECT_EQ(pair.slider->x, 100);
    EXPECT_EQ(pair.slider->w, 11);
    EXPECT_EQ(pair.content_w, 111);
    EXPECT_EQ(pair.slider->high, 320);
    EXPECT_EQ(pair.slider->knob, 40);  // 100 x 100 / 420 is under 40

    // Box to bar: the next layout pass copies the offset.
    sb->scroll_y = 30;
    pair.resize();
    EXPECT_EQ(pair.slider->value, 30);

    // Bar to box: dragging the knob sets the offset, and the -1 signal is
    // not handed on.
    Event d = down(105, 50);
    d.button = 1;
    EXPECT_EQ(text(pair.event(&d)), "None");
    EXPECT_EQ(pair.slider->value, 160);  // 321 x (50 - 20) / 60
    EXPECT_EQ(sb->scroll_y, 160);
    // The pair shows its forced look while pressed (a press that moves the
    // focus blurs the old path first, so look at a second press).
    EXPECT_EQ(pair.event(&d).__type__(), VAR_NONE);
    EXPECT_EQ(pair.style.override, 1);
    Event u = up(105, 50);
    pair.event(&u);
    EXPECT_EQ(pair.style.override, 0);
    Event w = wheel(105, 50, 1);
    EXPECT_EQ(text(pair.event(&w)), "None");
    EXPECT_EQ(sb->scroll_y, 190);

    // Content shorter than the box: nothing to scroll.
    ScrollBox* small = new ScrollBox(100, 100);
    small->add(new RecWidget("short", 0, 100, 30), 0, 0);
    ScrollBox2 pair2(small);
    pair2.resize();
    EXPECT_EQ(pair2.slider->high, 0);
    pair2.slider->set_value_i(50);
    EXPECT_EQ(pair2.slider->value, 0);
}
