// The match frame read back from a real window: item blending and layers,
// 'C' rings, lit planet spheres, the background and the picture cache.
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "kestro_draw_test.h"
#include "kestro_scene.h"
#include "pixart.h"
#include "trans.h"

namespace {

TEST_F(KestroDraw, AdditiveItemsAddPremultipliedOnesCover) {
    clear();
    square(16, 16, 12, 0xff0000, 255, 0);
    square(18, 18, 12, 0x0000ff, 255, 1);  // additive over red
    square(48, 16, 12, 0xff0000, 255, 0);
    square(50, 18, 12, 0x0000ff, 128, 0);  // half-covering over red
    Item& hidden = square(32, 48, 12, 0xffffff, 255, 0);
    hidden.render_zindex = 1;  // layer 1 is never painted
    sys_paint(*k, *ui, 0, 0);
    EXPECT_GT(red(19, 19), 240);
    EXPECT_GT(blue(19, 19), 240);
    EXPECT_NEAR(red(51, 19), 127, 6);
    EXPECT_NEAR(blue(51, 19), 128, 6);
    EXPECT_GT(red(43, 11), 240);  // red alone
    EXPECT_EQ(win.pixel(32, 48) >> 8, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(KestroDraw, RingIsLitAtItsRadiusAndClearInside) {
    clear();
    kestro_shape(*k, 'C', 32, 32, 0x00ff00).draw_r = 22;
    sys_paint(*k, *ui, 0, 0);
    EXPECT_GT(green(32 + 22, 32), 200);
    EXPECT_GT(green(32, 32 - 22), 200);
    EXPECT_EQ(green(32, 32), 0);
    EXPECT_EQ(green(32 + 8, 32), 0);
}

// The registry pads a small image out to a larger texture: a particle shows
// its image's own rectangle, so a spark glows around its place at its size
// (it used to show the padded texture's corner, a smaller glow off to one
// side).
TEST_F(KestroDraw, SparkGlowsAroundItsPlace) {
    int const N = 32;
    std::vector<unsigned char> glow(N * N * 4);
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float u = (x + 0.5f) / N * 2 - 1, v = (y + 0.5f) / N * 2 - 1;
            float r = std::sqrt(u * u + v * v);
            unsigned char a = static_cast<unsigned char>(r < 1 ? (1 - r) * 255 : 0);
            unsigned char* p = &glow[(y * N + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = a;
        }
    }
    ASSERT_TRUE(write_image(data + "/spark.png", N, N, glow));
    Part& p = part_init(*k);
    std::memcpy(p.type, "spark", 6);
    p.x = p.y = 32;
    p.r = 12;
    p.a = 1;
    p.life = 1;
    for (bool triangles : {false, true}) {
        SCOPED_TRACE(triangles ? "one triangle" : "quad");
        parts_paint_triangles(triangles);
        clear();
        gfx_ortho();
        parts_paint(*k);
        int centre = red(32, 32);
        EXPECT_GT(centre, 200);
        for (int d : {4, 8}) {
            int at[4] = {red(32 + d, 32), red(32 - d, 32), red(32, 32 + d), red(32, 32 - d)};
            for (int v : at) {
                EXPECT_LT(v, centre);
                EXPECT_NEAR(v, 255 * (12 - d) / 12, 24) << "at " << d;
            }
        }
        EXPECT_LT(red(32 + 13, 32), 8);
        EXPECT_LT(red(32, 32 - 13), 8);
    }
    parts_paint_triangles(true);
}

// A line item shows its image across its whole width, whatever padding the
// registry gave the image's texture: half red, half blue here (the padded
// texture used to show nearly all blue).
TEST_F(KestroDraw, LineItemShowsItsWholeImageAcross) {
    int const W = 16, H = 8;
    std::vector<unsigned char> stripe(W * H * 4, 255);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            unsigned char* p = &stripe[(y * W + x) * 4];
            p[0] = y < H / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = y < H / 2 ? 0 : 255;
        }
    }
    ASSERT_TRUE(write_image(data + "/stripe.png", W, H, stripe));
    clear();
    Item& l = kestro_line(*k, 8, 32, 56, 32, 0xffffff);
    kestro_text_set(l.image_src, sizeof l.image_src, "stripe");
    sys_paint(*k, *ui, 0, 0);
    int reds = 0, blues = 0;
    for (int y = 16; y < 48; y++) {
        reds += red(32, y) > 128 && blue(32, y) < 128;
        blues += blue(32, y) > 128 && red(32, y) < 128;
    }
    EXPECT_NEAR(reds, 10, 3);
    EXPECT_NEAR(blues, 10, 3);
}

class KestroDrawPlanet : public KestroDraw {
protected:
    Item* planet(float r, uint32_t flags = 0x805) {
        KestroMap m = kestro_users(*k, 1);
        Item& p = planet_init(*k, m.users[0], 32, 32, 10, 5);
        p.planet_r = r;
        p.fleet_r = r;
        planet_style_init(*k, p.n, 0xffffff, 0xffffff, nullptr, nullptr, nullptr);
        p.spheres[0].flags = flags;
        p.has_label = 0;
        k->items[m.users[0]].ui_ships_show_mask = 0;
        return &p;
    }
    int brightness(int x, int y) { return std::max(red(x, y), std::max(green(x, y), blue(x, y))); }
};

TEST_F(KestroDrawPlanet, DefaultWhitePlanetIsLitFromTopRight) {
    clear();
    planet(20);
    k->timer = 5;  // no own-planet marker
    sys_paint(*k, *ui, 0, 0);
    int centre = brightness(32, 32);
    EXPECT_GT(centre, 110);  // a reversed winding shows the dim far side (about 65)
    EXPECT_GT(brightness(32 + 12, 32 - 12), brightness(32 - 12, 32 + 12));
    // The outline lies between r and r * k (k = 1.11 for the low-quality mesh).
    EXPECT_GT(brightness(32 + 18, 32), 0);
    EXPECT_EQ(brightness(32 + 24, 32), 0);
    EXPECT_EQ(brightness(32, 32 + 24), 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(KestroDrawPlanet, PresentOnlyLayerIsABlackDisc) {
    clear(0.5f);
    planet(20, 0x1);
    k->timer = 5;
    sys_paint(*k, *ui, 0, 0);
    EXPECT_LT(brightness(32, 32), 8);
    EXPECT_NEAR(brightness(2, 2), 128, 2);
}

TEST_F(KestroDrawPlanet, HugePlanetIsNotCutByTheDepthRange) {
    // Ambient only: evenly lit wherever the lights stand, so a hole would show.
    planet(1500, 0x201);  // screen radius 1500 at a fit of 1: beyond the depth range
    k->timer = 5;
    clear();
    sys_paint(*k, *ui, 0, 0);
    EXPECT_GT(brightness(32, 32), 200);
    EXPECT_GT(brightness(2, 2), 200);
}

TEST_F(KestroDraw, BackgroundCoversEveryCornerWhileTurning) {
    for (int64_t ms : {0, 180000, 360000}) {  // 0, 45 and 90 degrees
        DrawHost::now() = ms;
        clear();
        gfx_ortho();
        bkgr_paint(*k);
        for (int x : {0, kSide - 1})
            for (int y : {0, kSide - 1}) EXPECT_GT(red(x, y), 200) << ms << " at " << x << "," << y;
    }
}

TEST_F(KestroDraw, StarsDrawWithoutErrors) {
    k->bkgr_stars = 2;
    k->bkgr_n = 3;
    clear();
    bkgr_paint(*k);
    DrawHost::now() += 16;
    bkgr_paint(*k);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A picture item of that text, 40 units wide, at the window's middle.
Item& pixart_item(Kestro& k, std::string const& text) {
    Item& it = kestro_shape(k, 'P', 32, 32, 0xffffff);
    std::memcpy(it.spheres, text.c_str(), text.size() + 1);
    it.image_w = it.image_h = 40;
    it.image_cx = it.image_cy = 20;
    it.image_scale = 1;
    it.render_alpha = 255;
    return it;
}

TEST_F(KestroDraw, PicturesLiveWhileDrawn) {
    PixArtData d;
    for (int& p : d.pixels) p = 3;
    std::string text = pixart_encode(d);
    Item& it = pixart_item(*k, text);
    LogCapture log;
    clear();
    sys_paint(*k, *ui, 0, 0);  // frame 1: made
    EXPECT_EQ(draw_pixart_count(), 1);
    EXPECT_GT(red(32, 32), 200);
    EXPECT_EQ(log.matching("pixart add: " + text).size(), 1u);
    it.render_zindex = 1;
    sys_paint(*k, *ui, 0, 0);  // frame 2: not drawn, released
    EXPECT_EQ(draw_pixart_count(), 0);
    EXPECT_EQ(log.matching("pixart remove: " + text).size(), 1u);
    it.render_zindex = 0;
    sys_paint(*k, *ui, 0, 0);  // frame 3: made again
    EXPECT_EQ(log.matching("pixart add: " + text).size(), 2u);
    EXPECT_EQ(draw_pixart_count(), 1);
}

// A picture text comes from whoever feeds the match (a server joined): its
// lines quote it clean, escapes and line ends included, and are charged to
// that feed's log account.
TEST_F(KestroDraw, PictureTextsAreQuotedCleanOnTheirFeedsAccount) {
    std::string const text = "\x1b]0;owned\x07\n[net_server.cpp:_refuse:177] net: refused \x1b[2J";
    Item& it = pixart_item(*k, text);
    ZemLogAccountRef server = zem_log_account_new("server");
    draw_pixart_log_source(server);
    LogCapture log;
    sys_paint(*k, *ui, 0, 0);
    it.render_zindex = 1;
    sys_paint(*k, *ui, 0, 0);
    draw_pixart_log_source(nullptr);
    EXPECT_EQ(log.count("] pixart add: ?]0;owned? [net_server.cpp:_refuse:177] net: refused ?[2J\n"), 1);
    EXPECT_EQ(log.count("] pixart remove: ?]0;owned? [net_server.cpp:_refuse:177] net: refused ?[2J\n"), 1);
    size_t all = 0, pictures = 0;
    for (auto const& l : log.lines()) {
        EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
        EXPECT_NE(l.rfind("[net_server.cpp", 0), 0u) << l;
        all += l.size();
        if (l.find("] pixart ") != std::string::npos || l.find("mipmap") != std::string::npos) pictures += l.size();
    }
    // Both lines and the picture's texture upload are the server's; the
    // scene's own images are not.
    EXPECT_GE(server->written_bytes(), (long long)log.count("] pixart ") * 80);
    EXPECT_LE(server->written_bytes(), (long long)pictures);
    EXPECT_LT(server->written_bytes(), (long long)all);
}

TEST_F(KestroDraw, BoxPutsBackTheLineFilters) {
    KestroImage line;
    ASSERT_TRUE(kestro_image("line", line));
    glBindTexture(GL_TEXTURE_2D, line.tex.gl);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    clear();
    draw_box(line.tex.gl, 0xffffff, 10, 10, 40, 30, 4);
    EXPECT_GT(red(30, 10), 200);
    EXPECT_EQ(red(30, 25), 0);
    GLint min_f = 0, mag_f = 0;
    glBindTexture(GL_TEXTURE_2D, line.tex.gl);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    EXPECT_EQ(min_f, GL_NEAREST);
    EXPECT_EQ(mag_f, GL_NEAREST);
}

TEST_F(KestroDraw, MarkerFadesOutAfterTheStart) {
    KestroMap m = kestro_users(*k, 1);
    k->items[m.users[0]].has_player = 1;
    Item& p = planet_init(*k, m.users[0], 32, 32, 10, 5);
    p.fleet_r = 6;
    for (auto& s : p.spheres) s.flags = 0;
    for (auto& o : p.overlays) o.on = 0;
    k->timer = 0.5f;
    clear();
    you_paint(*k);
    EXPECT_GT(green(32 + 8, 32), 200);
    EXPECT_EQ(red(32 + 8, 32), 0);
    k->timer = 3;
    clear();
    you_paint(*k);
    EXPECT_EQ(green(32 + 8, 32), 0);
}

}  // namespace

namespace {

// A whole busy frame with the generated data, saved for people to look at.
TEST(KestroBusyFrame, DrawsAndIsSaved) {
    int const W = 960, H = 540;
    GlWindow win(W, H);
    ASSERT_TRUE(win.ok()) << win.error();
    DriverFolders folders;
    TempDir tmp;
    folders.use(ZEM_BINARY_DIR "/data", tmp.path());
    KestroSceneHost::now() = 123456;
    kestro_scene_start(W, H);
    gfx_clear();
    gfx_ortho();
    auto k = kestro_new();
    KestroScene scene = kestro_busy_scene(*k);
    EXPECT_GT(scene.units, 500);
    auto ui = std::make_unique<KestroUI>();
    ui_view_set(*k, *ui, 0, 0, 1700, 1000);
    sys_paint(*k, *ui, scene.viewer, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    auto px = win.pixels();
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) > 40;
    EXPECT_GT(lit, W * H / 2);
    std::string dir = ZEM_BINARY_DIR "/screenshots";
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(write_image(dir + "/busy_frame.png", W, H, px));
    // Planets the viewer may see the counts of are labelled.
    int labelled = 0;
    for (int i = 1; i < k->top; i++) labelled += k->items[i].has_planet && k->items[i].has_label;
    EXPECT_GT(labelled, 0);
    kestro_scene_stop();
}

}  // namespace

namespace {

// Labels are drawn in the item batch, turned on the CPU by the view's
// rotation: the text shows as the font draws it under the turned matrix,
// the right way round.
TEST(KestroLabelPaint, TurnedLabelShowsAsTheFontDrawsIt) {
    int const W = 128, H = 128;
    GlWindow win(W, H);
    ASSERT_TRUE(win.ok()) << win.error();
    DriverFolders folders;
    TempDir tmp;
    folders.use(ZEM_BINARY_DIR "/data", tmp.path());
    kestro_scene_start(W, H);
    auto k = kestro_new();
    kestro_scene_label(*k, 64, 60, "F47");
    for (float rotation : {0.0f, 90.0f, 210.0f}) {
        // The font under the turned matrix.
        gfx_clear();
        gfx_ortho();
        int id = font_load("font-play", 32);
        int w = kestro_f2i(font_get_width(id, "F47")), h = kestro_f2i(font_get_height(id, "F47", 0));
        glPushMatrix();
        glTranslatef(64, 60, 0);
        glRotatef(rotation, 0, 0, 1);
        glColor4f(1, 1, 1, 1);
        font_draw(id, "F47", static_cast<float>(-w / 2), static_cast<float>(-h / 2), 0, -1);
        glPopMatrix();
        std::vector<unsigned char> font = win.pixels();
        // The label of an item.
        gfx_clear();
        gfx_ortho();
        draw_paint_pre();
        draw_paint(*k, 0, rotation, 0);
        draw_paint_post();
        std::vector<unsigned char> item = win.pixels();
        ASSERT_EQ(font.size(), item.size());
        long lit = 0, off = 0;
        for (size_t i = 0; i < font.size(); i++) {
            if (i % 4 == 3) continue;
            lit += font[i] > 128;
            off += std::abs(font[i] - item[i]) > 64;
        }
        EXPECT_GT(lit, 100) << "the text shows at " << rotation;
        EXPECT_LT(off, lit / 50 + 4) << "the label matches the font at " << rotation;
    }
    kestro_scene_stop();
}

// A 320 x 200 window showing background picture 3 of the data folder.
class KestroBackgroundCache : public ::testing::Test {
protected:
    static constexpr int W = 320, H = 200;
    void SetUp() override {
        ASSERT_TRUE(win.ok()) << win.error();
        folders.use(ZEM_BINARY_DIR "/data", tmp.path());
        kestro_scene_start(W, H);
        k = kestro_new();
        k->bkgr_n = 3;
        bkgr_cache_set(true);
    }
    void TearDown() override {
        bkgr_cache_set(true);
        bkgr_blit_set(true);
        kestro_scene_stop();
    }
    // One frame of the background on the screen, read back.
    std::vector<unsigned char> frame() {
        gfx_clear();
        gfx_ortho();
        bkgr_paint(*k);
        return win.pixels();
    }
    // Bytes of two frames more than 8 apart.
    static long long off(std::vector<unsigned char> const& a, std::vector<unsigned char> const& b) {
        long long n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += std::abs(a[i] - b[i]) > 8;
        return n;
    }

    GlWindow win{W, H};
    DriverFolders folders;
    TempDir tmp;
    std::unique_ptr<Kestro> k;
};

// The cached turned background shows the picture the direct drawing does,
// at every turn, zoom and offset, and follows the turn as it goes on.
TEST_F(KestroBackgroundCache, ShowsWhatTheDirectDrawingShows) {
    auto frame = [&](bool cached) {
        bkgr_cache_set(cached);
        return KestroBackgroundCache::frame();
    };
    struct Case {
        int64_t ms;
        float zoom, dx, dy;
    } const cases[] = {
        {0, 1, 0, 0}, {7000, 1, 0, 0}, {360000, 1, 0, 0}, {90000, 0.5f, 0, 0}, {90000, 1.2f, 0.2f, -0.1f},
    };
    for (Case const& c : cases) {
        KestroSceneHost::now() = c.ms;
        k->bkgr_zoom = c.zoom;
        k->bkgr_dx = c.dx;
        k->bkgr_dy = c.dy;
        std::vector<unsigned char> direct = frame(false), cached = frame(true);
        ASSERT_EQ(direct.size(), cached.size());
        long long total = 0;
        int lit = 0;
        for (size_t i = 0; i < direct.size(); i++) {
            total += std::abs(direct[i] - cached[i]);
            lit += (i % 4 != 3) && direct[i] > 40;
        }
        EXPECT_LT(static_cast<double>(total) / direct.size(), 1.0) << c.ms << " ms, zoom " << c.zoom;
        EXPECT_GT(lit, W * H / 20) << "the background shows";
        // Mostly the same pixels, not merely close colours.
        EXPECT_LT(off(direct, cached), static_cast<long long>(direct.size() / 100))
            << c.ms << " ms, zoom " << c.zoom;
    }
}

// Where the picture lands on whole pixels unscaled (upright, or turned half
// round) it is copied by a blit, pixel for pixel what the quad shows; a
// scaled screen or a two-player half draws the quad.
TEST_F(KestroBackgroundCache, TheBlitShowsWhatTheQuadShows) {
    KestroSceneHost::now() = 7000;
    struct Case {
        char const* what;
        float orient, scale;
        bool half;  // the upper half of a two-player screen
        bool blits;
    } const cases[] = {
        {"upright", 0, 1, false, true},
        {"turned half round", 180, 1, false, true},
        {"scaled", 0, 1.5f, false, false},
        {"upper half, turned", 180, 1, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        int sh = c.half ? H / 2 : H;
        KestroSceneHost::height() = sh;
        gfx_set_size(W, sh);
        gfx_set_view(0, 0, W, sh);
        gfx_set_orient(c.orient);
        gfx_set_scale(c.scale);
        auto shot = [&](bool blit) {
            bkgr_blit_set(blit);
            gfx_clear();
            gfx_ortho();
            bkgr_paint(*k);
            return win.pixels();
        };
        int before = bkgr_cache_blits();
        std::vector<unsigned char> quad = shot(false);
        EXPECT_EQ(bkgr_cache_blits(), before);
        std::vector<unsigned char> blit = shot(true);
        EXPECT_EQ(bkgr_cache_blits() - before, c.blits ? 1 : 0);
        EXPECT_TRUE(quad == blit) << off(quad, blit) << " bytes differ by more than 8";
        long long lit = 0;
        for (size_t i = 0; i < blit.size(); i++) lit += (i % 4 != 3) && blit[i] > 40;
        EXPECT_GT(lit, W * sh / 20) << "the background shows";
    }
    gfx_set_orient(0);
    gfx_set_scale(1);
    gfx_set_view(0, 0, W, H);
    gfx_set_size(W, H);
    KestroSceneHost::height() = H;
}

// A transition's capture draws the background at the capture's size: it
// keeps a picture of its own, and the screen's picture survives it (a
// capture used to throw it away, so each switch drew the turned background
// twice more).
TEST_F(KestroBackgroundCache, ACaptureKeepsTheScreensPicture) {
    KestroSceneHost::now() = 7000;
    unsigned fbo = 0, tex = 0;
    ASSERT_TRUE(fbo_create(512, 256, &fbo, &tex));
    auto screen = [&] {
        fbo_bind(0);
        glViewport(0, 0, W, H);
        return frame();
    };
    auto capture = [&] {
        fbo_bind(fbo);
        glViewport(0, 0, 512, 256);
        gfx_clear();
        gfx_ortho();
        bkgr_paint(*k);
        std::vector<unsigned char> px(512 * 256 * 4);
        glReadPixels(0, 0, 512, 256, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        fbo_bind(0);
        glViewport(0, 0, W, H);
        return px;
    };
    int before = bkgr_cache_redraws();
    std::vector<unsigned char> first = screen();
    std::vector<unsigned char> shot = capture();
    EXPECT_EQ(bkgr_cache_redraws() - before, 2);
    EXPECT_EQ(screen(), first);
    EXPECT_EQ(capture(), shot);
    EXPECT_EQ(bkgr_cache_redraws() - before, 2) << "each size drew its picture once";
    long long lit = 0;
    for (size_t i = 0; i < shot.size(); i++) lit += (i % 4 != 3) && shot[i] > 40;
    EXPECT_GT(lit, 512 * 256 / 20) << "the capture shows the background";
    // The turn moving on draws the screen's picture anew.
    KestroSceneHost::now() = 60000;
    screen();
    EXPECT_EQ(bkgr_cache_redraws() - before, 3);
    fbo_delete(fbo, tex);
}

// A view easing toward its place moves the background a little each frame:
// the cache does not draw the picture anew for a drift under half a pixel,
// draws directly while the picture keeps moving (the frames show what the
// direct drawing shows), and caches again once it rests.
TEST_F(KestroBackgroundCache, DriftIsIgnoredAndMotionDrawsDirectly) {
    KestroSceneHost::now() = 7000;
    k->bkgr_zoom = 1.125f;
    int before = bkgr_cache_redraws();
    frame();
    EXPECT_EQ(bkgr_cache_redraws() - before, 1);
    for (float drift : {1e-7f, 2e-6f, 1e-5f, -3e-5f}) {
        k->bkgr_dx = drift;
        k->bkgr_zoom = 1.125f + drift;
        frame();
    }
    EXPECT_EQ(bkgr_cache_redraws() - before, 1) << "a drift under half a pixel draws nothing anew";

    // The picture on the half-pixel grid shows what the direct drawing does.
    for (int i = 1; i <= 3; i++) {
        k->bkgr_dx = 0.013f * i;
        k->bkgr_zoom = 1.125f + 0.021f * i;
        bkgr_cache_set(true);
        std::vector<unsigned char> cached = frame();
        bkgr_cache_set(false);
        std::vector<unsigned char> direct = frame();
        EXPECT_LT(off(cached, direct), static_cast<long long>(cached.size() / 100)) << "offset " << i;
    }

    // Moving: the first frame that moves is cached, the next ones are drawn
    // directly; at rest the picture is cached once more.
    bkgr_cache_set(true);
    k->bkgr_zoom = 1.125f;
    int moved = bkgr_cache_redraws();
    for (int i = 1; i <= 6; i++) {
        k->bkgr_dx = 0.2f + 0.01f * i;
        frame();
    }
    EXPECT_EQ(bkgr_cache_redraws() - moved, 1) << "only the first of six moving frames is cached";
    frame();
    EXPECT_EQ(bkgr_cache_redraws() - moved, 2) << "at rest the picture is cached again";
    frame();
    frame();
    EXPECT_EQ(bkgr_cache_redraws() - moved, 2);
}

TEST(PixArtPaint, EditorShowsPictureGridAndSwatches) {
    GlWindow win(200, 200);
    ASSERT_TRUE(win.ok()) << win.error();
    GfxHostFacts f = {"desktop", 200, 200, 1.0f};
    _gfx_host_set_facts(&f);
    gfx_deinit();
    gfx_init();
    gfx_set_size(200, 200);
    gfx_gl_state_reset();
    gfx_clear();
    gfx_ortho();
    PixArtData d;
    for (int i = 0; i < PIXART_PIXELS; i++) d.pixels[i] = 2;  // red
    PixArt p(pixart_encode(d).c_str(), 1, -1, 0);
    p.w = 140;
    p.h = 180;
    p.paint();
    auto rgb = [&](int x, int y) { return win.pixel(x, y) >> 8; };
    EXPECT_GE(rgb(75, 75) >> 16, 0xfau);  // the picture (red), between the grid lines
    EXPECT_LT(rgb(75, 135) >> 16, 0xb0u);  // the outer ring of cells is shaded
    EXPECT_EQ(rgb(3 * 35 + 17, 165), 0xffffffu);  // swatch 3: white
    EXPECT_EQ(rgb(3 * 35 + 1, 147), 0x888888u);   // the selected swatch's frame
    EXPECT_EQ(rgb(1, 147), 0x333333u);
    EXPECT_EQ(rgb(17, 165), 0x222222u);           // slot 0: the background swatch
    p.mode = 1;
    gfx_clear();
    p.paint();
    EXPECT_EQ(rgb(8, 8), static_cast<uint32_t>(pixart_color(p.order[0])));
    EXPECT_EQ(rgb(17 * 3 + 8, 8), static_cast<uint32_t>(pixart_color(p.order[3])));
    p.mode = 0;
    gfx_deinit();
    _gfx_host_set_facts(nullptr);
}

}  // namespace
