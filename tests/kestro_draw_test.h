// A real window with the graphics layer over a folder of 1 x 1 image
// fixtures (white unless given), a pinned clock, rand and screen size, and a
// view that maps world units to window pixels one to one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "kestro_fixture.h"
#include "kestro_batch.h"
#include "kestro_ui.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_tex.h"

// Paints single items into a window whose pixels a test can read back. SetUp writes the images,
// pins the paint host and restarts the graphics layer before it makes the model and the view, and
// TearDown takes the layer and the host down again. The clock, quality and side live in function
// statics that the host's lambdas read at each call, so a test can change them after pin() without
// setting the host again.
struct DrawHost {
    static int64_t& now() { static int64_t t = 0; return t; }
    static int& quality() { static int q = 1; return q; }
    static int& side() { static int s = 64; return s; }
    static void pin() {
        KestroPaintHost h{};
        h.ticks_ms = [] { return now(); };
        h.rand = [] { return 12345; };
        h.vquality = [] { return quality(); };
        h.x_hide = [] { return 0; };
        h.screen_size = [](int* w, int* hh) { *w = *hh = side(); };
        kestro_paint_host_set(&h);
    }
};

// Side is the window's (and the screen's) width and height.
template <int Side>
class KestroDrawAt : public ::testing::Test {
protected:
    static constexpr int kSide = Side;
    // Declared first, so the window is made before the other members and destroyed after them.
    GlWindow win{kSide, kSide};
    TempDir tmp;
    DriverFolders folders;
    std::string data;
    std::unique_ptr<Kestro> k;
    std::unique_ptr<KestroUI> ui;

    void SetUp() override {
        // A fatal failure here leaves SetUp and skips the test body, but TearDown still runs, with
        // k and ui unset.
        ASSERT_TRUE(win.ok()) << win.error();
        data = tmp.sub("data");
        folders.use(data, tmp.path());
        char const* white[] = {"line", "white", "you", "star", "corner", "corner0", "spark",
                               "background01", "background02", "background03", "background04",
                               "background05", "planet-tex0", "planet-tex1", "planet-tex2",
                               "planet-tex3", "planet-tex4"};
        for (char const* n : white) image(n, 0xffffffff);
        image("planet-aura", 0x00000000);
        // The statics outlive a fixture, so values left by an earlier test are put back here.
        DrawHost::now() = 0;
        DrawHost::quality() = 1;
        DrawHost::side() = kSide;
        DrawHost::pin();
        GfxHostFacts f = {"desktop", kSide, kSide, 1.0f};
        _gfx_host_set_facts(&f);
        gfx_deinit();
        gfx_init();
        gfx_set_size(kSide, kSide);
        gfx_set_ortho_near_far(-1000, 1000);  // as the game sets it
        gfx_gl_state_reset();
        gfx_clear();
        gfx_ortho();
        k = kestro_new();
        k->bkgr_stars = 0;
        ui = std::make_unique<KestroUI>();
        ui->layout = 1;  // no margins, never turned
        ui_view_set(*k, *ui, 0, 0, kSide, kSide);
    }
    void TearDown() override {
        draw_pixart_clear();
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
        kestro_paint_host_set(nullptr);
    }
    void image(std::string const& name, uint32_t rgba) {
        // A failed write returns from this helper only; SetUp goes on, and the recorded failure
        // then skips the test body.
        ASSERT_TRUE(write_image(data + "/" + name + ".png", 1, 1, solid(1, 1, rgba)));
    }
    void clear(float grey = 0) {
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Red, green or blue byte of a window pixel (top-left origin).
    int red(int x, int y) { return win.pixel(x, y) >> 24; }
    // A pixel is packed with red in the top byte and green next: 0x102030ff gives red 0x10, green
    // 0x20 and blue 0x30.
    int green(int x, int y) { return (win.pixel(x, y) >> 16) & 255; }
    int blue(int x, int y) { return (win.pixel(x, y) >> 8) & 255; }
    Item& square(float x, float y, float side, uint32_t color, int alpha, int blend) {
        Item& it = item_init(*k);
        it.has_position = it.has_image = 1;
        it.position_x = x;
        it.position_y = y;
        kestro_text_set(it.image_src, sizeof it.image_src, "white");
        it.image_w = it.image_h = side;
        // Half the side as the image's centre puts (x, y) in the middle: at 32 with side 20 the
        // square spans 22 to 42.
        it.image_cx = it.image_cy = side / 2;
        it.image_scale = 1;
        it.render_color = color;
        it.render_alpha = static_cast<int16_t>(alpha);
        it.render_blend = static_cast<int8_t>(blend);
        return it;
    }
};

using KestroDraw = KestroDrawAt<64>;
