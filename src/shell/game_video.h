// The window side of the shell: the few platform calls the shell makes
// (over the driver; the clock is zem_clock's) and GameVideo, which
// opens the window from the settings and sets up the graphics layer.
#pragma once

#include <cstdint>

#include "zem_driver.h"

// Modifier flags as events and shell_mod_state carry them.
enum {
    SHELL_MOD_SHIFT = ZEM_MOD_SHIFT,
    SHELL_MOD_CTRL = ZEM_MOD_CTRL,
    SHELL_MOD_ALT = ZEM_MOD_ALT,
    SHELL_MOD_CMD = ZEM_MOD_COMMAND,
};

// Opens or re-opens the window (320 x 320 at least); w or h 0 picks a size
// from the desktop. False when no window could be made; the other calls
// then do nothing.
bool shell_video_init(int w, int h, bool full);
void shell_video_deinit();
bool shell_video_ok();
// Fills e and returns 1, or 0 when nothing is pending.
int shell_event_poll(Event* e);
void shell_video_flip();
void shell_get_size(int* w, int* h);
void shell_set_size(int w, int h);
// The GL viewport over the whole drawable: the window size (in window
// units, as events carry it) times the driver's pixel scale, which is 2 on
// a high-density display.
void shell_viewport_whole();
// Replaces the GL context of the window with a new one (the old one and
// everything in it is gone); false when none could be made.
bool shell_video_new_context();
void shell_set_caption(char const* text);
// The modifier flags held right now (hot keys read these, not the event).
int shell_mod_state();

// The driver's millisecond ticks and the sleep of zem_clock (a test clock
// set with zem_clock_set replaces both).
int shell_ticks();
void shell_ticks_reset();
void shell_delay(int ms);

struct Game;

// Opens and re-opens the window from the settings. The window is in full
// screen when (vfull != -1) xor left_fullscreen.
struct GameVideo {
    int left_fullscreen;  // 1 once full screen was left to show the browser

    void video_reset();
    // Re-initialises graphics for the current window; rebuild after the GL
    // context was reset (the old fonts, images and framebuffers go first).
    void video_init(int rebuild);
    // Opens the URL in the browser and gets the window out of its way:
    // minimised, or out of full screen when it cannot be minimised. Nothing
    // when headless; a refused URL leaves the window alone.
    void open_url(char const* url);
    // Ctrl/Cmd+L toggles the input grab, Ctrl/Cmd+H the frame-rate overlay.
    void event(Event e);
    // While the focused window grabs the input, keeps it centred.
    void paint_tick();
};

// -1 answers whether the window grabs the input; any other mode sets the
// grab to mode != 0 and returns that.
int SDL_WM_GrabInput(int mode);
// Does nothing in this build: a per-build hook for input grabbing.
void game_grab(char const* state, Event e);

// Screen size in UI points: the window side times vsize over its shorter side.
int game_get_sw();
int game_get_sh();
// The graphics scale that fits the UI points into the window.
void game_set_scale();
// Paints the start-up splash (no flip).
void game_startup_paint();

// Low-resolution mode (settings x_retro 1): the frame is drawn into a
// 480 x 320 corner of framebuffer slot 1 (320 x 480 when the screen is
// higher than wide), then shown over the whole window with every other
// row darkened by half. Jorv_begin and Jorv_end go around the screen's
// paint; both do nothing when the mode is off or slot 1 is not usable.
bool Jorv_ok(Game& game);
void Jorv_begin(Game& game);
void Jorv_end(Game& game);

// A solid rectangle in the 0xRRGGBB colour at the alpha (0-255); the
// colour is opaque white again afterwards. It lives with the painters
// (pixart.cpp), which draw with it.
void my_gfx_fill_a(unsigned int rgb, float x, float y, float w, float h, unsigned char alpha);
