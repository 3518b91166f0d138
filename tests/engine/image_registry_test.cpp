// The image registry: file lookup, ids, eviction, hot reload, blits and boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "zem_gfx.h"
#include "zem_tex.h"

namespace {

// Data and documents folders of its own, a stepped clock, no GL.
class ImageFolders : public ::testing::Test {
protected:
    TempDir tmp;
    DriverFolders folders;
    std::string data, docs;
    void SetUp() override {
        data = tmp.sub("data");
        docs = folders.use(data, tmp.path());
        GfxHostFacts f = {"desktop", 64, 64, 1.0f};
        _gfx_host_set_facts(&f);
        TestClock::now() = 1000000;
        zem_clock_set(&TestClock::read_us, nullptr);
        gfx_deinit();
        gfx_init();
    }
    void TearDown() override {
        gfx_deinit();
        zem_clock_set(nullptr, nullptr);
        _gfx_host_set_facts(nullptr);
    }
    void put(std::string const& dir, std::string const& name) {
        ASSERT_TRUE(write_text(dir + "/" + name, "x")) << name;
    }
};

// The same with a real window whose logical area is its pixels.
class ImageDraw : public ImageFolders {
protected:
    GlWindow win{64, 64};
    void SetUp() override {
        ASSERT_TRUE(win.ok()) << win.error();
        ImageFolders::SetUp();
        gfx_set_size(64, 64);
        gfx_clear();
        gfx_ortho();
    }
    void image(std::string const& file, int w, int h, uint32_t rgba) {
        ASSERT_TRUE(write_image(data + "/" + file, w, h, solid(w, h, rgba))) << file;
    }
    // Counts pixels of the window whose colour is not black.
    int lit() {
        auto px = win.pixels();
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += (px[i] | px[i + 1] | px[i + 2]) != 0;
        return n;
    }
};

}  // namespace

TEST_F(ImageFolders, SearchOrderExtensionFirstThenFolder) {
    struct Case {
        char const* name;
        char const* data_files[3];
        char const* doc_files[3];
        char const* found;
    } const cases[] = {
        {"gui-button1", {"gui-button1.png"}, {"gui-button1.tga"}, "gui-button1.tga"},
        {"gui-button1", {"gui-button1.jpg"}, {"gui-button1.png"}, "gui-button1.png"},
        {"gui-button1", {"gui-button1.png"}, {"gui-button1.png"}, "gui-button1.png"},
        {"gui-button1", {"gui-button1.zem"}, {}, "gui-button1.zem"},
        {"gui-button1", {"gui-button1"}, {}, ""},  // a name without "." is never tried bare
        {"pic.v2", {"pic.v2.tga"}, {"pic.v2"}, "pic.v2"},
        {"sub/pic", {"sub/pic.png"}, {}, "sub/pic.png"},
        {"nothing", {}, {}, ""},
    };
    int n = 0;
    for (auto const& c : cases) {
        // Every case in folders of its own.
        std::string d = tmp.sub("d" + std::to_string(n));
        std::string o = folders.use(d, tmp.sub("o" + std::to_string(n)));
        n++;
        mkdir((d + "/sub").c_str(), 0755);
        for (char const* f : c.data_files) {
            if (f) put(d, f);
        }
        for (char const* f : c.doc_files) {
            if (f) put(o, f);
        }
        EXPECT_EQ(std::string(c.found), _gfx_find(c.name)) << c.name << " case " << n;
    }
    // The full path prefers the data folder, else the documents folder.
    std::string d = tmp.sub("pd");
    std::string o = folders.use(d, tmp.sub("po"));
    put(o, "only-doc.png");
    put(d, "both.png");
    put(o, "both.png");
    EXPECT_EQ(o + "/only-doc.png", driver_gfx_fname("only-doc.png"));
    EXPECT_EQ(d + "/both.png", driver_gfx_fname("both.png"));
    EXPECT_EQ(d + "/none.png", driver_gfx_fname("none.png"));
    EXPECT_TRUE(driver_gfx_exists("only-doc.png"));
    EXPECT_FALSE(driver_gfx_exists("none.png"));
}

TEST_F(ImageFolders, UntrustedNamesAreRefused) {
    LogCapture log;
    std::string long_name(64, 'a');
    put(data, long_name + ".png");
    char const* names[] = {"", "/etc/passwd", "../secret", "a/../../b", "..", "tab\tname"};
    for (char const* name : names) {
        EXPECT_EQ(0, gfx_img_load(name)) << name;
        EXPECT_EQ(0, gfx_tex_load(name)) << name;
        EXPECT_EQ(std::string(), _gfx_find(name)) << name;
    }
    EXPECT_EQ(0, gfx_img_load(nullptr));
    EXPECT_EQ(0, gfx_img_load(long_name.c_str()));
    EXPECT_EQ(0, gfx_img_add(long_name.c_str(), 0, GfxRect{0, 0, 1, 1}, GfxRect{0, 0, 1, 1}));
    EXPECT_EQ(0, gfx_img_add("ok", 99, GfxRect{0, 0, 1, 1}, GfxRect{0, 0, 1, 1}));
    EXPECT_TRUE(log.has("longer than 63 bytes"));
    // 63 bytes fits the records.
    std::string fits(63, 'b');
    EXPECT_EQ(1, gfx_img_add(fits.c_str(), 0, GfxRect{0, 0, 1, 1}, GfxRect{0, 0, 1, 1}));
    // Names with dots inside a component are ordinary names.
    EXPECT_EQ(2, gfx_img_add("a..b", 0, GfxRect{0, 0, 1, 1}, GfxRect{0, 0, 1, 1}));
}

TEST_F(ImageFolders, NoContextRecordsNothing) {
    if (SDL_GL_GetCurrentContext()) GTEST_SKIP() << "a context is current";
    put(data, "pic.png");
    EXPECT_EQ(0, gfx_img_load("pic"));
    EXPECT_EQ(0, gfx_tex_load("pic"));
    EXPECT_EQ(1, _gfx_tex_count());  // only the "none" entry
    EXPECT_EQ(1, _gfx_img_count());
}

TEST_F(ImageFolders, ImagesAddedAndOverwritten) {
    int a = gfx_img_add("a", 0, GfxRect{1, 2, 3, 4}, GfxRect{5, 6, 7, 8});
    int b = gfx_img_add("b", 0, GfxRect{0, 0, 1, 1}, GfxRect{0, 0, 1, 1});
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
    EXPECT_EQ(a, gfx_img_add("a", 0, GfxRect{9, 9, 9, 9}, GfxRect{0, 0, 30, 20}));
    GfxImage const* im = _gfx_get_img(a);
    ASSERT_NE(nullptr, im);
    EXPECT_EQ(9, im->frame_x);
    EXPECT_EQ(30, gfx_img_get_width(a));
    EXPECT_EQ(20, gfx_img_get_height(a));
    EXPECT_FLOAT_EQ(1.5f, gfx_img_get_ratio(a));
    EXPECT_EQ(0, gfx_img_get_width(0));
    EXPECT_EQ(0, gfx_img_get_width(-1));
    EXPECT_EQ(0, gfx_img_get_width(1000));
    EXPECT_FLOAT_EQ(1.0f, gfx_img_get_ratio(0));
    EXPECT_EQ(nullptr, _gfx_get_img(0));
    EXPECT_EQ(nullptr, _gfx_get_tex(77));

    // Sizes no image has are clamped (non-finite ones read 0), so every
    // whole-pixel use of them stays defined.
    int huge = gfx_img_add("huge", 0, GfxRect{1e20f, -INFINITY, NAN, 3e38f}, GfxRect{0, 0, 1e20f, -1e30f});
    EXPECT_EQ(1000000, gfx_img_get_width(huge));
    EXPECT_EQ(-1000000, gfx_img_get_height(huge));
    EXPECT_EQ(1e6f, _gfx_get_img(huge)->frame_x);
    EXPECT_EQ(0, _gfx_get_img(huge)->frame_y);
    EXPECT_EQ(0, _gfx_get_img(huge)->frame_w);
    EXPECT_EQ(1e6f, _gfx_get_img(huge)->frame_h);
    int wide = gfx_img_add("wide", 0, GfxRect{0, 0, 1, 1}, GfxRect{0, 0, 1e20f, 1});
    GfxRect cells[9];
    EXPECT_TRUE(_gfx_img_box_layout(wide, 0, 0, 2000000000, 90, 2000000000, cells));
}

TEST_F(ImageFolders, NineSliceGeometry) {
    int sq = gfx_img_add("sq", 0, GfxRect{0, 0, 30, 30}, GfxRect{0, 0, 30, 30});
    int wide = gfx_img_add("wide", 0, GfxRect{0, 0, 60, 30}, GfxRect{0, 0, 60, 30});
    int tall = gfx_img_add("tall", 0, GfxRect{0, 0, 10, 40}, GfxRect{0, 0, 10, 40});
    int flat = gfx_img_add("flat", 0, GfxRect{0, 0, 30, 0}, GfxRect{0, 0, 30, 0});
    int none = gfx_img_add("none", 0, GfxRect{0, 0, 0, 0}, GfxRect{0, 0, 0, 0});
    struct Case {
        int id, x, y, w, h, size;
        bool drawn;
        int bw, bh;
    } const cases[] = {
        {sq, 0, 0, 90, 60, 40, true, 20, 20},   // width cap then height cap
        {sq, 5, 7, 300, 300, 10, true, 10, 10},
        {wide, 0, 0, 300, 300, 10, true, 20, 10},
        {tall, 0, 0, 300, 300, 10, true, 10, 40},
        {sq, 0, 0, 2, 2, 10, true, 0, 0},       // thirds of 0: no border
        {sq, 0, 0, 90, 60, 0, true, 0, 0},
        {sq, 0, 0, 90, 60, -5, true, 0, 0},     // negative size counts as 0
        {flat, 0, 0, 90, 60, 10, false, 0, 0},  // a zero side has no thirds
        {none, 0, 0, 90, 60, 10, false, 0, 0},
        {0, 0, 0, 90, 60, 10, false, 0, 0},
        {sq, 0, 0, 0, 60, 10, false, 0, 0},
        {sq, 0, 0, 90, -1, 10, false, 0, 0},
    };
    for (auto const& c : cases) {
        GfxRect r[9];
        bool drawn = _gfx_img_box_layout(c.id, c.x, c.y, c.w, c.h, c.size, r);
        ASSERT_EQ(c.drawn, drawn) << c.id << " " << c.w << "x" << c.h << " " << c.size;
        if (!drawn) continue;
        EXPECT_EQ(c.bw, r[0].w);
        EXPECT_EQ(c.bh, r[0].h);
        // Columns and rows tile the rectangle exactly.
        EXPECT_EQ(c.x, r[0].x);
        EXPECT_EQ(c.x + c.bw, r[1].x);
        EXPECT_EQ(c.w - 2 * c.bw, r[1].w);
        EXPECT_EQ(c.x + c.w - c.bw, r[2].x);
        EXPECT_EQ(c.y + c.bh, r[3].y);
        EXPECT_EQ(c.h - 2 * c.bh, r[4].h);
        EXPECT_EQ(c.y + c.h - c.bh, r[8].y);
        for (auto const& cell : r) EXPECT_FALSE(std::isnan(cell.x) || std::isnan(cell.w));
    }
}

TEST_F(ImageFolders, BudgetByScreen) {
    struct Case {
        char const* idiom;
        int w, h;
        uint64_t cap;
    } const cases[] = {
        {"desktop", 640, 480, 0x5000000},
        {"phone", 1024, 768, 0x2000000},
        {"tablet", 1100, 1400, 0x5000000},
        {"phone", 1400, 700, 0x2000000},
    };
    for (auto const& c : cases) {
        GfxHostFacts f = {c.idiom, c.w, c.h, 1.0f};
        _gfx_host_set_facts(&f);
        EXPECT_EQ(c.cap, _gfx_memmax()) << c.idiom << " " << c.w << "x" << c.h;
    }
    // The memory figure of a texture too big for 32-bit arithmetic.
    EXPECT_EQ(1431655765ull, _gfx_tex_memory(16384, 16384));
    EXPECT_EQ(22906492245ull, _gfx_tex_memory(65536, 65536));
    EXPECT_EQ(21845u, _gfx_tex_memory(64, 64));
    EXPECT_EQ(0u, _gfx_tex_memory(0, 64));
}

TEST_F(ImageDraw, LoadOnceByNameThenFromTheTable) {
    image("gui-button1.png", 8, 4, 0xff0000ffu);
    LogCapture log;
    int id = gfx_img_load("gui-button1");
    ASSERT_EQ(1, id);
    EXPECT_EQ(8, gfx_img_get_width(id));
    EXPECT_EQ(4, gfx_img_get_height(id));
    GfxTexture const* t = _gfx_get_tex(_gfx_get_img(id)->texture);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(data + "/gui-button1.png", std::string(t->path));
    EXPECT_EQ(64, t->tex_w);
    EXPECT_NE(0u, gfx_img_get_tex(id));
    EXPECT_EQ(21845u, _gfx_get_memused());
    // The file may vanish: the name is served from the table.
    unlink((data + "/gui-button1.png").c_str());
    log.lines().clear();
    EXPECT_EQ(id, gfx_img_load("gui-button1"));
    EXPECT_FALSE(log.has("trying load tex"));

    // A missing name is searched once and stays 0 even when the file appears.
    EXPECT_EQ(0, gfx_img_load("late"));
    EXPECT_TRUE(log.has("unable to find tex late"));
    EXPECT_TRUE(log.has("unable to find img late"));
    image("late.png", 2, 2, 0xffffffffu);
    log.lines().clear();
    EXPECT_EQ(0, gfx_img_load("late"));
    EXPECT_FALSE(log.has("trying load tex"));

    // Missing names are remembered only up to a limit (names come from mods
    // and the network); past it they are searched for again, silently.
    log.lines().clear();
    int const names = _gfx_names_count();
    for (int i = 0; i < GFX_MISSES_MAX + 200; i++) EXPECT_EQ(0, gfx_img_load(("gone" + std::to_string(i)).c_str()));
    EXPECT_LE(_gfx_names_count(), names + 2 * GFX_MISSES_MAX);
    EXPECT_TRUE(log.has("gfx_img_load: 1024 names not found"));
    EXPECT_TRUE(log.has("unable to find img gone100\n"));
    log.lines().clear();
    EXPECT_EQ(0, gfx_img_load("gone9999"));
    EXPECT_FALSE(log.has("gone9999"));
    EXPECT_EQ(0, gfx_img_load("late"));  // still remembered

    // A file that does not decode leaves a zero-sized image under its name.
    ASSERT_TRUE(write_text(data + "/broken.png", "garbage"));
    int broken = gfx_img_load("broken");
    EXPECT_NE(0, broken);
    EXPECT_EQ(0, gfx_img_get_width(broken));
    EXPECT_EQ(0u, gfx_img_get_tex(broken));
    gfx_img_blit(broken, 0, 0, 64, 64);
    gfx_img_box(broken, 0, 0, 64, 64, 8);
    EXPECT_EQ(0, lit());
}

TEST_F(ImageDraw, BlitReadsBackPremultiplied) {
    // Left half red, right half half-transparent white.
    std::vector<unsigned char> px = solid(16, 16, 0xff0000ffu);
    for (int y = 0; y < 16; y++) {
        for (int x = 8; x < 16; x++) {
            unsigned char* p = px.data() + ((size_t)y * 16 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 128;
        }
    }
    ASSERT_TRUE(write_image(data + "/two.png", 16, 16, px));
    int id = gfx_img_load("two");
    ASSERT_NE(0, id);
    gfx_img_blit(id, 10, 20, 0, 0);  // source size
    EXPECT_EQ(0xfe0000ffu, win.pixel(13, 28));  // 255 stored as 254
    uint32_t half = win.pixel(22, 28);
    EXPECT_EQ(127u, half >> 24);  // (255 * 128) >> 8 over black
    EXPECT_EQ(0x000000ffu, win.pixel(9, 28));
    EXPECT_EQ(0x000000ffu, win.pixel(26, 28));
    EXPECT_EQ(0x000000ffu, win.pixel(13, 19));
    EXPECT_EQ(0x000000ffu, win.pixel(13, 36));
}

TEST_F(ImageDraw, TrimmedFramePlacement) {
    image("white.png", 64, 64, 0xffffffffu);
    int tex = gfx_tex_load("white");
    ASSERT_NE(0, tex);
    // Trim (2, 3), frame 10 x 10, source 14 x 16, drawn at 28 x 32: the frame
    // lands at (4, 6) sized 20 x 20.
    int id = gfx_img_add("trimmed", tex, GfxRect{0, 0, 10, 10}, GfxRect{2, 3, 14, 16});
    gfx_img_blit(id, 0, 0, 28, 32);
    EXPECT_EQ(0xfefefeffu, win.pixel(4, 6));
    EXPECT_EQ(0xfefefeffu, win.pixel(23, 25));
    EXPECT_EQ(0x000000ffu, win.pixel(3, 6));
    EXPECT_EQ(0x000000ffu, win.pixel(4, 5));
    EXPECT_EQ(0x000000ffu, win.pixel(24, 25));
    EXPECT_EQ(0x000000ffu, win.pixel(23, 26));
    EXPECT_EQ(400, lit());
}

TEST_F(ImageDraw, NothingToDrawDrawsNothing) {
    image("white.png", 64, 64, 0xffffffffu);
    int tex = gfx_tex_load("white");
    int zero_src = gfx_img_add("zero-src", tex, GfxRect{0, 0, 10, 10}, GfxRect{0, 0, 0, 10});
    int zero_frame = gfx_img_add("zero-frame", tex, GfxRect{0, 0, 0, 0}, GfxRect{0, 0, 0, 0});
    int no_tex = gfx_img_add("no-tex", 0, GfxRect{0, 0, 10, 10}, GfxRect{0, 0, 10, 10});
    for (int id : {0, -3, 999, zero_src, zero_frame, no_tex}) {
        gfx_img_blit(id, 0, 0, 0, 0);
        gfx_img_blit(id, 0, 0, 32, 32);
        gfx_img_blit2(id, 0, 0, 1, 1, 0, 0, 32, 32);
        gfx_img_box(id, 0, 0, 60, 60, 10);
        gfx_img_tile(id, 0, 0, 60, 60, 8);
        float quad[12] = {0, 0, 0, 32, 0, 0, 0, 32, 0, 32, 32, 0};
        gfx_img_quad(id, quad);
    }
    gfx_tex_blit(0, 0, 0, 32, 32);
    gfx_tex_blit2(0, 0, 0, 1, 1, 0, 0, 32, 32);
    gfx_tex_box(0, 0, 0, 60, 60, 10);
    int white = gfx_img_load("white");
    gfx_img_blit2(white, 0, 0, 1, 1, 0, 0, 0, 32);  // zero destination width
    gfx_img_tile(white, 0, 0, 60, 60, 0);           // would never advance
    gfx_img_tile(white, 0, 0, 60, 60, -4);
    EXPECT_EQ(0, lit());
    EXPECT_EQ(0, _gfx_get_clip_depth());
}

TEST_F(ImageDraw, BoxAndTileCoverTheirRectangles) {
    image("white.png", 30, 30, 0xffffffffu);
    int id = gfx_img_load("white");
    gfx_img_box(id, 2, 3, 40, 20, 5);
    EXPECT_EQ(40 * 20, lit());
    EXPECT_EQ(0xfefefeffu, win.pixel(2, 3));
    EXPECT_EQ(0xfefefeffu, win.pixel(41, 22));
    gfx_clear();
    gfx_img_tile(id, 5, 5, 25, 13, 10);  // clipped to its rectangle
    EXPECT_EQ(25 * 13, lit());
    EXPECT_EQ(0, _gfx_get_clip_depth());
}

TEST_F(ImageDraw, EvictedTextureIsReloadedBeforeItIsBound) {
    image("red.png", 16, 16, 0xff0000ffu);
    int id = gfx_img_load("red");
    int tex = _gfx_get_img(id)->texture;
    _gfx_tex_gl_free(tex);
    EXPECT_EQ(0, _gfx_get_tex(tex)->loaded);
    EXPECT_EQ(0u, _gfx_get_tex(tex)->gl);
    EXPECT_EQ(0u, _gfx_get_memused());
    gfx_img_blit(id, 0, 0, 0, 0);
    EXPECT_EQ(1, _gfx_get_tex(tex)->loaded);
    EXPECT_EQ(0xfe0000ffu, win.pixel(8, 8));
    // A lookup after eviction reloads too, under the same id.
    _gfx_tex_gl_free(tex);
    EXPECT_EQ(id, gfx_img_load("red"));
    EXPECT_NE(0u, _gfx_get_tex(tex)->gl);
    EXPECT_EQ(21845u, _gfx_get_memused());
}

TEST_F(ImageDraw, LeastRecentlyUsedEvictionWithTies) {
    // Six 64 x 64 textures of 21845 bytes each under a cap of five.
    _gfx_set_memmax(5 * 21845);
    for (int i = 1; i <= 5; i++) image("t" + std::to_string(i) + ".png", 4, 4, 0xffffffffu);
    image("t6.png", 4, 4, 0xffffffffu);
    int64_t base = TestClock::now();
    // Last uses: t1 at base+8 (idle 2), t2 at base+3 (idle 7), t3 and t5 at
    // base+1 (idle 9), t4 at base+9 (idle 1), all measured at base+10.
    struct Use {
        char const* name;
        int64_t at;
    } const uses[] = {{"t3", 1}, {"t5", 1}, {"t2", 3}, {"t1", 8}, {"t4", 9}};
    for (auto const& u : uses) {
        TestClock::now() = base + u.at;
        ASSERT_NE(0, gfx_tex_load(u.name));
    }
    EXPECT_EQ(5u * 21845, _gfx_get_memused());

    LogCapture log;
    TestClock::now() = base + 10;
    _gfx_set_memmax(3 * 21845);  // t6 makes six: three must go
    int t6 = gfx_tex_load("t6");
    ASSERT_NE(0, t6);
    auto evicted = log.matching("_gfx_tex_recycle: ");
    ASSERT_EQ(3u, evicted.size());
    // Indexes follow load order: t3=1, t5=2, t2=3, t1=4, t4=5.
    EXPECT_NE(std::string::npos, evicted[0].find("_gfx_tex_recycle: 2 (t5)"));
    EXPECT_NE(std::string::npos, evicted[1].find("_gfx_tex_recycle: 1 (t3)"));
    EXPECT_NE(std::string::npos, evicted[2].find("_gfx_tex_recycle: 3 (t2)"));
    EXPECT_TRUE(log.has("ZEM_GFX_MEMMAX: "));
    EXPECT_EQ(3u * 21845, _gfx_get_memused());
    EXPECT_EQ(1, _gfx_get_tex(t6)->loaded);

    // Nothing idle for 5 seconds: memory stays over the cap.
    log.lines().clear();
    _gfx_set_memmax(1);
    TestClock::now() = base + 11;
    gfx_tex_reload(t6);
    EXPECT_TRUE(log.matching("_gfx_tex_recycle: ").empty());
    EXPECT_EQ(3u * 21845, _gfx_get_memused());
    // Ids and names survive eviction.
    EXPECT_EQ(1, gfx_tex_load("t3"));
    EXPECT_EQ(1, _gfx_get_tex(1)->loaded);
}

TEST_F(ImageDraw, ChangedFileIsReloadedOnceTwoSecondsOld) {
    std::string file = data + "/pic.png";
    image("pic.png", 8, 8, 0xff0000ffu);
    int64_t t0 = TestClock::now();
    set_mtime(file, t0 - 100);
    int id = gfx_img_load("pic");
    int tex = _gfx_get_img(id)->texture;
    EXPECT_EQ(t0 - 100, _gfx_get_tex(tex)->mtime);

    image("pic.png", 12, 8, 0x0000ffffu);
    set_mtime(file, t0 + 9);
    LogCapture log;
    TestClock::now() = t0 + 10;  // one second old: wait
    gfx_reload_auto();
    EXPECT_FALSE(log.has("gfx_tex_reload"));
    TestClock::now() = t0 + 11;  // two seconds old: reload
    gfx_reload_auto();
    EXPECT_TRUE(log.has("gfx_tex_reload"));
    EXPECT_EQ(12, gfx_img_get_width(id));
    EXPECT_EQ(t0 + 9, _gfx_get_tex(tex)->mtime);
    log.lines().clear();
    TestClock::now() = t0 + 12;  // unchanged since: nothing
    gfx_reload_auto();
    EXPECT_FALSE(log.has("gfx_tex_reload"));

    gfx_img_blit(id, 0, 0, 0, 0);
    EXPECT_EQ(0x0000feffu, win.pixel(10, 4));

    // At most one scan per wall-clock second.
    image("pic.png", 8, 8, 0x00ff00ffu);
    set_mtime(file, t0 + 10);
    gfx_reload_auto();  // same second as the last scan
    EXPECT_FALSE(log.has("gfx_tex_reload"));
    TestClock::now() = t0 + 13;
    gfx_reload_auto();
    EXPECT_TRUE(log.has("gfx_tex_reload"));
    EXPECT_EQ(8, gfx_img_get_width(id));
}

TEST_F(ImageDraw, AtlasFramesBecomeImages) {
    // 32 x 16 sheet: left half red, right half green.
    std::vector<unsigned char> px = solid(32, 16, 0xff0000ffu);
    for (int y = 0; y < 16; y++) {
        for (int x = 16; x < 32; x++) {
            unsigned char* p = px.data() + ((size_t)y * 32 + x) * 4;
            p[0] = 0;
            p[1] = 255;
        }
    }
    ASSERT_TRUE(write_image(data + "/sheet.png", 32, 16, px));
    std::string desc = data + "/sheet.json";
    ASSERT_TRUE(write_text(desc, R"({"frames": {
        "red.png": {"frame": {"x": 0, "y": 0, "w": 16, "h": 16},
                    "spriteSourceSize": {"x": 1, "y": 2}, "sourceSize": {"w": 18, "h": 20}},
        "green.png": {"frame": {"x": 16, "y": 0, "w": 16, "h": 16},
                      "spriteSourceSize": {"x": 0, "y": 0}, "sourceSize": {"w": 16, "h": 16}},
        "odd": 5, "nums": {"frame": "nope"},
        "vast.png": {"frame": {"x": 0, "y": 0, "w": 1e300, "h": 16},
                     "spriteSourceSize": {"x": -1e40, "y": 0}, "sourceSize": {"w": 1e20, "h": -1e300}}
    }})"));
    TestClock::now() = _gfx_host_file_mtime(desc.c_str()) + 100;
    gfx_atlas_load("sheet");
    int red = gfx_img_load("red");
    int green = gfx_img_load("green");
    ASSERT_NE(0, red);
    ASSERT_NE(0, green);
    EXPECT_EQ(18, gfx_img_get_width(red));
    EXPECT_EQ(20, gfx_img_get_height(red));
    GfxImage const* g = _gfx_get_img(green);
    EXPECT_EQ(16, g->frame_x);
    EXPECT_EQ(_gfx_get_img(red)->texture, g->texture);
    EXPECT_EQ(0, gfx_img_get_width(gfx_img_load("nums")));  // fields that are not numbers read 0
    int vast = gfx_img_load("vast");  // numbers out of any image's range are clamped
    EXPECT_EQ(1000000, gfx_img_get_width(vast));
    EXPECT_EQ(-1000000, gfx_img_get_height(vast));
    EXPECT_EQ(1e6f, _gfx_get_img(vast)->frame_w);

    gfx_img_blit(green, 0, 0, 0, 0);
    gfx_img_blit(red, 20, 0, 0, 0);  // trim (1, 2): frame at (21, 2)
    EXPECT_EQ(0x00fe00ffu, win.pixel(8, 8));
    EXPECT_EQ(0xfe0000ffu, win.pixel(21, 2));
    EXPECT_EQ(0xfe0000ffu, win.pixel(36, 17));
    EXPECT_EQ(0x000000ffu, win.pixel(20, 2));
    EXPECT_EQ(0x000000ffu, win.pixel(21, 1));

    // A changed descriptor is read again once two seconds old; a broken one
    // is logged and keeps the images as they were.
    ASSERT_TRUE(write_text(desc, R"({"frames": {"red.png": {"frame": {"x": 0, "y": 0, "w": 16, "h": 16},
        "spriteSourceSize": {"x": 0, "y": 0}, "sourceSize": {"w": 16, "h": 16}}}})"));
    set_mtime(desc, TestClock::now() - 2);
    gfx_reload_auto();
    EXPECT_EQ(16, gfx_img_get_width(red));
    LogCapture log;
    ASSERT_TRUE(write_text(desc, "{\"frames\": [1, 2"));
    set_mtime(desc, TestClock::now() - 1);
    TestClock::now() += 1;
    gfx_reload_auto();
    EXPECT_TRUE(log.has("not JSON"));
    EXPECT_EQ(16, gfx_img_get_width(red));
    EXPECT_EQ(16, gfx_img_get_width(green));

    // Loading it again does nothing; an atlas without a descriptor only
    // loads its texture.
    gfx_atlas_load("sheet");
    image("plain.png", 4, 4, 0xffffffffu);
    gfx_atlas_load("plain");
    EXPECT_NE(0, gfx_tex_load("plain"));
    EXPECT_TRUE(log.has("no texture or no descriptor for plain"));
}
