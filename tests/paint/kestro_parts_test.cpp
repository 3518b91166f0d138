// The particle ring: wrap-around, ageing out, the quads the painter draws
// and the explosion recipes.
#include <cstring>

#include "kestro_fixture.h"
#include "kestro_ui.h"

namespace {

// Each case fills a fresh ring and checks where the last record landed: slot (made - 1) % 2048,
// with the head moving only once the ring is full. After 2050 records the last sits in slot 1, the
// two oldest are overwritten, the head is 2 and the count stays 2048.
TEST(KestroParts, RingWrapsAtTheTwoThousandFortyNinth) {
    struct Case {
        int made, head, count, last_slot;
    };
    const Case cases[] = {
        {1, 0, 1, 0}, {2047, 0, 2047, 2046}, {2048, 0, 2048, 2047},
        {2049, 1, 2048, 0}, {2050, 2, 2048, 1}, {4097, 1, 2048, 0},
    };
    for (auto const& c : cases) {
        auto k = kestro_new();
        Part* last = nullptr;
        for (int i = 0; i < c.made; i++) {
            last = &part_init(*k);
            last->life = static_cast<float>(i);  // a mark to recognise it
        }
        EXPECT_EQ(k->parts_head, c.head) << c.made;
        EXPECT_EQ(k->parts_count, c.count) << c.made;
        // Compares addresses, so part_init must hand back the record inside the ring, not a copy.
        EXPECT_EQ(last, &k->parts[c.last_slot]) << c.made;
        EXPECT_EQ(last->in_use, 1);
        EXPECT_EQ(last->age, 0);
    }
}

TEST(KestroParts, AgeingDropsDeadRecordsFromTheFront) {
    auto k = kestro_new();
    const float lives[] = {0.1f, 0.5f, 0.1f, 1.0f};
    for (float l : lives) part_init(*k).life = l;
    parts_loop(*k, 0.2f);
    // The first one died and left; the third died but stays behind a live one.
    EXPECT_EQ(k->parts_head, 1);
    // The count runs from the head to the newest record, so the dead one in slot 2 is still
    // included.
    EXPECT_EQ(k->parts_count, 3);
    EXPECT_EQ(k->parts[2].in_use, 0);
    // Total age 0.6: the second record dies, and the head also passes the already dead slot 2,
    // going from 1 to 3.
    parts_loop(*k, 0.4f);
    EXPECT_EQ(k->parts_head, 3);
    EXPECT_EQ(k->parts_count, 1);
    parts_loop(*k, 1.0f);
    EXPECT_EQ(k->parts_count, 0);
    // Ageing an empty ring must not push the count below 0.
    parts_loop(*k, 1.0f);
    EXPECT_EQ(k->parts_count, 0);
}

TEST(KestroParts, FadeAndQuadGeometry) {
    auto k = kestro_new();
    Part& p = part_init(*k);
    std::memcpy(p.type, "spark", 6);
    p.life = 0.6f;
    p.a = 1;
    p.va = -1 / 0.6f;
    p.x = 10;
    p.y = 20;
    p.r = 2;
    p.vx = 10;
    Part& hot = part_init(*k);
    hot.life = 1;
    hot.a = 3;  // above 1: paints at 1
    hot.r = 1;

    // Room for two records of six vertices each: 12 floats of position or texture, 24 of colour.
    std::vector<float> xy(2 * 12), uv(2 * 12), rgba(2 * 24);
    struct Step {
        float dt, alpha, cx;
        int live;
    };
    // The dt values add up to ages 0, 0.3, 0.59 and 0.61, so the last step outlives the 0.6 life;
    // its alpha of -1 only marks that case.
    const Step steps[] = {{0, 1, 10, 2}, {0.3f, 0.5f, 13, 2}, {0.29f, 1 - 0.59f / 0.6f, 15.9f, 2},
                          {0.02f, -1, 0, 1}};
    for (auto const& s : steps) {
        parts_loop(*k, s.dt);
        int n = parts_build(*k, xy.data(), uv.data(), rgba.data(), 2);
        ASSERT_EQ(n, s.live);
        if (s.alpha < 0) {
            EXPECT_EQ(k->parts_head, 1);
            continue;
        }
        for (int v = 0; v < 6; v++) EXPECT_NEAR(rgba[v * 4 + 3], s.alpha, 1e-4);
        float cx = 0;
        // The two triangles share a diagonal, whose opposite ends count twice, so the mean is
        // still the centre.
        for (int v = 0; v < 6; v++) cx += xy[v * 2] / 6;
        EXPECT_NEAR(cx, s.cx, 1e-3);
        // The first corner is (-s, -s) unrotated, with texture (0, 0).
        EXPECT_NEAR(xy[0], s.cx - 2, 1e-3);
        EXPECT_NEAR(xy[1], 18, 1e-3);
        EXPECT_EQ(uv[0], 0);
        EXPECT_EQ(uv[10], 1);
        EXPECT_EQ(uv[11], 1);
        EXPECT_FLOAT_EQ(rgba[24 + 3], 1);  // the hot one
    }
}

TEST(KestroParts, ExplosionRecipes) {
    struct Case {
        char const* name;
        float r;  // < 0: a ship explosion
        int count;
    };
    // A NaN radius fails the r < 0 test and so takes the planet branch.
    const Case cases[] = {
        {"ship", -1, 16},        {"planet r 35", 35, 35},      {"planet r 12", 12, 4},
        {"planet r 5", 5, 0},    {"huge planet", 1e6f, 2048},  {"NaN radius", NAN, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto k = kestro_new();
        if (c.r < 0)
            parts_ship_explode(*k, 100, 200);
        else
            parts_planet_explode(*k, 100, 200, c.r);
        EXPECT_EQ(k->parts_count, c.count);
        float reach = c.r < 0 ? 1 + 40.0f / 40 : c.r;
        float base = c.r < 0 ? 1 : 3;
        // Indexing from 0 works because a fresh ring that has not wrapped has its head at 0. The
        // huge planet is checked by count alone.
        for (int i = 0; i < k->parts_count && c.r < 1000; i++) {
            Part const& p = k->parts[i];
            EXPECT_STREQ(p.type, "spark");
            EXPECT_LE(std::hypot(p.x - 100, p.y - 200), reach + 1e-3);
            EXPECT_GE(p.r, 4 * base);
            EXPECT_LE(p.r, 8 * base);
            EXPECT_LE(std::hypot(p.vx, p.vy), 40);
            EXPECT_GE(p.life, 0.5f);
            EXPECT_LE(p.life, 0.7f);
            // Alpha starts at 1 and reaches 0 just as life ends: a life of 0.5 needs a rate of -2.
            EXPECT_NEAR(p.va, -1 / p.life, 1e-5);
            EXPECT_EQ(p.a, 1);
        }
    }
}

}  // namespace
