// Particle painting in a real window (under Xvfb in CI): quads land where
// the ring says, additively, at their current alpha, batched by texture.
#include <GL/gl.h>
#include <SDL.h>

#include <cstring>
#include <memory>

#include "gl_fixture.h"
#include "kestro_fixture.h"
#include "kestro_ui.h"

namespace {

class KestroPaint : public ::testing::Test {
protected:
    void SetUp() override {
        win_ = std::make_unique<GlWindow>(64, 64);
        ASSERT_TRUE(win_->ok()) << win_->error();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 0, 64, -1, 1);  // y up: pixel rows match world y
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        kestro_paint_set_texture_lookup(nullptr);
        win_.reset();
    }
    unsigned char red_at(int x, int y) {
        unsigned char px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return px[0];
    }
    static Part& spark(Kestro& k, char const* type, float x, float y, float a) {
        Part& p = part_init(k);
        std::strncpy(p.type, type, sizeof(p.type) - 1);
        p.life = 1;
        p.x = x;
        p.y = y;
        p.r = 4;
        p.a = a;
        return p;
    }
    std::unique_ptr<GlWindow> win_;
};

TEST_F(KestroPaint, QuadsAtTheirPlaceAndAlphaAddUp) {
    auto k = kestro_new();
    spark(*k, "spark", 16, 16, 0.5f);
    spark(*k, "spark", 16, 16, 0.25f);  // additive: the two add up
    spark(*k, "spark", 48, 48, 3.0f);   // above 1: paints at 1
    Part& gone = spark(*k, "spark", 48, 16, 1.0f);
    gone.life = 0.1f;
    parts_loop(*k, 0.2f);  // the last one has died
    parts_paint(*k);
    EXPECT_NEAR(red_at(16, 16), 191, 2);
    EXPECT_EQ(red_at(48, 48), 255);
    EXPECT_EQ(red_at(48, 16), 0);
    EXPECT_EQ(red_at(30, 30), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(KestroPaint, OneDrawCallPerRunOfEqualTextures) {
    // An image that is not found: every record keeps texture 0, one run.
    kestro_paint_set_texture_lookup([](char const*) -> uint32_t { return 0; });
    auto k = kestro_new();
    for (int i = 0; i < 5; i++) spark(*k, "spark", 10, 10, 0.1f);
    parts_paint(*k);
    EXPECT_EQ(parts_paint_batches(), 1);

    static GLuint tex[2];
    glGenTextures(2, tex);
    kestro_paint_set_texture_lookup([](char const* image) -> uint32_t {
        return std::strcmp(image, "a") == 0 ? tex[0] : tex[1];
    });
    auto k2 = kestro_new();
    for (int i = 0; i < 4; i++) spark(*k2, i % 2 ? "b" : "a", 10, 10, 0.1f);
    parts_paint(*k2);
    EXPECT_EQ(parts_paint_batches(), 4);
    EXPECT_EQ(k2->parts[0].texture, tex[0]);
    EXPECT_EQ(k2->parts[1].texture, tex[1]);
    glDeleteTextures(2, tex);
}

}  // namespace
