// The skin and the scroll box pair drawn into a real window and read back:
// border edges, colour fills, premultiplied tints, the scissor of the pair
// over several frames, after a resize and inside an outer scissor.
#include <gtest/gtest.h>

#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "gui_fixture.h"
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

// A clipped box the size of the window, its content at the top left.
Box* window_box(Widget* content) {
    Box* b = new Box();
    StyleBlock& s = b->style.base();
    s.w = s.h = 128;
    s.clip = 1;
    s.align = s.valign = -1;
    b->add(content, 0, 0);
    return b;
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

namespace {

// root
//   clip box (0, 0) 128 x 128, clip on
//     pair at (10, 10): scroll box 40 x 40 over a 200-high blue page, bar
struct Page {
    Container root;
    ScrollBox2* pair;
    Page() {
        ScrollBox* sb = new ScrollBox(40, 40);
        Widget* page = block(40, 200);
        page->style.base().bg_color = 0x0000ff;
        sb->add(page, 0, 0);
        pair = new ScrollBox2(sb);
        Container* at = new Container();
        at->add(pair, 10, 10);
        root.add(window_box(at), 0, 0);
    }
};

}  // namespace

TEST_F(GuiDraw, ScrollPairStaysVisibleAcrossFramesAndResizes) {
    // The shade's picture: top half white, bottom half clear; it is drawn
    // upside down along the top edge of the pair.
    std::vector<unsigned char> px = solid(4, 4, 0xffffffffu);
    for (size_t i = px.size() / 2; i < px.size(); i++) px[i] = 0;
    image("fade.png", 4, 4, px);

    Page p;
    // A small leftover scissor box from someone else, test off.
    glScissor(0, 0, 5, 5);
    view(64);
    for (int f = 1; f <= 3; f++) {
        SCOPED_TRACE(f);
        frame(p.root);
        EXPECT_EQ(rgb(45, 45), 0x0000ffu);  // near the box's far corner
        EXPECT_EQ(rgb(20, 40), 0x0000ffu);
        EXPECT_EQ(rgb(55, 45), BLACK);       // right of the box: the bar's track (no image)
        EXPECT_EQ(rgb(5, 5), BLACK);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        GLint box[4];
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(box[2], 5);
    }
    // The shade: clear half at the very top, white half over blue lower.
    EXPECT_EQ(rgb(20, 11), 0x0000ffu);
    EXPECT_TRUE(near_rgb(rgb(20, 27), 0x8080ff, 3)) << std::hex << rgb(20, 27);

    // The window grows: the pair follows the new size.
    view(128);
    frame(p.root);
    EXPECT_EQ(rgb(45, 45), 0x0000ffu);
    EXPECT_EQ(rgb(20, 40), 0x0000ffu);

    // Scrolled: the page still fills the box.
    p.pair->box->scroll_y = 100;
    frame(p.root);
    EXPECT_EQ(rgb(45, 45), 0x0000ffu);
}

TEST_F(GuiDraw, ScrollPairStaysInsideAnOuterScissor) {
    Page p;
    gfx_clear();
    // Only the top 30 rows of the window.
    glScissor(0, 128 - 30, 128, 30);
    glEnable(GL_SCISSOR_TEST);
    p.root.loop();
    p.root.resize();
    p.root.paint();
    EXPECT_EQ(rgb(20, 25), 0x0000ffu);
    EXPECT_EQ(rgb(20, 35), BLACK);
    EXPECT_EQ(rgb(45, 45), BLACK);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], 98);
    EXPECT_EQ(box[2], 128);
    EXPECT_EQ(box[3], 30);
}

namespace {

Event pointer(int type, float x, float y, int button = 0) {
    return gui_test::pointer(type, x, y, 0, 0, button);
}

}  // namespace

// A page built by hand: a clipped box holding a scroll pair over a table of
// six buttons with a hover overlay. Pointer, keys and the wheel drive it
// while frames are drawn.
TEST_F(GuiDraw, HandBuiltPageRoutesAnimatesAndScrolls) {
    image("white.png", 8, 8, solid(8, 8, 0xffffffffu));
    int white = gfx_img_load("white");
    ASSERT_NE(white, 0);

    Table* table = new Table();
    std::vector<Widget*> buttons;
    for (int i = 0; i < 6; i++) {
        Widget* b = block(96, 26);
        StyleBlock& s = b->style.base();
        s.margin_top = s.margin_right = s.margin_bottom = s.margin_left = 2;
        s.bg_color = 0x202020;
        s.fg_image = white;
        s.fg_alpha = 0;
        b->style.blocks[STYLE_HOVER].fg_alpha = 255;
        b->style.blocks[STYLE_HOVER_FOCUS].fg_alpha = 255;
        b->focusable = 1;
        b->actions[0] = var("onclick:" + std::to_string(i));
        b->row = i;
        table->add(b, 0, 0);
        buttons.push_back(b);
    }
    ScrollBox* sb = new ScrollBox(100, 100);
    sb->add(table, 0, 0);
    ScrollBox2* pair = new ScrollBox2(sb);
    Container root;
    root.add(window_box(pair), 0, 0);

    frame(root);
    EXPECT_EQ(rgb(50, 20), 0x202020u);
    EXPECT_EQ(buttons[5]->y, 150);
    EXPECT_EQ(pair->slider->high, 80);

    // The pointer enters button 0: its overlay fades in over eight frames.
    Event e = pointer(EVT_MOTION, 50, 15);
    root.event(&e);
    EXPECT_EQ(buttons[0]->style.state, 2);
    int last = 0x20;
    for (int f = 1; f <= 8; f++) {
        frame(root);
        int g = (int)(rgb(50, 20) & 255);
        EXPECT_GT(g, last) << "frame " << f;
        last = g;
    }
    EXPECT_TRUE(near_rgb(rgb(50, 20), 0xfefefe, 3)) << std::hex << rgb(50, 20);

    // Press and release on button 1.
    e = pointer(EVT_DOWN, 50, 45, 1);
    root.event(&e);
    e = pointer(EVT_UP, 50, 45, 1);
    EXPECT_EQ(std::string(root.event(&e)), "onclick:1");
    EXPECT_EQ(buttons[1]->style.state, 4);

    // Down arrow, then return: button 2.
    e = pointer(EVT_KEYDOWN, 0, 0);
    e.key = ZEM_KEY_DOWN;
    root.event(&e);
    EXPECT_EQ(buttons[2]->style.focus, 1);
    e = pointer(EVT_KEYUP, 0, 0);
    e.key = ZEM_KEY_RETURN;
    EXPECT_EQ(std::string(root.event(&e)), "onclick:2");

    // One wheel notch scrolls 30; the bar follows and the same point now
    // presses button 2.
    e = pointer(EVT_MOTION, 50, 45);
    root.event(&e);
    e = pointer(EVT_WHEEL, 50, 45);
    e.dy = 1;
    root.event(&e);
    frame(root);
    EXPECT_EQ(sb->scroll_y, 30);
    EXPECT_EQ(pair->slider->value, 30);
    e = pointer(EVT_DOWN, 50, 45, 1);
    root.event(&e);
    e = pointer(EVT_UP, 50, 45, 1);
    EXPECT_EQ(std::string(root.event(&e)), "onclick:2");
    // Drawn scrolled: row 1 (y 30..60 of the page) now starts at the top.
    frame(root);
    EXPECT_EQ(rgb(50, 1), BLACK);  // row 1's top margin
    EXPECT_EQ(rgb(50, 20), 0x202020u);
}
