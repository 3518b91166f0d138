// The in-match view: margins, fit, rotation and the two matrices (no GL).
#include <gtest/gtest.h>

#include <cmath>

#include "kestro_fixture.h"
#include "kestro_ui.h"

namespace {

struct HostPin {
    // A function-local static lets the lambdas below, which capture nothing, read whatever a test
    // sets after the host is in place.
    static int& hide() {
        static int h = 0;
        return h;
    }
    HostPin() {
        hide() = 0;
        KestroPaintHost h{};
        h.x_hide = [] { return hide(); };
        h.screen_size = [](int* w, int* hh) {
            *w = 800;
            *hh = 600;
        };
        kestro_paint_host_set(&h);
    }
    ~HostPin() { kestro_paint_host_set(nullptr); }
};

// With screen_set at 1, ui_init keeps the size given here instead of asking the host for its 800 x
// 600.
std::unique_ptr<KestroUI> ui_new(float sw, float sh) {
    auto ui = std::make_unique<KestroUI>();
    ui->screen_set = 1;
    ui->screen[2] = sw;
    ui->screen[3] = sh;
    return ui;
}

bool finite_matrix(Matrix4 const& m) {
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(m.m[i]) || !std::isfinite(m.tm[i])) return false;
    return true;
}

// Largest deviation of to_screen * to_world from the identity.
float identity_error(KestroUI const& ui) {
    float worst = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            float v = 0;
            for (int i = 0; i < 4; i++) v += ui.to_screen.m[r * 4 + i] * ui.to_world.m[i * 4 + c];
            // fmax drops a NaN operand, so a NaN product would not raise worst; finiteness has to
            // be asserted separately with finite_matrix.
            worst = std::fmax(worst, std::fabs(v - (r == c ? 1.0f : 0.0f)));
        }
    return worst;
}

TEST(KestroView, MarginsByLayoutSliderHandAndScreenshotMode) {
    HostPin pin;
    // On 800 x 600, layout 0 takes 10 units at each side and 22 at top and bottom: 780 x 556. A
    // positive slider takes 44 more of the width, on the left when lefty is set (x = 10 + 44 =
    // 54); -1 counts as off. Layout 1 has no margins, layout 2 takes 44 at top and bottom, and 7
    // is treated like 0. Hide puts 44 on all four sides whatever the rest says.
    struct Case {
        int layout, slider, lefty, hide;
        float x, y, w, h;
    } const cases[] = {
        {0, 0, 0, 0, 10, 22, 780, 556},   {0, -1, 1, 0, 10, 22, 780, 556},
        {0, 1, 0, 0, 10, 22, 736, 556},   {0, 1, 1, 0, 54, 22, 736, 556},
        {0, 0, 1, 0, 10, 22, 780, 556},   {1, 1, 1, 0, 0, 0, 800, 600},
        {2, 1, 0, 0, 0, 44, 800, 512},    {7, 0, 0, 0, 10, 22, 780, 556},
        {0, 1, 1, 1, 44, 44, 712, 512},   {1, 0, 0, 1, 44, 44, 712, 512},
        {2, 0, 0, 1, 44, 44, 712, 512},
    };
    for (Case const& c : cases) {
        auto k = kestro_new();
        auto ui = ui_new(800, 600);
        ui->layout = c.layout;
        ui->options[UI_SLIDER] = c.slider;
        ui->options[UI_LEFTY] = c.lefty;
        HostPin::hide() = c.hide;
        ui_init(*k, *ui, 0);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " slider " << c.slider
                                        << " lefty " << c.lefty << " hide " << c.hide);
        EXPECT_EQ(ui->inner[0], c.x);
        EXPECT_EQ(ui->inner[1], c.y);
        EXPECT_EQ(ui->inner[2], c.w);
        EXPECT_EQ(ui->inner[3], c.h);
    }
}

TEST(KestroView, QuarterTurnOnlyWhenStrictlySmallerAndOnlyInPlay) {
    HostPin pin;
    auto k = kestro_new();
    // fit is world units per pixel, the larger of the two side ratios. For 100 x 300 in 780 x 556,
    // upright needs 300 / 556 = 0.54 and turned 300 / 780 = 0.38, so the view turns. In the 600 x
    // 600 inner both ways give 100 / 600, and a tie must not turn it.
    struct Case {
        float sw, sh;
        int layout;
        float vw, vh;
        float rotation, fit;
    } const cases[] = {
        {800, 600, 0, 100, 300, 90, 300.0f / 780},  // tall map, wide screen
        {800, 600, 1, 100, 300, 0, 300.0f / 600},   // never turned in a scene
        {800, 600, 2, 100, 300, 0, 300.0f / 512},
        {620, 644, 0, 100, 100, 0, 100.0f / 600},   // square inner: a tie keeps 0
        {800, 600, 0, 300, 100, 0, 300.0f / 780},
    };
    for (Case const& c : cases) {
        auto ui = ui_new(c.sw, c.sh);
        ui->layout = c.layout;
        ui_init(*k, *ui, 0);
        ui_view_set(*k, *ui, 0, 0, c.vw, c.vh);
        EXPECT_EQ(ui->rotation, c.rotation) << c.vw << "x" << c.vh << " layout " << c.layout;
        EXPECT_FLOAT_EQ(ui->fit, c.fit);
    }
}

TEST(KestroView, ToScreenIsTheExactInverseAtAnyScale) {
    HostPin pin;
    float const sizes[] = {10, 100000};
    for (float s : sizes) {
        // The view is twice as tall as wide, so layout 0 exercises the turned matrices and layout
        // 1 the upright ones.
        for (int layout = 0; layout < 2; layout++) {
            auto k = kestro_new();
            auto ui = ui_new(800, 600);
            ui->layout = layout;
            ui_view_set(*k, *ui, -s / 3, 7, s, s * 2);
            ASSERT_TRUE(finite_matrix(ui->to_screen));
            EXPECT_LT(identity_error(*ui), 1e-4f) << "view " << s;
            // The centre of the view lands on the centre of inner.
            Vector3 c = ui->to_screen.transform({-s / 3 + s / 2, 7 + s, 0});
            EXPECT_NEAR(c.x, ui->inner[0] + ui->inner[2] / 2, 1e-2);
            EXPECT_NEAR(c.y, ui->inner[1] + ui->inner[3] / 2, 1e-2);
            // The loaded half is the transpose.
            EXPECT_EQ(ui->to_screen.tm[12], ui->to_screen.m[3]);
            // view_shown covers the view.
            EXPECT_GE(ui->view_shown[2], s * 0.999f);
            EXPECT_GE(ui->view_shown[3], 2 * s * 0.999f);
        }
    }
}

TEST(KestroView, NoPlanetsAndDegenerateScreensStayFinite) {
    HostPin pin;
    auto k = kestro_new();
    auto ui = ui_new(800, 600);
    ui_init(*k, *ui, 0);  // no map rect, no planets
    // With no planet to widen it, the box stays inverted: left edge 99999, width -99999 - 99999 =
    // -199998. A fit taken from that would be negative, hence the fallback to 1.
    EXPECT_EQ(ui->view[0], 99999);
    EXPECT_EQ(ui->view[2], -199998);
    EXPECT_EQ(ui->fit, 1);
    EXPECT_TRUE(finite_matrix(ui->to_world));
    EXPECT_LT(identity_error(*ui), 1e-3f);

    // Layout 0's margins and the slider take 64 units of width and 44 of height, so a 20 x 20
    // screen would leave -44 x -24 without a lower limit. An empty view would give a fit of 0 and
    // a matrix with no inverse.
    struct Case {
        float sw, sh, vw, vh;
    } const cases[] = {{0, 0, 100, 100}, {20, 20, 100, 100}, {800, 600, 0, 0}, {800, 600, 0, 50}};
    for (Case const& c : cases) {
        auto u = ui_new(c.sw, c.sh);
        u->options[UI_SLIDER] = 1;
        ui_init(*k, *u, 0);
        ui_view_set(*k, *u, 0, 0, c.vw, c.vh);
        EXPECT_TRUE(std::isfinite(u->fit) && u->fit > 0);
        EXPECT_TRUE(finite_matrix(u->to_world));
        EXPECT_TRUE(finite_matrix(u->to_screen));
        EXPECT_LT(identity_error(*u), 1e-3f);
    }
}

TEST(KestroView, PlanetsBoundingBoxIsTheWholeMap) {
    HostPin pin;
    auto k = kestro_new();
    KestroMap m = kestro_users(*k, 1);
    Item& a = planet_init(*k, m.users[0], 100, 200, 10, 5);
    Item& b = planet_init(*k, m.users[0], 500, 300, 10, 5);
    auto ui = ui_new(800, 600);
    ui_init(*k, *ui, 0);
    EXPECT_FLOAT_EQ(ui->view[0], 100 - a.planet_r);
    // From 100 - a.planet_r to 500 + b.planet_r: each outer planet adds its own radius to the
    // distance between centres.
    EXPECT_FLOAT_EQ(ui->view[2], 400 + a.planet_r + b.planet_r);
    EXPECT_FLOAT_EQ(ui->view[3], 100 + a.planet_r + b.planet_r);

    // The shown (pickable) flag decides, not the position flag a mod may
    // clear: such a planet is still drawn and picked, so it stays in view.
    b.has_position = 0;
    // If this unpickable planet counted, the width would grow from about 400 to about 800. The
    // check needs a new ui, as the first is already initialised.
    Item& c = planet_init(*k, m.users[0], 900, 300, 10, 5);
    c.is_pickable = 0;
    auto fit = ui_new(800, 600);
    ui_init(*k, *fit, 0);
    EXPECT_FLOAT_EQ(fit->view[2], 400 + a.planet_r + b.planet_r);
}

TEST(KestroView, PercentageOnStartAndAfterAForcedReinit) {
    HostPin pin;
    auto k = kestro_new();
    // Option 0 means the default of 50; other values are limited to 5..100. A nonzero keep
    // replaces the option, even a negative one, which is then limited too (-7 gives 5). ui_init
    // uses keep up and resets it to 0.
    struct Case {
        int option, keep, want;
    } const cases[] = {{0, 0, 50}, {30, 0, 30}, {3, 0, 5}, {250, 0, 100}, {30, 35, 35}, {0, -7, 5}};
    for (Case const& c : cases) {
        auto ui = ui_new(800, 600);
        ui->options[UI_PERCENT] = c.option;
        ui->percent_keep = c.keep;
        ui_init(*k, *ui, 0);
        EXPECT_EQ(ui->percent, c.want) << c.option << " " << c.keep;
        EXPECT_EQ(ui->percent_keep, 0);
    }
    // Already initialised: nothing happens unless forced.
    auto ui = ui_new(800, 600);
    ui_init(*k, *ui, 0);
    ui->percent = 70;
    ui_init(*k, *ui, 0);
    EXPECT_EQ(ui->percent, 70);
    // A forced init works percent out afresh, so the current value has to be handed over in
    // percent_keep beforehand.
    ui->percent_keep = 70;
    ui_init(*k, *ui, 1);
    EXPECT_EQ(ui->percent, 70);
}

TEST(KestroView, ScreenIsMeasuredOnlyWhenNotSet) {
    HostPin pin;
    auto k = kestro_new();
    auto ui = std::make_unique<KestroUI>();
    ui_init(*k, *ui, 0);
    EXPECT_EQ(ui->screen_set, 1);
    EXPECT_EQ(ui->screen[2], 800);
    EXPECT_EQ(ui->screen[3], 600);
}

TEST(KestroView, CopiesOwnTheirTracker) {
    auto a = std::make_unique<KestroUI>();
    a->tracker.touches[3] = Event{};
    auto b = std::make_unique<KestroUI>(*a);
    // If the copy shared its tracker with a, both sizes below would be 2, and the init of b would
    // empty a's touches as well.
    b->tracker.touches[4] = Event{};
    EXPECT_EQ(a->tracker.track_size(), 1);
    EXPECT_EQ(b->tracker.track_size(), 2);
    auto k = kestro_new();
    ui_init(*k, *b, 1);
    EXPECT_EQ(b->tracker.track_size(), 0);
    EXPECT_EQ(a->tracker.track_size(), 1);
}

}  // namespace
