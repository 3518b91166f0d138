// Event routing through a small element tree: hover and focus paths, clicks
// from the pointer and from keys, the tab chain, arrow navigation, broadcast
// and the sounds of the skin.
//
// The tree (positions in the root's content coordinates):
//   root
//     a    (0, 0)     50 x 50  focusable
//     b    (60, 0)    50 x 50  focusable
//     n    (0, 60)    50 x 50  not focusable
//     sub  (100, 100) container holding
//       c  (0, 0)     40 x 40  focusable
#include <gtest/gtest.h>

#include <functional>

#include "gui_fixture.h"
#include "zem_log.h"

using namespace gui_test;

namespace {

// Feeds scripted events into a small element tree and checks the answer, the focus and hover
// paths, the events each element recorded and the sounds played. A test builds a Tree, whose
// constructor lays it out and runs one loop, so a starts with both focus and hover. Events enter
// at root, which passes them down with coordinates made local to the receiving child and sends the
// enter, leave, focus and blur events that follow from them. The recording elements share one
// global log, which has to be cleared after the tree is built if only the script's events are
// wanted.
struct Tree {
    RecContainer root{"root"};
    RecWidget* a;
    RecWidget* b;
    RecWidget* n;
    RecContainer* sub;
    RecWidget* c;

    Tree() {
        a = new RecWidget("a", 1, 50, 50);
        b = new RecWidget("b", 1, 50, 50);
        n = new RecWidget("n", 0, 50, 50);
        sub = new RecContainer("sub");
        c = new RecWidget("c", 1, 40, 40);
        root.add(a, 0, 0);
        root.add(b, 60, 0);
        root.add(n, 0, 60);
        root.add(sub, 100, 100);
        sub->add(c, 0, 0);
        root.resize();
        root.loop();  // first focus: a
    }
    // Gives a line such as "a4 b0 n0 c0"; the two containers are left out.
    std::string states() const {
        std::string s;
        for (Widget* w : {(Widget*)a, (Widget*)b, (Widget*)n, (Widget*)c})
            s += (s.empty() ? "" : " ") + w->name + std::to_string(w->style.state);
        return s;
    }
};

}  // namespace

TEST(GuiEvents, FirstLoopFocusesAndHoversTheFirstFocusable) {
    Tree t;
    // The second argument picks the path: true follows focus, false follows hover.
    EXPECT_EQ(path(&t.root, true), "root>a");
    EXPECT_EQ(path(&t.root, false), "root>a");
    EXPECT_EQ(t.a->style.state, 4);
    EXPECT_TRUE(t.a->_is_focus());
    // Lying on the focus path is not enough: root leads to a, but only the element at the end has
    // the focus.
    EXPECT_FALSE(t.root._is_focus());
    EXPECT_EQ(t.root.find("c"), t.c);
    EXPECT_EQ(t.root.find_hover(), t.a);
}

// Each case gets a fresh tree, an optional change to it and a script of events for root. Hover and
// focus are checked apart because they move apart: a press on n, which is not focusable, takes the
// hover while a keeps the focus and receives the release.
TEST(GuiEvents, ScriptTable) {
    struct Case {
        char const* what;
        std::function<void(Tree&)> setup;
        std::vector<Event> script;
        char const* result;  // of the last event
        char const* focus;
        char const* hover;
        // An entry is the element's name and the event type number, for some types followed by
        // local position and key. A press at (70, 10) reaches b, placed at (60, 0), as
        // "b8(10,10,k24)". Types seen here: 6 and 7 key down and up, 8 and 10 press and release,
        // 14 wheel, 24 focus, 25 blur, 26 enter, 27 leave, 28 click.
        char const* log;     // events the elements saw; null: not checked
        // After each name comes its style state: 0 neither, 2 hover, 3 focus, 4 both.
        char const* states;  // null: not checked
    } cases[] = {
        {"press on a non-focusable child moves hover only; release goes to the old focus",
         nullptr,
         {down(10, 70), up(10, 70)},
         "up:a", "root>a", "root>n",
         "root8(10,70,k0) a27 n26 n8(10,10,k0) root10(10,70,k0) a10(10,70,k0)",
         "a3 b0 n2 c0"},
        {"press outside every child clears hover and goes to the focus child",
         nullptr,
         {down(150, 30)},
         "down:a", "root>a", "root",
         "root8(150,30,k0) a27 a8(150,30,k0)", "a3 b0 n0 c0"},
        {"press on a focusable child focuses it; the press copy carries key 24",
         nullptr,
         {down(70, 10)},
         "down:b", "root>b", "root>b",
         "root8(70,10,k0) a27 b26 a25 b24 root24 b8(10,10,k24)", "a0 b4 n0 c0"},
        {"motion with a button held keeps the hover child",
         nullptr,
         {down(70, 10), motion(150, 150, 1)},
         "motion:b", "root>b", "root>b", nullptr, "a0 b4 n0 c0"},
        {"release away from the pressed button does not click",
         nullptr,
         {down(70, 10), motion(150, 150, 1), up(150, 150)},
         "up:b", "root>b", "root", nullptr, "a0 b3 n0 c0"},
        {"press and release on a button clicks it",
         nullptr,
         {down(70, 10), up(71, 11)},
         "click:b", "root>b", "root>b",
         "root8(70,10,k0) a27 b26 a25 b24 root24 b8(10,10,k24) root10(71,11,k0) b10(11,11,k0) "
         "b28(11,11,k0)",
         nullptr},
        {"space released clicks the focused element at its centre",
         nullptr,
         {key(EVT_KEYDOWN, ZEM_KEY_SPACE), key(EVT_KEYUP, ZEM_KEY_SPACE)},
         "click:a", "root>a", "root>a", "root6 a6 root7 a7 a28(25,25,k7)", nullptr},
        {"return released clicks the focused element, pointer elsewhere",
         nullptr,
         {motion(150, 150), key(EVT_KEYUP, ZEM_KEY_RETURN)},
         "click:a", "root>a", "root", nullptr, nullptr},
        {"a press inside a nested container focuses along the path",
         nullptr,
         {down(110, 110)},
         "down:c", "root>sub>c", "root>sub>c", nullptr, "a0 b0 n0 c4"},
        {"arrow down: equal distances go to the earlier element in pre-order (right)",
         [](Tree& t) {
             // From a's centre (60, 10), b's centre lies at (+50, +30) and n's at (-50, +30), an
             // exact tie. b was added before n and wins. The positions are set by hand after the
             // tree's resize, and the loop below calls no other.
             t.a->x = 50, t.a->w = t.a->h = 20;
             t.b->x = 100, t.b->y = 30, t.b->w = t.b->h = 20;
             t.n->focusable = 1, t.n->x = 0, t.n->y = 30, t.n->w = t.n->h = 20;
         },
         {key(EVT_KEYDOWN, ZEM_KEY_DOWN)},
         "focus:root", "root>b", "root>b", nullptr, nullptr},
        {"arrow down: equal distances go to the earlier element in pre-order (left)",
         [](Tree& t) {
             // The mirror image: b is now on the left and still wins, so the tie is settled by
             // order in the tree and not by side.
             t.a->x = 50, t.a->w = t.a->h = 20;
             t.b->x = 0, t.b->y = 30, t.b->w = t.b->h = 20;
             t.n->focusable = 1, t.n->x = 100, t.n->y = 30, t.n->w = t.n->h = 20;
         },
         {key(EVT_KEYDOWN, ZEM_KEY_DOWN)},
         "focus:root", "root>b", "root>b", nullptr, nullptr},
        {"arrow down over 40,000 units keeps the nearest",
         [](Tree& t) {
             t.a->w = t.a->h = 20;
             // b comes first in the tree but is 40,000 away, so n at 100 has to replace it as the
             // best candidate.
             t.b->x = 0, t.b->y = 40000, t.b->w = t.b->h = 20;
             t.n->focusable = 1, t.n->y = 100, t.n->w = t.n->h = 20;
         },
         {key(EVT_KEYDOWN, ZEM_KEY_DOWN)},
         "focus:root", "root>n", "root>n", nullptr, nullptr},
        {"arrow right skips a disabled subtree",
         [](Tree& t) {
             t.b->disabled = 1;
             // Lifts c to a's height, which makes it the next choice to the right once b is
             // disabled.
             t.sub->y = 0;
         },
         {key(EVT_KEYDOWN, ZEM_KEY_RIGHT)},
         "focus:root", "root>sub>c", "root>sub>c", nullptr, nullptr},
        {"arrow up with nothing above does nothing",
         nullptr,
         {key(EVT_KEYDOWN, ZEM_KEY_UP)},
         "None", "root>a", "root>a", nullptr, nullptr},
        {"broadcast skips a disabled subtree, last child first",
         [](Tree& t) { t.sub->disabled = 1; },
         {ev(EVT_ORIENT)},
         "None", "root>a", "root>a", "root19 n19 b19 a19", nullptr},
        {"broadcast reaches enabled nested children",
         nullptr,
         {ev(EVT_ORIENT)},
         "None", "root>a", "root>a", "root19 sub19 c19 n19 b19 a19", nullptr},
        {"tab walks past a successor under a disabled ancestor",
         [](Tree& t) {
             // c itself is enabled and only its parent is not, so the walk has to look at
             // ancestors before it accepts a successor. It goes from a over c to b, and hover
             // stays on a.
             t.sub->disabled = 1;
             t.a->tab_next = t.c;
             t.c->tab_next = t.b;
         },
         {key(EVT_KEYDOWN, ZEM_KEY_TAB)},
         "None", "root>b", "root>a", "root6 a6 a25 b24 root24", nullptr},
        {"tab along a loop of disabled elements stops",
         [](Tree& t) {
             t.sub->disabled = 1;
             t.a->tab_next = t.c;
             // c follows itself and can never take the focus; the walk has to end on its own, with
             // a still focused.
             t.c->tab_next = t.c;
         },
         {key(EVT_KEYDOWN, ZEM_KEY_TAB)},
         "None", "root>a", "root>a", nullptr, nullptr},
        {"click sent to a container stays there", nullptr, {ev(EVT_CLICK)}, "click:root",
         "root>a", "root>a", "root28(0,0,k0)", nullptr},
        {"focus sent to a container stays there", nullptr, {ev(EVT_FOCUS)}, "focus:root",
         "root>a", "root>a", "root24", nullptr},
        {"enter sent to a container stays there", nullptr, {ev(EVT_ENTER)}, "enter:root",
         "root>a", "root>a", "root26", nullptr},
        {"leave clears the hover path", nullptr, {ev(EVT_LEAVE)}, "leave:a", "root>a", "root",
         "a27", "a3 b0 n0 c0"},
        {"blur clears the focus path", nullptr, {ev(EVT_BLUR)}, "None", "root", "root>a", "a25",
         "a2 b0 n0 c0"},
        {"wheel goes to the hover child in local coordinates", nullptr, {wheel(20, 20, 1)},
         "None", "root>a", "root>a", "root14 a14", nullptr},
    };
    // The checks in the loop are all EXPECT, which does not return on failure, so the output is
    // switched on again below in any case.
    zem_log_set_stdout(false);
    for (auto const& cs : cases) {
        SCOPED_TRACE(cs.what);
        Tree t;
        if (cs.setup) cs.setup(t);
        // Building the tree already moved focus and hover to a, so the log is emptied just before
        // the script.
        event_log().clear();
        var result;
        // Works on a copy, since event takes a pointer it can write through; only the last answer
        // is kept.
        for (Event e : cs.script) result = t.root.event(&e);
        EXPECT_EQ(text(result), cs.result);
        EXPECT_EQ(path(&t.root, true), cs.focus);
        EXPECT_EQ(path(&t.root, false), cs.hover);
        if (cs.log) {
            EXPECT_EQ(join(event_log()), cs.log);
        }
        if (cs.states) {
            EXPECT_EQ(t.states(), cs.states);
        }
    }
    zem_log_set_stdout(true);
}

TEST(GuiEvents, SoundsPlayOnTheElementThatReceivesTheEvent) {
    Tree t;
    StyleBlock& s = t.b->style.base();
    s.sound_click = 5, s.sound_release = 6, s.sound_press = 7, s.sound_enter = 8, s.sound_focus = 9;
    // Runs the style once after the sound ids are set and before any event, for root as well.
    t.b->style.loop();
    t.root.style.base().sound_click = 4;
    t.root.style.loop();
    SoundLog sounds;
    Event e = down(70, 10);
    t.root.event(&e);
    e = up(70, 10);
    t.root.event(&e);
    // enter, focus, press, release, click; the root itself is called
    // directly (not through _event), so its click sound does not play.
    EXPECT_EQ(sounds.ids(), "8 9 7 6 5");
    for (auto const& p : sounds.plays) {
        EXPECT_EQ(p.volume, 1.0f);
        EXPECT_EQ(p.pan, 0.0f);
    }
    sounds.plays.clear();
    e = ev(EVT_CLICK);
    t.root._event(&e);  // through the skin: the container's own click sound
    EXPECT_EQ(sounds.ids(), "4");
    EXPECT_TRUE(event_log().empty() || event_log().back() == "root28(0,0,k0)");
}

TEST(GuiEvents, FirstFocusSkipsDisabledElementsAndSubtrees) {
    Tree t;  // a is focused by the first loop
    Container root2;
    root2.name = "root2";
    auto* d = new RecWidget("d", 1, 10, 10);
    d->disabled = 1;
    auto* box = new RecContainer("box");
    box->disabled = 1;
    auto* inner = new RecWidget("inner", 1, 10, 10);
    root2.add(d, 0, 0);
    root2.add(box, 20, 0);
    box->add(inner, 0, 0);
    root2.resize();
    for (int i = 0; i < 3; i++) {
        root2.loop();
        // Both ways of being disabled are covered: d by its own flag, inner through its parent.
        // The search repeats on every loop, and its depth counter has to be back at 0 each time.
        EXPECT_EQ(root2.focus, nullptr);
        EXPECT_EQ(root2.find_focus_depth, 0);
    }
    box->disabled = 0;
    // No new layout is needed; the next loop's search now reaches inner.
    root2.loop();
    EXPECT_EQ(path(&root2, true), "root2>box>inner");
    Event e = key(EVT_KEYUP, ZEM_KEY_SPACE);
    // The click goes down the focus path; a container without a click action
    // of its own leaves the leaf's answer standing.
    box->actions[0] = var();
    EXPECT_EQ(text(root2.event(&e)), "click:inner");
}

TEST(GuiEvents, AssigningAFreshContainerEmptiesTheRoot) {
    Tree t;
    // A value other than the default, to show that the assignment overwrites the position too.
    t.root.x = 5;
    Container fresh;
    fresh.name = "fresh";
    fresh.style.base().w = 77;
    // The cast selects Container's assignment, as fresh is a plain Container. From here on the
    // test uses only t.root, because the old children have left the tree.
    static_cast<Container&>(t.root) = fresh;
    EXPECT_TRUE(t.root.children.empty());
    EXPECT_EQ(t.root.focus, nullptr);
    EXPECT_EQ(t.root.hover, nullptr);
    EXPECT_EQ(t.root.name, "fresh");
    EXPECT_EQ(t.root.x, 0);
    EXPECT_EQ(t.root.style.base().w, 77);
    // Still usable: a new tree takes the focus on the next loop.
    t.root.add(new RecWidget("z", 1, 10, 10), 0, 0);
    t.root.resize();
    t.root.loop();
    EXPECT_EQ(path(&t.root, true), "fresh>z");
}
