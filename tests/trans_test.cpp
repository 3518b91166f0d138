// Screen transitions and picking under a real window: the pick of the
// viewport's corners, and the visible area at each orientation.
#include <gtest/gtest.h>

#include <memory>

#include "gl_fixture.h"
#include "trans.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_tex.h"

namespace {

// Checks, in a real GL window, where viewport points land on the drawing plane and which corners
// bound the visible area at each orientation. SetUp opens the window before starting the graphics
// layer on it, and TearDown shuts that layer down while the window still exists. Each test sets
// the orthographic view before it picks, since the expected points are in its units.
class TransPick : public ::testing::Test {
protected:
    static constexpr int W = 160, H = 96;
    void SetUp() override {
        win = std::make_unique<GlWindow>(W, H);
        ASSERT_TRUE(win->ok()) << win->error();
        GfxHostFacts f = {"desktop", W, H, 1.0f};
        _gfx_host_set_facts(&f);
        gfx_deinit();
        gfx_init();
        gfx_set_size(W, H);
        gfx_set_orient(0);
    }
    void TearDown() override {
        gfx_set_orient(0);
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
        win.reset();
    }
    std::unique_ptr<GlWindow> win;
};

void expect_point(CVector3 got, float x, float y, float z) {
    SCOPED_TRACE(testing::Message() << "got " << got.x << "," << got.y << "," << got.z);
    EXPECT_NEAR(got.x, x, 1e-2);
    EXPECT_NEAR(got.y, y, 1e-2);
    EXPECT_NEAR(got.z, z, 1e-3);
}

TEST_F(TransPick, CornersOfTheViewportMapOntoThePlane) {
    gfx_ortho();
    SCOPED_TRACE("corners");
    expect_point(pmyview_get_coords(0, 0), 0, 0, 1);
    expect_point(pmyview_get_coords(W, H), W, H, 1);
    expect_point(pmyview_get_coords(40, 10), 40, 10, 1);
    // Window coordinates on a drawable twice as dense.
    driver_set_scale(2);
    // At scale 2 the window point (80, 48) is drawable pixel (160, 96), the far corner.
    expect_point(omyview_get_coords(W / 2, H / 2), W, H, 1);
    // The scale belongs to the driver, not to this fixture, so it is put back for the tests that
    // follow.
    driver_set_scale(1);
}

TEST_F(TransPick, VisibleAreaFollowsTheOrientation) {
    gfx_ortho();
    CVector3 a = pmyview_get_coords(0, 0);
    CVector3 b = pmyview_get_coords(W, H);
    // With a = (0, 0) and b = (160, 96), 180 swaps both axes, 270 swaps only x, giving lo (160, 0)
    // and hi (0, 96), and 90 swaps only y, giving lo (0, 96) and hi (160, 0).
    struct Case {
        int orient;
        CVector3 lo, hi;
    } cases[] = {
        {0, a, b},
        {180, b, a},
        {270, {b.x, a.y, a.z}, {a.x, b.y, b.z}},
        {90, {a.x, b.y, a.z}, {b.x, a.y, b.z}},
    };
    for (auto const& c : cases) {
        // The orientation only picks the order; the matrices stay.
        gfx_set_orient((float)c.orient);
        // No expected corner holds -7, so a value left unwritten fails the comparison.
        CVector3 lo{-7, -7, -7}, hi{-7, -7, -7};
        myview_get_display_size(&lo, &hi);
        SCOPED_TRACE(c.orient);
        expect_point(lo, c.lo.x, c.lo.y, c.lo.z);
        expect_point(hi, c.hi.x, c.hi.y, c.hi.z);
    }
    // An angle other than the four quarter turns writes neither output, so both keep their -7
    // fill.
    gfx_set_orient(45);
    CVector3 lo{-7, -7, -7}, hi{-7, -7, -7};
    myview_get_display_size(&lo, &hi);
    expect_point(lo, -7, -7, -7);
    expect_point(hi, -7, -7, -7);
}

}  // namespace
