// SDL2 window, events and clock for the shell, plus GameVideo.
//
// One record holds the window, its GL context and the clock base; the clock
// can be replaced by a test clock so frame pacing is checked without sleeps.
#include "game_video.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>

#include "game.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"

namespace {

struct ShellVideoState {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool sdl_video = false;
    int w = 0, h = 0;
    bool full = false;
    shell_clock_fn clock = nullptr;
    shell_sleep_fn sleep = nullptr;
};

ShellVideoState g_video;

// SDL keycode to engine key code; anything else is 0.
struct _KeyRow {
    SDL_Keycode sym;
    int key;
};
const _KeyRow _key_table[] = {
    {SDLK_UP, 1},        {SDLK_RIGHT, 2},     {SDLK_DOWN, 3},     {SDLK_LEFT, 4},
    {SDLK_ESCAPE, 5},    {SDLK_BACKSPACE, 6}, {SDLK_DELETE, 7},   {SDLK_RETURN, 8},
    {SDLK_KP_ENTER, 8},  {SDLK_HOME, 9},      {SDLK_END, 10},     {SDLK_TAB, 26},
    {SDLK_SPACE, 27},    {SDLK_PLUS, 74},     {SDLK_KP_PLUS, 74}, {SDLK_MINUS, 75},
    {SDLK_KP_MINUS, 75}, {SDLK_BACKQUOTE, 76}, {SDLK_PAGEUP, 77}, {SDLK_PAGEDOWN, 78},
};

int _shell_key(SDL_Keycode sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return 38 + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return 64 + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return 14 + (sym - SDLK_F1);
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return 29 + (sym - SDLK_KP_1);
    if (sym == SDLK_KP_0) return 28;
    for (auto const& row : _key_table)
        if (row.sym == sym) return row.key;
    return 0;
}

int _shell_mods(int sdl_mod) {
    int m = 0;
    if (sdl_mod & KMOD_SHIFT) m |= SHELL_MOD_SHIFT;
    if (sdl_mod & KMOD_CTRL) m |= SHELL_MOD_CTRL;
    if (sdl_mod & KMOD_ALT) m |= SHELL_MOD_ALT;
    if (sdl_mod & KMOD_GUI) m |= SHELL_MOD_CMD;
    return m;
}

}  // namespace

bool shell_video_init(int w, int h, bool full) {
    if (!g_video.sdl_video) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            zem_log("shell_video_init: SDL video failed: %s\n", SDL_GetError());
            return false;
        }
        g_video.sdl_video = true;
    }
    if (w <= 0 || h <= 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            w = mode.w * 3 / 4;
            h = mode.h * 3 / 4;
        } else {
            w = 1024;
            h = 640;
        }
    }
    if (w < 320) w = 320;
    if (h < 320) h = 320;
    if (g_video.window) {
        if (w == g_video.w && h == g_video.h && full == g_video.full) {
            zem_log("_try_init_video: no changes needed.\n");
            return true;
        }
        SDL_SetWindowFullscreen(g_video.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (!full) SDL_SetWindowSize(g_video.window, w, h);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
        if (full) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        g_video.window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          w, h, flags);
        if (!g_video.window) {
            zem_log("shell_video_init: no window: %s\n", SDL_GetError());
            return false;
        }
        SDL_SetWindowMinimumSize(g_video.window, 320, 320);
        SDL_SetWindowTitle(g_video.window, driver_get_caption());
        g_video.context = SDL_GL_CreateContext(g_video.window);
        if (!g_video.context) {
            zem_log("shell_video_init: no GL context: %s\n", SDL_GetError());
            SDL_DestroyWindow(g_video.window);
            g_video.window = nullptr;
            return false;
        }
        SDL_GL_MakeCurrent(g_video.window, g_video.context);
        SDL_GL_SetSwapInterval(0);  // pacing is ours, not the display's
        zem_log("shell_video_init: GL %s\n", (char const*)glGetString(GL_VERSION));
    }
    g_video.full = full;
    SDL_GetWindowSize(g_video.window, &g_video.w, &g_video.h);
    shell_set_size(g_video.w, g_video.h);
    return true;
}

void shell_video_deinit() {
    if (g_video.context) SDL_GL_DeleteContext(g_video.context);
    if (g_video.window) SDL_DestroyWindow(g_video.window);
    if (g_video.sdl_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video.context = nullptr;
    g_video.window = nullptr;
    g_video.sdl_video = false;
    g_video.w = g_video.h = 0;
}

bool shell_video_ok() { return g_video.window != nullptr; }

int shell_event_poll(Event* e) {
    std::memset(e, 0, sizeof *e);
    if (!g_video.sdl_video) return 0;
    SDL_Event ev;
    if (!SDL_PollEvent(&ev)) return 0;
    switch (ev.type) {
    case SDL_QUIT:
        e->type = 1;
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            shell_set_size(ev.window.data1, ev.window.data2);
            e->type = 4;
            e->w = (float)ev.window.data1;
            e->h = (float)ev.window.data2;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        e->type = ev.type == SDL_KEYDOWN ? 6 : 7;
        e->sym = ev.key.keysym.sym;
        e->key = _shell_key(ev.key.keysym.sym);
        e->button = _shell_mods(ev.key.keysym.mod);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e->type = ev.type == SDL_MOUSEBUTTONDOWN ? 11 : 13;
        e->x = e->hw_x = (float)ev.button.x;
        e->y = e->hw_y = (float)ev.button.y;
        e->button = ev.button.button;
        e->which = (int)ev.button.which;
        break;
    case SDL_MOUSEMOTION:
        e->type = 12;
        e->x = e->hw_x = (float)ev.motion.x;
        e->y = e->hw_y = (float)ev.motion.y;
        e->dx = e->hw_dx = (float)ev.motion.xrel;
        e->dy = e->hw_dy = (float)ev.motion.yrel;
        e->button = (int)ev.motion.state;
        e->which = (int)ev.motion.which;
        break;
    case SDL_MOUSEWHEEL: {
        e->type = 14;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        e->x = e->hw_x = (float)mx;
        e->y = e->hw_y = (float)my;
        e->dx = e->hw_dx = (float)ev.wheel.x;
        e->dy = e->hw_dy = (float)ev.wheel.y;
        break;
    }
    default:
        break;
    }
    return 1;
}

void shell_video_flip() {
    if (g_video.window) SDL_GL_SwapWindow(g_video.window);
}

void shell_get_size(int* w, int* h) {
    *w = g_video.w;
    *h = g_video.h;
}

void shell_set_size(int w, int h) {
    g_video.w = w;
    g_video.h = h;
    // The graphics layer reads the window through the driver record.
    driver_set_size(w, h);
    if (w > 0 && h > 0) driver_set_aspect((float)w / (float)h);
}

void shell_set_caption(char const* text) {
    if (g_video.window) SDL_SetWindowTitle(g_video.window, text ? text : "");
}

int shell_mod_state() { return _shell_mods(SDL_GetModState()); }

int shell_ticks() {
    if (g_video.clock) return g_video.clock();
    return (int)driver_timer_get_ticks();
}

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
    if (g->settings.vres > 0) {
        w = g->settings.vres >> 16;
        h = g->settings.vres & 0xFFFF;
    }
    bool full = (g->settings.vfull != -1) != (left_fullscreen != 0);
    shell_video_init(w, h, full);
    video_init(0);
}

void GameVideo::video_init(int rebuild) {
    if (!shell_video_ok()) return;
    int w = 0, h = 0;
    shell_get_size(&w, &h);
    glViewport(0, 0, w, h);
    if (rebuild) gfx_deinit();
    gfx_init();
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
    if ((int)gfx_get_orient() % 180 != 0) {
        int t = w;
        w = h;
        h = t;
    }
    float sx = (float)w / (float)uw, sy = (float)h / (float)uh;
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
        gfx_img_blit(image, 0, (float)((game_get_sh() - height) / 2), width, (float)height);
    }
}
