// Particle painting in a real window (under Xvfb in CI): quads land where
// the ring says, additively, at their current alpha, batched by texture.
#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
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

// A round image (a glow like the spark) draws as one triangle around its
// disc and looks as it does through the quad, at every size and turn; an
// image that fills its square keeps the quad, corners and all.
TEST_F(KestroPaint, RoundImagesDrawAsOneTriangleAndLookTheSame) {
    static GLuint tex[2];
    glGenTextures(2, tex);
    int const N = 32;
    std::vector<unsigned char> glow(N * N * 4), square(N * N * 4, 255);
    for (int y = 0; y < N; y++) {
        for (int x = 0; x < N; x++) {
            float u = (x + 0.5f) / N * 2 - 1, v = (y + 0.5f) / N * 2 - 1;
            float r = std::sqrt(u * u + v * v);
            float a = r < 1 ? std::pow(1 - r, 2.2f) : 0;
            for (int c = 0; c < 4; c++) glow[(y * N + x) * 4 + c] = static_cast<unsigned char>(a * 255 + 0.5f);
        }
    }
    for (int i = 0; i < 2; i++) {
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, N, N, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     i == 0 ? glow.data() : square.data());
    }
    glEnable(GL_TEXTURE_2D);
    kestro_paint_set_texture_lookup([](char const* image) -> uint32_t {
        return std::strcmp(image, "glow") == 0 ? tex[0] : tex[1];
    });
    auto k = kestro_new();
    // Sizes from a few pixels (coarse mipmap levels) to magnified, turned.
    struct {
        float x, y, r, q;
    } const glows[] = {{8, 8, 2, 0}, {20, 8, 3.5f, 0.7f}, {40, 12, 6, 1.9f}, {16, 40, 12, 0.3f}, {46, 44, 9, 2.6f}};
    for (auto const& g : glows) {
        Part& p = spark(*k, "glow", g.x, g.y, 0.9f);
        p.r = g.r;
        p.q = g.q;
    }
    auto shot = [&](bool triangles) {
        glClear(GL_COLOR_BUFFER_BIT);
        parts_paint_triangles(triangles);
        parts_paint(*k);
        std::vector<unsigned char> px(64 * 64 * 4);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    std::vector<unsigned char> quads = shot(false);
    EXPECT_EQ(parts_paint_triangle_records(), 0);
    std::vector<unsigned char> tris = shot(true);
    EXPECT_EQ(parts_paint_triangle_records(), 5);
    parts_paint_triangles(true);
    int worst = 0, lit = 0;
    long long light = 0, sum = 0;
    for (size_t i = 0; i < quads.size(); i += 4) {
        int d = std::abs(quads[i] - tris[i]);
        worst = std::max(worst, d);
        sum += d;
        light += quads[i];
        lit += quads[i] > 20;
    }
    EXPECT_LE(worst, 6) << "the faint edge of a glow only";
    EXPECT_LT(sum * 50, light) << "under 2 % of the light moves";
    EXPECT_GT(lit, 150) << "the glows show";

    // A square image: its corners stay.
    auto k2 = kestro_new();
    Part& p = spark(*k2, "square", 32, 32, 1.0f);
    p.r = 8;
    glClear(GL_COLOR_BUFFER_BIT);
    parts_paint(*k2);
    EXPECT_EQ(parts_paint_triangle_records(), 0);
    EXPECT_EQ(red_at(25, 25), 255);
    EXPECT_EQ(red_at(38, 25), 255);
    EXPECT_EQ(red_at(25, 38), 255);
    EXPECT_EQ(red_at(38, 38), 255);
    glDeleteTextures(2, tex);
}

}  // namespace
