// GameVideo and the low-resolution mode with a real window under the test
// X server: UI sizes, window sizes from the settings, the framebuffer
// table, scan lines read back from the back buffer, and opening URLs.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_files.h"
#include "builds.h"
#include "game.h"
#include "kestro_ui.h"
#include "gl_fixture.h"
#include "pixart.h"
#include "log_capture.h"
#include "shell_game.h"
#include "trans.h"
#include "zem_gfx.h"
#include "test_clock.h"

namespace {

typedef GLboolean(APIENTRY* IsFramebufferFn)(GLuint);
IsFramebufferFn gl_fixture_proc() {
    return GlWindow::proc<IsFramebufferFn>("glIsFramebufferEXT");
}

class GameVideoTest : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        ASSERT_TRUE(shell_video_ok());
    }
    void window(int w, int h) {
        g->settings.vres = w << 16 | h;
        g->settings.vfull = -1;
        g->video.video_reset();
        int cw = 0, ch = 0;
        shell_get_size(&cw, &ch);
        ASSERT_EQ(cw, w);
        ASSERT_EQ(ch, h);
    }
    // 0xRRGGBB of the back-buffer pixel at (x, y), top-left origin.
    unsigned pixel(int x, int y) {
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        unsigned char px[4] = {};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return (unsigned)px[0] << 16 | (unsigned)px[1] << 8 | px[2];
    }
};

}  // namespace

TEST_F(GameVideoTest, UiSizeFollowsTheShorterSide) {
    struct Case {
        int w, h, vsize, sw, sh;
    } cases[] = {
        {1280, 800, 640, 1024, 640},
        {600, 1000, 640, 640, 1066},
        {640, 640, 480, 480, 480},
    };
    for (Case const& c : cases) {
        g->settings.vsize = c.vsize;
        shell_set_size(c.w, c.h);
        EXPECT_EQ(game_get_sw(), c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(game_get_sh(), c.sh) << c.w << "x" << c.h;
    }
    shell_set_size(0, 0);  // no size known: a square of vsize points, no division by zero
    EXPECT_EQ(game_get_sw(), 480);
    EXPECT_EQ(game_get_sh(), 480);
}

TEST_F(GameVideoTest, WindowSizeFromTheSettings) {
    window(800, 600);
    for (int automatic : {0, -1}) {
        g->settings.vres = automatic;
        g->video.video_reset();
        int w = 0, h = 0;
        shell_get_size(&w, &h);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        EXPECT_FALSE(w == 800 && h == 600) << "automatic size " << automatic;
    }
}

TEST_F(GameVideoTest, FramebufferSlotsAreRemadeWithoutLeaking) {
    ASSERT_TRUE(game_trans_support());
    auto is_fbo = gl_fixture_proc();
    ASSERT_NE(is_fbo, nullptr);
    EXPECT_EQ(game_trans_fbo(0), 0u);
    std::vector<unsigned> old_fbos, old_texs;
    auto current = [&](unsigned (*get)(int), unsigned name) {
        for (int i = 1; i <= 3; i++) {
            if (get(i) == name) return true;
        }
        return false;
    };
    // New video modes and rebuilds: the old slots are deleted before new
    // ones are made (three framebuffers and 24 MB of texture per change
    // otherwise). A name still alive must be one of the current slots.
    for (int round = 0; round < 4; round++) {
        for (int i = 1; i <= 3; i++) {
            ASSERT_TRUE(game_trans_slot_ok(i)) << "round " << round << " slot " << i;
            EXPECT_TRUE(is_fbo(game_trans_fbo(i)));
            old_fbos.push_back(game_trans_fbo(i));
            old_texs.push_back(game_trans_tex(i));
        }
        if (round % 2) g->video.video_init(1);
        else window(640 + 16 * round, 480);
        for (unsigned f : old_fbos) {
            if (!current(game_trans_fbo, f)) {
                EXPECT_FALSE(is_fbo(f)) << "round " << round;
            }
        }
        for (unsigned t : old_texs) {
            if (!current(game_trans_tex, t)) {
                EXPECT_FALSE(glIsTexture(t)) << "round " << round;
            }
        }
    }
    unsigned fbos[3], texs[3];
    for (int i = 0; i < 3; i++) {
        fbos[i] = game_trans_fbo(i + 1);
        texs[i] = game_trans_tex(i + 1);
    }
    game_trans_deinit(*g);
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(is_fbo(fbos[i]));
        EXPECT_FALSE(glIsTexture(texs[i]));
        EXPECT_FALSE(game_trans_slot_ok(i + 1));
    }
}

TEST_F(GameVideoTest, LowResolutionModeDrawsUprightWithScanLines) {
    window(480, 320);
    g->settings.x_retro = 1;
    ASSERT_TRUE(Jorv_ok(*g));
    while (glGetError() != GL_NO_ERROR) {
    }
    int sw = game_get_sw(), sh = game_get_sh();
    game_trans_fbo0();
    Jorv_begin(*g);
    gfx_gl_state_reset();
    gfx_clear();
    gfx_ortho();
    gfx_fill(0xFFFFFF, 0, 0, (float)sw, (float)sh / 2);
    gfx_fill(0x0000FF, 0, (float)sh / 2, (float)sw, (float)sh / 2);
    Jorv_end(*g);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Top half white, bottom half blue: the picture is upright; even rows
    // are at half brightness.
    for (int y : {0, 2, 100, 158}) {
        unsigned dark = pixel(240, y), light = pixel(240, y + 1);
        EXPECT_EQ(light, 0xFFFFFFu) << "row " << y + 1;
        EXPECT_NEAR((int)(dark >> 16), 128, 2) << "row " << y;
        EXPECT_EQ(dark >> 16, dark & 255) << "row " << y;
    }
    for (int y : {162, 200, 318}) {
        unsigned dark = pixel(240, y), light = pixel(240, y + 1);
        EXPECT_EQ(light, 0x0000FFu) << "row " << y + 1;
        EXPECT_EQ(dark >> 8, 0u) << "row " << y;
        EXPECT_NEAR((int)(dark & 255), 128, 2) << "row " << y;
    }
    // Off: the frame goes straight to the window.
    g->settings.x_retro = 0;
    Jorv_begin(*g);
    gfx_clear();
    gfx_ortho();
    gfx_fill(0xFF0000, 0, 0, (float)sw, (float)sh);
    Jorv_end(*g);
    EXPECT_EQ(pixel(10, 0), 0xFF0000u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GameVideoTest, FillWithAlphaLeavesTheColourWhite) {
    window(400, 400);
    gfx_gl_state_reset();
    gfx_clear();
    gfx_ortho();
    int sw = game_get_sw(), sh = game_get_sh();
    my_gfx_fill_a(0x00FF00, 0, 0, (float)sw / 2, (float)sh, 255);
    my_gfx_fill_a(0xFF0000, (float)sw / 2, 0, (float)sw / 2, (float)sh, 0);
    EXPECT_EQ(pixel(50, 200), 0x00FF00u);
    EXPECT_EQ(pixel(350, 200) & 0x00FF00u, 0u);
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 4.0f);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GameVideoTest, OpenUrlRunsTheBrowserAndLeavesRefusedOnesAlone) {
    audio_files::TempDir bin;
    std::string out = bin.file("opened.txt");
    std::string stub = bin.file("xdg-open");
    {
        std::ofstream f(stub);
        f << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << ".tmp' && mv '" << out << ".tmp' '"
          << out << "'\n";
    }
    ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.path + ":" + old_path).c_str(), 1);

    g->video.open_url("file:///etc/passwd");
    EXPECT_EQ(g->video.left_fullscreen, 0);
    g->video.open_url("https://example.com/store?x=1");
    std::string text;
    for (int i = 0; i < 500 && text.empty(); i++) {
        std::ifstream f(out);
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
        if (text.empty()) SDL_Delay(10);
    }
    EXPECT_EQ(text, "https://example.com/store?x=1");
    EXPECT_EQ(g->video.left_fullscreen, 0) << "a windowed game only minimises";
    remove(out.c_str());
    {
        // The driver logs every page it starts a browser for before it
        // starts it: no line, no browser.
        LogCapture log;
        g->headless = 1;
        g->video.open_url("https://example.com/again");
        g->headless = 0;
        EXPECT_FALSE(log.has("Driver::weblink")) << "nothing opened when headless";
    }
    std::ifstream again(out);
    EXPECT_FALSE(again.good()) << "nothing opened when headless";
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(GameVideoTest, HotKeysAndGrab) {
    Event e{};
    e.type = EVT_KEYDOWN;
    e.key = ZEM_KEY_A + ('h' - 'a');
    SDL_SetModState(KMOD_LCTRL);
    bool before = builds_hud_shown(0);
    g->video.event(e);
    EXPECT_NE(builds_hud_shown(0), before);
    SDL_SetModState(KMOD_NONE);
    g->video.event(e);
    EXPECT_NE(builds_hud_shown(0), before) << "no modifier: no toggle";
    // The window system may refuse a grab (no focus under a bare X server):
    // -1 reports what the window really has.
    EXPECT_EQ(SDL_WM_GrabInput(5), 1);
    EXPECT_EQ(SDL_WM_GrabInput(-1), SDL_GetWindowGrab(driver_sdl2_window()) ? 1 : 0);
    EXPECT_EQ(SDL_WM_GrabInput(0), 0);
    EXPECT_EQ(SDL_WM_GrabInput(-1), 0);
    g->video.paint_tick();
}

namespace {

int64_t frozen_clock() { return 5000 * TEST_US_PER_MS; }
void no_sleep(int) {}

// The current screen painted into the back buffer with two images of the
// registry over it, read back whole.
std::vector<unsigned char> screen_pixels(Game* g) {
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    game_trans_reset();
    gfx_gl_state_reset();
    game_fbo_paint(*g);
    gfx_ortho();
    gfx_img_blit(gfx_img_load("background02"), 0, 0, 240, 240);
    gfx_img_blit(gfx_img_load("flag3"), 300, 20, 64, 64);
    glFinish();
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

}  // namespace

// Ctrl+R after a lost context: a new context, and everything that lived in
// the old one made again, so the same screen draws the same pixels.
TEST_F(GameVideoTest, ResetMakesANewContextAndDrawsTheSameFrame) {
    window(640, 480);
    // The screen laid out for this window, as the resize handler does.
    Event resize{};
    resize.type = EVT_RESIZE;
    resize.w = 640;
    resize.h = 480;
    g->event(resize);
    TestClockScope clock(frozen_clock, no_sleep);
    std::vector<unsigned char> before = screen_pixels(g);
    ASSERT_EQ(screen_pixels(g), before) << "the screen must hold still for the comparison";
    size_t lit = 0;
    for (size_t i = 0; i < before.size(); i += 4) lit += before[i] | before[i + 1] | before[i + 2] ? 1 : 0;
    ASSERT_GT(lit, before.size() / 40) << "the screen paints something";
    {
        LogCapture log;
        SDL_SetModState(KMOD_LCTRL);
        Event e{};
        e.type = EVT_KEYDOWN;
        e.key = ZEM_KEY_A + ('r' - 'a');
        g->event(e);
        SDL_SetModState(KMOD_NONE);
        EXPECT_TRUE(log.has("EVT_RESET"));
        EXPECT_TRUE(log.has("SDL_GL_CreateContext"));
    }
    ASSERT_TRUE(shell_video_ok());
    int loaded = 0;
    for (int id = 1; id < _gfx_img_count(); id++) {
        unsigned tex = gfx_img_get_tex(id);
        if (!tex) continue;
        loaded++;
        EXPECT_TRUE(glIsTexture(tex)) << "image " << id;
    }
    for (int slot = 1; slot <= 3; slot++) EXPECT_TRUE(glIsTexture(game_trans_tex(slot))) << slot;
    std::vector<unsigned char> after = screen_pixels(g);
    for (int id = 1; id < _gfx_img_count(); id++) {
        unsigned tex = gfx_img_get_tex(id);
        if (tex) {
            EXPECT_TRUE(glIsTexture(tex)) << "image " << id;
        }
    }
    EXPECT_GT(loaded + _gfx_img_count(), 1);
    EXPECT_TRUE(after == before) << "the frame after the reset differs";
}

// A high-density display: the drawable has twice the window's pixels. The
// viewport covers the drawable while events keep window units.
TEST_F(GameVideoTest, ViewportCoversTheDrawableOnADenseDisplay) {
    window(800, 600);
    int vp[4] = {};
    struct Case {
        int w, h;
        float scale;
    } const cases[] = {{800, 600, 1.0f}, {400, 300, 2.0f}};
    for (Case const& c : cases) {
        // What the driver reports for such a window: size in window units,
        // the drawable's pixels per unit.
        driver_set_scale(c.scale);
        Event e{};
        e.type = EVT_RESIZE;
        e.w = static_cast<float>(c.w);
        e.h = static_cast<float>(c.h);
        g->event(e);
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], 800) << c.scale;
        EXPECT_EQ(vp[3], 600) << c.scale;
        // A fill over the whole screen reaches every corner of the drawable.
        gfx_gl_state_reset();
        gfx_set_orient(0);
        gfx_set_size(game_get_sw(), game_get_sh());
        gfx_ortho();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gfx_fill(0x00ff00, 0, 0, (float)game_get_sw(), (float)game_get_sh());
        glFinish();
        // Corners of the 800 x 600 drawable, read by drawable pixels.
        int const corners[4][2] = {{2, 2}, {797, 2}, {797, 597}, {2, 597}};
        for (auto const& at : corners) {
            unsigned char px[4] = {};
            glReadBuffer(GL_BACK);
            glReadPixels(at[0], at[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            EXPECT_EQ(px[1], 255) << c.scale << " at " << at[0] << "," << at[1];
            EXPECT_EQ(px[0], 0) << c.scale << " at " << at[0] << "," << at[1];
        }
        // Re-initialising the graphics keeps the whole drawable.
        g->video.video_init(0);
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], 800) << c.scale;
        EXPECT_EQ(vp[3], 600) << c.scale;
    }
    driver_set_scale(1.0f);
}

// A turned device: the graphics take the new orientation and the screen
// starts again; the same orientation once more changes nothing.
TEST_F(GameVideoTest, OrientationTurnsTheGraphicsAndRestartsTheScreen) {
    window(800, 600);
    struct Step {
        int orient;
        bool restarts;
    } const steps[] = {{90, true}, {90, false}, {0, true}};
    for (Step const& s : steps) {
        g->ui.inited = 1;
        g->ui.percent = 70;
        Event e{};
        e.type = 19;
        e.key = s.orient;
        g->event(e);
        EXPECT_EQ(gfx_get_orient(), (float)s.orient);
        EXPECT_EQ(g->ui.inited, s.restarts ? 0 : 1) << s.orient;
        if (s.restarts) {
            EXPECT_EQ(g->ui.percent_keep, 70) << "the chosen share survives";
        }
        int w = 0, h = 0;
        gfx_get_size(&w, &h);
        EXPECT_EQ(w, game_get_sw());
        EXPECT_EQ(h, game_get_sh());
    }
}
