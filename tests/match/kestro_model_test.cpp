// The item table, teams/users/planets, names, production and the match
// actions send, redirect, capture and destroy.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "kestro_fixture.h"
#include "net.h"
#include "zem_log.h"
#include "test_clock.h"
#include "log_capture.h"

namespace {

// Compares raw storage, padding included, so a record passes only if its whole memory is zero. A
// field holding -0.0f would fail, and n of 0 gives true.
bool _all_zero(void const* p, size_t n) {
    auto b = static_cast<unsigned char const*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

// Slot 0 is never handed out and n of 0 means failure, so a table of KESTRO_ITEMS slots holds one
// item fewer. top is one past the highest slot used: 1 when fresh, 4096 when slot 4095 is taken.
TEST(KestroSlots, FreshMatchHandsOutOneFirstAndFillsAt4095) {
    auto k = kestro_new();
    EXPECT_EQ(k->top, 1);
    EXPECT_EQ(k->first_free, 1);
    EXPECT_EQ(item_init(*k).n, 1);
    for (int i = 2; i < KESTRO_ITEMS; i++) ASSERT_EQ(item_init(*k).n, i);
    EXPECT_EQ(k->count, 4095);
    EXPECT_EQ(k->top, 4096);

    // Read before the failing call, to show that an allocation without room uses up no serial
    // number.
    uint32_t serial = k->item_serial;
    Item& full = item_init(*k);
    EXPECT_EQ(full.n, 0);
    EXPECT_EQ(full.in_use, 0);
    // Slot 0 also has n equal to 0, so the number alone cannot tell the two apart. The addresses
    // must differ, or a caller writing to the failed item would change the table.
    EXPECT_NE(&full, &k->items[0]);
    EXPECT_EQ(k->count, 4095);
    EXPECT_EQ(k->item_serial, serial);
    // A caller scribbling on the scratch record touches nothing in the table
    // and the next failure hands it out zeroed again.
    full.ships_value = 99;
    full.position_x = 5;
    EXPECT_TRUE(_all_zero(&k->items[0], sizeof(Item)));
    EXPECT_TRUE(_all_zero(&item_init(*k), sizeof(Item)));
    kestro_check_table(*k);
}

// Items 1 to made are created, then freed in the listed order. With 6 made, top is 7; freeing 5
// and 4 leaves it there, and freeing 6 drops it past both gaps to 4. It falls only to a slot still
// in use, so freeing everything leaves top where it was.
TEST(KestroSlots, ReleaseRulesForTopAndHint) {
    struct Case {
        char const* name;
        int made;
        std::vector<int> freed;
        int top, hint, count;
    };
    const Case cases[] = {
        {"free the top item", 5, {5}, 5, 5, 4},
        {"free a lower item", 5, {3}, 6, 3, 4},
        {"free below then top", 5, {4, 5}, 4, 4, 3},
        {"free top then a gap below", 6, {3, 6}, 6, 3, 4},
        {"top falls past a gap", 6, {5, 4, 6}, 4, 4, 3},
        {"freeing all keeps top", 3, {1, 2, 3}, 4, 1, 0},
        {"the only item", 1, {1}, 2, 1, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kestro_new();
        for (int i = 0; i < c.made; i++) item_init(*k);
        for (int n : c.freed) item_deinit(*k, k->items[n]);
        EXPECT_EQ(k->top, c.top);
        EXPECT_EQ(k->first_free, c.hint);
        EXPECT_EQ(k->count, c.count);
        kestro_check_table(*k);
        // The next item takes the lowest free slot, never 0.
        int expect = c.hint;
        EXPECT_EQ(item_init(*k).n, expect);
    }
}

TEST(KestroSlots, ReleasingTwiceOrTheScratchChangesNothing) {
    auto k = kestro_new();
    Item& a = item_init(*k);
    item_init(*k);
    item_deinit(*k, a);
    item_deinit(*k, a);  // n is 0 now
    EXPECT_EQ(k->count, 1);
    // One slot is in use here, so 4094 of these 4096 calls succeed and the last two find the table
    // full.
    for (int i = 0; i < KESTRO_ITEMS; i++) item_init(*k);
    Item& scratch = item_init(*k);
    item_deinit(*k, scratch);
    EXPECT_EQ(k->count, 4095);
    kestro_check_table(*k);
}

// sys_init empties the table in place, but the sync id counter must survive it. Otherwise an id
// remembered from before the reset could match an unrelated item made afterwards.
TEST(KestroSlots, SyncIdsNeverRepeatAcrossReset) {
    auto k = kestro_new();
    uint32_t a = item_init(*k).sync_id;
    sys_init(*k);
    uint32_t b = item_init(*k).sync_id;
    EXPECT_GT(b, a);
    EXPECT_EQ(k->count, 1);
    EXPECT_EQ(k->bkgr_zoom, 1.0f);
    EXPECT_EQ(k->bkgr_stars, 1);
}

TEST(KestroCreate, FullTableFailsCleanlyWithALogLine) {
    struct Case {
        char const* what;
        char const* log;
    };
    const Case cases[] = {{"team", "team_init"}, {"user", "user_init"}, {"planet", "planet_init"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto k = kestro_new();
        // The owner is made while there is still room, so planet_init gets a valid one and can
        // fail only because the table is full.
        int owner = user_init(*k, "p1", 0xff0000, 0).n;
        // item_init returns n of 0 once no slot is left, which ends the loop.
        while (item_init(*k).n) {
        }
        // Capture starts after the table is filled, so the line looked for below has to come from
        // the creator being tested.
        LogCapture log;
        Item* it = nullptr;
        // Exactly one of these three conditions holds for each case, which is what keeps the
        // pointer from being null when it is read below.
        if (!std::strcmp(c.what, "team")) it = &team_init(*k, "red", 1);
        if (!std::strcmp(c.what, "user")) it = &user_init(*k, "bob", 1, 0);
        if (!std::strcmp(c.what, "planet")) it = &planet_init(*k, owner, 1, 2, 50, 10);
        EXPECT_EQ(it->n, 0);
        EXPECT_TRUE(log.has(c.log));
        EXPECT_EQ(k->count, 4095);
        EXPECT_TRUE(_all_zero(&k->items[0], sizeof(Item)));
    }
}

TEST(KestroCreate, TeamUserAndPlanetFields) {
    auto k = kestro_new();
    Item& team = team_init(*k, "blue", 0x0000ff);
    EXPECT_TRUE(team.has_style && team.has_title);
    EXPECT_STREQ(team.title_value, "blue");
    Item& u = user_init(*k, "ann", 0xff0000, team.n);
    EXPECT_EQ(u.user_team_n, team.n);
    EXPECT_EQ(u.user_neutral, 0);
    EXPECT_EQ(u.ui_ships_show_mask, 0x17);
    EXPECT_EQ(u.ui_to_mask, 0x0F);
    EXPECT_STREQ(u.fleet_image, "ship");
    EXPECT_EQ(u.overlays[1].color, 0x0000ffu);  // the aura takes the team colour
    EXPECT_STREQ(u.overlays[1].image, "planet-aura");
    EXPECT_STREQ(u.spheres[0].image, "planet-tex0");
    Item& neutral = user_init(*k, "neutral", 0x808080, 0);
    EXPECT_EQ(neutral.user_neutral, 1);
    // A user created with team 0 gets its own number as its team, so the field still names a real
    // item.
    EXPECT_EQ(neutral.user_team_n, neutral.n);
    EXPECT_STREQ(neutral.spheres[0].image, "planet-tex1");

    // These must be set before planet_init, which reads them from the owner as it builds the
    // planet: 7 ships times a factor of 2 give 14, and the mask is copied.
    u.ships_value_factor = 2;
    u.planet_mask = 3;
    Item& p = planet_init(*k, u.n, 10, 20, 100, 7);
    EXPECT_FLOAT_EQ(p.ships_value, 14);
    EXPECT_EQ(p.planet_mask, 3);
    EXPECT_FLOAT_EQ(p.planet_r, 24);
    EXPECT_FLOAT_EQ(p.collide_r, 24);
    EXPECT_FLOAT_EQ(p.fleet_r, 24);
    // The mass is the area of the disc, about 1809.56 for radius 24. The tolerance leaves room for
    // float rounding at that size.
    EXPECT_NEAR(p.mass, M_PI * 24 * 24, 1e-3);
    EXPECT_GE(p.planet_seed, 0);
    EXPECT_LT(p.planet_seed, 9999);
    // Compares one run of KESTRO_STYLE_BYTES starting at spheres, so the result depends on the
    // order of the style fields within Item.
    EXPECT_EQ(0, std::memcmp(p.spheres, u.spheres, KESTRO_STYLE_BYTES));
    EXPECT_EQ(p.collide_group, 1u);
    EXPECT_EQ(p.push_group, 0u);
    EXPECT_TRUE(p.is_pickable && p.has_collide && p.has_planet && p.has_ships);
}

TEST(KestroCreate, PlanetRadiusAndProduction) {
    struct Radius {
        float production, r;
    };
    // The rows fit a straight line from 12 at production 15 to 24 at 100, held at 12 below that.
    // For 57.5, halfway along, the radius is 12 + 12 * 0.5 = 18.
    const Radius radii[] = {{0, 12}, {10, 12}, {15, 12}, {57.5f, 18}, {100, 24}, {-5, 12}};
    for (auto const& c : radii) EXPECT_FLOAT_EQ(planet_radius(c.production), c.r) << c.production;

    struct Prod {
        float production, factor;
        int enabled;
        float dt, gained;
    };
    // The gain is production / 50 * factor * dt while production is enabled. So 100 over half a
    // second gives 1 ship, the same as 50 over a full second.
    const Prod prods[] = {
        {50, 1, 1, 1.0f, 1.0f},  {50, 2, 1, 1.0f, 2.0f}, {100, 1, 1, 0.5f, 1.0f},
        {50, 1, 0, 1.0f, 0.0f},  {0, 1, 1, 1.0f, 0.0f},  {50, 1, 1, 0.0f, 0.0f},
    };
    for (auto const& c : prods) {
        auto k = kestro_new();
        Item& u = user_init(*k, "p", 1, 0);
        u.ships_production_factor = c.factor;
        u.ships_production_enabled = c.enabled;
        Item& p = planet_init(*k, u.n, 0, 0, c.production, 10);
        planet_loop(*k, p, c.dt);
        EXPECT_NEAR(p.ships_value, 10 + c.gained, 1e-5) << c.production << " " << c.factor;
    }
}

TEST(KestroNames, GeneratorFromItsSeed) {
    // Seed 0: every draw is R[0] = 30: "p", then 3 more letters.
    EXPECT_STREQ(_gc_gen_name(0), "paxa");
    for (unsigned seed : {1u, 77u, 0xdeadbeefu, 0xffffffffu}) {
        // Kept as a string copy, so the second call with the same seed cannot alter what it is
        // compared with.
        std::string name = _gc_gen_name(seed);
        EXPECT_GE(name.size(), 4u);
        EXPECT_LE(name.size(), 8u);
        for (char c : name) EXPECT_TRUE(c >= 'a' && c <= 'z') << name;
        EXPECT_EQ(name, _gc_gen_name(seed));
    }
    unsigned st = 0x1234;
    // The result adds the table entry picked by the low byte to the state as it was before the
    // call. Only then does the state shift right by four bits, from 0x1234 to 0x123.
    EXPECT_EQ(_gc_gen_rand(&st), 0x1234u + 65);  // R[0x34] = 65
    EXPECT_EQ(st, 0x123u);
}

// The name depends only on position, production and ships, so two planets with equal numbers share
// it. Here x 1, y 2, production 3 and ships 4 pack into the seed 0x03040102.
TEST(KestroNames, PlanetNameFromItsNumbersAndExtremes) {
    auto k = kestro_new();
    int u = user_init(*k, "p", 1, 0).n;
    Item& a = planet_init(*k, u, 1, 2, 3, 4);
    Item& b = planet_init(*k, u, 1, 2, 3, 4);
    EXPECT_STREQ(a.title_value, b.title_value);
    // Seed ((((3 << 8) + 4) << 8) + 1) << 8) + 2.
    EXPECT_STREQ(a.title_value, _gc_gen_name(((((3u << 8) + 4u) << 8) + 1u) * 256u + 2u));
    // Values far outside the int range neither crash nor trip sanitizers.
    Item& c = planet_init(*k, u, 1e30f, -1e30f, NAN, INFINITY);
    EXPECT_GE(std::strlen(c.title_value), 4u);
}

// 50% of 5 is 2.5 and sends 3. 100% of 10.6 rounds to 11 but is capped at the 10.6 there are. 100%
// of 0.9 is capped below one ship, so nothing leaves. Percentages outside 1 to 100 are refused.
TEST(KestroSend, RoundsHalvesAwayFromZeroAndCapsAtTheShips) {
    struct Case {
        int percent;
        float ships;
        float sent;  // 0: nothing sent
    };
    const Case cases[] = {
        {50, 5, 3},     {1, 40, 0},      {100, 10.6f, 10.6f}, {50, 3, 2},  {33, 10, 3},
        {50, 1, 1},     {100, 0.9f, 0},  {0, 10, 0},          {101, 10, 0}, {-5, 10, 0},
        {100, 1, 1},    {99, 1.5f, 1}, {10, -50, 0},        {50, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.percent << "% of " << c.ships);
        KestroDuel d = kestro_duel(c.ships);
        // Counted after the duel is set up, so an unchanged count shows that a refused send
        // created neither a fleet nor a unit.
        int before = d.k->count;
        int f = k2_send(*d.k, c.percent, d.a, d.b);
        if (c.sent == 0) {
            EXPECT_EQ(f, 0);
            EXPECT_EQ(d.k->count, before);
            EXPECT_FLOAT_EQ(d.k->items[d.a].ships_value, c.ships);
            continue;
        }
        ASSERT_GT(f, 0);
        Item& fl = d.k->items[f];
        EXPECT_TRUE(fl.has_fleet);
        EXPECT_NEAR(fl.fleet_ships, c.sent, 1e-4);
        EXPECT_NEAR(d.k->items[d.a].ships_value, c.ships - c.sent, 1e-4);
        EXPECT_EQ(fl.source_planet, d.a);
        EXPECT_EQ(fl.owner_n, d.m.users[0]);
        EXPECT_EQ(fl.fleet_target, d.b);
        kestro_check_table(*d.k);
    }
}

TEST(KestroSend, RefusesBadIndicesAndKinds) {
    KestroDuel d = kestro_duel(50);
    // A small real fleet goes out first, so the table below can also offer live items of the wrong
    // kind, not just empty or out-of-range slots.
    int fleet = k2_send(*d.k, 10, d.a, d.b);
    ASSERT_GT(fleet, 0);
    int unit = 0;
    for (int i = 1; i < d.k->top; i++)
        if (d.k->items[i].is_unit) unit = i;
    // Covers a planet sending to itself, the reserved slot 0, a negative index, one past the end,
    // far past it, an unused slot, and a fleet, a unit and a user in place of a planet.
    const int bad[][2] = {
        {d.a, d.a},    {0, d.b},     {d.a, 0},     {-1, d.b},  {d.a, 4096},  {4096, d.b},
        {d.a, 100000}, {d.a, 4000},  {fleet, d.b}, {d.a, fleet}, {unit, d.b}, {d.m.users[0], d.b},
    };
    int before = d.k->count;
    float ships = d.k->items[d.a].ships_value;
    for (auto const& p : bad) {
        EXPECT_EQ(k2_send(*d.k, 50, p[0], p[1]), 0) << p[0] << "->" << p[1];
    }
    EXPECT_EQ(d.k->count, before);
    EXPECT_EQ(d.k->items[d.a].ships_value, ships);
    EXPECT_TRUE(_all_zero(&d.k->items[0], sizeof(Item)));

    // Actions on nonsense indices are no-ops, never out-of-bounds writes.
    for (int n : {-7, 0, 4096, 1 << 30, 3000}) {
        // Each index is tried both as the item acted on and as the target or new owner, because
        // either argument can be out of range. 3000 is in range but unused.
        k2_redirect(*d.k, n, d.b);
        k2_redirect(*d.k, fleet, n);
        k2_chown(*d.k, n, d.m.users[0]);
        k2_chown(*d.k, d.b, n);
        k2_destroy(*d.k, n);
    }
    k2_redirect(*d.k, d.a, d.b);  // a planet is not a fleet
    k2_chown(*d.k, fleet, d.m.users[1]);  // a fleet is not a planet
    EXPECT_EQ(d.k->items[fleet].owner_n, d.m.users[0]);
    EXPECT_EQ(d.k->count, before);
    EXPECT_TRUE(_all_zero(&d.k->items[0], sizeof(Item)));
    kestro_check_table(*d.k);
}

TEST(KestroActions, RedirectRetargetsUnitsAndTheirGroup) {
    KestroDuel d = kestro_duel(100);
    int c = planet_init(*d.k, d.m.neutral, 0, 400, 50, 5).n;
    int f = k2_send(*d.k, 50, d.a, d.b);
    ASSERT_GT(f, 0);
    // Cleared so that the flag seen below can only have been set by the redirect.
    d.k->items[f].dirty = 0;
    k2_redirect(*d.k, f, c);
    EXPECT_EQ(d.k->items[f].fleet_target, c);
    EXPECT_EQ(d.k->items[f].dirty, 1);
    // Owner and target take 12 bits each, enough for slots up to 4095, above 8 zero bits. Owner 2
    // and target 5 give (8192 + 5) * 256 = 2098432. The casts matter because a large owner number
    // reaches the top bit.
    uint32_t g = ((static_cast<uint32_t>(d.m.users[0]) << 12) | static_cast<uint32_t>(c)) << 8;
    int units = 0;
    for (int i = 1; i < d.k->top; i++) {
        Item const& u = d.k->items[i];
        if (!u.in_use || !u.is_unit) continue;
        units++;
        EXPECT_EQ(u.unit_target, c);
        EXPECT_EQ(u.collide_group, g);
        EXPECT_EQ(u.push_group, g);
        EXPECT_EQ(u.collide_mask, 1u);
    }
    EXPECT_EQ(units, d.k->items[f].unit_count);
}

TEST(KestroActions, LoneFleetSoundPlaysOnceForAPlanetlessOwner) {
    KestroTestHooks::install();
    KestroDuel d = kestro_duel(1.2f);
    int c = planet_init(*d.k, d.m.neutral, 0, 400, 50, 5).n;
    // 100% of 1.2 rounds down to 1, which makes a fleet with a single unit, as this sound
    // requires.
    int f = k2_send(*d.k, 100, d.a, d.b);
    ASSERT_GT(f, 0);
    ASSERT_EQ(d.k->items[f].unit_count, 1);
    k2_redirect(*d.k, f, c);  // the owner still holds planet a
    EXPECT_TRUE(KestroTestHooks::sounds().empty());
    // Takes away the owner's last planet. The capture can play a sound of its own, so the list is
    // cleared before the redirect that matters.
    k2_chown(*d.k, d.a, d.m.users[1]);
    KestroTestHooks::sounds().clear();
    k2_redirect(*d.k, f, d.b);
    ASSERT_EQ(KestroTestHooks::sounds().size(), 1u);
    EXPECT_EQ(KestroTestHooks::sounds()[0], "sfx-kazoo");
    k2_redirect(*d.k, f, c);  // recorded: not again
    EXPECT_EQ(KestroTestHooks::sounds().size(), 1u);
    // The fleet's number is what is remembered, and it is what keeps the second redirect silent.
    EXPECT_EQ(d.k->lone_fleet, f);
    KestroTestHooks::remove();
}

TEST(KestroActions, CaptureTakesTheOwnersLookAndExplodes) {
    KestroTestHooks::install();
    KestroDuel d = kestro_duel(10);
    Item& u2 = d.k->items[d.m.users[1]];
    // These values are set on the new owner after the planets exist, so the planet can only get
    // them through the capture.
    u2.planet_mask = 2;
    u2.ships_production_enabled = 0;
    u2.render_color = 0x123456;
    k2_chown(*d.k, d.a, d.m.users[1]);
    Item& p = d.k->items[d.a];
    EXPECT_EQ(p.owner_n, d.m.users[1]);
    EXPECT_EQ(p.render_color, 0x123456u);
    EXPECT_EQ(p.planet_mask, 2);
    EXPECT_EQ(p.ships_production_enabled, 0);
    EXPECT_EQ(0, std::memcmp(p.spheres, u2.spheres, KESTRO_STYLE_BYTES));
    // The particle count grows with the area and is cut to a whole number: a radius of 18 would
    // give 324 / 35, so 9.
    EXPECT_EQ(d.k->parts_count, static_cast<int>(p.collide_r * p.collide_r / 35));
    ASSERT_EQ(KestroTestHooks::sounds().size(), 1u);
    EXPECT_EQ(KestroTestHooks::sounds()[0], "sfx-explode");
    // Outside the clip rectangle: silent.
    d.k->clip[0] = 1000;
    d.k->clip[1] = 1000;
    d.k->clip[2] = d.k->clip[3] = 10;
    // Handing the planet back is a real change of owner, so only the clip rectangle can account
    // for the missing sound.
    k2_chown(*d.k, d.a, d.m.users[0]);
    EXPECT_EQ(KestroTestHooks::sounds().size(), 1u);
    KestroTestHooks::remove();
}

TEST(KestroActions, DestroyKeepsFleetsAndCountsRight) {
    KestroTestHooks::install();
    KestroDuel d = kestro_duel(200);
    int c = planet_init(*d.k, d.m.neutral, 0, 400, 50, 5).n;
    // Half of 200 sends 100, and the second order takes half of the remaining 100. The two fleets
    // have different targets, so destroying one target must spare the other fleet.
    int f1 = k2_send(*d.k, 50, d.a, d.b);
    int f2 = k2_send(*d.k, 50, d.a, c);
    ASSERT_GT(f1, 0);
    ASSERT_GT(f2, 0);
    ASSERT_GT(d.k->items[f1].unit_count, 2);

    // One unit: the fleet loses one unit and that unit's ships.
    int unit = 0;
    for (int i = 1; i < d.k->top; i++)
        if (d.k->items[i].in_use && d.k->items[i].unit_fleet == f1) unit = i;
    int units = d.k->items[f1].unit_count;
    // Worked out before the destroy, because the unit's record is released by it and its ships
    // could not be read afterwards.
    float ships = d.k->items[f1].fleet_ships - d.k->items[unit].ships_value;
    k2_destroy(*d.k, unit);
    EXPECT_EQ(d.k->items[f1].unit_count, units - 1);
    EXPECT_NEAR(d.k->items[f1].fleet_ships, ships, 1e-3);
    kestro_check_table(*d.k);

    // The target planet takes its fleets (and their units) with it.
    d.k->send_a_reliably = 0;
    k2_destroy(*d.k, d.b);
    EXPECT_EQ(d.k->items[d.b].in_use, 0);
    EXPECT_EQ(d.k->items[f1].in_use, 0);
    EXPECT_EQ(d.k->items[f2].in_use, 1);
    EXPECT_EQ(d.k->send_a_reliably, 1);
    // The hook reports the fleet alone: neither its units, the planet, nor the single unit
    // destroyed earlier appears in the list.
    EXPECT_EQ(KestroTestHooks::destroyed(), std::vector<int>{f1});
    kestro_check_table(*d.k);

    // Destroying units one by one releases the fleet with the last.
    std::vector<int> left;
    // The numbers are gathered first because each destroy changes the table, and releasing items
    // can lower top while a loop is still using it as its bound.
    for (int i = 1; i < d.k->top; i++)
        if (d.k->items[i].in_use && d.k->items[i].unit_fleet == f2) left.push_back(i);
    for (int n : left) k2_destroy(*d.k, n);
    EXPECT_EQ(d.k->items[f2].in_use, 0);
    EXPECT_EQ(KestroTestHooks::destroyed().back(), f2);
    kestro_check_table(*d.k);
    KestroTestHooks::remove();
}

}  // namespace

// Seconds since this process started, from the kernel's own records.
static double _process_age_s() {
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses and may itself contain spaces or
    // brackets. Parsing therefore starts after the last closing one, and the + 2 skips it and the
    // space to reach field 3.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; i++) rest >> field;  // field 22: start time in clock ticks
    // Both times count from boot. With an uptime of 1000 s and a start at tick 98000 at 100 ticks
    // per second, the age is 1000 - 980 = 20 s.
    return uptime - std::stod(field) / double(sysconf(_SC_CLK_TCK));
}

// The steady clock and the transport's (the match's too) count from the
// program's start, not from the machine's: the client's hold-until field is
// an int, which the machine's milliseconds leave after 25 days of uptime.
TEST(KestroClock, DefaultTicksCountFromTheProgramsStart) {
    // Passing null puts the default clock back, so the readings below do not come from a clock
    // injected by a test.
    zem_clock_set(nullptr, nullptr);
    // The age is taken before the clocks are read, so the two extra seconds cover the time in
    // between and the rounding of the kernel's figures.
    double const bound_ms = (_process_age_s() + 2) * 1000;
    int64_t const steady = zem_ticks();
    uint32_t const transport = net_ticks();
    EXPECT_LE(steady, bound_ms);
    EXPECT_LE(transport, bound_ms);
    EXPECT_GE(zem_ticks(), steady);
}
