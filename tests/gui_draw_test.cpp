// The skin drawn into a real window and read back: border edges, colour
// fills and premultiplied tints.
#include <gtest/gtest.h>

#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "zem_gfx.h"
#include "zem_gui.h"
#include "zem_tex.h"

namespace {

constexpr uint32_t BLACK = 0x000000;

class GuiDraw : public ::testing::Test {
protected:
    GlWindow win{128, 128};
    TempDir tmp;
    DriverFolders folders;
    std::string data;
    int old_w = 0, old_h = 0;

    void SetUp() override {
        ASSERT_TRUE(win.ok()) << win.error();
        data = tmp.sub("data");
        folders.use(data, tmp.path());
        driver_get_size(&old_w, &old_h);
        view(128);
    }
    void TearDown() override {
        glDisable(GL_SCISSOR_TEST);
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
        driver_set_size(old_w, old_h);
    }
    // A window of n x n pixels in the bottom-left corner of the GL window,
    // its logical area the same pixels.
    void view(int n) {
        glViewport(0, 0, n, n);
        GfxHostFacts f = {"desktop", n, n, 1.0f};
        _gfx_host_set_facts(&f);
        gfx_deinit();
        gfx_init();
        gfx_set_size(n, n);
        driver_set_size(n, n);
        gfx_clear();
        gfx_ortho();
        size = n;
    }
    // RGB of logical pixel (x, y) of the current view.
    uint32_t rgb(int x, int y) const { return win.pixel(x, 128 - size + y) >> 8; }
    void image(std::string const& file, int w, int h, std::vector<unsigned char> const& px) {
        ASSERT_TRUE(write_image(data + "/" + file, w, h, px)) << file;
    }
    int size = 128;
};

bool near_rgb(uint32_t got, uint32_t want, int tol = 2) {
    for (int s = 0; s <= 16; s += 8) {
        int a = (int)((got >> s) & 255), b = (int)((want >> s) & 255);
        if (a - b > tol || b - a > tol) return false;
    }
    return true;
}

// A plain element with a content size of its own.
Widget* block(float w, float h) {
    Widget* e = new Widget();
    e->style.base().w = w;
    e->style.base().h = h;
    return e;
}

void frame(Container& root) {
    root.loop();
    root.resize();
    gfx_clear();
    root.paint();
}

}  // namespace

TEST_F(GuiDraw, BorderEdgesAndOpaqueFill) {
    Container root;
    Widget* e = block(30, 30);
    StyleBlock& s = e->style.base();
    s.margin_top = s.margin_right = s.margin_bottom = s.margin_left = 2;
    s.border_top = 3, s.border_right = 4, s.border_bottom = 5, s.border_left = 6;
    s.border_color = 0xff0000;
    s.bg_color = 0x00ff00;
    s.bg_alpha = 0;  // a fill has no alpha: still opaque
    root.add(e, 10, 10);
    Widget* bare = block(10, 10);
    bare->style.base().border_color = 0xffffff;  // no widths: no border
    root.add(bare, 80, 80);
    frame(root);
    ASSERT_EQ(e->w, 44);  // 2 + 6 + 30 + 4 + 2
    ASSERT_EQ(e->h, 42);  // 2 + 3 + 30 + 5 + 2

    struct Probe {
        int x, y;
        uint32_t want;
    } probes[] = {
        {30, 11, BLACK},    {30, 12, 0xff0000}, {30, 14, 0xff0000},  // top: 12..14
        {12, 12, 0xff0000}, {51, 12, 0xff0000}, {52, 12, BLACK},
        {30, 45, 0xff0000}, {30, 49, 0xff0000}, {30, 50, BLACK},     // bottom: 45..49
        {48, 30, 0xff0000}, {51, 30, 0xff0000}, {52, 30, BLACK},     // right: 48..51
        {11, 30, BLACK},    {12, 30, 0xff0000}, {17, 30, 0xff0000},  // left: 12..17
        {18, 15, 0x00ff00}, {47, 44, 0x00ff00}, {30, 30, 0x00ff00},  // the fill inside
        {80, 80, BLACK},    {85, 85, BLACK},
    };
    for (auto const& p : probes) EXPECT_EQ(rgb(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(GuiDraw, ImageLayersArePremultipliedAndResetTheColour) {
    image("white.png", 8, 8, solid(8, 8, 0xffffffffu));
    int white = gfx_img_load("white");
    ASSERT_NE(white, 0);
    Container root;
    Widget* tinted = block(20, 20);
    tinted->style.base().bg_image = white;
    tinted->style.base().bg_color = 0x804020;
    tinted->style.base().bg_alpha = 128;
    root.add(tinted, 0, 0);
    Widget* overlay = block(20, 20);  // a colour fill under a half white overlay
    overlay->style.base().bg_color = 0x0000ff;
    overlay->style.base().fg_image = white;
    overlay->style.base().fg_alpha = 128;
    root.add(overlay, 40, 0);
    frame(root);
    // (r, g, b) x 128 / 255 by integer division: 64, 32, 16.
    EXPECT_TRUE(near_rgb(rgb(10, 10), 0x402010)) << std::hex << rgb(10, 10);
    EXPECT_TRUE(near_rgb(rgb(50, 10), 0x8080ff)) << std::hex << rgb(50, 10);
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(c[0], 1);
    EXPECT_FLOAT_EQ(c[3], 1);
}
