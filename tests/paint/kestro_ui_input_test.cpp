// The in-match UI's input without a window: picking, the pointer state
// machine with its options, orders, the slider, wheel and keys, the mod's
// button hook. The view maps screen to world one to one, and orders are
// recorded instead of reaching the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game.h"
#include "game_server.h"
#include "gui_fixture.h"
#include "kestro_fixture.h"
#include "kestro_ui.h"
#include "md5.h"
#include "zem_json.h"

namespace {

struct Recorder {
    std::vector<std::string> orders;
    std::vector<var> events;
    std::string state;
    int shift = 0;
    int x_pause = 0;
    int sw = 800, sh = 600;
    int hide = 0;
};
Recorder* g_rec = nullptr;

char const* const kNames[] = {"A", "A2", "T", "N", "B", "F", "btn"};
enum Key { A, A2, T, N, B, F, BTN, EMPTY, FAR, CORNER, KEYS };

class UIInput : public ::testing::Test {
protected:
    std::unique_ptr<Game> game;
    Recorder rec;
    char mod_token = 0;
    int me = 0, mate = 0, enemy = 0, neutral = 0;
    int idx[KEYS] = {};
    float pos[KEYS][2] = {};
    float last[2] = {0, 0};

    Kestro& k() { return game->data.kestro; }
    KestroUI& ui() { return game->ui; }

    static std::string name_of(int n, int const* idx) {
        for (int i = 0; i < BTN + 1; i++)
            if (idx[i] == n) return kNames[i];
        return "#" + std::to_string(n);
    }

    void SetUp() override {
        g_rec = &rec;
        KestroTestHooks::install();
        game = std::make_unique<Game>();
        Kestro& m = k();
        kestro_seed(m, 7);
        sys_init(m);
        int red = team_init(m, "red", 0xff0000).n, blue = team_init(m, "blue", 0x0000ff).n;
        neutral = user_init(m, "neutral", 0x808080, 0).n;
        m.items[neutral].user_neutral = 1;
        me = user_init(m, "me", 0xff0000, red).n;
        mate = user_init(m, "mate", 0xff8000, red).n;
        enemy = user_init(m, "enemy", 0x0000ff, blue).n;
        struct {
            Key key;
            int owner;
            float x, y;
        } const planets[] = {{A, me, 100, 100},   {A2, me, 100, 300}, {T, mate, 300, 300},
                             {N, neutral, 500, 100}, {B, enemy, 300, 100}};
        for (auto const& p : planets) {
            idx[p.key] = planet_init(m, p.owner, p.x, p.y, 50, 100).n;
            ASSERT_NE(idx[p.key], 0);
        }
        // A fleet of mine parked away from the planets.
        Item& fl = fleet_init(m, me, 20, idx[A2], idx[B]);
        ASSERT_NE(fl.n, 0);
        idx[F] = fl.n;
        for (int i = 1; i < m.top; i++) {
            Item& u = m.items[i];
            if (u.in_use == 1 && u.is_unit && u.unit_fleet == fl.n) {
                u.position_x = 500;
                u.position_y = 300;
            }
        }
        fl.position_x = 500;
        fl.position_y = 300;
        Item& b = item_init(m);
        b.has_position = b.has_button = 1;
        b.position_x = 100;
        b.position_y = 450;
        b.image_w = b.image_h = 40;
        b.image_cx = b.image_cy = 20;
        b.image_scale = 1;
        kestro_text_set(b.button_name, sizeof b.button_name, "go");
        idx[BTN] = b.n;
        for (int i = 0; i < BTN + 1; i++) {
            pos[i][0] = m.items[idx[i]].position_x;
            pos[i][1] = m.items[idx[i]].position_y;
        }
        pos[EMPTY][0] = 200, pos[EMPTY][1] = 200;
        pos[FAR][0] = -50, pos[FAR][1] = 400;
        pos[CORNER][0] = 200, pos[CORNER][1] = 50;

        KestroUIHost host{};
        host.game = game.get();
        host.send = [](Game*, int p, int f, int t) {
            g_rec->orders.push_back("s " + std::to_string(p) + " " + std::to_string(f) + ">" +
                                    std::to_string(t));
        };
        host.redirect = [](Game*, int f, int t) {
            g_rec->orders.push_back("r " + std::to_string(f) + ">" + std::to_string(t));
        };
        host.shift = [] { return g_rec->shift; };
        host.x_pause = [] { return g_rec->x_pause; };
        kestro_ui_host_set(&host);
        KestroPaintHost ph{};
        ph.x_hide = [] { return g_rec->hide; };
        ph.screen_size = [](int* w, int* h) {
            *w = g_rec->sw;
            *h = g_rec->sh;
        };
        kestro_paint_host_set(&ph);
        game_mods_hooks_set(GameModsHooks{[](Game&) { return g_rec->state; },
                                          [](Game&, var const& e) { g_rec->events.push_back(e); }});
        start({});
    }

    void TearDown() override {
        game_mods_hooks_set(GameModsHooks{nullptr, nullptr});
        kestro_ui_host_set(nullptr);
        kestro_paint_host_set(nullptr);
        KestroTestHooks::remove();
        game.reset();
        g_rec = nullptr;
    }

    // A fresh UI with these options, its view one to one with the screen.
    void start(std::initializer_list<std::pair<int, int>> options) {
        KestroUI& u = ui();
        std::memset(u.options, 0, sizeof u.options);
        for (auto const& o : options) u.options[o.first] = o.second;
        u.inited = 0;
        u.screen_set = 0;
        ui_init(k(), u, 1);
        u.to_world = Matrix4();
        u.to_screen = Matrix4();
        u.fit = u.zoom = 1;
        rec.orders.clear();
        rec.events.clear();
    }

    void run_mod() {
        game->mods_api = reinterpret_cast<ModsAPI*>(&mod_token);
        game->mods = reinterpret_cast<ModsBase*>(&mod_token);
    }
    void stop_mod() {
        game->mods_api = nullptr;
        game->mods = nullptr;
    }

    int send(int type, float x, float y, int button, float dx = 0, float dy = 0) {
        return ui_event(k(), ui(), me, gui_test::pointer(type, x, y, dx, dy, button));
    }
    int down(int key, int button = 1) {
        last[0] = pos[key][0], last[1] = pos[key][1];
        return send(EVT_DOWN, last[0], last[1], button);
    }
    int move(int key, int buttons) {
        float x = pos[key][0], y = pos[key][1];
        int r = send(EVT_MOTION, x, y, buttons, x - last[0], y - last[1]);
        last[0] = x, last[1] = y;
        return r;
    }
    int up(int key, int button = 1) {
        last[0] = pos[key][0], last[1] = pos[key][1];
        return send(EVT_UP, last[0], last[1], button);
    }
    void click(int key, int button = 1) {
        move(key, 0);
        down(key, button);
        up(key, button);
    }

    std::string marks() {
        std::string out;
        for (int i = 1; i < KESTRO_ITEMS; i++)
            if (ui().marks[i]) out += (out.empty() ? "" : " ") + name_of(i, idx);
        return out;
    }
    std::string orders() {
        std::string out;
        for (std::string const& o : rec.orders) {
            // "s 50 3>7" -> "s50 A>B", "r 9>7" -> "r F>B"
            size_t gt = o.find('>');
            size_t sp = o.rfind(' ', gt);
            int from = std::stoi(o.substr(sp + 1, gt - sp - 1)), to = std::stoi(o.substr(gt + 1));
            std::string head = o.substr(0, sp);
            head.erase(std::remove(head.begin(), head.end(), ' '), head.end());
            out += (out.empty() ? "" : ", ") + head + " " + name_of(from, idx) + ">" + name_of(to, idx);
        }
        return out;
    }
};

// One gesture per row: steps of (kind, place, button) where kind is 'd'own,
// 'm'ove (button = held mask), 'u'p or 'c'lick.
struct Step {
    char kind;
    int key;
    int button;
};

struct GestureCase {
    char const* name;
    std::vector<std::pair<int, int>> options;
    int shift;
    std::vector<Step> steps;
    char const* marks;
    char const* orders;
};

TEST_F(UIInput, GesturesSelectAndOrderByOptions) {
    std::vector<std::pair<int, int>> const all_off_minus = {
        {UI_BOX, -1},       {UI_DOUBLE_SELECT, -1}, {UI_DOUBLE_REINFORCE, -1},
        {UI_RIGHT_ONLY, -1}, {UI_DRAG_DROP, -1},     {UI_SLIDER, -1}};
    GestureCase const cases[] = {
        {"click own, click enemy sends", {}, 0, {{'c', A, 1}, {'c', B, 1}}, "", "s50 A>B"},
        {"options at -1 are off", all_off_minus, 0, {{'c', A, 1}, {'c', B, 1}}, "", "s50 A>B"},
        {"click own, click neutral sends", {}, 0, {{'c', A, 1}, {'c', N, 1}}, "", "s50 A>N"},
        {"click own, click team mate sends", {}, 0, {{'c', A, 1}, {'c', T, 1}}, "", "s50 A>T"},
        {"two own planets send together", {}, 0,
         {{'c', A, 1}, {'c', A2, 1}, {'c', B, 1}}, "", "s50 A>B, s50 A2>B"},
        {"drag without drag and drop keeps the mark", {}, 0,
         {{'d', A, 1}, {'m', B, 1}, {'u', B, 1}}, "A", ""},
        {"drag and drop sends", {{UI_DRAG_DROP, 1}}, 0,
         {{'d', A, 1}, {'m', B, 1}, {'u', B, 1}}, "", "s50 A>B"},
        {"second click unmarks", {}, 0, {{'c', A, 1}, {'c', A, 1}}, "", ""},
        {"double reinforce sends to the clicked own planet", {{UI_DOUBLE_REINFORCE, 1}}, 0,
         {{'c', A2, 1}, {'c', A, 1}, {'c', A, 1}}, "", "s50 A2>A"},
        {"double select marks every own planet", {{UI_DOUBLE_SELECT, 1}}, 0,
         {{'c', A, 1}, {'c', A, 1}}, "A A2", ""},
        {"right press sends with a selection", {}, 0, {{'c', A, 1}, {'d', B, 3}}, "", "s50 A>B"},
        {"right release after the press sends nothing more", {}, 0,
         {{'c', A, 1}, {'d', B, 3}, {'u', B, 3}}, "", "s50 A>B"},
        {"right press without a selection does nothing", {}, 0, {{'c', B, 3}}, "", ""},
        {"right only: a left click on a target does not send", {{UI_RIGHT_ONLY, 1}}, 0,
         {{'c', A, 1}, {'c', B, 1}}, "A", ""},
        {"right only: the right button sends", {{UI_RIGHT_ONLY, 1}}, 0,
         {{'c', A, 1}, {'c', B, 3}}, "", "s50 A>B"},
        {"shift press selects all own planets", {}, 1, {{'c', A, 1}}, "A A2", ""},
        {"release over empty space drops the selection", {}, 0,
         {{'c', A, 1}, {'c', EMPTY, 1}}, "", ""},
        {"a click on an enemy alone selects nothing", {}, 0, {{'c', B, 1}}, "", ""},
        {"own fleet redirects", {}, 0, {{'c', F, 1}, {'c', B, 1}}, "", "r F>B"},
        {"band selects own planets", {{UI_BOX, 1}}, 0,
         {{'d', FAR, 1}, {'m', CORNER, 1}, {'u', CORNER, 1}}, "A A2", ""},
        {"band then a target sends from all", {{UI_BOX, 1}}, 0,
         {{'d', FAR, 1}, {'m', CORNER, 1}, {'u', CORNER, 1}, {'c', B, 1}}, "", "s50 A>B, s50 A2>B"},
    };
    for (GestureCase const& c : cases) {
        SCOPED_TRACE(c.name);
        KestroUI& u = ui();
        std::memset(u.options, 0, sizeof u.options);
        for (auto const& o : c.options) u.options[o.first] = o.second;
        std::memset(u.marks, 0, sizeof u.marks);
        std::memset(u.ptrs, 0, sizeof u.ptrs);
        u.percent = 50;
        rec.orders.clear();
        rec.shift = c.shift;
        last[0] = last[1] = 0;
        for (Step const& s : c.steps) {
            switch (s.kind) {
                case 'd': down(s.key, s.button); break;
                case 'm': move(s.key, s.button); break;
                case 'u': up(s.key, s.button); break;
                default: click(s.key, s.button); break;
            }
        }
        EXPECT_EQ(marks(), c.marks);
        EXPECT_EQ(orders(), c.orders);
    }
    rec.shift = 0;
}

TEST_F(UIInput, PointerRecordFollowsPressDragAndRelease) {
    move(A, 0);
    EXPECT_EQ(ui().ptrs[1].hover, idx[A]);
    EXPECT_EQ(ui().ptrs[1].flag, -1);
    down(A);
    EXPECT_EQ(ui().ptrs[1].down, 1);
    EXPECT_EQ(ui().ptrs[1].source, idx[A]);
    move(B, 1);
    EXPECT_EQ(ui().ptrs[1].target, idx[B]);
    EXPECT_EQ(ui().ptrs[1].hover, idx[B]);
    up(B);
    // Released: the record is cleared, then the follow-up move marks the
    // pointer present with the planet under it.
    EXPECT_EQ(ui().ptrs[1].down, 0);
    EXPECT_EQ(ui().ptrs[1].source, 0);
    EXPECT_EQ(ui().ptrs[1].flag, -1);
    EXPECT_EQ(ui().ptrs[1].hover, idx[B]);
    // A middle-button press is ignored; so is a move with the middle held.
    std::memset(ui().ptrs, 0, sizeof ui().ptrs);
    std::memset(ui().marks, 0, sizeof ui().marks);
    down(A, 2);
    EXPECT_EQ(ui().ptrs[1].down, 0);
    EXPECT_EQ(ui().marks[idx[A]], 0);
    // A selection starts the own-home marker's fade.
    k().timer = 0;
    click(A);
    move(EMPTY, 0);
    EXPECT_GE(k().timer, 1);
}

TEST_F(UIInput, FindTakesRimDistanceTiesAndOwnership) {
    Kestro& m = k();
    Item const& a = m.items[idx[A]];
    float r = a.fleet_r;
    EXPECT_EQ(ui_find(m, ui(), me, a.position_x + r + 15, a.position_y, 0), &m.items[idx[A]]);
    EXPECT_EQ(ui_find(m, ui(), me, a.position_x + r + 15.01f, a.position_y, 0), nullptr);
    // Equal distance: the later slot wins.
    Item& p1 = planet_init(m, neutral, 1000, 1000, 50, 1);
    Item& p2 = planet_init(m, neutral, 1100, 1000, 50, 1);
    p1.fleet_r = p2.fleet_r = 40;
    Item* f = ui_find(m, ui(), me, 1050, 1000, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->n, p2.n);
    // Own against neutral: own wins unless the neutral rim is over 2000
    // nearer.
    Item& own = planet_init(m, me, 2000, 2000, 50, 1);
    Item& big = planet_init(m, neutral, 2000 + own.fleet_r + 10 + 300, 2000, 50, 1);
    big.fleet_r = 1300;  // the point lies 1000 inside it: 1000 + 1000 < 3000 - 10
    f = ui_find(m, ui(), me, 2000 + own.fleet_r + 10, 2000, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->n, own.n);
    big.fleet_r = 2400;  // now 2100 inside: 1000 + 2100 beats 3000 - 10
    big.position_x = 2000 + own.fleet_r + 10;
    f = ui_find(m, ui(), me, 2000 + own.fleet_r + 10, 2000, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->n, big.n);
    // Mode 1 ignores ownership: the deep neutral wins at once.
    big.fleet_r = 1300;
    big.position_x = 2000 + own.fleet_r + 10 + 300;
    EXPECT_EQ(ui_find(m, ui(), me, 2000 + own.fleet_r + 10, 2000, 1)->n, big.n);
    // A planet with bit 8 in its mask is never picked.
    m.items[p2.n].planet_mask = 8;
    EXPECT_EQ(ui_find(m, ui(), me, 1050, 1000, 0)->n, p1.n);
    // A unit is picked as its fleet, and only by its owner.
    f = ui_find(m, ui(), me, 500, 300, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->n, idx[F]);
    EXPECT_EQ(ui_find(m, ui(), enemy, 500, 300, 0), nullptr);
    // Non-finite points find nothing.
    EXPECT_EQ(ui_find(m, ui(), me, NAN, 0, 0), nullptr);
}

TEST_F(UIInput, ToSetMasksByRelation) {
    Kestro& m = k();
    m.items[enemy].user_reveal = 1;
    struct Case {
        int mask;  // the user's ui_to_mask (-1: viewed without a user)
        Key target;
        int planet_mask;
        bool allowed;
    } const cases[] = {
        {15, A, 0, true},   {15, T, 0, true},  {15, N, 0, true},   {15, B, 0, true},
        {1, A, 0, true},    {1, T, 0, false},  {2, T, 0, true},    {4, N, 0, true},
        {4, B, 0, false},   {8, B, 0, true},   {8, B, 4, false},   {0x10, B, 4, true},
        {0x0F, B, 4, false}, {-1, N, 0, true}, {-1, B, 0, true},   {-1, A, 0, true},
        {15, F, 0, true},   {1, F, 0, true},   {2, F, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(kNames[c.target]) + " mask " + std::to_string(c.mask));
        int user = c.mask < 0 ? 0 : me;
        if (c.mask >= 0) m.items[me].ui_to_mask = static_cast<int8_t>(c.mask);
        m.items[idx[c.target]].planet_mask = c.planet_mask;
        ui().ptrs[2].target = 99;
        EXPECT_EQ(ui_to_set(m, ui(), user, 2, idx[c.target]), c.allowed);
        EXPECT_EQ(ui().ptrs[2].target, c.allowed ? idx[c.target] : 0);
        m.items[idx[c.target]].planet_mask = 0;
    }
    // A unit is judged as its fleet.
    m.items[me].ui_to_mask = 1;
    int unit = 0;
    for (int i = 1; i < m.top; i++)
        if (m.items[i].in_use == 1 && m.items[i].is_unit) unit = i;
    ASSERT_NE(unit, 0);
    EXPECT_TRUE(ui_to_set(m, ui(), me, 2, unit));
    // Stale or out-of-range targets and pointers are refused safely.
    EXPECT_FALSE(ui_to_set(m, ui(), me, 2, 4095));
    EXPECT_EQ(ui().ptrs[2].target, 0);
    EXPECT_FALSE(ui_to_set(m, ui(), me, 2, -3));
    EXPECT_FALSE(ui_to_set(m, ui(), me, 2, 100000));
    EXPECT_TRUE(ui_to_set(m, ui(), me, 12, idx[A]));  // no record 12: only the answer
}

TEST_F(UIInput, DeployAndBand) {
    Kestro& m = k();
    KestroUI& u = ui();
    // No target: the selection of that pointer goes, others stay.
    u.marks[idx[A]] = 2;
    u.marks[idx[A2]] = 3;
    u.ptrs[2].source = idx[A];
    ui_deploy(m, u, me, 2);
    EXPECT_EQ(marks(), "A2");
    EXPECT_EQ(u.ptrs[2].source, 0);
    EXPECT_EQ(orders(), "");
    // With a target: every own marked planet sends, fleets redirect, in
    // index order; foreign marks and the target's own mark send nothing.
    u.percent = 35;
    u.marks[idx[A]] = u.marks[idx[A2]] = u.marks[idx[F]] = u.marks[idx[B]] = u.marks[idx[N]] = 2;
    u.ptrs[2].target = idx[N];
    ui_deploy(m, u, me, 2);
    EXPECT_EQ(orders(), "s35 A>N, s35 A2>N, r F>N");
    EXPECT_EQ(marks(), "");
    // A stale target sends nothing and drops the selection.
    rec.orders.clear();
    u.marks[idx[A]] = 2;
    u.ptrs[2].target = 4000;
    ui_deploy(m, u, me, 2);
    EXPECT_EQ(orders(), "");
    EXPECT_EQ(marks(), "");

    // A band of 5 x 5 or less over empty space keeps the marks; a larger
    // one clears them and takes the own planets inside.
    u.marks[idx[A]] = 1;
    UIPointer& P = u.ptrs[1];
    P.box_state = -1;
    P.box_start[0] = 200, P.box_start[1] = 200;
    P.box_end[0] = 205, P.box_end[1] = 205;
    ui_box(m, u, me, 1, 0);
    EXPECT_EQ(marks(), "A");
    EXPECT_EQ(P.box_state, -1);
    P.box_end[0] = 205.5f;
    ui_box(m, u, me, 1, 0);
    EXPECT_EQ(marks(), "");
    EXPECT_EQ(P.box_state, 1);
    // The corners are world points, fractions kept: A at x = 100 lies just
    // outside a band from x = 100.25 and inside one from 99.75.
    P.box_start[0] = 100.25f, P.box_start[1] = 0;
    P.box_end[0] = 300, P.box_end[1] = 200;
    ui_box(m, u, me, 1, 0);
    EXPECT_EQ(marks(), "");
    P.box_start[0] = 99.75f;
    ui_box(m, u, me, 1, 0);
    EXPECT_EQ(marks(), "A");
    // A small band over a unit of mine takes its fleet.
    std::memset(u.marks, 0, sizeof u.marks);
    P.box_start[0] = P.box_end[0] = 500;
    P.box_start[1] = P.box_end[1] = 300;
    P.box_state = -1;
    ui_box(m, u, me, 1, 1);
    EXPECT_EQ(marks(), "F");
    // A final band that took nothing drops the pointer's record.
    P.box_start[0] = P.box_end[0] = 700;
    P.box_state = 1;
    ui_box(m, u, me, 1, 1);
    EXPECT_EQ(marks(), "");
    EXPECT_EQ(P.box_state, 0);

    // Stale marks and pointer numbers are safe.
    ui_box(m, u, me, 12, 1);
    ui_deploy(m, u, me, -1);
    _ui_event_motion_do(m, u, me, 40, 1, Event{});
}

TEST_F(UIInput, ResetCommandsHandsSelectionsToTheMouse) {
    KestroUI& u = ui();
    u.marks[idx[A]] = 3;
    u.marks[idx[A2]] = 11;
    u.marks[idx[F]] = 1;
    u.ptrs[3].source = idx[A];
    u.ptrs[11].target = idx[B];
    ui_reset_commands(k(), u);
    EXPECT_EQ(u.marks[idx[A]], 1);
    EXPECT_EQ(u.marks[idx[A2]], 1);
    EXPECT_EQ(u.marks[idx[F]], 1);
    for (int n = 0; n < KESTRO_UI_POINTERS; n++) {
        EXPECT_EQ(u.ptrs[n].source, 0);
        EXPECT_EQ(u.ptrs[n].target, 0);
    }
    ui_reset(k(), u, 1);
    EXPECT_EQ(marks(), "");
}

TEST_F(UIInput, MovesAreSampledAboutEveryWorldUnit) {
    KestroUI& u = ui();
    Event e{};
    e.type = EVT_MOTION;
    e.x = 10;
    e.dx = 3.5f;
    EXPECT_EQ(_ui_event_motion(k(), u, me, 1, 0, e), 5);
    e.dx = 0;
    EXPECT_EQ(_ui_event_motion(k(), u, me, 1, 0, e), 2);
    // Non-finite motion is dropped.
    for (float bad : {NAN, INFINITY}) {
        e.dx = bad;
        EXPECT_EQ(_ui_event_motion(k(), u, me, 1, 0, e), 0);
        e.dx = 0;
        e.x = bad;
        EXPECT_EQ(_ui_event_motion(k(), u, me, 1, 0, e), 0);
        e.x = 10;
    }
    // A huge move is capped but keeps both ends: it ends hovering A.
    e.x = pos[A][0];
    e.y = pos[A][1];
    e.dx = 3e30f;
    EXPECT_EQ(_ui_event_motion(k(), u, me, 1, 0, e), UI_MOTION_STEPS_MAX + 1);
    EXPECT_EQ(u.ptrs[1].hover, idx[A]);
}

TEST_F(UIInput, SliderTrackStepsAndDrag) {
    KestroUI& u = ui();
    // 800 x 600: column 756..800, track 66..534, below it from 556.
    start({{UI_SLIDER, 1}});
    EXPECT_EQ(send(EVT_DOWN, 770, 77, 1), 1);
    EXPECT_EQ(u.percent, 100);
    EXPECT_EQ(u.slider_state, 50);
    EXPECT_EQ(send(EVT_MOTION, 770, 534, 1), 1);
    EXPECT_EQ(u.percent, 5);
    EXPECT_EQ(send(EVT_MOTION, 770, 300, 1), 1);
    EXPECT_EQ(u.percent % 5, 0);
    EXPECT_GT(u.percent, 5);
    EXPECT_LT(u.percent, 100);
    send(EVT_UP, 770, 300, 1);
    EXPECT_EQ(u.slider_state, 0);
    float r[4];
    ui_slider_rect(k(), u, r);
    EXPECT_EQ(r[0], 756);
    EXPECT_EQ(r[1], 66);
    EXPECT_EQ(r[2], 44);
    EXPECT_EQ(r[3], 468);

    // Below the track: a step up to the next 25, 100 wraps to 25.
    struct {
        int before, x_pause, after;
    } const below[] = {{90, 0, 100}, {100, 0, 25}, {50, 0, 75}, {5, 0, 25}, {90, 1, 90}};
    for (auto const& c : below) {
        u.percent = c.before;
        rec.x_pause = c.x_pause;
        EXPECT_EQ(send(EVT_DOWN, 770, 580, 1), 1);
        EXPECT_EQ(u.percent, c.after) << c.before;
        EXPECT_EQ(u.slider_state, -c.before);
        send(EVT_UP, 770, 580, 1);
    }
    rec.x_pause = 0;

    // The right button never touches the slider.
    u.percent = 50;
    std::memset(u.ptrs, 0, sizeof u.ptrs);
    send(EVT_DOWN, 770, 300, 3);
    EXPECT_EQ(u.percent, 50);
    EXPECT_EQ(u.slider_state, 0);

    // Dragged out of the column: the old percentage comes back and the press
    // acts on the map.
    std::memset(u.ptrs, 0, sizeof u.ptrs);
    send(EVT_DOWN, 770, 77, 1);
    EXPECT_EQ(u.percent, 100);
    EXPECT_EQ(u.ptrs[1].down, 0);
    send(EVT_MOTION, 600, 300, 1, -170, 223);
    EXPECT_EQ(u.percent, 50);
    EXPECT_EQ(u.slider_state, 0);
    EXPECT_EQ(u.ptrs[1].down, 1);

    // Without the slider option the track takes no press; below it still
    // steps.
    start({});
    u.percent = 50;
    send(EVT_DOWN, 770, 300, 1);
    EXPECT_EQ(u.percent, 50);
    send(EVT_UP, 770, 300, 1);
    // On a screen under 155 points tall the track takes no press.
    start({{UI_SLIDER, 1}});
    rec.sh = 150;
    u.percent = 50;
    send(EVT_DOWN, 770, 70, 1);
    EXPECT_EQ(u.percent, 50);
    EXPECT_EQ(u.slider_state, 0);
    rec.sh = 600;
}

TEST_F(UIInput, WheelAndKeysSetThePercentage) {
    KestroUI& u = ui();
    struct Case {
        int type, key, unicode;
        float dy;
        int invert, before, after, consumed;
    } const cases[] = {
        {EVT_WHEEL, 0, 0, 0, 0, 50, 55, 1},       {EVT_WHEEL, 0, 0, 1, 0, 50, 45, 1},
        {EVT_WHEEL, 0, 0, -1, 0, 50, 55, 1},      {EVT_WHEEL, 0, 0, 1, 1, 50, 55, 1},
        {EVT_WHEEL, 0, 0, -1, 0, 100, 100, 1},    {EVT_WHEEL, 0, 0, 1, 0, 5, 5, 1},
        {EVT_WHEEL, 0, 0, NAN, 0, 50, 55, 1},     {EVT_KEYDOWN, ZEM_KEY_UP, 0, 0, 0, 50, 55, 1},
        {EVT_KEYDOWN, ZEM_KEY_DOWN, 0, 0, 0, 5, 5, 1}, {EVT_KEYDOWN, ZEM_KEY_PAGEUP, 0, 0, 0, 100, 100, 1},
        {EVT_KEYDOWN, ZEM_KEY_PAGEUP, 0, 0, 0, 50, 75, 1}, {EVT_KEYDOWN, ZEM_KEY_PAGEDOWN, 0, 0, 0, 20, 5, 1},
        {EVT_KEYDOWN, 0, '0', 0, 0, 50, 100, 1},  {EVT_KEYDOWN, 0, '7', 0, 0, 50, 70, 1},
        {EVT_KEYDOWN, 34, '7', 0, 0, 50, 70, 1},  {EVT_KEYDOWN, 0, '1', 0, 0, 50, 10, 1},
        {EVT_KEYDOWN, 38, 'a', 0, 0, 50, 50, 0},  {EVT_KEYUP, ZEM_KEY_UP, 0, 0, 0, 50, 50, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " key " + std::to_string(c.key) + " char " +
                     std::to_string(c.unicode));
        std::memset(u.options, 0, sizeof u.options);
        u.options[UI_WHEEL_INVERT] = c.invert;
        u.percent = c.before;
        Event e{};
        e.type = c.type;
        e.key = c.key;
        e.unicode = c.unicode;
        e.dy = c.dy;
        EXPECT_EQ(ui_event(k(), u, me, e), c.consumed);
        EXPECT_EQ(u.percent, c.after);
    }
}

TEST_F(UIInput, ModStatesAndTheButtonHook) {
    KestroUI& u = ui();
    run_mod();
    rec.state = "play";
    // A press on the button item goes to the mod and nowhere else.
    EXPECT_EQ(down(BTN), 1);
    ASSERT_EQ(rec.events.size(), 1u);
    var e = rec.events[0];
    EXPECT_EQ(json_encode(e), "{\"b\":1,\"dx\":0,\"dy\":0,\"n\":" + std::to_string(idx[BTN]) +
                                  ",\"type\":\"ui:down\",\"value\":\"go\",\"x\":100,\"y\":450}");
    EXPECT_EQ(u.ptrs[1].flag, 0);
    EXPECT_EQ(u.ptrs[1].down, 0);
    // Elsewhere the mod hears the event too, and the pointer machine runs.
    rec.events.clear();
    EXPECT_EQ(send(EVT_MOTION, 200, 200, 0, 3, 4), 1);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(std::string(rec.events[0]["type"]), "ui:motion");
    EXPECT_EQ(std::string(rec.events[0]["value"]), "");
    EXPECT_EQ(rec.events[0]["n"].__num__(), 0);
    EXPECT_EQ(rec.events[0]["dx"].__num__(), 3);
    EXPECT_EQ(u.ptrs[1].flag, -1);
    up(EMPTY);
    EXPECT_EQ(std::string(rec.events.back()["type"]), "ui:up");

    // In "tabs" and "scene" only the button hook sees pointers; keys and
    // the wheel do nothing.
    for (char const* state : {"tabs", "scene"}) {
        SCOPED_TRACE(state);
        rec.state = state;
        rec.events.clear();
        std::memset(u.ptrs, 0, sizeof u.ptrs);
        u.percent = 50;
        EXPECT_EQ(down(A), 0);
        EXPECT_EQ(u.marks[idx[A]], 0);
        EXPECT_EQ(u.ptrs[1].flag, 0);
        EXPECT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(down(BTN), 1);
        Event w{};
        w.type = EVT_WHEEL;
        EXPECT_EQ(ui_event(k(), u, me, w), 0);
        w.type = EVT_KEYDOWN;
        w.unicode = '7';
        EXPECT_EQ(ui_event(k(), u, me, w), 0);
        EXPECT_EQ(u.percent, 50);
    }
    // Without a running mod nothing is handed on and play is full.
    stop_mod();
    rec.events.clear();
    EXPECT_EQ(down(A), 1);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(u.marks[idx[A]], 1);
}

}  // namespace

// A recorded session of long pointer moves, presses and releases over a
// crowded map, played twice from the same start: once through ui_event and
// once by a plain rendering of the mouse wrapper that runs the state
// machine at every sample of a move. Both must give the same orders, marks
// and pointer record after every event.
class UIRecordedDrag : public UIInput {
protected:
    struct Ev {
        int type;
        float x, y, dx, dy;
        int button;
    };

    // The mouse wrapper one sample at a time: the state machine step for
    // every sample of a move, both ends included.
    void reference(Ev const& r) {
        Kestro& m = k();
        KestroUI& u = ui();
        Event e = gui_test::pointer(r.type, r.x, r.y, r.dx, r.dy, r.button);
        if (ui_find_button(m, e.x, e.y)) return;
        auto samples = [&](Event s, int mode) {
            if (s.type != EVT_MOTION) {
                _ui_event_motion_do(m, u, me, 1, mode, s);
                return;
            }
            double x = s.x, y = s.y, dx = s.dx, dy = s.dy;
            double len = std::sqrt(dx * dx + dy * dy) + 1;
            int steps = len < UI_MOTION_STEPS_MAX ? static_cast<int>(len) : UI_MOTION_STEPS_MAX;
            for (int i = 0; i <= steps; i++) {
                Event one = s;
                one.x = static_cast<float>(((x - dx) * (steps - i) + x * i) / steps);
                one.y = static_cast<float>(((y - dy) * (steps - i) + y * i) / steps);
                one.dx = one.dy = 0;
                _ui_event_motion_do(m, u, me, 1, mode, one);
            }
        };
        u.ptrs[1].flag = -1;
        int mode;
        if (e.type == EVT_MOTION) {
            if (e.button == 2) return;
            mode = e.button ? 1 : 0;
        } else {
            mode = e.button >= 1 && e.button <= 3 ? e.button : 0;
            if (mode == 2) return;
        }
        samples(e, mode);
        if (e.type == EVT_MOTION) return;
        if (e.type == EVT_UP) std::memset(&u.ptrs[1], 0, sizeof u.ptrs[1]);
        Event follow = e;
        follow.type = EVT_MOTION;
        follow.dx = follow.dy = 0;
        u.ptrs[1].flag = -1;
        samples(follow, follow.button ? 1 : 0);
    }

    std::string state() {
        UIPointer const& p = ui().ptrs[1];
        std::string out = std::to_string(p.hover) + " " + std::to_string(p.target) + " " +
                          std::to_string(p.source) + " " + std::to_string(p.down) + " " +
                          std::to_string(p.box_state) + " |";
        for (int i = 1; i < KESTRO_ITEMS; i++)
            if (ui().marks[i]) out += " " + std::to_string(i) + ":" + std::to_string(ui().marks[i]);
        return out + " | " + std::to_string(rec.orders.size());
    }
};

TEST_F(UIRecordedDrag, LongMovesGiveTheSameOrdersAsSampleBySample) {
    Kestro& m = k();
    // A crowd: more planets, and fleets of every player in flight with
    // their units spread along the way.
    std::vector<int> planets = {idx[A], idx[A2], idx[T], idx[N], idx[B]};
    int owners[] = {me, mate, enemy, neutral};
    for (int i = 0; i < 20; i++) {
        float x = static_cast<float>(20 + kestro_rand(m) % 660);
        float y = static_cast<float>(20 + kestro_rand(m) % 520);
        if (std::hypot(x - 100, y - 450) < 60) continue;  // keep the button clear
        planets.push_back(planet_init(m, owners[i % 4], x, y, 30, 60).n);
    }
    for (int i = 0; i < 16; i++) {
        int from = planets[kestro_rand(m) % planets.size()];
        int to = planets[kestro_rand(m) % planets.size()];
        if (from != to) k2_send(m, 60, from, to);
    }
    for (int t = 0; t < 90; t++) sys_loop(m, 1.0f / 60, 0);
    int units = 0;
    for (int i = 1; i < m.top; i++) units += m.items[i].in_use == 1 && m.items[i].is_unit;
    ASSERT_GT(units, 100);

    // The session: hovers, drags with the left button, right presses and
    // bands, all over the map; presses often land on planets.
    std::vector<Ev> session;
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    float x = 300, y = 300;
    int held = 0;
    for (int i = 0; i < 240; i++) {
        uint32_t what = rnd(10);
        float nx = static_cast<float>(rnd(700)), ny = static_cast<float>(rnd(560));
        if (rnd(3) == 0) {
            Item const& p = m.items[planets[rnd(static_cast<uint32_t>(planets.size()))]];
            nx = p.position_x + static_cast<float>(rnd(9)) - 4;
            ny = p.position_y + static_cast<float>(rnd(9)) - 4;
        }
        if (what < 6 || held) {
            session.push_back({EVT_MOTION, nx, ny, nx - x, ny - y, held});
            x = nx, y = ny;
        }
        if (held && what >= 5) {
            session.push_back({EVT_UP, x, y, 0, 0, held});
            held = 0;
        } else if (!held && what >= 6) {
            held = what == 9 ? 3 : 1;
            session.push_back({EVT_DOWN, x, y, 0, 0, held});
            if (held == 3) {
                session.push_back({EVT_UP, x, y, 0, 0, 3});
                held = 0;
            }
        }
    }

    std::vector<std::pair<int, int>> const option_sets[] = {
        {}, {{UI_DRAG_DROP, 1}}, {{UI_BOX, 1}}, {{UI_BOX, 1}, {UI_DRAG_DROP, 1}, {UI_DOUBLE_SELECT, 1}},
        {{UI_RIGHT_ONLY, 1}, {UI_DOUBLE_REINFORCE, 1}, {UI_DRAG_DROP, 1}}};
    auto play = [&](std::vector<std::pair<int, int>> const& options, bool by_sample) {
        start({});
        for (auto const& o : options) ui().options[o.first] = o.second;
        ui().percent = 50;
        m.timer = 0;
        std::vector<std::string> trace;
        for (Ev const& e : session) {
            if (by_sample)
                reference(e);
            else
                ui_event(m, ui(), me, gui_test::pointer(e.type, e.x, e.y, e.dx, e.dy, e.button));
            trace.push_back(state());
        }
        trace.push_back(orders() + " | timer " + std::to_string(m.timer));
        return trace;
    };
    size_t orders_given = 0;
    std::string all;
    for (auto const& options : option_sets) {
        SCOPED_TRACE(options.size());
        std::vector<std::string> fast = play(options, false);
        std::vector<std::string> slow = play(options, true);
        ASSERT_EQ(fast.size(), slow.size());
        for (size_t i = 0; i < fast.size(); i++) ASSERT_EQ(fast[i], slow[i]) << "after event " << i;
        orders_given += rec.orders.size();
        for (std::string const& line : fast) all += line + "\n";
    }
    // The session as the sample-by-sample state machine played it when it
    // was recorded.
    EXPECT_EQ(orders_given, 69u);
    char digest[33];
    md5_digest(digest, all.data(), static_cast<int>(all.size()));
    EXPECT_EQ(std::string(digest, 32), "ef9e516f7d648ab525463db5abb12f52");
}
