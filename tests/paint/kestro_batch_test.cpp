// The triangle batch, colour-blind palette, label rules, background names,
// star sets and sphere meshes, checked without GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "colorblind.h"
#include "kestro_batch.h"
#include "kestro_fixture.h"
#include "kestro_ui.h"

namespace {

// Checks drawing data on the CPU by calling the builders directly and comparing vertices, colours,
// names and counts with values worked out by hand. Batch tests add triangles to a GBatch, while
// FlushLog records a Flush for each batch handed on, which shows when state changes or a full
// batch force a flush. Star tests install a paint host with a fixed screen size, random source and
// clock. The flush observer, the paint host and the colour-blind palette are global, so tests put
// them back when they finish.
struct Flush {
    uint32_t texture, blend;
    size_t count;
};

// The observer captures nothing, so the log is a function-level static shared by all instances.
// The constructor empties it and the destructor removes the observer, so one should live at a
// time.
struct FlushLog {
    static std::vector<Flush>& all() {
        static std::vector<Flush> f;
        return f;
    }
    FlushLog() {
        all().clear();
        gbatch_set_flush_observer([](GBatch const& b) {
            // The observer runs before the batch drops its triangles, so the size is the number
            // being flushed.
            all().push_back(Flush{b.texture, b.blend, b.tris.size()});
        });
    }
    ~FlushLog() { gbatch_set_flush_observer(nullptr); }
};

// Colours are compared as 0xRRGGBBAA. Positions get a tolerance because rotation goes through sine
// and cosine.
void expect_vertex(GVertex const& v, float u, float vv, float x, float y, uint32_t rgba) {
    EXPECT_FLOAT_EQ(v.u, u);
    EXPECT_FLOAT_EQ(v.v, vv);
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_EQ((uint32_t)v.r << 24 | (uint32_t)v.g << 16 | (uint32_t)v.b << 8 | v.a, rgba);
}

TEST(KestroBatch, LineAndTriangleVertices) {
    FlushLog log;
    GBatch b;
    // Width 4 puts the corners 2 to either side of the line: A and B at the start, C and D at the
    // end, joined as triangles ABC and BCD. The colour 0x112233 gains a full alpha of ff.
    batch_draw_line(b, 7, 0x112233, 771, 0, 0, 0, 10, 4);  // straight down: 90 degrees
    ASSERT_EQ(b.tris.size(), 2u);
    uint32_t c = 0x112233ff;
    expect_vertex(b.tris[0].p[0], 0, 0, -2, 0, c);   // A
    expect_vertex(b.tris[0].p[1], 0, 1, 2, 0, c);    // B
    expect_vertex(b.tris[0].p[2], 1, 0, -2, 10, c);  // C
    expect_vertex(b.tris[1].p[0], 0, 1, 2, 0, c);
    expect_vertex(b.tris[1].p[1], 1, 0, -2, 10, c);
    expect_vertex(b.tris[1].p[2], 1, 1, 2, 10, c);   // D
    EXPECT_EQ(b.texture, 7u);
    EXPECT_EQ(b.blend, 771u);

    batch_draw_line(b, 7, 0x112233, 771, 5, 5, 5, 5, 4);  // zero length
    // A line without length has no direction, so it adds nothing.
    EXPECT_EQ(b.tris.size(), 2u);
    batch_draw_triangle(b, 7, 0xff0000, 771, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(b.tris.size(), 3u);
    expect_vertex(b.tris[2].p[0], 0, 0, 1, 2, 0xff0000ff);
    expect_vertex(b.tris[2].p[1], 0, 1, 3, 4, 0xff0000ff);
    expect_vertex(b.tris[2].p[2], 1, 0, 5, 6, 0xff0000ff);
    // Texture and blend never changed, so all three triangles still wait in the batch.
    EXPECT_TRUE(log.all().empty());
}

TEST(KestroBatch, BlitsArePremultipliedRotatedAndTrimmed) {
    FlushLog log;
    GfxImage img{};
    img.frame_w = img.frame_h = 32;
    img.source_w = img.source_h = 32;
    GfxTexture tex{};
    tex.gl = 5;
    tex.tex_w = tex.tex_h = 64;
    GBatch b;
    // The pivot (5, 10) lands on (100, 50) at scale 2, so the left edge is 100 - 5 * 2 = 90 and
    // the top is 50 - 10 * 2 = 30. The 10 by 20 image becomes 20 by 40, which ends at (110, 70).
    batch_ext_blit_ra(b, img, tex, 100, 50, 10, 20, 5, 10, 2, 0, 0xff8040, 128, 1);
    ASSERT_EQ(b.tris.size(), 2u);
    uint32_t c = 0x80402080;  // 255, 128, 64 times 128 / 255
    expect_vertex(b.tris[0].p[0], 0, 0, 90, 30, c);      // TL
    // The 32 pixel frame covers half of the 64 pixel texture, hence 0.5.
    expect_vertex(b.tris[0].p[1], 0.5f, 0, 110, 30, c);  // TR
    expect_vertex(b.tris[0].p[2], 0, 0.5f, 90, 70, c);   // BL
    expect_vertex(b.tris[1].p[2], 0.5f, 0.5f, 110, 70, c);
    EXPECT_EQ(b.blend, 1u);

    GBatch r;  // a quarter turn: (px, py) -> (-py, px)
    // The pivot is the top left corner, so that corner stays put. With y pointing down, a positive
    // angle turns clockwise on screen.
    batch_ext_blit_ra(r, img, tex, 0, 0, 10, 20, 0, 0, 1, static_cast<float>(M_PI / 2), 0xffffff,
                      255, 771);
    expect_vertex(r.tris[0].p[1], 0.5f, 0, 0, 10, 0xffffffff);   // TR (10, 0)
    expect_vertex(r.tris[0].p[2], 0, 0.5f, -20, 0, 0xffffffff);  // BL (0, 20)

    GfxImage trim{};
    trim.frame_x = 10;
    trim.frame_y = 20;
    trim.frame_w = 30;
    trim.frame_h = 40;
    trim.trim_x = 5;
    trim.trim_y = 6;
    trim.source_w = 50;
    trim.source_h = 60;
    tex.tex_w = tex.tex_h = 100;
    GBatch t;
    // The 50 by 60 source is drawn at 100 by 120, so the scale is 2. The trimmed part starts at (5
    // * 2, 6 * 2) = (10, 12) and measures 60 by 80, ending at (70, 92). Its texture coordinates
    // run from 10 / 100 and 20 / 100 to 40 / 100 and 60 / 100.
    batch_ext_blit(t, trim, tex, 0, 0, 100, 120, 0xffffff, 255, 771);
    ASSERT_EQ(t.tris.size(), 2u);
    expect_vertex(t.tris[0].p[0], 0.1f, 0.2f, 10, 12, 0xffffffff);
    expect_vertex(t.tris[1].p[2], 0.4f, 0.6f, 70, 92, 0xffffffff);
}

TEST(KestroBatch, FlushesOnTextureBlendAndFullBatch) {
    FlushLog log;
    GBatch b;
    batch_draw_triangle(b, 1, 0, 771, 0, 0, 1, 0, 0, 1);
    batch_draw_triangle(b, 1, 0, 771, 0, 0, 1, 0, 0, 1);
    batch_draw_triangle(b, 2, 0, 771, 0, 0, 1, 0, 0, 1);  // new texture
    batch_draw_triangle(b, 2, 0, 1, 0, 0, 1, 0, 0, 1);    // new blend
    // Four triangles give two flushes: the third pushes out the first pair, the fourth pushes out
    // the third, and the fourth itself still waits.
    ASSERT_EQ(log.all().size(), 2u);
    EXPECT_EQ(log.all()[0].texture, 1u);
    EXPECT_EQ(log.all()[0].count, 2u);
    EXPECT_EQ(log.all()[1].texture, 2u);
    // A flush must use the old blend, not the one of the triangle that caused it.
    EXPECT_EQ(log.all()[1].blend, 771u);
    b.flush();
    // Flushing also clears the remembered texture.
    EXPECT_EQ(b.texture, 0u);
    EXPECT_TRUE(b.tris.empty());
    log.all().clear();
    for (int i = 0; i < 8191; i++) batch_draw_triangle(b, 3, 0, 771, 0, 0, 1, 0, 0, 1);
    EXPECT_TRUE(log.all().empty());
    batch_draw_triangle(b, 3, 0, 771, 0, 0, 1, 0, 0, 1);  // the 8192nd
    // The batch flushes on the triangle that fills it, not on the one after.
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0].count, 8192u);
    EXPECT_TRUE(b.tris.empty());
    b.flush();  // empty: nothing
    EXPECT_EQ(log.all().size(), 1u);
}

TEST(KestroBatch, CircleSegmentsAreClamped) {
    // Four floats per segment, inner x and y then outer x and y, with room for the maximum of 128
    // segments.
    std::vector<float> xy(128 * 4);
    // Requests below the minimum, negative ones included, are raised to 33, and large ones are cut
    // to 128, which keeps writes inside the buffer.
    EXPECT_EQ(draw_circle_build(0, 0, 10, 10, 2, xy.data()), 33);
    EXPECT_EQ(draw_circle_build(0, 0, 10, 500, 2, xy.data()), 128);
    EXPECT_EQ(draw_circle_build(0, 0, 10, -5, 2, xy.data()), 33);
    draw_circle_build(0, 0, 10, 40, 2, xy.data());
    // Angle 0 points along y. With radius 10 and width 2 the ring runs from 9 to 11.
    EXPECT_NEAR(xy[1], 9, 1e-5);   // inner at angle 0: (0, r - w/2)
    EXPECT_NEAR(xy[3], 11, 1e-5);  // outer
}

TEST(KestroColorblind, FirstComeFirstServedThenOverflow) {
    colorblind_enable(false);
    // The palette is global, so the test starts from an empty one whatever ran before.
    colorblind_reset();
    EXPECT_EQ(colorblind_map(0x123456), 0x123456);  // off
    colorblind_enable(true);
    EXPECT_EQ(colorblind_map(0x808080), 0x808080);  // grey below 170
    EXPECT_EQ(colorblind_map(0x000000), 0x000000);
    EXPECT_EQ(colorblind_map(0xaaaaaa), 0x0000ff);  // 170 is mapped
    // A repeated colour gets its earlier answer and uses up no new palette entry.
    EXPECT_EQ(colorblind_map(0xaaaaaa), 0x0000ff);
    int const want[] = {0xff0000, 0xffff00, 0x00ffff, 0xffffff, 0xff8800, 0x99ff99,
                        0xff9999, 0x00ff00, 0xbb00ff, 0xff88ff, 0x9999ff};
    // The inputs 0x010001, 0x020001 and so on are all different, so they take the remaining 11 of
    // the 12 entries in order.
    for (int i = 0; i < 11; i++) EXPECT_EQ(colorblind_map(0x010000 * (i + 1) + 1), want[i]);
    EXPECT_EQ(colorblind_map(0x777701), 0x777701);  // the 13th
    // Overflow switches the mapping off even for colours that had an entry, until the next reset.
    EXPECT_EQ(colorblind_map(0xaaaaaa), 0xaaaaaa);  // everything passes now
    colorblind_reset();
    EXPECT_EQ(colorblind_map(0x777701), 0x0000ff);
    // Leaves the global palette off and empty for later tests.
    colorblind_enable(false);
    colorblind_reset();
}

TEST(KestroLabels, RelationAgainstMask) {
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 3);
    int me = m.users[0], enemy = m.users[1], mate = m.users[2];
    // Two users share team 77 and the third is on 78, so each kind of relation has an example.
    k->items[mate].user_team_n = k->items[me].user_team_n = 77;
    k->items[enemy].user_team_n = 78;
    k->items[m.neutral].user_neutral = 1;
    // Bit 8 is left out, so labels of plain enemies stay hidden from this user.
    k->items[me].ui_ships_show_mask = 1 | 2 | 4 | 16;
    // Relations are bits: 1 own, 2 same team, 4 neutral, 8 other and 16 revealed. A revealed enemy
    // seen by user 0 gives 8 + 16 = 24, which is shown because 24 & 23 is not zero. With
    // planet_mask 4 the 8 disappears, leaving 0, or 16 once revealed.
    struct Case {
        int owner, user, planet_mask, reveal, relation;
        bool shown;
    } const cases[] = {
        {me, me, 0, 0, 1, true},          {mate, me, 0, 0, 2, true},
        {m.neutral, me, 0, 0, 4, true},   {enemy, me, 0, 0, 8, false},
        {enemy, me, 4, 0, 0, false},      {enemy, me, 4, 1, 16, true},
        {enemy, 0, 0, 0, 8, false},       {m.neutral, 0, 0, 0, 4, true},
        {enemy, 0, 0, 1, 24, true},       {me, 0, 0, 0, 8, false},
        {enemy, 4000, 0, 0, 8, false},    // no live user reads as none
    };
    for (Case const& c : cases) {
        Item& p = planet_init(*k, c.owner, 0, 0, 10, 5);
        p.planet_mask = c.planet_mask;
        k->items[c.owner].user_reveal = c.reveal;
        // Item 4000 does not exist, so it falls back to user 0, the case without a viewer.
        int user = kestro_item(*k, c.user) ? c.user : 0;
        int rel = kestro_label_relation(*k, p, user);
        EXPECT_EQ(rel, c.relation) << c.owner << " for " << c.user;
        EXPECT_EQ((rel & kestro_label_mask(*k, user)) != 0, c.shown) << c.owner << " for " << c.user;
        // Undoes the reveal and removes the planet, so that no case affects the next.
        k->items[c.owner].user_reveal = 0;
        k2_destroy(*k, p.n);
    }
    // 23 is 1 + 2 + 4 + 16, the same set that the user above was given.
    EXPECT_EQ(kestro_label_mask(*k, 0), 23);
}

TEST(KestroBackground, ImageNames) {
    auto k = kestro_new();
    // Zero has a name of its own. Other numbers take the remainder by 4, made non-negative, plus
    // one: 5 gives 02, and -1 has remainder 3 and gives 04. The smallest int is a multiple of 4,
    // so it gives 01; it checks that negation does not overflow.
    struct Case {
        int n;
        char const* name;
    } const cases[] = {{0, "background05"}, {1, "background02"}, {2, "background03"},
                       {3, "background04"}, {4, "background01"}, {5, "background02"},
                       {-1, "background04"}, {-4, "background01"}, {-2147483647 - 1, "background01"}};
    char out[32];
    for (Case const& c : cases) {
        k->bkgr_n = c.n;
        bkgr_image_name(*k, out);
        EXPECT_STREQ(out, c.name) << c.n;
    }
    std::memcpy(k->bkgr_src, "sixteen-chars-xx", 16);  // no terminator in the field
    // A source name takes precedence over the number. All 16 characters are used, so the copy must
    // stop at the field size and add its own terminator.
    bkgr_image_name(*k, out);
    EXPECT_STREQ(out, "sixteen-chars-xx");
}

// The callbacks capture nothing, so their state lives in statics. These outlast the object and are
// not reset, so tests compare changes in seq and now, not absolute values.
struct StarHost {
    static int& w() { static int v = 640; return v; }
    static int& h() { static int v = 480; return v; }
    static int& seq() { static int v = 0; return v; }
    static int64_t& now() { static int64_t v = 0; return v; }
    StarHost() {
        KestroPaintHost host{};
        host.screen_size = [](int* ww, int* hh) {
            *ww = w();
            *hh = h();
        };
        host.shell_size = host.screen_size;
        // Predictable numbers, and seq also counts the calls, which reveals when stars are made
        // anew.
        host.rand = [] { return seq()++ * 7919; };
        host.ticks_ms = [] { return now(); };
        kestro_paint_host_set(&host);
    }
    ~StarHost() { kestro_paint_host_set(nullptr); }
};

TEST(KestroBackground, StarCountsAndReinitOnModeChange) {
    int count = 0, R = 0;
    bkgr_star_counts(640, 480, &count, &R);
    // The counts fit one star per 3600 square pixels: 640 * 480 / 3600 is 85.
    EXPECT_EQ(count, 85);
    EXPECT_EQ(R, 452);
    bkgr_star_counts(1920, 1080, &count, &R);
    // The same rule would give 576 here, so the count is capped at 256.
    EXPECT_EQ(count, 256);
    bkgr_star_counts(0, 0, &count, &R);
    EXPECT_EQ(count, 0);

    StarHost host;
    auto k = kestro_new();
    k->bkgr_stars = 1;
    EXPECT_EQ(bkgr_stars_step(*k), 85);
    // A copy, because the next step moves the stars in place.
    BkgrStar first = bkgr_stars()[0];
    StarHost::now() += 1000;
    bkgr_stars_step(*k);  // drift: 3 units a second
    // A star that drifts past -452 comes back on the other side, 904 further on: -450 moves to
    // -453 and wraps to 451.
    EXPECT_NEAR(bkgr_stars()[0].x, first.x - 3 < -452 ? first.x - 3 + 904 : first.x - 3, 1e-3);
    int before = StarHost::seq();
    k->bkgr_stars = 2;
    bkgr_stars_step(*k);
    EXPECT_GT(StarHost::seq(), before);  // re-initialised
    before = StarHost::seq();
    bkgr_stars_step(*k);
    k->bkgr_stars = 1;
    bkgr_stars_step(*k);
    // Staying in mode 2 and then returning to 1 must make the field anew, with at least four
    // random numbers for each of the 85 stars.
    EXPECT_GE(StarHost::seq(), before + 85 * 4);
    BkgrStar held = bkgr_stars()[3];
    k->bkgr_stars = 9;  // unknown mode: stars kept, not moved
    StarHost::now() += 500;
    bkgr_stars_step(*k);
    EXPECT_EQ(bkgr_stars()[3].x, held.x);
    EXPECT_EQ(bkgr_stars()[3].z, held.z);
}

TEST(KestroBackground, StarDepthNeverZero) {
    // Supplies the clock, and its destructor removes the host that the test installs over it
    // below.
    StarHost host;
    KestroPaintHost zero{};
    zero.screen_size = [](int* w, int* h) {
        *w = 800;
        *h = 600;
    };
    zero.shell_size = zero.screen_size;
    zero.rand = [] { return 0; };  // z = 0 % 2R = 0
    zero.ticks_ms = [] { return StarHost::now(); };
    kestro_paint_host_set(&zero);
    auto k = kestro_new();
    // Each pass changes the mode, so the stars are made again from the all-zero random source.
    for (int mode : {2, 3, 1}) {
        k->bkgr_stars = mode;
        k->clock = 12.5f;
        int n = bkgr_stars_step(*k);
        StarHost::now() += 16;
        // The second step, 16 ms later, checks moved stars and not just fresh ones.
        n = bkgr_stars_step(*k);
        for (int i = 0; i < n; i++) {
            BkgrStar const& s = bkgr_stars()[i];
            EXPECT_GE(s.z, 1.0f) << mode;
            EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.brightness));
        }
    }
}

// The star count and radius come from the whole screen, also while one half
// of a two-player screen paints with half the width.
TEST(KestroBackground, StarsCountTheWholeScreen) {
    struct Case {
        int shell_w, shell_h, paint_w, paint_h, count;
    } const cases[] = {
        {1024, 640, 1024, 640, 182},  // one player
        {1024, 640, 512, 640, 182},   // one half of two players
        {640, 1024, 640, 512, 182},   // halves stacked
    };
    // Static, so that the callbacks below can read the current case without capturing anything.
    static Case const* now_case = nullptr;
    for (Case const& c : cases) {
        now_case = &c;
        KestroPaintHost host{};
        host.screen_size = [](int* w, int* h) {
            *w = now_case->paint_w;
            *h = now_case->paint_h;
        };
        host.shell_size = [](int* w, int* h) {
            *w = now_case->shell_w;
            *h = now_case->shell_h;
        };
        host.rand = [] { return 12345; };
        host.ticks_ms = [] { return int64_t{0}; };
        kestro_paint_host_set(&host);
        // A new game for each case, with the host already in place.
        auto k = kestro_new();
        k->bkgr_stars = 1;
        // Counting by the painted half would give 512 * 640 / 3600 = 91 instead of 182.
        EXPECT_EQ(bkgr_stars_step(*k), c.count) << c.paint_w << "x" << c.paint_h;
    }
    // The callbacks read now_case, which points into this test's array, so they must not stay
    // installed after it returns.
    kestro_paint_host_set(nullptr);
}

TEST(KestroPlanetMesh, TriangleCounts) {
    planet_paint_init();
    planet_paint_init();  // builds once
    for (int s = 0; s < 16; s++) {
        // Counts follow 4 * rings * (rings - 1), so 4 rings give 48. The smooth mesh takes its
        // rings from the root of half the faces, sqrt(32 / 2) = 4.
        EXPECT_EQ(planet_mesh_triangles(0, 0, s), 48) << s;
        EXPECT_EQ(planet_mesh_triangles(1, 0, s), 4 * 5 * 4) << s;  // sqrt(32) = 5 rings
    }
    EXPECT_EQ(planet_mesh_triangles(0, 1, 0), 80);    // 50 faces: 5 rings
    EXPECT_EQ(planet_mesh_triangles(0, 1, 15), 224);  // 128 faces: 8 rings
    // The faceted mesh uses the root of all faces: sqrt(128) rounds down to 11, and 4 * 11 * 10 =
    // 440.
    EXPECT_EQ(planet_mesh_triangles(1, 1, 15), 440);  // faceted: 11 rings
    // The last index is 15; one past it yields no triangles instead of reading beyond the table.
    EXPECT_EQ(planet_mesh_triangles(0, 1, 16), 0);
}

}  // namespace
