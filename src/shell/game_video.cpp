// The shell's platform calls over the driver, plus GameVideo. Ticks and
// sleeps go through zem_clock, so a test clock checks frame pacing without
// sleeping.
#include "game_video.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builds.h"
#include "game.h"
#include "kestro_ui.h"
#include "trans.h"
#include "zem_clock.h"
#include "zem_driver.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

struct ShellVideoState {
    // Written by Jorv_begin and read back by Jorv_end. It holds a meaningful rectangle only while
    // jorv_on is true.
    int jorv_viewport[4] = {};  // Jorv_viewport: the window's, kept during the frame
    bool jorv_on = false;       // Jorv_begin redirected this frame
    bool shown = false;         // a frame has been presented
};

ShellVideoState g_video;

}  // namespace

bool shell_video_init(int w, int h, bool full) {
    driver_video_init(w, h, 640, 480, 320, 320, full ? 1 : 0);
    return driver_video_ready();
}

void shell_video_deinit() {
    if (driver_video_ready()) driver_sdl2_window_destroy();
}

bool shell_video_ok() { return driver_video_ready(); }

int shell_event_poll(Event* e) { return driver_event_poll(e); }

void shell_video_flip() {
    driver_video_flip();
    // Start-up timing (bench_startup): the moment the first frame is shown,
    // on the monotonic clock, then a quiet exit.
    if (!g_video.shown && shell_video_ok()) {
        // Set before the environment check, so the variable is looked up once, at the first flip
        // with a working window, and later frames skip the block.
        g_video.shown = true;
        if (getenv("KESTRO_EXIT_AFTER_FIRST_FRAME")) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            fprintf(stderr, "first frame at %lld us\n",
                    (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000);
            // _exit runs no destructors or exit handlers, so the line is flushed by hand first.
            fflush(stderr);
            _exit(0);
        }
    }
}

void shell_get_size(int* w, int* h) { driver_get_size(w, h); }

void shell_set_size(int w, int h) {
    driver_set_size(w, h);
    if (w > 0 && h > 0) driver_set_aspect((float)w / (float)h);
}

// Sizes the GL viewport in pixels from the window size in points: 800 by 600 at scale 2 gives 1600
// by 1200. The negated test also catches a NaN scale, which falls back to 1 like zero, negative or
// infinite ones.
void shell_viewport_whole() {
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    float scale = driver_get_scale();
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    glViewport(0, 0, (int)(w * scale), (int)(h * scale));
}

bool shell_video_new_context() { return _sdl2_create_context(driver_sdl2_window()); }

void shell_set_caption(char const* text) { driver_set_caption(text ? text : ""); }

int shell_mod_state() { return driver_key_mods(SDL_GetModState()); }

int shell_ticks() { return (int)driver_timer_get_ticks(); }

void shell_ticks_reset() { driver_timer_reset_ticks(); }

void shell_delay(int ms) { zem_sleep_ms(ms); }

void GameVideo::video_reset() {
    Game* g = game_this();
    if (!g) return;
    int w = 0, h = 0;
    if (g->settings.vres > 0) {
        // vres packs the width in the high 16 bits and the height in the low 16: 1280 by 720 is
        // stored as 83886800. Zero or a negative value leaves both sizes 0.
        w = g->settings.vres >> 16;
        h = g->settings.vres & 0xFFFF;
    }
    // left_fullscreen inverts the saved choice: with vfull 1 and left_fullscreen set, the window
    // opens windowed. Only -1 counts as off in vfull.
    bool full = (g->settings.vfull != -1) != (left_fullscreen != 0);
    // The framebuffers go before the mode changes; video_init makes new ones.
    game_trans_deinit(*g);
    shell_video_init(w, h, full);
    video_init(0);
}

// Sets up drawing on the current context. A nonzero rebuild first releases fonts, graphics and
// framebuffers, while video_reset and open_url pass 0 after releasing the framebuffers themselves.
// Without a working window nothing is touched.
void GameVideo::video_init(int rebuild) {
    if (!shell_video_ok()) return;
    Game* g = game_this();
    shell_viewport_whole();
    // Cached match pictures hold textures of the context being replaced.
    draw_pixart_clear();
    bkgr_cache_clear();
    if (rebuild) {
        font_deinit();
        gfx_deinit();
        if (g) game_trans_deinit(*g);
    }
    gfx_init();
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_set_orient(0);
    gfx_set_ortho_near_far(-1000, 1000);
    gfx_clear();
    shell_video_flip();
    font_init();
    // Must follow gfx_set_size, because the scale is computed from the size that gfx_get_size
    // reports.
    game_set_scale();
    planet_paint_init();
    game_startup_paint();
    shell_video_flip();
    if (g) game_trans_init(*g);
}

void GameVideo::open_url(char const* url) {
    Game* g = game_this();
    if (!g || g->headless) return;
    if (driver_open_url(url) != 0) return;  // refused or not started: stay as we are
    if (driver_video_minimize()) return;
    bool full_by_settings = g->settings.vfull != -1;
    // Reached only when minimizing failed. Whichever way vfull is set, the mismatch means the
    // window is full screen now, so flipping left_fullscreen makes the mode passed below false.
    // The window is reopened windowed and minimized again. A window that is already windowed is
    // left alone.
    if (left_fullscreen != (full_by_settings ? 1 : 0)) {
        left_fullscreen = !left_fullscreen;
        int w = 0, h = 0;
        if (g->settings.vres > 0) {
            w = g->settings.vres >> 16;
            h = g->settings.vres & 0xFFFF;
        }
        game_trans_deinit(*g);
        shell_video_init(w, h, full_by_settings != (left_fullscreen != 0));
        video_init(0);
        g->view.state_init();
        driver_video_minimize();
    }
}

void GameVideo::event(Event e) {
    if (e.type != EVT_KEYDOWN) return;
    int mods = shell_mod_state();
    if (!(mods & (SHELL_MOD_CTRL | SHELL_MOD_CMD))) return;
    if (e.key == ZEM_KEY_A + ('l' - 'a')) {
        // SDL reports no focused window while the pointer is outside the program's windows, and
        // the shortcut then does nothing.
        SDL_Window* win = SDL_GetMouseFocus();
        if (win) SDL_SetWindowGrab(win, SDL_GetWindowGrab(win) ? SDL_FALSE : SDL_TRUE);
    }
    if (e.key == ZEM_KEY_A + ('h' - 'a')) builds_game_hud_toggle();
}

void GameVideo::paint_tick() {
    SDL_Window* win = SDL_GetMouseFocus();
    if (win && SDL_GetWindowGrab(win))
        SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// Mode -1 only asks for the current grab. Any other mode sets it and returns the requested state
// as 0 or 1, even when there is no window to apply it to.
int SDL_WM_GrabInput(int mode) {
    SDL_Window* win = driver_sdl2_window();
    if (mode == -1) return win && SDL_GetWindowGrab(win) ? 1 : 0;
    if (win) SDL_SetWindowGrab(win, mode != 0 ? SDL_TRUE : SDL_FALSE);
    return mode != 0;
}

void game_grab(char const* state, Event e) {
    (void)state;
    (void)e;
}

// The shorter window side always measures vsize points and the longer one grows in proportion. A
// 1280 by 720 window with vsize 640 gives a width of 1280 * 640 / 720 = 1137, and game_get_sh
// gives 640. The product is taken in 64 bits so it cannot overflow an int.
int game_get_sw() {
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    Game* g = game_this();
    int vsize = g && g->settings.vsize > 0 ? g->settings.vsize : 640;
    int m = w < h ? w : h;
    if (m <= 0) return vsize;  // no window yet: a square of vsize points
    return (int)((long long)w * vsize / m);
}

int game_get_sh() {
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    Game* g = game_this();
    int vsize = g && g->settings.vsize > 0 ? g->settings.vsize : 640;
    int m = w < h ? w : h;
    if (m <= 0) return vsize;
    return (int)((long long)h * vsize / m);
}

void game_set_scale() {
    int w = 0, h = 0, uw = 0, uh = 0;
    shell_get_size(&w, &h);
    gfx_get_size(&uw, &uh);
    if (w <= 0 || h <= 0 || uw <= 0 || uh <= 0) return;
    // At a quarter turn the UI's width runs along the window's height, so the window sides are
    // swapped before comparing.
    if ((int)gfx_get_orient() % 180 != 0) {
        int t = w;
        w = h;
        h = t;
    }
    float sx = (float)w / (float)uw, sy = (float)h / (float)uh;
    // The smaller ratio keeps the whole UI inside the window on both axes.
    gfx_set_scale(sx < sy ? sx : sy);
}

void game_startup_paint() {
    if (!shell_video_ok()) return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gfx_clear();
    gfx_ortho();
    int image = gfx_img_load("logo");
    float ratio = gfx_img_get_ratio(image);
    if (image && ratio > 0) {
        // The logo spans the full width and is centred vertically: at 640 by 640 with ratio 2 it
        // is 320 high and starts at 160. A missing image leaves the screen black.
        float width = (float)game_get_sw();
        int height = (int)(width / ratio);
        gfx_img_blit(image, 0, (float)((game_get_sh() - height) / 2), width, (float)height);
    }
}

bool Jorv_ok(Game& game) { return game_trans_support() && game.settings.x_retro == 1; }

void Jorv_begin(Game& game) {
    // Cleared before the early return, so the matching Jorv_end does nothing in a frame that was
    // not redirected.
    g_video.jorv_on = false;
    if (!Jorv_ok(game) || !game_trans_slot_ok(1)) return;
    // Saved before glViewport below replaces it, since Jorv_end needs the window's rectangle
    // again.
    glGetIntegerv(GL_VIEWPORT, g_video.jorv_viewport);
    fbo_bind(game_trans_fbo(1));
    if (game_get_sw() > game_get_sh()) glViewport(0, 0, 480, 320);
    else glViewport(0, 0, 320, 480);
    g_video.jorv_on = true;
}

void Jorv_end(Game& game) {
    if (!g_video.jorv_on) return;
    g_video.jorv_on = false;
    (void)game;
    int sw = game_get_sw(), sh = game_get_sh();
    bool landscape = sw > sh;
    // Scan lines: every other row of the small buffer at half brightness.
    gfx_ortho();
    glColor4f(0.0f, 0.0f, 0.0f, 0.5f);
    int black = gfx_img_load("black");
    int rows = landscape ? 320 : 480;
    // Height of one buffer row in UI units: a height of 640 over 320 rows gives 2, so the strips
    // start at 0, 4, 8 and so on.
    float row_h = (float)sh / (float)rows;
    for (int y = 0; y < rows; y += 2)
        gfx_img_blit(black, 0, (float)y * row_h, (float)sw, row_h);
    // Back to opaque white, or the final blit would be tinted by the half-transparent black.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    fbo_bind(game_trans_fbo(0));
    int* v = g_video.jorv_viewport;
    glViewport(v[0], v[1], v[2], v[3]);
    gfx_ortho();
    // The small corner of the texture, flipped upright, over the whole screen.
    unsigned tex = game_trans_tex(1);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The fractions match a 2048 by 1024 texture: 480/2048 = 0.234375 and 320/1024 = 0.3125, or
    // 320/2048 = 0.15625 and 480/1024 = 0.46875 in portrait. Starting at the far edge with a
    // negative height does the flip. They must change together with the viewport sizes in
    // Jorv_begin.
    if (landscape) gfx_tex_blit2(tex, 0, 0.3125f, 0.234375f, -0.3125f, 0, 0, (float)sw, (float)sh);
    else gfx_tex_blit2(tex, 0, 0.46875f, 0.15625f, -0.46875f, 0, 0, (float)sw, (float)sh);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

