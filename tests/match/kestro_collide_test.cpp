// Collision: the push rule per pair kind, partners, the crowded-cell window,
// the split not losing pairs, bounces and settling.
#include "kestro_fixture.h"

namespace {

struct Pair {
    std::unique_ptr<Kestro> k;
    KestroMap m;
};

// A plain collidable item (what mods make) at (x, y).
Item& _plain(Kestro& k, float x, float y, float r, uint32_t group, uint32_t mask, uint32_t push) {
    Item& it = item_init(k);
    it.has_collide = 1;
    it.position_x = x;
    it.position_y = y;
    it.collide_r = r;
    it.mass = 1;
    it.collide_group = group;
    it.collide_mask = mask;
    it.push_group = push;
    return it;
}

float _dist(Item const& a, Item const& b) {
    return std::hypot(a.position_x - b.position_x, a.position_y - b.position_y);
}

TEST(KestroCollide, PushRuleByPairKind) {
    struct Case {
        char const* name;
        int kind_a, kind_b;  // 0 unit of group g1, 1 unit of group g2, 2 planet
        bool moves_a, moves_b;
    };
    const Case cases[] = {
        {"units of one group", 0, 0, true, true},
        {"units of different groups", 0, 1, false, false},
        {"unit and planet", 0, 2, true, false},
        {"planet and unit", 2, 0, false, true},
        {"planet and planet", 2, 2, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kestro_new();
        KestroMap m = kestro_users(*k, 2);
        auto make = [&](int kind, float x) -> Item& {
            if (kind == 2) return planet_init(*k, m.neutral, x, 0, 15, 1);
            uint32_t g = ((static_cast<uint32_t>(m.users[kind]) << 12) | 5u) << 8;
            return _plain(*k, x, 0, 6, g, 1, g);
        };
        Item& a = make(c.kind_a, 0);
        Item& b = make(c.kind_b, 3);
        collide_loop(*k);
        EXPECT_EQ(a.position_x != 0, c.moves_a);
        EXPECT_EQ(b.position_x != 3, c.moves_b);
        // Partners are recorded whether or not anything moves.
        EXPECT_EQ(a.collide_partner, b.n);
        EXPECT_EQ(b.collide_partner, a.n);
        float rr = a.collide_r + b.collide_r;
        if (c.moves_a && c.moves_b) {
            EXPECT_NEAR(_dist(a, b), rr, 1e-3);
        }
        // A unit pushed by a planet ends (almost) on its rim: the planet's
        // weight pins the shared centre to it.
        if (c.moves_a != c.moves_b) {
            EXPECT_NEAR(_dist(a, b), rr, 0.01 * rr);
        }
    }
}

TEST(KestroCollide, SamePointSplitsToExactlyTwelveWithWeightedCentreKept) {
    for (uint64_t seed : {1u, 2u, 3u, 99u}) {
        auto k = kestro_new(seed);
        Item& a = _plain(*k, 50, 50, 6, 0x100, 1, 0x100);
        Item& b = _plain(*k, 50, 50, 6, 0x100, 1, 0x100);
        collide_loop(*k);
        EXPECT_NEAR(_dist(a, b), 12, 1e-3);
        EXPECT_NEAR((a.position_x + b.position_x) / 2, 50, 1e-3);
        EXPECT_NEAR((a.position_y + b.position_y) / 2, 50, 1e-3);
    }
}

TEST(KestroCollide, PartnerIsTheLargestItemTouched) {
    auto k = kestro_new();
    Item& small = _plain(*k, 0, 0, 6, 0, 0, 7);
    Item& big = _plain(*k, 10, 0, 20, 0, 0, 7);
    Item& mid = _plain(*k, -10, 0, 8, 0, 0, 7);
    collide_loop(*k);
    EXPECT_EQ(small.collide_partner, big.n);
    EXPECT_EQ(mid.collide_partner, big.n);
    EXPECT_EQ(big.collide_partner, mid.n);
}

TEST(KestroCollide, CrowdedTinyCellTestsOnlyAWindowOfThirtyTwo) {
    auto k = kestro_new();
    // 40 items inside a cell narrower than 4: never split, so one random
    // window of 32 consecutive entries is tested; partners only, no moves.
    for (int i = 0; i < 40; i++) _plain(*k, 0.01f * i, 0, 0.5f, 0, 0, 9);
    collide_loop(*k);
    int partnered = 0;
    for (int i = 1; i < k->top; i++) partnered += k->items[i].collide_partner != 0;
    EXPECT_EQ(partnered, 32);
}

TEST(KestroCollide, SplitFindsEveryOverlapInASparseField) {
    // 1500 small items scattered over a wide field, so every cell ends under
    // 33 items: each item that overlaps another must get a partner, items on
    // the cut lines included.
    auto k = kestro_new(7);
    std::vector<int> ids;
    for (int i = 0; i < 1500; i++) {
        float x = static_cast<float>(kestro_rand(*k) % 4000);
        float y = static_cast<float>(kestro_rand(*k) % 4000);
        if (i % 50 == 0) x = 2000;  // on the first cut
        ids.push_back(_plain(*k, x, y, 5, 0, 0, 9).n);
    }
    collide_loop(*k);
    for (int a : ids) {
        bool overlaps = false;
        for (int b : ids) {
            if (a == b) continue;
            Item const& A = k->items[a];
            Item const& B = k->items[b];
            float dx = A.position_x - B.position_x, dy = A.position_y - B.position_y;
            if (dx * dx + dy * dy <= 100) overlaps = true;
        }
        EXPECT_EQ(k->items[a].collide_partner != 0, overlaps) << a;
    }
}

TEST(KestroCollide, MasslessItemsAndNonFinitePositionsStaySane) {
    auto k = kestro_new();
    Item& a = _plain(*k, 0, 0, 6, 1, 1, 1);
    Item& b = _plain(*k, 1, 0, 6, 1, 1, 1);
    a.mass = b.mass = 0;
    Item& c = _plain(*k, NAN, 0, 6, 1, 1, 1);
    Item& d = _plain(*k, INFINITY, 0, 6, 1, 1, 1);
    collide_loop(*k);
    EXPECT_TRUE(std::isfinite(a.position_x) && std::isfinite(b.position_x));
    EXPECT_NEAR(_dist(a, b), 12, 1e-3);
    EXPECT_EQ(c.collide_partner, 0);
    EXPECT_EQ(d.collide_partner, 0);
}

TEST(KestroPhysics, BounceOffBoundsAndEachOther) {
    auto k = kestro_new();
    k->bounds[0] = 0;
    k->bounds[1] = 0;
    k->bounds[2] = 100;
    k->bounds[3] = 100;
    Item& left = _plain(*k, 2, 50, 5, 0, 0, 0);
    left.has_physics = left.has_motion = 1;
    left.motion_vx = -10;
    left.motion_vy = 3;
    Item& bottom = _plain(*k, 50, 99, 5, 0, 0, 0);
    bottom.has_physics = bottom.has_motion = 1;
    bottom.motion_vy = 8;
    sys_loop(*k, 1.0f / 60, 0);
    EXPECT_GT(left.motion_vx, 0);
    EXPECT_FLOAT_EQ(left.motion_vy, 3);
    EXPECT_LT(bottom.motion_vy, 0);

    // Head-on, equal masses: the velocities swap and the pair is separated.
    Item a = {}, b = {};
    a.position_x = 0;
    b.position_x = 8;
    a.collide_r = b.collide_r = 5;
    a.mass = b.mass = 1;
    a.motion_vx = 4;
    b.motion_vx = -2;
    gc_do_collide(*k, &a, &b);
    EXPECT_NEAR(a.motion_vx, -2, 1e-5);
    EXPECT_NEAR(b.motion_vx, 4, 1e-5);
    EXPECT_NEAR(b.position_x - a.position_x, 10, 1e-4);

    // Fixed separation keeps a where it is.
    a.position_x = 0;
    b.position_x = 3;
    gc_do_move_apart(*k, &a, &b, 1);
    EXPECT_FLOAT_EQ(a.position_x, 0);
    EXPECT_NEAR(b.position_x, 10, 1e-4);
}

TEST(KestroSettle, SpreadsPlanetsAndKeepsTheTableRight) {
    for (bool rect : {false, true}) {
        SCOPED_TRACE(rect ? "inside a rectangle" : "free");
        auto k = kestro_new(3);
        KestroMap m = kestro_users(*k, 2);
        std::vector<int> planets;
        for (int i = 0; i < 12; i++)
            planets.push_back(planet_init(*k, m.neutral, 200 + (i % 4) * 3.0f, 200 + (i / 4) * 3.0f,
                                          15 + 10 * i, 5)
                                  .n);
        Item& unit = _plain(*k, 205, 205, 6, 0x100, 1, 0x100);
        int count = k->count, top = k->top;
        if (rect)
            k2_settle(*k, 0, 0, 600, 600);
        else
            k2_settle(*k, 0, 0, 0, 0);
        EXPECT_EQ(k->count, count);
        EXPECT_EQ(k->top, top);
        kestro_check_table(*k);
        EXPECT_FLOAT_EQ(unit.collide_r, 6);
        for (int a : planets) {
            Item const& p = k->items[a];
            EXPECT_EQ(p.push_group, 0u);
            EXPECT_EQ(p.collide_partner, 0);
            EXPECT_FLOAT_EQ(p.collide_r, p.planet_r);
            if (rect) {
                EXPECT_GE(p.position_x, p.collide_r - 0.01f);
                EXPECT_LE(p.position_x, 600 - p.collide_r + 0.01f);
                EXPECT_GE(p.position_y, p.collide_r - 0.01f);
                EXPECT_LE(p.position_y, 600 - p.collide_r + 0.01f);
            }
        }
        // Planets no longer sit on top of each other.
        int overlapping = 0;
        for (int a : planets)
            for (int b : planets)
                if (a < b && _dist(k->items[a], k->items[b]) <
                                 0.5f * (k->items[a].collide_r + k->items[b].collide_r))
                    overlapping++;
        EXPECT_EQ(overlapping, 0);
    }
}

// Coordinates far from the map: the split cannot cut cells that float
// precision no longer divides, and items that lie on every cut are not
// copied down every branch. The pass ends after a bounded number of cells.
TEST(KestroCollide, FarCoordinatesCannotMakeTheSplitRunAway) {
    for (float far : {1e9f, 1e30f, -3e38f}) {
        SCOPED_TRACE(far);
        auto k = kestro_new();
        KestroMap m = kestro_users(*k, 2);
        planet_init(*k, m.neutral, far, 0, 15, 1);
        planet_init(*k, m.neutral, far, far, 15, 1);
        uint32_t g = ((static_cast<uint32_t>(m.users[0]) << 12) | 5u) << 8;
        // A 500-unit fleet: a dense cluster of overlapping units.
        for (int i = 0; i < 500; i++) _plain(*k, float(i % 25) * 3, float(i / 25) * 3, 4, g, 1, g);
        // Big items that straddle every cut of the cluster.
        for (int i = 0; i < 40; i++) _plain(*k, 30, 30, 5000, 1u << 30, 0, 0);
        collide_loop(*k);
        EXPECT_LE(collide_cells(), 4 * 542);
        EXPECT_LE(collide_work(), KESTRO_COLLIDE_WORK_MAX + 542);
        kestro_check_table(*k);
    }
}

}  // namespace
