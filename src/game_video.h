// The window side of the shell: the input Event record, the small platform
// layer the shell drives (window and GL context, event poll, buffer flip,
// the millisecond clock) and GameVideo, which opens the window from the
// settings.
//
// The platform layer here talks to SDL2 directly and keeps its state in one
// record in game_video.cpp; its calls carry the shell_ prefix so that the
// engine's own driver can take them over call by call.
#pragma once

#include <cstdint>

// One input event, passed by value; every poll clears it first.
struct Event {
    int type;          // 1 quit, 4 resize, 6/7 key down/up, 8..10 pointer, 11..13 mouse, 14 wheel ...
    float x, y;        // pointer position
    float dx, dy;      // relative motion or wheel amounts
    float w, h;        // new window size of a resize
    float hw_x, hw_y;  // pointer position as the platform gave it
    float hw_dx, hw_dy;
    int button;        // mouse button, motion mask, or key modifier flags
    int key;           // engine key code, 0 outside the table
    int unicode;       // typed character
    int sym;           // platform key code
    int which;         // mouse instance id
};
static_assert(sizeof(Event) == 64, "Event is 16 words");

// Modifier flags as events and shell_mod_state carry them.
enum { SHELL_MOD_SHIFT = 1, SHELL_MOD_CTRL = 2, SHELL_MOD_ALT = 4, SHELL_MOD_CMD = 8 };

// Starts SDL's video part and opens the window with a legacy GL context;
// w or h 0 picks a size from the display. Returns false (logged) when no
// window could be made; the other calls then do nothing.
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
