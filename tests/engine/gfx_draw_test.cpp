// Drawing through the 2D layer into a real window, read back before the swap.
#include <gtest/gtest.h>

#include "gfx_test_util.h"
#include "gl_fixture.h"
#include "zem_gfx.h"
#include "zem_tex.h"

namespace {

// Draws filled rectangles through the 2D layer into a 64 x 64 GL window, then reads single pixels
// and GL state back. The fixture makes one logical unit one window pixel, so the numbers given to
// gfx_fill are also the ones probed. gfx_deinit runs before gfx_init because a repeated gfx_init
// alone keeps a view that was set earlier. gfx_ortho comes after the size it has to map.
class GfxDraw : public ::testing::Test {
protected:
    GlWindow win{64, 64};
    void SetUp() override {
        ASSERT_TRUE(win.ok()) << win.error();
        GfxHostFacts f = {"desktop", 64, 64, 1.0f};
        _gfx_host_set_facts(&f);
        gfx_deinit();
        gfx_init();
        gfx_set_size(64, 64);  // logical = window pixels
        gfx_clear();
        gfx_ortho();
    }
    void TearDown() override {
        gfx_deinit();
        _gfx_host_set_facts(nullptr);
    }
};

}  // namespace

TEST_F(GfxDraw, FillDrawsOpaqueColourAndResetsToWhite) {
    gfx_fill(0xff8000, 8, 8, 16, 16);
    // The fill covers 8 up to but not including 24 on both axes, so 23 is its last pixel.
    EXPECT_EQ(0xff8000ffu, win.pixel(8, 8));
    EXPECT_EQ(0xff8000ffu, win.pixel(23, 23));
    EXPECT_EQ(0x000000ffu, win.pixel(24, 24));
    EXPECT_EQ(0x000000ffu, win.pixel(7, 8));
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(1, c[0]);
    EXPECT_FLOAT_EQ(1, c[1]);
    EXPECT_FLOAT_EQ(1, c[2]);
    EXPECT_FLOAT_EQ(1, c[3]);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(GfxDraw, FillIsClippedAndTranslated) {
    gfx_translate(4, 4);
    gfx_clip(0, 0, 10, 10);  // window (4, 4)..(14, 14)
    gfx_translate(-4, -4);
    gfx_fill(0x00ff00, 0, 0, 64, 64);
    EXPECT_EQ(0x00ff00ffu, win.pixel(4, 4));
    EXPECT_EQ(0x00ff00ffu, win.pixel(13, 13));
    EXPECT_EQ(0x000000ffu, win.pixel(3, 4));
    EXPECT_EQ(0x000000ffu, win.pixel(14, 13));
    gfx_unclip();

    // Nine deep: nothing at all.
    for (int i = 0; i < 9; i++) gfx_clip(0, 0, 64, 64);
    // Each of the nine clips spans the whole window, so only the depth can hide this fill.
    gfx_fill(0xffffff, 30, 30, 10, 10);
    EXPECT_EQ(0x000000ffu, win.pixel(35, 35));
    for (int i = 0; i < 9; i++) gfx_unclip();

    // Empty rectangles draw nothing even without a clip.
    gfx_fill(0xffffff, 40, 40, 0, 10);
    // Drawn as a mirrored quad, width -5 would cover x 35 to 39; the probe at x 38 would catch it.
    gfx_fill(0xffffff, 40, 40, -5, 10);
    EXPECT_EQ(0x000000ffu, win.pixel(38, 45));
}

TEST_F(GfxDraw, OrientationAndScaleMoveTheDrawing) {
    // Logical 32 x 32 shown at scale 2, rotated 90 degrees: the logical
    // top-left quarter lands in the window's top-right quarter.
    gfx_set_size(32, 32);
    gfx_set_scale(2);
    gfx_set_orient(90);
    gfx_ortho();
    gfx_fill(0x0000ff, 0, 0, 16, 16);
    EXPECT_EQ(0x0000ffffu, win.pixel(48, 16));
    EXPECT_EQ(0x000000ffu, win.pixel(16, 16));
    EXPECT_EQ(0x000000ffu, win.pixel(48, 48));
    // Logical (0, 0) is (-16, -16) from the centre, (-32, -32) after scaling and (32, -32) after
    // the turn; adding the window centre (32, 32) gives (64, 0).
    GfxRect hw = gfx_rect_to_hwrect(GfxRect{0, 0, 16, 16});
    EXPECT_NEAR(64, hw.x, 1e-3);
    EXPECT_NEAR(0, hw.y, 1e-3);
}

TEST_F(GfxDraw, StateResetSetsPremultipliedBlending) {
    gfx_gl_state_reset();
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(GL_ONE, src);
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, dst);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
}

TEST_F(GfxDraw, GlErrorsAreLoggedOncePerChange) {
    LogCapture log;
    glEnable(0xdead);  // GL_INVALID_ENUM
    gfx_clear();  // 1280: a change
    gfx_clear();  // 0 again: a change
    // glGetError clears the flag it returns, so the error shows up in one gfx_clear and this one
    // repeats the 0 before it.
    gfx_clear();  // 0: nothing new
    EXPECT_EQ(1u, log.matching("glGetError() -> 1280").size());
    EXPECT_EQ(1u, log.matching("glGetError() -> 0").size());
}
