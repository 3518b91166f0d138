// The window side of the shell: the few platform calls the shell makes
// (over the driver, with a replaceable clock for tests) and GameVideo, which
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
void shell_set_caption(char const* text);
// The modifier flags held right now (hot keys read these, not the event).
int shell_mod_state();

// The driver's millisecond ticks and sleep. A test clock can be installed:
// it replaces both the reading and the sleep.
int shell_ticks();
void shell_ticks_reset();
void shell_delay(int ms);
typedef int (*shell_clock_fn)();
typedef void (*shell_sleep_fn)(int ms);
void shell_clock_set(shell_clock_fn clock, shell_sleep_fn sleep);

struct Game;

// Opens and re-opens the window from the settings.
struct GameVideo {
    int left_fullscreen;

    void video_reset();
    void video_init(int rebuild);
    void event(Event e);
    void paint_tick();
};

// Screen size in UI points: the window side times vsize over its shorter side.
int game_get_sw();
int game_get_sh();
// The graphics scale that fits the UI points into the window.
void game_set_scale();
// Paints the start-up splash (no flip).
void game_startup_paint();
