// Labels, pictures and display widgets drawn into a real window (under Xvfb
// in CI) with the generated data folder, read back before the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "game.h"
#include "kestro_fixture.h"
#include "html2gui.h"
#include "markup_draw_fixture.h"
#include "zem_gui_input.h"

namespace {

TEST_F(MarkupDraw, LabelColourIsPremultiplied) {
    open(128, 64);
    Label l(font_load("font-gui", 40), "WWW");
    l.style.base().color = 0xFF0000;
    l.style.base().alpha = 128;
    l.style.loop();
    l.resize();
    l.paint();
    uint32_t best = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t p = win->pixel(x, y);
            EXPECT_EQ((p >> 16) & 255, 0u);
            EXPECT_EQ((p >> 8) & 255, 0u);
            if ((p >> 24) > (best >> 24)) best = p;
        }
    EXPECT_NEAR(int(best >> 24), 128, 2);
}

TEST_F(MarkupDraw, DataImageLaysOutAtHalfSizeAndDraws) {
    open(128, 128);
    std::string png = markup_png(200, 100, 0x00ff00ff);
    Container root;
    DataImage* d = new DataImage(reinterpret_cast<unsigned char const*>(png.data()), int(png.size()));
    root.add(d, 10, 20);
    frame(root);
    EXPECT_EQ(d->w, 100);
    EXPECT_EQ(d->h, 50);
    EXPECT_NE(d->tex, 0u);
    uint32_t inside = win->pixel(60, 45);
    EXPECT_GT((inside >> 16) & 255, 240u);
    EXPECT_LT(inside >> 24, 10u);
    EXPECT_EQ(win->pixel(115, 45) >> 8, 0u);  // beyond its right edge
}

// Small and empty trophies have no shine line or stars to place and still
// paint frame after frame.
TEST_F(MarkupDraw, TrophiesOfEverySizePaint) {
    open(128, 128);
    for (float side : {0.0f, 1.0f, 64.0f}) {
        TrophyWidget t("trophy-cup", 0xff8000, 0x2060ff, 0xffffff);
        t.content_w = t.content_h = side;
        for (int i = 0; i < 200; ++i) t.paint();
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(src, GL_ONE);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(_gfx_get_clip_depth(), 0);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// "_" is the lowest glyph of the line, and a text field shows one line of
// its font clipped to that line. A field holding "a_b" against the same
// field empty: the underscore's middle columns must change, and strongly.
TEST_F(MarkupDraw, TextFieldShowsTheUnderscore) {
    open(220, 64);
    Container root;
    root.add(html2gui("<input type=text name=f value='a_b'/>", var(VAR_DICT, 0)), 10, 10);
    TextInput* f = dynamic_cast<TextInput*>(root.find("f"));
    ASSERT_NE(f, nullptr);
    auto shot = [&](char const* text) {
        f->set_value_s(text);
        root.loop();
        root.resize();
        f->anchor = f->cursor;  // no selection (focus selects all): the text alone
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        root.paint();
        glFinish();
        return win->pixels();
    };
    std::vector<unsigned char> with = shot("a_b"), without = shot("");
    GfxRect box = gui_abs_box(f);
    std::vector<FontQuad> q;
    font_quads(f->font, "a_b", box.x + f->content_x - f->scroll_x, box.y + f->content_y - f->scroll_y, 0, -1, q);
    ASSERT_EQ(q.size(), 3u);
    FontQuad const& u = q[1];
    int x0 = (int)std::ceil(u.x0) + 1, x1 = (int)std::floor(u.x1) - 1;
    ASSERT_GT(x1, x0);
    int peak = 0;
    for (int y = 0; y < H; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                size_t i = ((size_t)y * W + x) * 4 + c;
                peak = std::max(peak, std::abs((int)with[i] - (int)without[i]));
            }
    EXPECT_GE(peak, 96) << "the underscore is cut away";
}

// The shine line follows clock2: with color3 0 the picture does not depend
// on it, with any positive color3 it does.
TEST_F(MarkupDraw, ShineOnlyWithColour3) {
    open(128, 128);
    auto shot = [&](int color3, float clock2) {
        gfx_clear();
        TrophyWidget t("trophy-cup", 0x808080, 0x808080, color3);
        t.content_w = t.content_h = 64;
        t.clock1 = 1.0f;
        t.clock2 = clock2 - 1.0f / 60;
        gfx_translate(32, 32);
        t.paint();
        gfx_translate(-32, -32);
        return win->pixels();
    };
    // trunc(clock2 * 64 * 8) mod 3072 - 64: line at 0 and at 32.
    EXPECT_EQ(shot(0, 0.125f), shot(0, 0.1875f));
    EXPECT_NE(shot(1, 0.125f), shot(1, 0.1875f));
}

TEST_F(MarkupDraw, VectorArtDrawsItsTriangles) {
    open(64, 64);
    VectorArt v;
    v.append("T P X0Y0 P X40Y0 P X0Y40 Cff0000");
    v.paint();
    EXPECT_EQ(win->pixel(5, 5), 0xff0000ffu);
    EXPECT_EQ(win->pixel(50, 50) >> 8, 0u);
    GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    EXPECT_TRUE(textured);
}

// The preview borrows a running match's first two slots, top and clock and
// gives them back exactly; the GL state it leaves is the one it found.
TEST_F(MarkupDraw, PlanetArtLeavesTheMatchAsItWas) {
    open(128, 128);
    auto k = kestro_new(7);
    KestroMap m = kestro_users(*k, 2);
    planet_init(*k, m.users[0], 100, 100, 1, 50);
    planet_init(*k, m.users[1], 300, 100, 1, 50);
    for (int i = 0; i < 30; ++i) sys_loop(*k, 1.0f / 60, 0);
    std::vector<unsigned char> before(sizeof(Item) * 2);
    std::memcpy(before.data(), k->items, before.size());
    int32_t top = k->top;
    float clock = k->clock;
    // A clip far from the preview's own planet must not hide it.
    float const clip[4] = {5000, 5000, 10, 10};
    std::memcpy(k->clip, clip, sizeof clip);
    GLfloat matrix[16], after_matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);

    PlanetArt p("{}", 0xff4000, 0x00ff00);
    EXPECT_EQ(p.planet->overlays[1].color, 0x00ff00u);
    p.content_w = p.content_h = 100;
    gfx_translate(10, 10);
    p.paint_on(*k);
    gfx_translate(-10, -10);

    EXPECT_EQ(std::memcmp(before.data(), k->items, before.size()), 0);
    EXPECT_EQ(k->top, top);
    EXPECT_EQ(k->clock, clock);
    EXPECT_EQ(std::memcmp(k->clip, clip, sizeof clip), 0);
    EXPECT_NEAR(p.planet->planet_r, 100 * 0.5f * 0.93f, 1e-3);
    glGetFloatv(GL_MODELVIEW_MATRIX, after_matrix);
    EXPECT_EQ(std::memcmp(matrix, after_matrix, sizeof matrix), 0);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // The planet (its aura at least) was drawn around the content centre.
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) lit += (win->pixel(x, y) >> 8) != 0;
    EXPECT_GT(lit, 0);
    // Without a Game there is nothing to borrow: paint draws nothing.
    if (!game_this()) {
        gfx_clear();
        p.paint();
        EXPECT_EQ(win->pixel(60, 60) >> 8, 0u);
    }
}

}  // namespace
