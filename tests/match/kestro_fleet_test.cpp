// Fleets and ship units: unit counts, placement, steering to arrival,
// reinforcement, capture, crashes, unit combat and the client's hold rule.
#include <cstring>

#include "kestro_fixture.h"

namespace {

// Steps the match until item n no longer holds the occupant with sync_id
// (or max_ticks pass). Returns the ticks used.
int _run_until_gone(Kestro& k, int n, uint32_t sync_id, int max_ticks) {
    for (int t = 0; t < max_ticks; t++) {
        if (k.items[n].in_use != 1 || k.items[n].sync_id != sync_id) return t;
        sys_loop(k, 1.0f / 60, 1);
    }
    return max_ticks;
}

std::vector<int> _units_of(Kestro const& k, int fleet) {
    std::vector<int> out;
    for (int i = 1; i < k.top; i++)
        if (k.items[i].in_use == 1 && k.items[i].is_unit && k.items[i].unit_fleet == fleet)
            out.push_back(i);
    return out;
}

TEST(KestroFleet, UnitCountFormula) {
    struct Case {
        char const* name;
        float ships, total;
        int units;
    };
    // Three items in use: 2038 slots available to fleets.
    const Case cases[] = {
        {"sqrt bound", 100, 100, 41},      {"ship bound", 10, 100, 10},
        {"big fleet", 1000, 1000, 130},    {"under one ship", 0.5f, 100, 1},
        {"two ships", 2, 100, 2},          {"crowded map share", 100, 10000, 20},
        {"tiny share", 100, 1e6f, 1},      {"nothing on the map", 5, 0, 5},
        {"negative ships count as 0", 5, -100, 5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kestro_new();
        KestroMap m = kestro_users(*k, 1);
        planet_init(*k, m.users[0], 0, 0, 50, c.total);
        ASSERT_EQ(_fleet_items_available(*k), 2038);
        EXPECT_EQ(_fleet_init_units(*k, c.ships), c.units);
    }
}

TEST(KestroFleet, UnitCountInACrowdedTableAndUnderAClip) {
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 1);
    planet_init(*k, m.users[0], 0, 0, 50, 100);
    planet_init(*k, m.users[0], 5000, 0, 50, 100000);  // outside the clip below
    k->clip[0] = -100;
    k->clip[1] = -100;
    k->clip[2] = k->clip[3] = 200;
    EXPECT_EQ(_fleet_init_units(*k, 100), 41);
    k->clip[2] = 0;
    EXPECT_EQ(_fleet_init_units(*k, 100), 2);  // 2038 * 100 / 100100

    while (KESTRO_ITEMS - k->count >= 18) item_init(*k);
    EXPECT_EQ(_fleet_items_available(*k), 0);
    EXPECT_EQ(_fleet_init_units(*k, 100), 1);
}

TEST(KestroFleet, HundredShipsFlyAsFortyOneUnitsAroundTheRim) {
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 2);
    Item& a = planet_init(*k, m.users[0], 0, 0, 50, 100);
    int b = planet_init(*k, m.users[1], 1000, 0, 50, 10).n;
    int f = k2_send(*k, 100, a.n, b);
    ASSERT_GT(f, 0);
    Item& fl = k->items[f];
    EXPECT_EQ(fl.unit_count, 41);
    EXPECT_NEAR(fl.fleet_ships, 100, 1e-3);
    EXPECT_FLOAT_EQ(fl.speed, 40);
    EXPECT_EQ(fl.has_style, 1);
    auto units = _units_of(*k, f);
    ASSERT_EQ(units.size(), 41u);
    float sx = a.collide_r;  // the rim facing the target
    double R = 6 * std::sqrt(41.0);
    for (int n : units) {
        Item const& u = k->items[n];
        EXPECT_NEAR(u.ships_value, 100.0f / 41, 1e-5);
        EXPECT_EQ(u.replicate, 0);
        EXPECT_EQ(u.is_pickable, 1);
        EXPECT_STREQ(u.image_src, "ship");
        // Placed within R, then six short moves (6 units) toward the target.
        double d = std::hypot(u.position_x - sx, u.position_y - 0.0);
        EXPECT_LE(d, R + 6.01);
        EXPECT_NEAR(u.image_a, u.shown_angle + M_PI / 2, 1e-5);
    }
    kestro_check_table(*k);
}

TEST(KestroFleet, FleetsThatAreNotMade) {
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 2);
    int a = planet_init(*k, m.users[0], 0, 0, 50, 100).n;
    int b = planet_init(*k, m.users[1], 300, 0, 50, 10).n;
    struct Case {
        char const* name;
        float ships;
        int from, to;
    };
    const Case cases[] = {
        {"same planet", 10, a, a}, {"under one ship", 0.9f, a, b}, {"no ships", 0, a, b},
        {"NaN ships", NAN, a, b},  {"bad source", 10, 0, b},       {"bad target", 10, a, 4096},
    };
    int count = k->count;
    for (auto const& c : cases) {
        Item& f = fleet_init(*k, m.users[0], c.ships, c.from, c.to);
        EXPECT_EQ(f.n, 0) << c.name;
        EXPECT_EQ(k->count, count) << c.name;
    }
    // A table with one free slot: the fleet takes it, its one unit cannot
    // be made, so no fleet results and the slot is free again.
    while (k->count < KESTRO_ITEMS - 2) item_init(*k);
    count = k->count;
    Item& f = fleet_init(*k, m.users[0], 10, a, b);
    EXPECT_EQ(f.n, 0);
    EXPECT_EQ(k->count, count);
    kestro_check_table(*k);
}

TEST(KestroFleet, ArrivalReinforcesOwnTeamAndCapturesAtBelowZero) {
    struct Case {
        char const* name;
        float sent, target_ships;
        bool enemy;
        int mask;
        bool captured;
        float after;
    };
    const Case cases[] = {
        {"five units take a planet of three", 5, 3, true, 0, true, 2},
        {"exactly even leaves 0 and the owner", 1, 1, true, 0, false, 0},
        {"own team reinforces", 4, 3, false, 0, false, 7},
        {"shielded planet keeps its ships", 5, 3, true, 2, false, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kestro_new();
        KestroMap m = kestro_users(*k, 2);
        int attacker = m.users[0];
        int defender = c.enemy ? m.users[1] : attacker;
        k->items[defender].planet_mask = c.mask;
        // No production anywhere, a captured planet included.
        for (int u : m.users) k->items[u].ships_production_enabled = 0;
        int a = planet_init(*k, attacker, 0, 0, 50, c.sent).n;
        Item& t = planet_init(*k, defender, 200, 50, 50, c.target_ships);
        t.ships_production_enabled = 0;
        k->items[a].ships_production_enabled = 0;
        int f = k2_send(*k, 100, a, t.n);
        ASSERT_GT(f, 0);
        EXPECT_EQ(k->items[f].unit_count, static_cast<int>(c.sent));
        int ticks = _run_until_gone(*k, f, k->items[f].sync_id, 2000);
        EXPECT_LT(ticks, 2000);
        EXPECT_EQ(t.owner_n, c.captured ? attacker : defender);
        EXPECT_NEAR(t.ships_value, c.after, 1e-4);
        kestro_check_table(*k);
    }
}

TEST(KestroFleet, EnemyUnitsCrashOnAGuardedPlanet) {
    KestroTestHooks::install();
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 3);
    int a = planet_init(*k, m.users[0], 0, 0, 50, 3).n;
    Item& t = planet_init(*k, m.users[1], 600, 0, 50, 10);
    k->items[m.users[2]].planet_mask = 1;
    planet_init(*k, m.users[2], 300, 0, 100, 10);  // in the way
    t.ships_production_enabled = 0;
    int f = k2_send(*k, 100, a, t.n);
    ASSERT_GT(f, 0);
    EXPECT_LT(_run_until_gone(*k, f, k->items[f].sync_id, 3000), 3000);
    EXPECT_FLOAT_EQ(t.ships_value, 10);  // nobody got through
    int hits = 0;
    for (auto& s : KestroTestHooks::sounds()) hits += s == "sfx-hit";
    EXPECT_EQ(hits, 3);
    kestro_check_table(*k);
    KestroTestHooks::remove();
}

TEST(KestroFleet, UnitCombatByCrashStrength) {
    struct Case {
        int crash_u, crash_p;
        float left_u, left_p;  // negative: removed
    };
    // Unit u carries 3 ships, unit p carries 2.
    const Case cases[] = {
        {0, 0, 3, 2},    // no strength: they pass through each other
        {100, 0, 1, -1}, // both lose min(ships, the other's ships)
        {0, 100, 1, -1},
        {200, 100, 2, -1},
        {50, 0, 1, 0.5f},
        {1000000000, 1, 3, -1},  // no overflow in the strength ratios
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.crash_u << " vs " << c.crash_p);
        auto k = kestro_new();
        KestroMap m = kestro_users(*k, 2);
        int t1 = planet_init(*k, m.users[1], 1000, 0, 50, 10).n;
        int t2 = planet_init(*k, m.users[0], -1000, 0, 50, 10).n;
        int f1 = item_init(*k).n, f2 = item_init(*k).n;
        _fleet_init(*k, m.users[0], 3, 0, 0, t1, f1, 1);
        _fleet_init(*k, m.users[1], 2, 0, 0, t2, f2, 1);
        Item& u = k->items[_units_of(*k, f1)[0]];
        Item& p = k->items[_units_of(*k, f2)[0]];
        u.fleet_crash = c.crash_u;
        p.fleet_crash = c.crash_p;
        u.position_x = p.position_x = 0;
        u.position_y = p.position_y = 0;
        collide_loop(*k);
        EXPECT_EQ(u.collide_partner, p.n);
        EXPECT_EQ(p.collide_partner, u.n);
        EXPECT_EQ(u.position_x, 0);  // different groups never push each other
        unit_logic(*k, u);
        EXPECT_EQ(u.collide_partner, 0);
        EXPECT_EQ(p.collide_partner, 0);
        if (c.left_u < 0) {
            EXPECT_EQ(u.in_use, 0);
        } else {
            EXPECT_NEAR(u.ships_value, c.left_u, 1e-5);
            EXPECT_NEAR(k->items[f1].fleet_ships, c.left_u, 1e-5);
        }
        if (c.left_p < 0) {
            EXPECT_EQ(p.in_use, 0);
            EXPECT_EQ(k->items[f2].in_use, 0);  // its only unit
        } else {
            EXPECT_NEAR(p.ships_value, c.left_p, 1e-5);
        }
        kestro_check_table(*k);
    }
}

TEST(KestroFleet, ClientNeverCapturesAMirroredPlanetAndHoldsIt) {
    KestroTestHooks::install();
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 2);
    int a = planet_init(*k, m.users[0], 0, 0, 50, 10).n;
    Item& t = planet_init(*k, m.users[1], 200, 0, 50, 2);
    t.ships_production_enabled = 0;
    t.server_n = 7;  // a mirror of server item 7
    k->lag = 200;
    int f = k2_send(*k, 100, a, t.n);
    ASSERT_GT(f, 0);
    k->items[f].hold_until = -1;  // a predicted fleet
    _run_until_gone(*k, f, k->items[f].sync_id, 2000);
    EXPECT_EQ(t.owner_n, m.users[1]);
    EXPECT_NEAR(t.ships_value, -8, 1e-4);
    EXPECT_EQ(t.hold_until, 1000 + 300);
    KestroTestHooks::remove();
}

TEST(KestroFleet, FleetCentreSpreadAndNoDivisionByZero) {
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 1);
    int t = planet_init(*k, m.users[0], 1000, 0, 50, 10).n;
    int f = item_init(*k).n;
    _fleet_init(*k, m.users[0], 4, 0, 0, t, f, 4);
    auto units = _units_of(*k, f);
    ASSERT_EQ(units.size(), 4u);
    const float xy[4][2] = {{0, 0}, {10, 0}, {0, 20}, {10, 20}};
    for (int i = 0; i < 4; i++) {
        k->items[units[i]].position_x = xy[i][0];
        k->items[units[i]].position_y = xy[i][1];
    }
    fleets_loop(*k);
    Item& fl = k->items[f];
    EXPECT_FLOAT_EQ(fl.position_x, 5);
    EXPECT_FLOAT_EQ(fl.position_y, 10);
    EXPECT_FLOAT_EQ(fl.fleet_r, 6);  // (10 + 20) / 5
    EXPECT_FLOAT_EQ(fl.box[2], 10);

    // A fleet record with no units yet (as a client may hold one) keeps its
    // centre instead of going NaN.
    Item& lone = item_init(*k);
    lone.has_fleet = 1;
    lone.position_x = 42;
    lone.position_y = 7;
    fleets_loop(*k);
    EXPECT_FLOAT_EQ(lone.position_x, 42);
    EXPECT_FLOAT_EQ(lone.position_y, 7);
    EXPECT_TRUE(std::isfinite(lone.fleet_r));
}

TEST(KestroFleet, UnitsWhoseTargetVanishedLeave) {
    KestroDuel d = kestro_duel(50, 10, 900);
    int f = k2_send(*d.k, 50, d.a, d.b);
    ASSERT_GT(f, 0);
    item_deinit(*d.k, d.k->items[d.b]);  // freed behind the engine's back
    sys_loop(*d.k, 1.0f / 60, 0);
    EXPECT_EQ(d.k->items[f].in_use, 0);
    kestro_check_table(*d.k);
}

// Angles worked out four at a time carry the same bits as one at a time,
// over every octant, the reduction's edge, tiny and huge values, zeros of
// both signs, infinities and NaN.
TEST(KestroFleet, AnglesFourAtATimeMatchOneAtATime) {
    std::vector<float> ys, xs;
    float const edge[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.41421356f, 0.41421359f, 0.41421353f,
                          1e-30f, -1e-45f, 3e38f, -3e38f, INFINITY, -INFINITY, NAN, 2.5f, -7.0f};
    for (float y : edge)
        for (float x : edge) ys.push_back(y), xs.push_back(x);
    uint64_t s = 12345;
    auto next = [&]() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 32);
    };
    for (int i = 0; i < 200000; i++) {
        // Any sign, magnitudes from 1e-3 to 1e4 as a match sees them.
        auto value = [&]() {
            float v = std::ldexp(static_cast<float>(next() % 1000000) / 1e6f + 0.5f,
                                 static_cast<int>(next() % 24) - 10);
            return next() & 1 ? -v : v;
        };
        ys.push_back(value());
        xs.push_back(value());
    }
    while (ys.size() % 4) ys.push_back(1), xs.push_back(1);
    int mismatches = 0;
    for (size_t i = 0; i < ys.size(); i += 4) {
        float out[4];
        unit_atan2_4(&ys[i], &xs[i], out);
        for (size_t l = 0; l < 4; l++) {
            float one = unit_atan2(ys[i + l], xs[i + l]);
            bool same = std::isnan(one) ? std::isnan(out[l])
                                        : std::memcmp(&one, &out[l], sizeof one) == 0;
            if (!same && mismatches++ < 5)
                ADD_FAILURE() << "atan2(" << ys[i + l] << ", " << xs[i + l] << "): " << one
                              << " one at a time, " << out[l] << " four at a time";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Steering angles are planned at the end of a step; a unit put somewhere
// else before the next step (as a mod or the network may) steers from where
// it is: here it is put past its target and starts turning round at once.
TEST(KestroFleet, AUnitMovedBetweenStepsSteersFromItsNewPlace) {
    KestroDuel d = kestro_duel(50, 10, 3000);
    Kestro& k = *d.k;
    int f = k2_send(k, 10, d.a, d.b);
    ASSERT_GT(f, 0);
    for (int t = 0; t < 120; t++) sys_loop(k, 1.0f / 60, 0);
    auto units = _units_of(k, f);
    ASSERT_FALSE(units.empty());
    Item& u = k.items[units[0]];
    ASSERT_LT(std::fabs(u.heading), 0.2f);  // flying east, toward b
    float before = u.heading;
    u.position_x = 4000;  // now b lies to the west
    u.prev_x = 4000;
    sys_loop(k, 1.0f / 60, 0);
    EXPECT_GT(std::fabs(u.heading - before), 0.05f) << "kept the angle planned for the old place";
}

}  // namespace
