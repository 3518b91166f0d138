// Value widgets: toggles, check boxes and number sliders driven by events.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gui_input_fixture.h"
#include "zem_gui_value.h"

using gui_input_test::GuiInputFixture;

namespace {

Event made(int type, float x = 0, float y = 0, int button = 0) {
    Event e{};
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    return e;
}

Event keydown(int key, int unicode = 0) {
    Event e = made(EVT_KEYDOWN);
    e.key = key;
    e.unicode = unicode;
    return e;
}

std::string send(Widget& w, Event e) {
    var r = w.event(&e);
    return r.__type__() == VAR_NONE ? "None" : r.__str__();
}

// A slider with a known geometry: 160 wide content, knob 29, value box 40
// (kept room 50): the track is 81 units.
void shape(NumSlider& s) {
    s.content_w = 160;
    s.content_h = 15;
    s.knob_w = 29;
    s.text_w = 40;
    s.box_w = 50;
    s.actions[4] = var("changed");
}

}  // namespace

TEST_F(GuiInputFixture, ToggleAndCheckboxClickedTwice) {
    MyToggle t(1, font);
    EXPECT_EQ(1, t.style.override);
    EXPECT_EQ(20.0f, t.style.base().h);
    EXPECT_EQ(71.0f, t.style.base().w);  // " <XXX> " is 7 bytes of 10
    EXPECT_EQ(1, t.focusable);
    t.actions[4] = var("flip");
    EXPECT_EQ("flip", send(t, made(EVT_CLICK)));
    EXPECT_EQ(-1, t.get_value_i());
    EXPECT_EQ(0, t.style.override);
    EXPECT_EQ("flip", send(t, made(EVT_CLICK)));
    EXPECT_EQ(1, t.get_value_i());
    EXPECT_EQ(1, t.style.override);
    t.set_value(var(0));
    EXPECT_EQ(0, t.get_value_i());  // only set_value reaches 0
    EXPECT_EQ("flip", send(t, made(EVT_CLICK)));
    EXPECT_EQ(1, t.get_value_i());
    EXPECT_EQ(var(1), t.get_value());
    EXPECT_EQ("None", send(t, made(EVT_DOWN)));

    MyCheckbox c;
    c.actions[4] = var("tick");
    EXPECT_EQ("tick", send(c, made(EVT_CLICK)));
    EXPECT_EQ(1, c.value);
    EXPECT_EQ(1, c.style.override);
    EXPECT_EQ("tick", send(c, made(EVT_CLICK)));
    EXPECT_EQ(-1, c.value);
    c.set_value(var("1"));
    EXPECT_EQ(1, c.get_value_i());
}

TEST_F(GuiInputFixture, NumSliderSnapAndClamp) {
    struct Row {
        int low, high, step;
        double raw;
        int want;
    } rows[] = {
        {0, 100, 5, 42, 40},
        {3, 100, 5, 11, 8},
        {0, 100, 5, 44.9, 40},
        {0, 100, 5, -3, 0},
        {-10, 10, 5, -7, -10},  // steps count from low
        {0, 100, 5, 1000, 100},
        {0, 100, 0, 42, 42},    // step 0 counts as 1
        {0, 100, -5, 42, 40},
        {200, 100, 1, 150, 200},  // low > high: low wins
        {200, 100, 1, 250, 200},
        {5, 5, 3, 9, 5},
        {INT_MIN, INT_MAX, 1, 1e12, INT_MAX},
        {INT_MIN, INT_MAX, 7, -1e12, INT_MIN},
        {INT_MIN, INT_MAX, INT_MIN, 0, 0},
        {INT_MIN, INT_MAX, INT_MIN, -1, INT_MIN},
        {INT_MIN, INT_MAX, INT_MAX, 1e300, INT_MAX},
        {0, 100, 5, 0.0 / 0.0, 0},
    };
    for (auto const& r : rows) {
        NumSlider s(0, r.low, r.high, 0, r.step);
        EXPECT_EQ(r.want, s._snap(r.raw)) << r.low << ".." << r.high << " step " << r.step << " raw " << r.raw;
    }
}

TEST_F(GuiInputFixture, NumSliderDrag) {
    NumSlider s(0, 0, 100, 0, 5);
    shape(s);
    EXPECT_EQ("None", send(s, made(EVT_DOWN, 48, 5, 1)));  // no focus: nothing moves
    EXPECT_EQ(0, s.value);
    send(s, made(EVT_FOCUS));
    EXPECT_EQ("None", send(s, made(EVT_DOWN, 48, 5, 1)));  // maps to 42.39: snaps to 40
    EXPECT_EQ(40, s.value);
    EXPECT_EQ(1, s.dragging);
    EXPECT_EQ("None", send(s, made(EVT_MOTION, 95, 5, 1)));  // 100.99
    EXPECT_EQ(100, s.value);
    EXPECT_EQ("None", send(s, made(EVT_MOTION, 500, 5, 1)));
    EXPECT_EQ(100, s.value);
    EXPECT_EQ("None", send(s, made(EVT_MOTION, 10, 5, 0)));  // no button held
    EXPECT_EQ(100, s.value);
    EXPECT_EQ("changed", send(s, made(EVT_UP, 10, 5, 1)));  // reports on release
    EXPECT_EQ(0, s.dragging);
    EXPECT_EQ("None", send(s, made(EVT_UP, 10, 5, 1)));  // a release without a drag

    // A live slider reports every change while dragging.
    NumSlider l(0, 0, 100, 1, 1);
    shape(l);
    send(l, made(EVT_FOCUS));
    EXPECT_EQ("changed", send(l, made(EVT_DOWN, 48, 5, 1)));
    EXPECT_EQ(42, l.value);
    EXPECT_EQ("None", send(l, made(EVT_MOTION, 48, 5, 1)));  // unchanged
}

TEST_F(GuiInputFixture, NumSliderKeysAndEditing) {
    NumSlider s(50, 0, 100, 0, 5);
    shape(s);
    send(s, made(EVT_FOCUS));
    EXPECT_EQ("changed", send(s, keydown(ZEM_KEY_RIGHT)));
    EXPECT_EQ(55, s.value);
    EXPECT_EQ("changed", send(s, keydown(ZEM_KEY_LEFT)));
    EXPECT_EQ(50, s.value);
    s.value = 100;
    EXPECT_EQ("None", send(s, keydown(ZEM_KEY_RIGHT)));  // already at high
    EXPECT_EQ(100, s.value);

    // Press and click on the value box start editing.
    EXPECT_EQ("None", send(s, made(EVT_DOWN, 150, 5, 1)));
    EXPECT_EQ(1, s.box_press);
    EXPECT_EQ(0, s.dragging);
    send(s, made(EVT_CLICK, 150, 5));
    ASSERT_EQ(1, s.editing);
    for (int i = 0; i < 5; ++i) EXPECT_EQ("None", send(s, keydown(0, '9')));
    EXPECT_STREQ("9999", s.edit);
    EXPECT_EQ("None", send(s, keydown(0, 'x')));
    EXPECT_STREQ("9999", s.edit);
    EXPECT_EQ("changed", send(s, keydown(ZEM_KEY_RETURN)));
    EXPECT_EQ(0, s.editing);
    EXPECT_EQ(100, s.value);  // clamped, not snapped

    s.value = 42;
    send(s, made(EVT_CLICK, 150, 5));
    ASSERT_EQ(1, s.editing);
    send(s, keydown(0, '7'));
    send(s, keydown(ZEM_KEY_BACKSPACE));
    send(s, keydown(ZEM_KEY_BACKSPACE));
    EXPECT_STREQ("", s.edit);
    EXPECT_EQ("changed", send(s, made(EVT_CLICK, 150, 5)));  // an empty commit keeps the value
    EXPECT_EQ(42, s.value);

    send(s, made(EVT_CLICK, 150, 5));
    send(s, keydown(0, '3'));
    EXPECT_EQ("changed", send(s, made(EVT_BLUR)));  // blur commits
    EXPECT_EQ(3, s.value);
    EXPECT_EQ(0, s.style.focus);

    // A click off the box after a press on the track does not edit.
    send(s, made(EVT_FOCUS));
    send(s, made(EVT_DOWN, 20, 5, 1));
    send(s, made(EVT_UP, 20, 5, 1));
    send(s, made(EVT_CLICK, 150, 5));
    EXPECT_EQ(0, s.editing);
}

TEST_F(GuiInputFixture, NumSliderHostileShapes) {
    struct Row {
        char const* name;
        int value, low, high, step;
        float content_w;
        int knob_w;
    } rows[] = {
        {"low == high", 5, 5, 5, 1, 160, 29},
        {"narrow", 5, 0, 100, 1, 20, 29},
        {"zero width", 5, 0, 100, 1, 0, 29},
        {"step 0", 5, 0, 100, 0, 160, 29},
        {"low > high", 150, 200, 100, 1, 160, 29},
        {"whole int range", 0, INT_MIN, INT_MAX, 1, 160, 29},
        {"whole int range, huge step", INT_MAX, INT_MIN, INT_MAX, INT_MAX, 160, 29},
        {"value below the range", INT_MIN, 0, 100, 1, 160, 29},
        {"value above the range", INT_MAX, 0, 100, 1, 160, 29},
        {"no knob", 5, 0, 100, 1, 160, 0},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        NumSlider s(r.value, r.low, r.high, 1, r.step);
        EXPECT_GT(s.knob_w, 0);
        shape(s);
        s.content_w = r.content_w;
        s.knob_w = r.knob_w;
        int kx = s._knob_x();
        EXPECT_GE(kx, 0);
        EXPECT_LE(kx, std::max(0, (int)r.content_w - s.box_w - s.knob_w));
        send(s, made(EVT_FOCUS));
        for (float x : {-1e9f, -1.0f, 0.0f, 10.0f, 80.0f, 159.0f, 1e9f}) {
            send(s, made(EVT_DOWN, x, 5, 1));
            send(s, made(EVT_MOTION, x, 5, 1));
            send(s, made(EVT_UP, x, 5, 1));
        }
        for (int i = 0; i < 3; ++i) {
            send(s, keydown(ZEM_KEY_RIGHT));
            send(s, keydown(ZEM_KEY_LEFT));
        }
        if (r.low <= r.high) {
            EXPECT_GE(s.value, r.low);
            EXPECT_LE(s.value, r.high);
        } else {
            EXPECT_EQ(r.low, s.value);
        }
    }
    // A slider without room to slide keeps its value under a drag.
    NumSlider n(7, 0, 100, 1, 1);
    shape(n);
    n.content_w = 60;
    send(n, made(EVT_FOCUS));
    EXPECT_EQ("None", send(n, made(EVT_DOWN, 30, 5, 1)));
    EXPECT_EQ(7, n.value);
}

TEST_F(GuiInputFixture, PaintsTogglesAndSliders) {
    open_gl(200, 60);
    NumSlider s(50, 0, 100, 0, 1);
    EXPECT_GT(s.knob_w, 0);
    s.content_w = 160;
    s.content_h = 29;
    s.paint();  // the generated slider images under a real context
    EXPECT_EQ(0, _gfx_get_clip_depth());
    // Shapes that have no defined knob position paint it at the start.
    struct {
        int value, low, high;
        float w;
    } rows[] = {{5, 5, 5, 160}, {5, 0, 100, 10}, {INT_MAX, INT_MIN, INT_MAX, 160},
                {INT_MIN, 0, 100, 160}, {150, 200, 100, 160}};
    for (auto const& r : rows) {
        NumSlider h(r.value, r.low, r.high, 0, 0);
        h.content_w = r.w;
        h.content_h = 29;
        h.editing = 1;
        h.paint();
    }
    MyToggle t(1, font);
    t.content_w = 80;
    t.content_h = 44;
    t.paint();
    MyCheckbox c;
    c.value = 1;
    c.content_w = 44;
    c.content_h = 44;
    c.paint();
    EXPECT_NE(0x000000FFu, gl->pixel(22, 22));  // the tick image
}

TEST_F(GuiInputFixture, OptionGroups) {
    auto* a = new OptionBox(nullptr, var(1), nullptr);
    auto* b = new OptionBox(nullptr, var("2"), a);
    auto* c = new OptionBox(nullptr, var("x"), b);  // any member leads to the group
    for (OptionBox* o : {a, b, c}) o->actions[4] = var("picked");
    EXPECT_EQ(a, c->leader);
    ASSERT_EQ(3u, a->members.size());
    EXPECT_TRUE(b->members.empty());

    c->set_value(var("1"));  // a number and a string match by their text
    EXPECT_EQ(1, a->style.override);
    EXPECT_EQ(0, b->style.override);
    EXPECT_EQ(var("1"), b->get_value());
    EXPECT_EQ("picked", send(*b, made(EVT_CLICK)));
    EXPECT_EQ("picked", send(*b, made(EVT_CLICK)));  // a re-click reports again
    EXPECT_EQ(0, a->style.override);
    EXPECT_EQ(1, b->style.override);
    EXPECT_EQ(var("2"), a->get_value());
    EXPECT_EQ("None", send(*b, made(EVT_DOWN)));

    // The leader goes first: the next member leads and keeps the value.
    delete a;
    EXPECT_EQ(b, b->leader);
    EXPECT_EQ(b, c->leader);
    ASSERT_EQ(2u, b->members.size());
    EXPECT_EQ(var("2"), c->get_value());
    auto* d = new OptionBox(nullptr, var(4), c);
    EXPECT_EQ(b, d->leader);
    d->set_value(var(4));
    EXPECT_EQ(0, b->style.override);
    EXPECT_EQ(1, d->style.override);
    // A member goes: the leader forgets it.
    delete c;
    ASSERT_EQ(2u, b->members.size());
    EXPECT_EQ(d, b->members[1]);
    delete b;
    EXPECT_EQ(d, d->leader);
    ASSERT_EQ(1u, d->members.size());
    EXPECT_EQ(var(4), d->get_value());
    delete d;

    // Options inside a container are deleted with it, in child order.
    Container root;
    auto* l = new OptionBox(new Widget(), var(1), nullptr);
    root.add(l, 0, 0);
    root.add(new OptionBox(new Widget(), var(2), l), 0, 0);
    root.add(new OptionBox(nullptr, var(3), l), 0, 0);
    ASSERT_EQ(1u, l->children.size());
}
