// The screen stack with fake screens that record their init and deinit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builds.h"
#include "game_view.h"
#include "log_capture.h"
#include "trans.h"
#include "zem_log.h"

namespace {

// One list for all fake screens, so the order of calls between two screens can be checked, such as
// the old one's deinit before the new one's init.
std::vector<std::string> g_calls;

class FakeState : public State {
public:
    explicit FakeState(std::string n) : name(std::move(n)) {}
    void init() override { g_calls.push_back("init " + name); }
    void deinit() override { g_calls.push_back("deinit " + name); }
    // A line, as a screen's paint that loads what it shows writes one.
    void paint() override { zem_log("paint %s\n", name.c_str()); }
    void event(Event) override { g_calls.push_back("event " + name); }
    void loop(float) override {}
    std::string name;
};

class ViewStack : public ::testing::Test {
protected:
    void SetUp() override {
        // The screens are handed to the registry, and TearDown drops them again along with those a
        // test adds.
        for (char const* n : {"A", "B", "C", "D", "Q"}) GameView::register_state(n, new FakeState(n));
        g_calls.clear();
        game_trans_reset();
    }
    void TearDown() override { GameView::unregister_states(); }

    // Stack from top to bottom; current becomes the top.
    static GameView make(std::vector<std::string> const& names) {
        // The entries are written directly, not through next or push, so no screen is called and a
        // stack may hold a name twice. Unused entries stay empty strings. There must be no more
        // than GAMEVIEW_STACK names, since the loop does not check.
        GameView v{};
        for (size_t i = 0; i < names.size(); i++) snprintf(v.stack[i], sizeof v.stack[i], "%s", names[i].c_str());
        if (!names.empty()) snprintf(v.current, sizeof v.current, "%s", names[0].c_str());
        return v;
    }
    // Lists the names from the top down and skips empty entries, so a gap in the middle would not
    // show.
    static std::vector<std::string> stack_of(GameView const& v) {
        std::vector<std::string> out;
        for (auto const& e : v.stack)
            if (e[0]) out.push_back(e);
        return out;
    }
};

// next replaces the top, push adds above it, and pop drops it unless it is the last. A name
// further down is returned to, and what lies above it goes: pushing B on A, B, C leaves B, C. With
// next the old top goes first, so A on A, B, A, D leaves A, D. Only the old top is deinitialised,
// and before the new one is initialised.
TEST_F(ViewStack, SwitchTable) {
    struct Case {
        std::vector<std::string> before;
        char const* op;  // "next", "push" or "pop"
        char const* name;
        std::vector<std::string> after;
        std::vector<std::string> calls;
    } cases[] = {
        {{}, "next", "A", {"A"}, {"init A"}},
        {{"A", "B"}, "next", "C", {"C", "B"}, {"deinit A", "init C"}},
        {{"A", "B", "C"}, "next", "C", {"C"}, {"deinit A", "init C"}},
        {{"A", "B", "A", "D"}, "next", "A", {"A", "D"}, {"deinit A", "init A"}},
        {{"A"}, "push", "A", {"A"}, {"deinit A", "init A"}},
        {{"A", "B"}, "push", "C", {"C", "A", "B"}, {"deinit A", "init C"}},
        {{"A", "B", "C"}, "push", "B", {"B", "C"}, {"deinit A", "init B"}},
        {{"A", "B"}, "pop", "", {"B"}, {"deinit A", "init B"}},
        {{"A"}, "pop", "", {"A"}, {}},
        {{}, "pop", "", {}, {}},
        // A name without a screen still moves the stack; nothing is called on it.
        {{"A"}, "next", "nobody", {"nobody"}, {"deinit A"}},
        {{"nobody", "A"}, "pop", "", {"A"}, {"init A"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.name);
        GameView v = make(c.before);
        g_calls.clear();
        if (!strcmp(c.op, "next")) v.next(c.name, -1);
        else if (!strcmp(c.op, "push")) v.push(c.name, -1);
        else v.pop(-1);
        EXPECT_EQ(stack_of(v), c.after);
        EXPECT_EQ(g_calls, c.calls);
        // When the stack stays empty there is no top to compare with, so current is not checked.
        if (!c.after.empty()) {
            EXPECT_STREQ(v.current, v.stack[0]);
        }
    }
}

// The last screen is never popped: the second pop leaves B current and calls neither its deinit
// nor its init.
TEST_F(ViewStack, PopTwiceFromTwo) {
    GameView v = make({"A", "B"});
    v.pop(-1);
    EXPECT_STREQ(v.current, "B");
    g_calls.clear();
    v.pop(-1);
    EXPECT_STREQ(v.current, "B");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ViewStack, PushOntoFullStackDropsTheBottom) {
    std::vector<std::string> names;
    // None of these names has a screen; the stack moves names whether or not they are registered.
    for (int i = 0; i < GAMEVIEW_STACK; i++) names.push_back("s" + std::to_string(i));
    GameView v = make(names);
    v.push("Q", -1);
    auto after = stack_of(v);
    ASSERT_EQ(after.size(), (size_t)GAMEVIEW_STACK);
    EXPECT_EQ(after[0], "Q");
    EXPECT_EQ(after[1], "s0");
    // Each entry moves down one place, so s14 goes from index 14 to 15 and s15 falls off the end.
    // The fixed index relies on a stack of 16.
    EXPECT_EQ(after[15], "s14");
    EXPECT_FALSE(v.in_stack("s15"));
}

// Names of up to 31 characters are accepted and longer ones are refused, both by the registry and
// by the stack.
TEST_F(ViewStack, NameLengthLimit) {
    std::string ok31(31, 'x'), long32(32, 'y');
    GameView::register_state(ok31.c_str(), new FakeState(ok31));
    GameView::register_state(long32.c_str(), new FakeState(long32));
    EXPECT_NE(GameView::find_state(ok31.c_str()), nullptr);
    EXPECT_EQ(GameView::find_state(long32.c_str()), nullptr);

    GameView v = make({"A"});
    g_calls.clear();
    // A name that is too long leaves the stack as it was, unlike a short name without a screen,
    // which still becomes current.
    v.next(long32.c_str(), -1);
    v.push(long32.c_str(), -1);
    EXPECT_EQ(stack_of(v), std::vector<std::string>{"A"});
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(v.in_stack(long32.c_str()));

    v.push(ok31.c_str(), -1);
    EXPECT_EQ(stack_of(v), (std::vector<std::string>{ok31, "A"}));
    EXPECT_TRUE(v.in_stack(ok31.c_str()));
}

TEST_F(ViewStack, LookupsAndDispatch) {
    GameView v = make({"A", "B"});
    EXPECT_EQ(v.get_state(0), GameView::find_state("A"));
    EXPECT_EQ(v.get_state(1), GameView::find_state("B"));
    // Index 2 is an empty entry, while -1 and 16 lie outside the stack; all three must give null.
    EXPECT_EQ(v.get_state(2), nullptr);
    EXPECT_EQ(v.get_state(-1), nullptr);
    EXPECT_EQ(v.get_state(16), nullptr);
    EXPECT_TRUE(v.in_stack(""));  // empty entries match the empty name
    // With all 16 entries in use no empty one is left, so the empty name is no longer found.
    GameView full = make(std::vector<std::string>(16, "A"));
    EXPECT_FALSE(full.in_stack(""));
    EXPECT_EQ(GameView::find_state("missing"), nullptr);
    // Still the five screens from SetUp: looking up an unknown name must not create an entry for
    // it.
    EXPECT_EQ(gameview_registry_size(), 5);  // lookups add nothing

    Event e{};
    e.type = 6;
    v.state_event(e);
    // Only the top screen gets the event; B, below it, hears nothing.
    EXPECT_EQ(g_calls, std::vector<std::string>{"event A"});
    // The current name has no screen, so event, paint and loop must each do nothing. The size
    // checked below stays at the one call made earlier.
    GameView none = make({"nobody"});
    none.state_event(e);
    none.state_paint();
    none.state_loop(0.1f);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(ViewStack, SwitchesChooseTheirTransition) {
    GameView v = make({"A"});
    v.next("B", -1);
    EXPECT_EQ(game_trans_last_kind(), -1);
    v.push("C", 4);
    EXPECT_EQ(game_trans_last_kind(), 2);  // push between different groups
    // Forgets the 2 left by the push, so the value read next comes from the pop.
    game_trans_reset();
    v.pop(-1);
    EXPECT_EQ(game_trans_last_kind(), -1);
}

// A switch asked for on a source's account (a server whose state it is)
// goes on that account until the screen it makes current has been painted
// once, however late that paint comes; later paints, and the first after a
// switch the program asked for itself, are the program's own.
TEST_F(ViewStack, TheFirstPaintAfterASwitchIsPaidByWhoAskedForIt) {
    LogCapture log;
    ZemLogAccountRef const asker = zem_log_account_new("asker");
    GameView v = make({"A"});
    {
        // The source covers the switch alone. The paint comes after this block has ended and is
        // still charged to the asker.
        ZemLogSource source(asker);
        v.next("B", -1);
    }
    long long const switched = asker->written_bytes();
    v.state_paint();
    long long const painted = asker->written_bytes();
    // The difference is the line that B's first paint wrote.
    EXPECT_GT(painted, switched);
    v.state_paint();
    // The program asks for this switch itself, so neither B's second paint nor C's first adds to
    // the asker's count.
    v.next("C", -1);
    v.state_paint();
    {
        ZemLogSource source(asker);
        v.push("D", -1);
    }
    // Leaving D before it was painted cancels what the push had left open, so the paint of C that
    // follows is not charged to the asker.
    v.pop(-1);  // the program's own, before the pushed screen was painted
    v.state_paint();
    EXPECT_EQ(asker->written_bytes(), painted);
    // B twice, then C twice: every paint reached the log, whoever paid for it, and D was never
    // painted.
    EXPECT_EQ(log.count("paint "), 4);
}

TEST(TransitionChoice, Table) {
    struct Case {
        char const* from;
        char const* to;
        // mode is the kind asked for, op is 1 for a push, -1 for a pop and 0 for next, and want is
        // the kind used. Direction matters: with mode 2, lobby to play gives 1 and play to lobby
        // gives 4, but as a push lobby to play gives 2. A mode of -1 comes back unchanged.
        int mode, op, want;
    } cases[] = {
        {"menus_main", "menus_play", 2, 0, 1},
        {"", "menus_main", 2, 0, 1},
        {"menus_play", "menus_main", 2, 0, 4},
        {"menus_play", "menus_news", 2, 1, 1},
        {"menus_news", "menus_play", 2, -1, 1},
        {"menus_lite", "states_tabs", 2, 0, 1},
        {"menus_play", "menus_settings", 2, 1, 2},
        {"menus_play", "menus_settings", 1, -1, 2},
        {"states_lobby", "states_play", 2, 0, 1},
        {"states_play", "states_lobby", 2, 0, 4},
        {"states_tabs", "states_xlobby", 2, 0, 1},
        {"states_lobby", "states_tabs", 2, 0, 4},
        {"states_tabs", "states_pause", 2, 0, 1},
        {"states_pause", "states_tabs", 2, 0, 4},
        {"states_lobby", "states_play", 2, 1, 2},  // push/pop rows come first
        {"menus_play", "menus_mods", 1, 0, 2},
        {"states_lobby", "states_xlobby", 2, 0, 0},
        {"states_xlobby", "states_lobby", 4, 1, 0},
        {"menus_settings_audio", "menus_settings_video", 4, 0, 4},
        {"menus_login", "menus_settings_video", 1, 1, 1},
        {"states_play", "states_pause", 2, 0, 2},
        {"menus_play", "menus_play", 1, 0, 1},
        {"menus_main", "menus_play", -1, 0, -1},
        {"menus_main", "menus_play", 0, 0, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(builds_trans_get(c.from, c.to, c.mode, c.op), c.want);
    }
}

TEST(TransitionChoice, Groups) {
    struct Case {
        char const* name;
        // A name outside the known groups is its own group. Some names must match exactly, so
        // states_play2 and menus_logins stand alone, while menus_settings also takes in longer
        // names such as menus_settings_x.
        char const* group;
    } cases[] = {
        {"states_play", "play"},         {"states_pause", "play"},
        {"states_play2", "states_play2"}, {"menus_settings", "settings"},
        {"menus_settings_x", "settings"}, {"menus_login", "settings"},
        {"menus_logins", "menus_logins"}, {"states_lobby", "lobby"},
        {"states_xlobby", "lobby"},       {"", ""},
    };
    for (auto const& c : cases) EXPECT_EQ(_builds_state_group(c.name), c.group) << c.name;
}

}  // namespace
