// The 2D graphics state without drawing: the clip stack, coordinate
// conversion and the view fix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "zem_gfx.h"
#include "zem_tex.h"

namespace {

// Checks the numbers behind the 2D layer with no GL window: view defaults, the clip stack, and
// conversion between logical and window coordinates for rectangles, points and events. The layer's
// state is global, so the fixture supplies an 800 x 600 host window and runs gfx_deinit and
// gfx_init before each test, then drops both afterwards. Clips are given in the current
// translation, kept in absolute terms and handed back in local ones. Conversions go through the
// view centre, shift, scale and orientation, which each test sets before converting.
class GfxState : public ::testing::Test {
protected:
    void SetUp() override {
        GfxHostFacts f = {"desktop", 800, 600, 1.0f};
        _gfx_host_set_facts(&f);
        gfx_deinit();
        gfx_init();
    }
    void TearDown() override {
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
    }
};

// Compares the fields as they stand, without normalising: a turned rectangle has a negative width
// or height, and that sign is part of the expected result.
void expect_rect(GfxRect want, GfxRect got, float tol = 1e-3f) {
    EXPECT_NEAR(want.x, got.x, tol);
    EXPECT_NEAR(want.y, got.y, tol);
    EXPECT_NEAR(want.w, got.w, tol);
    EXPECT_NEAR(want.h, got.h, tol);
}

}  // namespace

TEST_F(GfxState, DefaultsAndViewFix) {
    int x, y, w, h;
    gfx_get_size(&w, &h);
    EXPECT_EQ(256, w);
    EXPECT_EQ(256, h);
    EXPECT_EQ(0.0f, gfx_get_orient());
    EXPECT_EQ(1.0f, gfx_get_scale());
    gfx_get_view(&x, &y, &w, &h);
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);

    // A set view lasts until the window size changes.
    gfx_set_view(10, 20, 300, 200);
    gfx_ortho();
    // Neither gfx_ortho nor a repeated gfx_init may drop the view while the host still reports 800
    // x 600.
    gfx_init();
    gfx_get_view(&x, &y, &w, &h);
    EXPECT_EQ(10, x);
    EXPECT_EQ(300, w);
    GfxHostFacts f = {"desktop", 1024, 768, 1.0f};
    _gfx_host_set_facts(&f);
    // The new host size takes effect here: gfx_ortho replaces the view set by hand with the full
    // 1024 x 768 window.
    gfx_ortho();
    gfx_get_view(&x, &y, &w, &h);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_EQ(1024, w);
    EXPECT_EQ(768, h);

    gfx_set_shift(2.7f, -3.2f);
    gfx_get_shift(&x, &y);
    // The shift reads back cut towards zero: 2.7 gives 2, and -3.2 gives -3 where rounding down
    // would give -4.
    EXPECT_EQ(2, x);
    EXPECT_EQ(-3, y);
}

TEST_F(GfxState, NoClipLeavesRectanglesAlone) {
    GfxRect dst = {-5, 3, 100, 50}, src = {0, 0, 1, 1};
    // With an empty stack even a rectangle that starts off screen at x -5 counts as visible and
    // keeps its size.
    EXPECT_TRUE(_gfx_clip(&dst, &src));
    expect_rect(GfxRect{-5, 3, 100, 50}, dst);
    expect_rect(GfxRect{0, 0, 1, 1}, src);
}

// The source loses the same fraction as the destination on each axis. In the third case the clip
// keeps y 10 to 30 of a height of 40, so the source starts at 10 / 40 = 0.25 and keeps 20 / 40 =
// 0.5 of its height. Its x range stays 0.5 wide because nothing is cut sideways.
TEST_F(GfxState, ClipTestShrinksSourceInProportion) {
    struct Case {
        GfxRect clip, dst, src;
        bool visible;
        GfxRect want_dst, want_src;
    } const cases[] = {
        // left 25 of 100 cut: source keeps its right three quarters
        {{25, 0, 200, 200}, {0, 0, 100, 10}, {0, 0, 1, 1}, true, {25, 0, 75, 10}, {0.25f, 0, 0.75f, 1}},
        // right half cut
        {{0, 0, 50, 200}, {0, 0, 100, 10}, {0, 0, 1, 1}, true, {0, 0, 50, 10}, {0, 0, 0.5f, 1}},
        // top and bottom cut on a sub-rectangle source
        {{0, 10, 100, 20}, {0, 0, 10, 40}, {0.5f, 0, 0.5f, 1}, true, {0, 10, 10, 20}, {0.5f, 0.25f, 0.5f, 0.5f}},
        // fully outside
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 1, 1}, false, {}, {}},
        // touching edge only
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 1, 1}, false, {}, {}},
        // empty destinations
        {{0, 0, 10, 10}, {1, 1, 0, 5}, {0, 0, 1, 1}, false, {}, {}},
        {{0, 0, 10, 10}, {1, 1, 5, -1}, {0, 0, 1, 1}, false, {}, {}},
        // empty clip
        {{0, 0, 0, 10}, {0, 0, 5, 5}, {0, 0, 1, 1}, false, {}, {}},
    };
    for (auto const& c : cases) {
        GfxRect clip = c.clip, dst = c.dst, src = c.src;
        bool vis = _gfx_clip_test(clip, &dst, &src);
        EXPECT_EQ(c.visible, vis) << c.dst.x << "," << c.dst.y;
        // Hidden cases have no expected rectangles; what the call leaves in dst and src is then
        // not checked.
        if (vis && c.visible) {
            expect_rect(c.want_dst, dst);
            expect_rect(c.want_src, src);
            EXPECT_FALSE(std::isnan(src.x) || std::isnan(src.w));
        }
        // Without a source the destination is clipped the same way.
        GfxRect dst2 = c.dst;
        EXPECT_EQ(c.visible, _gfx_clip_test(clip, &dst2, nullptr));
    }
}

TEST_F(GfxState, ClipStackIntersectsAndCountsPastEight) {
    gfx_clip(0, 0, 100, 100);
    gfx_clip(50, -10, 100, 40);  // intersected with the parent: (50, 0, 50, 30)
    GfxRect dst = {0, 0, 200, 200};
    ASSERT_TRUE(_gfx_clip(&dst, nullptr));
    expect_rect(GfxRect{50, 0, 50, 30}, dst);
    gfx_unclip();
    gfx_unclip();
    EXPECT_EQ(0, _gfx_get_clip_depth());

    // A child entirely outside its parent hides everything below it.
    gfx_clip(0, 0, 10, 10);
    gfx_clip(20, 20, 10, 10);
    dst = GfxRect{0, 0, 100, 100};
    EXPECT_FALSE(_gfx_clip(&dst, nullptr));
    gfx_unclip();
    gfx_unclip();

    // Eight nested clips still draw; the ninth hides every clipped draw
    // until it is popped.
    for (int i = 0; i < 8; i++) gfx_clip((float)i, (float)i, 100, 100);
    dst = GfxRect{0, 0, 50, 50};
    ASSERT_TRUE(_gfx_clip(&dst, nullptr));
    // The tightest corner wins: the last clip starts at 7, and 50 - 7 leaves 43.
    expect_rect(GfxRect{7, 7, 43, 43}, dst);
    // Larger than its parents, this clip would cut nothing by its coordinates; only its place as
    // the ninth hides the draw.
    gfx_clip(0, 0, 1000, 1000);
    EXPECT_EQ(9, _gfx_get_clip_depth());
    dst = GfxRect{0, 0, 50, 50};
    EXPECT_FALSE(_gfx_clip(&dst, nullptr));
    gfx_clip(0, 0, 1000, 1000);  // a tenth is counted too
    // Ten less one is still nine, so drawing stays hidden; the next pop reaches eight and the
    // stored clips apply again.
    gfx_unclip();
    dst = GfxRect{0, 0, 50, 50};
    EXPECT_FALSE(_gfx_clip(&dst, nullptr));
    gfx_unclip();
    dst = GfxRect{0, 0, 50, 50};
    EXPECT_TRUE(_gfx_clip(&dst, nullptr));
    for (int i = 0; i < 12; i++) gfx_unclip();  // extra pops stop at 0
    EXPECT_EQ(0, _gfx_get_clip_depth());
}

TEST_F(GfxState, ClipInsideATranslationStaysPutOnScreen) {
    gfx_translate(10, 20);
    gfx_clip(0, 0, 30, 30);  // stored as (10, 20, 30, 30)
    GfxRect dst = {-100, -100, 1000, 1000};
    ASSERT_TRUE(_gfx_clip(&dst, nullptr));
    expect_rect(GfxRect{0, 0, 30, 30}, dst);  // local coordinates
    // Undoing the translation must not move the clip, so the same area now reads (10, 20) in local
    // coordinates.
    gfx_translate(-10, -20);
    dst = GfxRect{-100, -100, 1000, 1000};
    ASSERT_TRUE(_gfx_clip(&dst, nullptr));
    expect_rect(GfxRect{10, 20, 30, 30}, dst);
    // A nested clip under a further translation intersects in absolute terms.
    gfx_translate(25, 25);
    gfx_clip(0, 0, 100, 100);  // absolute (25, 25) .. clipped to (25, 25, 15, 25)
    dst = GfxRect{-100, -100, 1000, 1000};
    ASSERT_TRUE(_gfx_clip(&dst, nullptr));
    // The outer clip ends at (40, 50) in absolute terms and the inner one starts at (25, 25),
    // which leaves 15 x 25. Subtracting the translation puts its corner at local (0, 0).
    expect_rect(GfxRect{0, 0, 15, 25}, dst);
    gfx_unclip();
    gfx_translate(-25, -25);
    gfx_unclip();
}

// The point (157, 124) is chosen to land on the view centre: 157 + 3 - 160 = 0 and 124 - 4 - 120 =
// 0. Rotation therefore leaves the corner alone and turns only the width and height. In the last
// case x is (0 + 3 - 160) * 2 + 360 = 46.
TEST_F(GfxState, CoordinateRoundTripsAtRightAngles) {
    gfx_set_view(40, 30, 640, 480);
    gfx_set_size(320, 240);
    gfx_set_scale(2.0f);
    gfx_set_shift(3, -4);
    struct Case {
        float deg;
        GfxRect logical;
        GfxRect window;  // expected window rectangle of the logical one
    } const cases[] = {
        // centre (360, 270); p + shift - (160, 120) scaled by 2 then rotated
        {0, {157, 124, 10, 5}, {360, 270, 20, 10}},
        {90, {157, 124, 10, 5}, {360, 270, -10, 20}},
        {180, {157, 124, 10, 5}, {360, 270, -20, -10}},
        {270, {157, 124, 10, 5}, {360, 270, 10, -20}},
        {0, {0, 0, 320, 240}, {46, 22, 640, 480}},
    };
    for (auto const& c : cases) {
        gfx_set_orient(c.deg);
        GfxRect hw = gfx_rect_to_hwrect(c.logical);
        expect_rect(c.window, hw, 1e-3f);
        // Converting back must restore the logical rectangle, including the sign of its width and
        // height.
        GfxRect back = gfx_hwrect_to_rect(hw);
        expect_rect(c.logical, back, 1e-3f);
        GfxRect p = gfx_pos_to_hwpos(c.logical);
        EXPECT_NEAR(c.window.x, p.x, 1e-3f);
        EXPECT_NEAR(c.window.y, p.y, 1e-3f);
        GfxRect q = gfx_hwpos_to_pos(p);
        EXPECT_NEAR(c.logical.x, q.x, 1e-3f);
        EXPECT_NEAR(c.logical.y, q.y, 1e-3f);
    }
}

TEST_F(GfxState, FocusRectangleInWindowCoordinates) {
    gfx_set_view(0, 0, 800, 600);
    gfx_set_size(400, 300);
    gfx_set_scale(2);
    gfx_focus(GfxRect{10, 20, 30, 40});
    // Relative to the centre, x is (10 - 200) * 2 + 400 = 20 and y is (20 - 150) * 2 + 300 = 40.
    expect_rect(GfxRect{20, 40, 60, 80}, _gfx_get_focus_fixed());
    gfx_blur();
    expect_rect(GfxRect{0, 0, 0, 0}, _gfx_get_focus_fixed());  // the logical origin
}

TEST_F(GfxState, ZeroScaleDoesNotMakeNaN) {
    gfx_set_scale(0);
    // Going back to logical units undoes the scale, which at 0 has no inverse. The check is for
    // NaN only, not for a particular result.
    GfxRect r = gfx_hwrect_to_rect(GfxRect{5, 5, 10, 10});
    EXPECT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.w) || std::isnan(r.h));
}

TEST_F(GfxState, EventCorrectionConvertsPointerEventsOnly) {
    gfx_set_view(0, 0, 800, 600);
    gfx_set_size(800, 600);
    Event key = {};
    key.type = 6;
    key.x = 400;
    key.y = 300;
    key.key = 27;
    Event before = key;
    gfx_event_correct(&key);
    // Comparing the whole struct shows that the hw_ fields stay untouched too.
    EXPECT_EQ(0, memcmp(&before, &key, sizeof key));

    Event wheel = {};
    wheel.type = 14;
    wheel.x = 400;
    wheel.y = 300;
    wheel.dx = 0;
    wheel.dy = -1;
    gfx_event_correct(&wheel);
    EXPECT_FLOAT_EQ(400, wheel.x);
    EXPECT_FLOAT_EQ(300, wheel.y);
    // Here logical and window coordinates coincide, so x keeps its value while hw_x receives the
    // original.
    EXPECT_FLOAT_EQ(400, wheel.hw_x);
    EXPECT_FLOAT_EQ(300, wheel.hw_y);
    EXPECT_FLOAT_EQ(-1, wheel.dy);
    EXPECT_FLOAT_EQ(-1, wheel.hw_dy);

    // Logical 400 x 300 at scale 2 turned 90 degrees: a move of (10, 0) in
    // the window is (0, -5) in the logical area.
    gfx_set_size(400, 300);
    gfx_set_scale(2);
    gfx_set_orient(90);
    struct Case {
        int type;
        bool converted;
    } const cases[] = {{8, true}, {9, true}, {10, true}, {14, true}, {11, false}, {12, false},
                       {13, false}, {15, false}, {1, false}, {0, false}, {-1, false}, {40, false}};
    for (auto const& c : cases) {
        Event e = {};
        e.type = c.type;
        e.x = 400;
        e.y = 300;
        e.dx = 10;
        e.dy = 0;
        gfx_event_correct(&e);
        if (c.converted) {
            // Window (400, 300) is the view centre and maps to the logical centre (200, 150) at
            // any angle; the turn shows only in the movement. (10, 0) halves to (5, 0) and turns
            // back to (0, -5).
            EXPECT_NEAR(200, e.x, 1e-3) << c.type;
            EXPECT_NEAR(150, e.y, 1e-3);
            EXPECT_NEAR(0, e.dx, 1e-3);
            EXPECT_NEAR(-5, e.dy, 1e-3);
            EXPECT_FLOAT_EQ(400, e.hw_x);
            EXPECT_FLOAT_EQ(10, e.hw_dx);
        } else {
            EXPECT_FLOAT_EQ(400, e.x) << c.type;
            EXPECT_FLOAT_EQ(10, e.dx);
            EXPECT_FLOAT_EQ(0, e.hw_x);
        }
    }
    gfx_event_correct(nullptr);
}
