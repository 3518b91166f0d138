// The shell's platform calls over the driver, plus GameVideo. The clock can
// be replaced by a test clock so frame pacing is checked without sleeps.
#include "game_video.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>

#include "game.h"
#include "kestro_ui.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

// Passes the shell's window, event and clock calls to the driver and sets up drawing on top of
// them. video_reset turns the settings into a window, then video_init prepares the graphics layer
// in a fixed order: the size in UI points is set first, game_set_scale reads it back, and the
// splash is painted last. The clock hooks kept here redirect shell_ticks and shell_delay.
struct ShellVideoState {
    shell_clock_fn clock = nullptr;
    shell_sleep_fn sleep = nullptr;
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

void shell_video_flip() { driver_video_flip(); }

void shell_get_size(int* w, int* h) { driver_get_size(w, h); }

void shell_set_size(int w, int h) {
    driver_set_size(w, h);
    if (w > 0 && h > 0) driver_set_aspect((float)w / (float)h);
}

void shell_set_caption(char const* text) { driver_set_caption(text ? text : ""); }

int shell_mod_state() { return driver_key_mods(SDL_GetModState()); }

int shell_ticks() {
    if (g_video.clock) return g_video.clock();
    return (int)driver_timer_get_ticks();
}

// Resets the driver's count alone; an installed test clock is not told, so shell_ticks goes on
// returning that clock's value.
void shell_ticks_reset() { driver_timer_reset_ticks(); }

void shell_delay(int ms) {
    if (ms <= 0) return;
    if (g_video.sleep) {
        g_video.sleep(ms);
        return;
    }
    driver_timer_delay(ms);
}

void shell_clock_set(shell_clock_fn clock, shell_sleep_fn sleep) {
    g_video.clock = clock;
    g_video.sleep = sleep;
}

void GameVideo::video_reset() {
    Game* g = game_this();
    if (!g) return;
    int w = 0, h = 0;
    // The width sits in the upper 16 bits and the height in the lower: 0x05000320 gives 1280 x
    // 800.
    if (g->settings.vres > 0) {
        w = g->settings.vres >> 16;
        h = g->settings.vres & 0xFFFF;
    }
    // A non-zero left_fullscreen inverts the setting: with vfull 1, a value of 0 opens full screen
    // and any other value a window.
    bool full = (g->settings.vfull != -1) != (left_fullscreen != 0);
    shell_video_init(w, h, full);
    video_init(0);
}

void GameVideo::video_init(int rebuild) {
    if (!shell_video_ok()) return;
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    glViewport(0, 0, w, h);
    // Cached match pictures hold textures of the context being replaced.
    draw_pixart_clear();
    if (rebuild) gfx_deinit();
    gfx_init();
    planet_paint_init();
    gfx_set_size(game_get_sw(), game_get_sh());
    gfx_set_orient(0);
    gfx_set_ortho_near_far(-1000, 1000);
    gfx_clear();
    shell_video_flip();
    game_set_scale();
    game_startup_paint();
    shell_video_flip();
}

void GameVideo::event(Event e) {
    if (e.type != 6) return;
    int mods = shell_mod_state();
    if (e.key == 49 && (mods & (SHELL_MOD_CTRL | SHELL_MOD_CMD))) {
        SDL_Window* win = SDL_GetMouseFocus();
        if (win) SDL_SetWindowGrab(win, SDL_GetWindowGrab(win) ? SDL_FALSE : SDL_TRUE);
    }
}

void GameVideo::paint_tick() {}

int game_get_sw() {
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    Game* g = game_this();
    int vsize = g && g->settings.vsize > 0 ? g->settings.vsize : 640;
    int m = w < h ? w : h;
    if (m <= 0) return vsize;  // no window yet: a square of vsize points
    // Widened because w * vsize could overflow an int. A 1280 x 720 window with vsize 640 gives
    // 1280 * 640 / 720 = 1137 here and 640 in game_get_sh.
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
    // On a quarter turn the UI's width runs along the window's height, so the sides swap before
    // the scales are taken.
    if ((int)gfx_get_orient() % 180 != 0) {
        int t = w;
        w = h;
        h = t;
    }
    float sx = (float)w / (float)uw, sy = (float)h / (float)uh;
    // The smaller scale keeps both sides inside the window: 1280 x 720 over 1137 x 640 gives about
    // 1.126 and 1.125, so 1.125 is used.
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
        float width = (float)game_get_sw();
        int height = (int)(width / ratio);
        // Full width, centred in height; a picture taller than the screen gets a negative y and is
        // cut about equally at top and bottom.
        gfx_img_blit(image, 0, (float)((game_get_sh() - height) / 2), width, (float)height);
    }
}
