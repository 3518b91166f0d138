// Screen transitions and picking under a real window: the pick of the
// viewport's corners, the visible area at each orientation, and the
// transitions of the whole shell read back pixel by pixel.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game.h"
#include "gl_fixture.h"
#include "shell_game.h"
#include "trans.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_tex.h"
#include "test_clock.h"

namespace {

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
    expect_point(omyview_get_coords(W / 2, H / 2), W, H, 1);
    driver_set_scale(1);
}

TEST_F(TransPick, VisibleAreaFollowsTheOrientation) {
    gfx_ortho();
    CVector3 a = pmyview_get_coords(0, 0);
    CVector3 b = pmyview_get_coords(W, H);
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
        CVector3 lo{-7, -7, -7}, hi{-7, -7, -7};
        myview_get_display_size(&lo, &hi);
        SCOPED_TRACE(c.orient);
        expect_point(lo, c.lo.x, c.lo.y, c.lo.z);
        expect_point(hi, c.hi.x, c.hi.y, c.hi.z);
    }
    gfx_set_orient(45);
    CVector3 lo{-7, -7, -7}, hi{-7, -7, -7};
    myview_get_display_size(&lo, &hi);
    expect_point(lo, -7, -7, -7);
    expect_point(hi, -7, -7, -7);
}

// A server (or any game before its window) has no framebuffers: a switch
// is immediate and nothing steps or draws.
TEST(TransWithoutWindow, SwitchesAreImmediate) {
    game_trans_reset();  // no transition left from a game before this one
    auto g = std::make_unique<Game>();
    g->headless = 1;
    game_trans_grab(g.get(), 1, 2);
    EXPECT_EQ(game_trans_last_kind(), 2);
    EXPECT_FALSE(game_trans_active());
    EXPECT_EQ(game_trans_loop(*g, 1.0f), 0);
    game_trans_paint(*g);
    game_trans_reset();
}

// ---- transitions under the whole shell ----

// A screen of one colour, optionally with a white band over its top tenth.
class Solid : public State {
public:
    Solid(unsigned rgb_, bool band_) : rgb(rgb_), band(band_) {}
    void init() override {}
    void paint() override {
        gfx_ortho();
        int w = game_get_sw(), h = game_get_sh();
        gfx_fill(rgb, 0, 0, (float)w, (float)h);
        if (band) gfx_fill(0xFFFFFF, 0, 0, (float)w, (float)h / 10);
    }
    void event(Event e) override { types.push_back(e.type); }
    void loop(float) override { loops++; }
    unsigned rgb;
    bool band;
    std::vector<int> types;
    int loops = 0;
};

class Transitions : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        ASSERT_TRUE(game_trans_slot_ok(1) && game_trans_slot_ok(2)) << "no framebuffers";
        a = new Solid(0xFF0000, true);
        b = new Solid(0x0000FF, false);
        GameView::register_state("trans_a", a);
        GameView::register_state("trans_b", b);
        // The start-up transition runs out.
        EXPECT_TRUE(game_trans_active());
        game_trans_loop(*g, 1.0f);
        EXPECT_FALSE(game_trans_active());
        g->view.next("trans_a", -1);
        glGetIntegerv(GL_VIEWPORT, vp);
    }
    // From screen a to screen b with this transition kind; b is captured by
    // the next paint as the shell does it.
    void switch_a_to_b(int mode) {
        game_trans_grab(g, 1, mode);
        g->view.next("trans_b", -1);
        game_trans_grab(g, 2, -1);
    }
    // Steps the running transition by whole 1/60 s frames and draws it.
    void paint_after(int steps) {
        for (int i = 0; i < steps; i++) game_trans_loop(*g, 1.0f / 60);
        game_trans_paint(*g);
    }
    // The colour at a window point (top-left origin), 0xRRGGBB.
    unsigned rgb_at(int x, int y) {
        unsigned char px[4] = {};
        glReadPixels(x, vp[3] - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return (unsigned)px[0] << 16 | (unsigned)px[1] << 8 | px[2];
    }
    unsigned centre() { return rgb_at(vp[2] / 2, vp[3] / 2); }
    unsigned corner() { return rgb_at(vp[2] - 2, vp[3] - 2); }

    Solid* a = nullptr;
    Solid* b = nullptr;
    GLint vp[4] = {};
};

void expect_rgb(unsigned got, double r, double gr, double bl, char const* what) {
    EXPECT_NEAR((double)(got >> 16 & 255), r, 3) << what;
    EXPECT_NEAR((double)(got >> 8 & 255), gr, 3) << what;
    EXPECT_NEAR((double)(got & 255), bl, 3) << what;
}

TEST_F(Transitions, StepsAreWholeSixtiethsOfASecond) {
    switch_a_to_b(2);
    EXPECT_EQ(game_trans_loop(*g, 0.05f), 12);  // three steps
    EXPECT_EQ(game_trans_loop(*g, 0.01f), 1);   // none yet; 0.01 s kept
    EXPECT_EQ(game_trans_loop(*g, 0.01f), 11);  // 0.02 s: one step
    EXPECT_EQ(game_trans_loop(*g, 0.0f), 1);    // 0.0033 s left: none
    EXPECT_EQ(game_trans_loop(*g, 1.0f), 0);
    EXPECT_FALSE(game_trans_active());
}

TEST_F(Transitions, CrossFadeRisesByFifteenths) {
    switch_a_to_b(2);
    for (int k = 0; k <= 15; k += 5) {
        paint_after(k == 0 ? 0 : 5);
        double al = k / 15.0;
        SCOPED_TRACE(k);
        expect_rgb(centre(), 255 * (1 - al), 0, 255 * al, "centre");
    }
}

TEST_F(Transitions, ModesOneAndFourScaleThePictures) {
    struct Case {
        int mode;
        double centre_a, centre_b, corner_a, corner_b;  // weights at a = 9/15
    };
    double al = 9.0 / 15;
    Case cases[] = {
        // mode 1: the outgoing grows over everything and fades; the
        // incoming grows from half size in the middle.
        {1, (1 - al) * (1 - al), al, 1 - al, 0},
        // mode 4: the outgoing shrinks to the middle; the incoming covers
        // everything, shrinking from double size.
        {4, (1 - al) * (1 - al), al, 0, al},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.mode != 1) {
            game_trans_loop(*g, 1.0f);
            g->view.next("trans_a", -1);
        }
        switch_a_to_b(c.mode);
        paint_after(9);
        expect_rgb(centre(), 255 * c.centre_a, 0, 255 * c.centre_b, "centre");
        expect_rgb(corner(), 255 * c.corner_a, 0, 255 * c.corner_b, "corner");
    }
}

TEST_F(Transitions, OtherModesShowAClearedScreen) {
    switch_a_to_b(3);
    paint_after(4);
    expect_rgb(centre(), 0, 0, 0, "centre");
    EXPECT_TRUE(game_trans_active());
}

TEST_F(Transitions, PicturesStayUpright) {
    switch_a_to_b(2);
    paint_after(0);
    expect_rgb(rgb_at(vp[2] / 2, 2), 255, 255, 255, "top band");
    expect_rgb(rgb_at(vp[2] / 2, vp[3] - 3), 255, 0, 0, "bottom");
}

TEST_F(Transitions, TwoSwitchesInOneFrameKeepTheFirstPicture) {
    switch_a_to_b(2);
    b->rgb = 0x00FF00;  // what a second capture of slot 1 would show
    game_trans_grab(g, 1, 2);
    EXPECT_EQ(game_trans_loop(*g, 0), 1);  // restarted, no step taken yet
    EXPECT_TRUE(game_trans_active());
    paint_after(0);
    expect_rgb(centre(), 255, 0, 0, "the first screen");
}

int g_ticks = 0;
int64_t fake_ticks() { return g_ticks * TEST_US_PER_MS; }
void fake_sleep(int ms) { g_ticks += ms; }

// Transition frames are paced like any other: on a clock that only moves
// when the game sleeps, a switch is over within a few more than 15 frames.
TEST_F(Transitions, PacedFramesRunTheTransitionOut) {
    g_ticks = 100000;
    zem_clock_set(fake_ticks, fake_sleep);
    g->view.next("trans_b", 2);
    int frames = 0;
    for (; frames < 100 && game_trans_active(); frames++) {
        game_loop();
        game_paint();
    }
    zem_clock_set(nullptr, nullptr);
    EXPECT_FALSE(game_trans_active());
    EXPECT_LE(frames, 20);
    EXPECT_GE(frames, 15);
}

TEST_F(Transitions, OnlyKeysReachTheScreenMeanwhile) {
    game_trans_grab(g, 1, 2);
    g->view.next("trans_b", -1);
    b->types.clear();
    Event e{};
    for (int type : {EVT_MOUSEDOWN, EVT_MOUSEUP, EVT_WHEEL, EVT_KEYDOWN, EVT_KEYUP}) {
        e.type = type;
        g->event(e);
    }
    EXPECT_EQ(b->types, (std::vector<int>{EVT_KEYDOWN, EVT_KEYUP}));
    int loops = b->loops;
    game_loop();
    EXPECT_EQ(b->loops, loops);  // the transition's loop ran instead
    game_trans_loop(*g, 1.0f);
    game_loop();
    EXPECT_EQ(b->loops, loops + 1);
}

}  // namespace
