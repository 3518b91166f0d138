// The platform driver: window and input (zem_driver-sdl2.cpp), folders, file
// and document I/O, the log file, URLs and the timer (zem_driver.cpp).
//
// Paths: every path function formats into a bounded buffer of its own and
// returns it; the next call of the same function overwrites it. A path that
// does not fit, or a name that is refused (see driver_doc_fname and
// driver_data_fname), gives an empty text and one log line; the file
// operations then fail as for a missing file.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Start and stop

// Bits of driver_init: each starts one part of the driver.
enum {
    DRIVER_PART_VIDEO = 1,
    DRIVER_PART_AUDIO = 2,
    DRIVER_PART_TIMER = 4,
    DRIVER_PART_LOG = 8,
    DRIVER_PART_CLOUD = 16,
};

// Resets the driver record (aspect 1, scale 1, orientation 0, timer rate 0,
// empty texts) and starts the parts whose bits are set, in the order log,
// timer, video, audio, cloud. Cloud has no work in this build; audio opens
// the sound device (zem_audio.h), and a device that fails to open leaves
// the program running silently.
void driver_init(int parts);
// Stops audio, video and timer, closes the log file (writing "[_driver_log_deinit]"
// first). Stopping a part that was never started does nothing.
void driver_deinit();
// Does nothing in this build: the process ends through the normal quit.
void driver_app_exit();

// ---------------------------------------------------------------------------
// The driver record. Texts are copied into fixed fields; a text that does not
// fit is cut at the field's size (and logged), never overflowed.

void driver_get_size(int* w, int* h);
void driver_set_size(int w, int h);
float driver_get_aspect();
void driver_set_aspect(float aspect);
float driver_get_scale();
void driver_set_scale(float scale);
float driver_get_orient();
void driver_set_orient(float orient);
char const* driver_get_idiom();
void driver_set_idiom(char const* idiom);
char const* driver_get_caption();
// The window title; applied at the next driver_video_flip.
void driver_set_caption(char const* caption);
char const* driver_get_icon();
// Path of the window icon image; applied at the next driver_video_flip.
void driver_set_icon(char const* icon);
// Names the documents folder; the log file opens at the first line logged
// after a non-empty name is set.
void driver_set_gamename(char const* name);
char const* driver_get_gamename();
// Frames per second of driver_timer_tick; 0 turns it off. Restarts the
// frame count.
void driver_timer_set(int hz);
// A folder searched for data files before the data folder; null or "" clears.
void driver_set_altdir(char const* dir);
char const* driver_get_altdir();

// ---------------------------------------------------------------------------
// Platform facts

// "Linux".
char const* driver_get_osinfo();
// $HOME, or "" when it is unset.
char const* driver_get_home_dir();
// $TMPDIR, or "/tmp" when it is unset or empty.
char const* driver_get_tmpdir();
// Cuts a path in place at its last '/' or '\\'; unchanged without one.
void _driver_dirname(char* path);

// ---------------------------------------------------------------------------
// Folders and paths

// The data folder for an executable at exe_path, in this order:
//   $ZEM_DATA_DIR when set and not empty;
//   "<folder of the executable>/data" when that folder exists;
//   "<folder above the executable's>/data" when that folder exists;
//   "../data".
// Worked out afresh on every call; exe_path may be null (skips the two
// executable-relative rules).
std::string driver_find_data_dir(char const* exe_path);
// The data folder of this process (the executable from /proc/self/exe).
char const* driver_data_dir();
// Full path of a data file: the alternative folder's file when it exists
// there, else the data folder's path whether or not the file exists. Names
// may hold sub-folders; an absolute name or one with a ".." component is
// refused ("").
char const* driver_data_fname(char const* name);

// The documents folder, created with its parents (mode 0755):
// "$XDG_DATA_HOME/<game name>" when XDG_DATA_HOME is an absolute path, else
// "$HOME/.local/share/<game name>"; "." while the game name is empty or
// when HOME is unset too.
char const* driver_doc_dir();
// "<documents folder>/<name>". A name that is empty, holds '/' or holds ".."
// is refused ("").
char const* driver_doc_fname(char const* name);

// ---------------------------------------------------------------------------
// Files. Three families: plain paths (driver_file_*), data files
// (driver_data_*) and documents (driver_doc_*).
//
// Only regular files are read: the open never waits for a writer, and
// anything else at the path (a FIFO, a device) is refused with the log line
// "not a regular file: <path>" (a folder without one).
//
// exists: a regular file that opens for reading (no log line otherwise).
// fsize:  bytes, 0 when it cannot be examined (or does not fit an int).
// load into a buffer: reads min(size, max) bytes into buf, returns the count;
//         0 and "file not found: <path>" when it does not open.
// load whole: the bytes as a string (any bytes), "" on failure.
// save:   writes a temporary file in the same folder, flushes it to disk and
//         renames it over the old file, so the old copy stays whole until the
//         new one is complete. New files get mode & ~umask. Returns false
//         with "file not writable: <path>" when any step fails (the old file
//         is then untouched and no temporary file is left).

bool driver_file_exists(char const* path);
int driver_file_fsize(char const* path);
// Modification time in whole seconds, 0 when it cannot be read.
int64_t driver_file_mtime(char const* path);
// The whole file in a new malloc'd buffer (the caller frees it with free);
// its length through len. Null with length 0 for an empty file, a missing
// file (logged) or a file over 2 GiB (logged).
unsigned char* driver_file_alloc(char const* path, int* len);
// The same in a block of `alloc`, which `release` frees (the caller's too).
unsigned char* driver_file_alloc(char const* path, int* len, void* (*alloc)(size_t), void (*release)(void*));
int driver_file_load(char const* path, void* buf, int max);
std::string driver_file_load(char const* path);
bool driver_file_save(char const* path, void const* buf, int len, unsigned mode = 0666);

bool driver_data_exists(char const* name);
int driver_data_fsize(char const* name);
int driver_data_load(char const* name, void* buf, int max);
std::string driver_data_load(char const* name);

bool driver_doc_exists(char const* name);
int driver_doc_fsize(char const* name);
int driver_doc_load(char const* name, void* buf, int max);
std::string driver_doc_load(char const* name);
bool driver_doc_save(char const* name, void const* buf, int len, unsigned mode = 0666);

// Cloud files (zem_driver-csteam.cpp): Steam's remote storage when Steam is
// available, else the document of the same name in the documents folder.
// With Steam, a failed write is logged and returns false (no fallback) and a
// read of 0 bytes clears max bytes of buf; mode applies to documents only.
bool driver_cloud_exists(char const* name);
int driver_cloud_fsize(char const* name);
int driver_cloud_load(char const* name, void* buf, int max);
std::string driver_cloud_load(char const* name);
bool driver_cloud_save(char const* name, void const* buf, int len, unsigned mode = 0666);

// ---------------------------------------------------------------------------
// Textures. driver_tex_load logs the name and hands over to the texture
// loader (_driver_tex_load of zem_tex.h, or the one set here); 0 with every
// output 0 means not loaded.

typedef unsigned int (*driver_tex_loader_fn)(char const* name, int* w, int* h, int* tex_w,
                                             int* tex_h);
void driver_set_tex_loader(driver_tex_loader_fn fn);
unsigned int driver_tex_load(char const* name, int* w, int* h, int* tex_w, int* tex_h);

// ---------------------------------------------------------------------------
// Log file "zemcode.log" in the documents folder.

// Appends the formatted text (no newline added) to the backlog, opens the log
// file when it is not open, and writes the backlog to it oldest first. The
// backlog kept while the file is closed is bounded; lines beyond the bound
// are counted and the count is written when the file opens.
void driver_log_printf(char const* format, ...) __attribute__((format(printf, 1, 2)));
// Whether the log file is open (for tests and diagnostics).
bool driver_log_is_open();

// ---------------------------------------------------------------------------
// URLs

// Opens an http or https URL in the system browser: runs "xdg-open" with the
// URL as its one argument, without a shell. URLs of other schemes or with
// control characters are refused. 0 when the browser was started, -1 when
// the URL was refused or the program could not be started.
int driver_open_url(char const* url);
// As driver_open_url without the first log line; returns the process id of
// the started xdg-open (> 0) or -1. The driver reaps it later; a caller that
// waits for it itself may do so.
int _driver_open_url_platform(char const* url);

// ---------------------------------------------------------------------------
// Timer, on the wall clock of zem_clock (tests replace that one clock; the
// base is taken afresh after they do).

// Milliseconds since the timer base (taken on the first call when none was
// taken): (s - s0) * 1000 + (us - us0) / 1000, the division truncated.
int64_t driver_timer_get_ticks();
void driver_timer_reset_ticks();
int64_t gc_get_ticks();
void gc_timer_reset();
void driver_timer_delay(int ms);
// The number of fixed-rate frames due since the previous call; 0 on the first
// call and while the rate is 0.
int driver_timer_tick();

// ---------------------------------------------------------------------------
// Input events (zem_driver-sdl2.cpp)

// Event type codes.
enum {
    EVT_QUIT = 1,
    EVT_SUSPEND = 2,
    EVT_RESUME = 3,
    EVT_RESIZE = 4,
    EVT_RESET = 5,
    EVT_KEYDOWN = 6,  // a key (key, sym, modifier flags) or one typed character (unicode)
    EVT_KEYUP = 7,
    EVT_DOWN = 8,  // pointer events: made by the shell from mouse and touch events
    EVT_MOTION = 9,
    EVT_UP = 10,
    EVT_MOUSEDOWN = 11,
    EVT_MOUSEMOTION = 12,
    EVT_MOUSEUP = 13,
    EVT_WHEEL = 14,
    EVT_TOUCHDOWN = 15,
    EVT_TOUCHMOTION = 16,
    EVT_TOUCHUP = 17,
    EVT_ORIENT = 19,
    EVT_FOCUS = 24,  // GUI events: made by the widget toolkit
    EVT_BLUR = 25,
    EVT_ENTER = 26,
    EVT_LEAVE = 27,
    EVT_CLICK = 28,
    EVT_LOGIN = 30,  // social sign-in and sign-out
    EVT_LOGOUT = 31,
    EVT_LOWMEM = 32,
};

// Engine key codes (Event::key); every key outside this table is 0.
enum {
    ZEM_KEY_UP = 1,
    ZEM_KEY_RIGHT = 2,
    ZEM_KEY_DOWN = 3,
    ZEM_KEY_LEFT = 4,
    ZEM_KEY_ESCAPE = 5,
    ZEM_KEY_BACKSPACE = 6,
    ZEM_KEY_DELETE = 7,
    ZEM_KEY_RETURN = 8,  // also keypad enter
    ZEM_KEY_HOME = 9,
    ZEM_KEY_END = 10,
    ZEM_KEY_F1 = 14,  // F1..F12 are 14..25
    ZEM_KEY_TAB = 26,
    ZEM_KEY_SPACE = 27,
    ZEM_KEY_KP0 = 28,  // keypad 0..9 are 28..37
    ZEM_KEY_A = 38,    // a..z are 38..63
    ZEM_KEY_0 = 64,    // main-keyboard 0..9 are 64..73
    ZEM_KEY_PLUS = 74,
    ZEM_KEY_MINUS = 75,
    ZEM_KEY_BACKQUOTE = 76,
    ZEM_KEY_PAGEUP = 77,
    ZEM_KEY_PAGEDOWN = 78,
};

// Modifier flags (Event::button of key events): set when either key of the
// pair is down.
enum {
    ZEM_MOD_SHIFT = 1,
    ZEM_MOD_CTRL = 2,
    ZEM_MOD_ALT = 4,
    ZEM_MOD_COMMAND = 8,  // SDL's GUI keys
};

// One input event, passed by value; driver_event_poll clears it before
// filling it. x, y, dx, dy start equal to the window values hw_*; the 2D
// layer later turns pointer and wheel positions into view coordinates.
struct Event {
    int type;
    float x, y;    // pointer position
    float dx, dy;  // mouse motion, or wheel amounts
    float w, h;    // new window size of a resize
    float hw_x, hw_y;
    float hw_dx, hw_dy;
    int button;   // mouse button number, button mask, or modifier flags
    int key;      // engine key code
    int unicode;  // the character of a typed-character event
    int sym;      // SDL keycode
    int which;    // mouse id
};

// Engine key code of an SDL keycode (0 outside the table) and modifier flags
// of an SDL modifier state.
int driver_key_code(int sdl_keycode);
int driver_key_mods(int sdl_mod);

// Fills e and returns 1, or returns 0 when nothing is pending. One platform
// event, or one typed character, per call: callers poll until 0. Type 0 is
// an event of no interest.
int driver_event_poll(Event* e);
// Appends UTF-8 text to the typed-text store, as an SDL text-input event
// does; it comes out as one type 6 event per character. The queue holds
// 256 characters; the rest of a longer text is dropped with a log line.
void driver_text_input(char const* utf8);

// ---------------------------------------------------------------------------
// Window and OpenGL context (zem_driver-sdl2.cpp)

// Creates or re-creates the window (only when the size or the full-screen
// flag differ). w, h of 0 pick 80 percent of the desktop, or the whole
// desktop in full screen. The first attempt asks for an accelerated RGBA8
// double-buffered compatibility context at the target size; if the window
// or the context is refused, the second asks for any visual at 80 percent of
// the desktop in a plain window. When both fail there is no window: flips and
// window calls then do nothing (see driver_video_ready).
void driver_video_init(int w, int h, int a, int b, int min_w, int min_h, int fullscreen);
// True when a window with a current GL context exists.
bool driver_video_ready();
// Swaps the buffers, then applies a changed caption or icon.
void driver_video_flip();
bool driver_video_minimize();
struct SDL_Window;
SDL_Window* driver_sdl2_window();
// Leaves full screen and destroys the window; the GL context stays.
void driver_sdl2_window_destroy();
// (Re)creates the GL context for the window and makes it current; logs the
// attributes granted. False (and no context) when it is refused.
bool _sdl2_create_context(SDL_Window* window);
// Loads the driver's icon image and sets it on the window; a missing or
// undecodable image leaves the icon as it was.
void _sdl2_init_icon(SDL_Window* window);
// Re-reads the window and drawable size into the driver record and the GL
// viewport. The arguments have no effect.
void _driver_video_resize_check(int w, int h);

// Screen keyboard: only where SDL reports one (not on a desktop). It is
// placed by the 2D layer's text-input focus rectangle.
void driver_keyboard_show();
void driver_keyboard_hide();
bool driver_keyboard_state();
// Does nothing in this build: SDL handles the screen keyboard.
void driver_keyboard_init(void* data);
// Does nothing in this build: SDL sizes the screen keyboard.
void driver_keyboard_set_height(int h);
int driver_keyboard_get_height();

std::string driver_clipboard_get_text();
void driver_clipboard_set_text(std::string const& text);

// ---------------------------------------------------------------------------
// Internal: the video part's start and stop, called by driver_init and
// driver_deinit (zem_driver-sdl2.cpp).
void _driver_video_start();
void _driver_video_stop();
