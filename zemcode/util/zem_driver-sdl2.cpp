// The SDL2 side of the driver: the one window and its OpenGL context, the
// buffer flip with the caption and icon, and the translation of SDL events
// into Event records, one per driver_event_poll.
//
// Invariants:
// - `window` is non-null only while a GL context is current on it; when no
//   window could be made the context is released, so nothing draws into a
//   destroyed window and every window call is a no-op.
// - The context outlives window re-creation; it is made once and deleted
//   only when the video part stops (or rebuilt when a new window refuses it).
// - Typed text: SDL text-input events append UTF-8 to `typed`; the next poll
//   converts it into `queue` (256 UTF-32 entries, 0 = empty) after the
//   characters still waiting there, and every poll hands out the front entry
//   before reading another SDL event.
// - Text typed while the command key is held is a shortcut, not typing (the
//   window system still sends the letter of Super+Q): it reaches no field.
//   Whether the key is held comes from the key events as they are read, not
//   from SDL's state now, which may already be past a whole chord.
#include <SDL.h>
#include <SDL_opengl.h>
#include <stb_image.h>

#include "zem_tex.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_log.h"
#include "zem_unicode.h"

namespace {

constexpr int kQueueSize = 256;
// Typed text beyond what the queue can ever hold is not kept.
constexpr size_t kTypedMax = kQueueSize * 4;
// Largest icon image accepted (pixels).
constexpr int64_t kIconMaxPixels = int64_t(1024) * 1024;

struct VideoState {
    bool subsystem_up = false;  // SDL's video subsystem started by us
    bool gl_loaded = false;     // our hold on the GL library (keeps the context valid
                                // while windows come and go)
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool have_desktop = false;
    int desk_w = 0, desk_h = 0;
    char applied_caption[256] = {};
    char applied_icon[512] = {};
    std::string typed;
    uint64_t queue[kQueueSize] = {};
    bool command_held = false;  // as of the last key event read
};

VideoState _video;

struct KeyRange {
    SDL_Keycode first, last;
    int code;  // engine code of `first`; the range counts up from it
};

const KeyRange kKeyTable[] = {
    {SDLK_UP, SDLK_UP, ZEM_KEY_UP},
    {SDLK_RIGHT, SDLK_RIGHT, ZEM_KEY_RIGHT},
    {SDLK_DOWN, SDLK_DOWN, ZEM_KEY_DOWN},
    {SDLK_LEFT, SDLK_LEFT, ZEM_KEY_LEFT},
    {SDLK_ESCAPE, SDLK_ESCAPE, ZEM_KEY_ESCAPE},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, ZEM_KEY_BACKSPACE},
    {SDLK_DELETE, SDLK_DELETE, ZEM_KEY_DELETE},
    {SDLK_RETURN, SDLK_RETURN, ZEM_KEY_RETURN},
    {SDLK_KP_ENTER, SDLK_KP_ENTER, ZEM_KEY_RETURN},
    {SDLK_HOME, SDLK_HOME, ZEM_KEY_HOME},
    {SDLK_END, SDLK_END, ZEM_KEY_END},
    {SDLK_F1, SDLK_F12, ZEM_KEY_F1},
    {SDLK_TAB, SDLK_TAB, ZEM_KEY_TAB},
    {SDLK_SPACE, SDLK_SPACE, ZEM_KEY_SPACE},
    {SDLK_KP_0, SDLK_KP_0, ZEM_KEY_KP0},
    {SDLK_KP_1, SDLK_KP_9, ZEM_KEY_KP0 + 1},
    {SDLK_a, SDLK_z, ZEM_KEY_A},
    {SDLK_0, SDLK_9, ZEM_KEY_0},
    {SDLK_PLUS, SDLK_PLUS, ZEM_KEY_PLUS},
    {SDLK_MINUS, SDLK_MINUS, ZEM_KEY_MINUS},
    {SDLK_BACKQUOTE, SDLK_BACKQUOTE, ZEM_KEY_BACKQUOTE},
    {SDLK_PAGEUP, SDLK_PAGEUP, ZEM_KEY_PAGEUP},
    {SDLK_PAGEDOWN, SDLK_PAGEDOWN, ZEM_KEY_PAGEDOWN},
};

struct ModFlag {
    int sdl_mask;
    int flag;
};

const ModFlag kModTable[] = {
    {KMOD_SHIFT, ZEM_MOD_SHIFT},
    {KMOD_CTRL, ZEM_MOD_CTRL},
    {KMOD_ALT, ZEM_MOD_ALT},
    {KMOD_GUI, ZEM_MOD_COMMAND},
};

// The caption as a window title: bytes outside 32..127 become '?'.
void _sdl2_title(char const* caption, char* out, size_t size) {
    size_t i = 0;
    for (; caption[i] && i + 1 < size; ++i) {
        unsigned char c = static_cast<unsigned char>(caption[i]);
        out[i] = (c < 32 || c > 127) ? '?' : static_cast<char>(c);
    }
    out[i] = 0;
}

void _sdl2_apply_caption(SDL_Window* window) {
    char const* caption = driver_get_caption();
    char title[256];
    _sdl2_title(caption, title, sizeof title);
    SDL_SetWindowTitle(window, title);
    snprintf(_video.applied_caption, sizeof _video.applied_caption, "%s", caption);
}

void _sdl2_set_gl_attributes(bool relaxed) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, relaxed ? 1 : 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, relaxed ? 1 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, relaxed ? 1 : 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, relaxed ? 0 : 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // -1 is SDL's "either": the relaxed attempt takes a software visual too.
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, relaxed ? -1 : 1);
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
}

// Makes the kept context current on a new window, or builds one. On failure
// the window is destroyed and null returned.
SDL_Window* _sdl2_adopt_window(SDL_Window* window) {
    bool ok;
    if (_video.context) {
        ok = SDL_GL_MakeCurrent(window, _video.context) == 0 || _sdl2_create_context(window);
    } else {
        ok = _sdl2_create_context(window);
    }
    if (!ok) {
        zem_log("no GL context for the window: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        return nullptr;
    }
    _video.window = window;
    _sdl2_apply_caption(window);
    _sdl2_init_icon(window);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    zem_log("now: %d x %d - %d\n", w, h,
            (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0);
    return window;
}

void _sdl2_drop_window() {
    if (!_video.window) return;
    SDL_SetWindowFullscreen(_video.window, 0);
    SDL_GL_MakeCurrent(_video.window, nullptr);
    SDL_DestroyWindow(_video.window);
    _video.window = nullptr;
}

SDL_Window* _try_init_video(int w, int h, int fullscreen) {
    zem_log("_try_init_video(%d,%d,%d)\n", w, h, fullscreen);
    if (!_video.subsystem_up) _driver_video_start();
    if (!_video.have_desktop) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
            _video.desk_w = mode.w;
            _video.desk_h = mode.h;
            _video.have_desktop = true;
        } else {
            zem_log("no desktop display mode (%s); assuming 1280 x 720\n", SDL_GetError());
            _video.desk_w = 1280;
            _video.desk_h = 720;
        }
    }
    int dw = _video.desk_w, dh = _video.desk_h;
    int tw, th;
    if (w > 0 && h > 0) {
        tw = w;
        th = h;
    } else if (fullscreen) {
        tw = dw;
        th = dh;
    } else {
        tw = dw * 80 / 100;
        th = dh * 80 / 100;
    }
    int bw = dw * 80 / 100, bh = dh * 80 / 100;
    int sw = 0, sh = 0;
    bool is_full = false;
    if (_video.window) {
        SDL_GetWindowSize(_video.window, &sw, &sh);
        is_full = (SDL_GetWindowFlags(_video.window) & SDL_WINDOW_FULLSCREEN) != 0;
    }
    zem_log("_try_init_video: desktop: %d x %d, backup: %d x %d, target: %d x %d, screen: %d x %d\n",
            dw, dh, bw, bh, tw, th, sw, sh);
    if (_video.window && is_full == (fullscreen != 0) && sw == tw && sh == th) {
        zem_log("_try_init_video: no changes needed.\n");
        return _video.window;
    }

    _sdl2_drop_window();
    zem_log("_try_init_video: initial init\n");
    _sdl2_set_gl_attributes(false);
    zem_log("ZEM_SDL_WINDOW_RESIZABLE:%d\n", 1);
    zem_log("SDL_WINDOW_RESIZABLE\n");
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    char title[256];
    _sdl2_title(driver_get_caption(), title, sizeof title);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          tw, th, flags);
    if (window) window = _sdl2_adopt_window(window);
    if (window) return window;

    zem_log("failed to init at %d x %d .. trying %d x %d\n", tw, th, bw, bh);
    zem_log("window refused (%s); retrying with any visual\n", SDL_GetError());
    _sdl2_set_gl_attributes(true);
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, bw, bh,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window) window = _sdl2_adopt_window(window);
    if (window) return window;

    zem_log("no window could be made (%s): drawing is off\n", SDL_GetError());
    SDL_GL_MakeCurrent(nullptr, nullptr);
    return nullptr;
}

// Hands out the front of the typed-character queue.
bool _sdl2_pop_typed(Event* e) {
    if (!_video.typed.empty()) {
        zem_log("doing UTF8 conversion...\n");
        int used = 0;
        while (used < kQueueSize && _video.queue[used]) ++used;
        unsigned char const* src = reinterpret_cast<unsigned char const*>(_video.typed.data());
        uint64_t* dst = _video.queue + used;
        ZemUtfResult r =
            zem_utf8_to_utf32(&src, src + _video.typed.size(), &dst, _video.queue + kQueueSize);
        if (r != ZEM_UTF_OK) zem_log("ConvertUTF8toUTF32 error: %d\n", static_cast<int>(r));
        _video.typed.clear();
    }
    if (!_video.queue[0]) return false;
    e->type = EVT_KEYDOWN;
    e->unicode = static_cast<int>(_video.queue[0]);
    // Typed characters may be a password: the log tells that one came, never
    // which.
    zem_log("UTF32: one character\n");
    memmove(_video.queue, _video.queue + 1, sizeof _video.queue - sizeof _video.queue[0]);
    _video.queue[kQueueSize - 1] = 0;
    return true;
}

void _sdl2_translate(SDL_Event const& ev, Event* e) {
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            e->type = ev.type == SDL_KEYDOWN ? EVT_KEYDOWN : EVT_KEYUP;
            e->sym = ev.key.keysym.sym;
            e->key = driver_key_code(ev.key.keysym.sym);
            e->button = driver_key_mods(ev.key.keysym.mod);
            _video.command_held = (ev.key.keysym.mod & KMOD_GUI) != 0;
            break;
        // Typed text (passwords, e-mail addresses, chat lines) never reaches
        // the log: only its length does.
        case SDL_TEXTEDITING:
            zem_log("SDL_TEXTEDITING: %d bytes\n", static_cast<int>(strnlen(ev.edit.text, sizeof ev.edit.text)));
            break;
        case SDL_TEXTINPUT:
            if (_video.command_held) {
                zem_log("SDL_TEXTINPUT: %d bytes @%d not typed: the command key is held\n",
                        static_cast<int>(strnlen(ev.text.text, sizeof ev.text.text)),
                        static_cast<int>(ev.text.timestamp));
                break;
            }
            driver_text_input(ev.text.text);
            zem_log("SDL_TEXTINPUT: %d bytes @%d\n", static_cast<int>(strnlen(ev.text.text, sizeof ev.text.text)),
                    static_cast<int>(ev.text.timestamp));
            break;
        case SDL_MOUSEMOTION:
            e->type = EVT_MOUSEMOTION;
            e->hw_x = static_cast<float>(ev.motion.x);
            e->hw_y = static_cast<float>(ev.motion.y);
            e->hw_dx = static_cast<float>(ev.motion.xrel);
            e->hw_dy = static_cast<float>(ev.motion.yrel);
            e->button = static_cast<int>(ev.motion.state);
            e->which = static_cast<int>(ev.motion.which);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            e->type = ev.type == SDL_MOUSEBUTTONDOWN ? EVT_MOUSEDOWN : EVT_MOUSEUP;
            e->hw_x = static_cast<float>(ev.button.x);
            e->hw_y = static_cast<float>(ev.button.y);
            e->button = ev.button.button;
            e->which = static_cast<int>(ev.button.which);
            break;
        case SDL_MOUSEWHEEL: {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            e->type = EVT_WHEEL;
            e->hw_x = static_cast<float>(mx);
            e->hw_y = static_cast<float>(my);
            // Turned away from the player is negative for the engine.
            e->hw_dx = static_cast<float>(-ev.wheel.x);
            e->hw_dy = static_cast<float>(-ev.wheel.y);
            break;
        }
        case SDL_QUIT:
            e->type = EVT_QUIT;
            break;
        case SDL_WINDOWEVENT:
            // Keys let go while another window had the focus send no key up.
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) _video.command_held = false;
            if (ev.window.event == SDL_WINDOWEVENT_RESIZED) {
                e->type = EVT_RESIZE;
                e->w = static_cast<float>(ev.window.data1);
                e->h = static_cast<float>(ev.window.data2);
                int rw = 0, rh = 0;
                if (_video.window) SDL_GetWindowSize(_video.window, &rw, &rh);
                zem_log("Window size: %d %d ... Really: %d %d\n", ev.window.data1, ev.window.data2,
                        rw, rh);
                _driver_video_resize_check(0, 0);
            }
            break;
        default:
            break;
    }
    e->x = e->hw_x;
    e->y = e->hw_y;
    e->dx = e->hw_dx;
    e->dy = e->hw_dy;
}

}  // namespace

// ---- video part -----------------------------------------------------------

void _driver_video_start() {
    driver_set_idiom("desktop");
    if (!_video.subsystem_up) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) _video.subsystem_up = true;
        else zem_log("SDL video: %s\n", SDL_GetError());
    }
    if (_video.subsystem_up && !_video.gl_loaded) {
        if (SDL_GL_LoadLibrary(nullptr) == 0) _video.gl_loaded = true;
        else zem_log("no OpenGL library: %s\n", SDL_GetError());
    }
    SDL_version linked;
    SDL_GetVersion(&linked);
    zem_log("SDL Runtime Version: %u.%u.%u\n", linked.major, linked.minor, linked.patch);
    zem_log("SDL Compile Version: %u.%u.%u\n", 2, 0, 8);
}

void _driver_video_stop() {
    if (_video.context) {
        SDL_GL_MakeCurrent(_video.window, nullptr);
        SDL_GL_DeleteContext(_video.context);
        _video.context = nullptr;
    }
    _sdl2_drop_window();
    if (_video.gl_loaded) SDL_GL_UnloadLibrary();
    _video.gl_loaded = false;
    if (_video.subsystem_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    _video.subsystem_up = false;
    _video.have_desktop = false;
    _video.applied_caption[0] = 0;
    _video.applied_icon[0] = 0;
}

// ---- window -----------------------------------------------------------------

void driver_video_init(int w, int h, int a, int b, int min_w, int min_h, int fullscreen) {
    zem_log("init_video: %d %d %d %d %d %d %d\n", w, h, a, b, min_w, min_h, fullscreen);
    SDL_Window* window = _try_init_video(w, h, fullscreen);
    if (!window) return;
    SDL_SetWindowMinimumSize(window, min_w, min_h);
    _driver_video_resize_check(0, 0);
}

bool driver_video_ready() { return _video.window && _video.context; }

void driver_video_flip() {
    if (!driver_video_ready()) return;
    SDL_GL_SwapWindow(_video.window);
    if (strcmp(driver_get_caption(), _video.applied_caption) != 0) _sdl2_apply_caption(_video.window);
    if (strcmp(driver_get_icon(), _video.applied_icon) != 0) _sdl2_init_icon(_video.window);
}

bool driver_video_minimize() {
    if (!_video.window) return false;
    SDL_MinimizeWindow(_video.window);
    return true;
}

SDL_Window* driver_sdl2_window() { return _video.window; }

void driver_sdl2_window_destroy() { _sdl2_drop_window(); }

bool _sdl2_create_context(SDL_Window* window) {
    if (!window) return false;
    if (_video.context) {
        zem_log("SDL_GL_DeleteContext\n");
        SDL_GL_DeleteContext(_video.context);
        _video.context = nullptr;
    }
    zem_log("SDL_GL_CreateContext\n");
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        zem_log("SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        return false;
    }
    struct {
        SDL_GLattr attr;
        char const* name;
    } const granted[] = {
        {SDL_GL_RED_SIZE, "GL_RED_SIZE"},       {SDL_GL_GREEN_SIZE, "GL_GREEN_SIZE"},
        {SDL_GL_BLUE_SIZE, "GL_BLUE_SIZE"},     {SDL_GL_ALPHA_SIZE, "GL_ALPHA_SIZE"},
        {SDL_GL_DEPTH_SIZE, "GL_DEPTH_SIZE"},   {SDL_GL_BUFFER_SIZE, "GL_BUFFER_SIZE"},
        {SDL_GL_DOUBLEBUFFER, "GL_DOUBLEBUFFER"}, {SDL_GL_STENCIL_SIZE, "GL_STENCIL_SIZE"},
    };
    for (auto const& g : granted) {
        int v = 0;
        SDL_GL_GetAttribute(g.attr, &v);
        zem_log("%s:%d\n", g.name, v);
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        zem_log("SDL_GL_MakeCurrent failed: %s\n", SDL_GetError());
        SDL_GL_DeleteContext(context);
        return false;
    }
    zem_log("SDL_GL_MakeCurrent\n");
    _video.context = context;
    char const* version = reinterpret_cast<char const*>(glGetString(GL_VERSION));
    char const* renderer = reinterpret_cast<char const*>(glGetString(GL_RENDERER));
    zem_log("GL_VERSION: %s, GL_RENDERER: %s\n", version ? version : "?", renderer ? renderer : "?");
    SDL_GL_SetSwapInterval(1);
    return true;
}

void _sdl2_init_icon(SDL_Window* window) {
    char const* icon = driver_get_icon();
    snprintf(_video.applied_icon, sizeof _video.applied_icon, "%s", icon);
    if (!window || !icon[0]) return;
    // A path that names a file is used as it is; otherwise the name is looked
    // up in the data folder.
    std::string path = icon;
    if (!driver_file_exists(icon) && icon[0] != '/') path = driver_data_fname(icon);
    int len = 0;
    unsigned char* bytes = driver_file_alloc(path.c_str(), &len);
    if (!bytes) return;
    PictureDecode d;
    unsigned char* pixels = driver_picture_decode(bytes, len, kIconMaxPixels, PICTURE_BYTES_MAX, 4, &d);
    free(bytes);
    if (!pixels) {
        zem_log("icon %s does not decode: %s\n", path.c_str(), d.why);
        return;
    }
    int const w = d.w, h = d.h;
    // The size was checked before decoding (at most kIconMaxPixels).
    SDL_Surface* wrap = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000ffu, 0x0000ff00u,
                                                 0x00ff0000u, 0xff000000u);
    SDL_Surface* own = wrap ? SDL_DuplicateSurface(wrap) : nullptr;
    if (own) SDL_SetWindowIcon(window, own);
    SDL_FreeSurface(own);
    SDL_FreeSurface(wrap);
    stbi_image_free(pixels);
}

void _driver_video_resize_check(int w, int h) {
    (void)w;
    (void)h;
    if (!driver_video_ready()) return;
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(_video.window, &ww, &wh);
    SDL_GL_GetDrawableSize(_video.window, &pw, &ph);
    zem_log("window: %d x %d. drawable: %d x %d\n", ww, wh, pw, ph);
    glViewport(0, 0, pw, ph);
    driver_set_size(ww, wh);
    // A window can be 0 high while minimised: keep the ratios finite.
    driver_set_aspect(wh > 0 ? static_cast<float>(ww) / static_cast<float>(wh) : 1.0f);
    driver_set_scale(ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f);
    driver_set_orient(0);
}

// ---- events -------------------------------------------------------------------

int driver_key_code(int sdl_keycode) {
    for (auto const& k : kKeyTable) {
        if (sdl_keycode >= k.first && sdl_keycode <= k.last) return k.code + (sdl_keycode - k.first);
    }
    return 0;
}

int driver_key_mods(int sdl_mod) {
    int flags = 0;
    for (auto const& m : kModTable) {
        if (sdl_mod & m.sdl_mask) flags |= m.flag;
    }
    return flags;
}

void driver_text_input(char const* utf8) {
    if (!utf8) return;
    size_t n = strlen(utf8);
    if (_video.typed.size() + n > kTypedMax) {
        zem_log("typed text over %zu bytes: the rest is dropped\n", kTypedMax);
        n = kTypedMax - _video.typed.size();
    }
    _video.typed.append(utf8, n);
}

int driver_event_poll(Event* e) {
    if (!e) return 0;
    memset(e, 0, sizeof *e);
    if (_sdl2_pop_typed(e)) return 1;
    if (!_video.subsystem_up) return 0;
    SDL_Event ev;
    if (!SDL_PollEvent(&ev)) return 0;
    _sdl2_translate(ev, e);
    return 1;
}

// ---- screen keyboard and clipboard --------------------------------------------

void driver_keyboard_show() {
    if (!_video.window || !SDL_HasScreenKeyboardSupport()) return;
    zem_log("- keyboard_show ...\n");
    GfxRect focus = _gfx_get_focus_fixed();
    float x = focus.x, y = focus.y, w = focus.w, h = focus.h;
    if (w != 0) {
        zem_log("- keyboard_show:focus (%d,%d,%d,%d)...\n", static_cast<int>(x), static_cast<int>(y),
                static_cast<int>(w), static_cast<int>(h));
        SDL_Rect r = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                      static_cast<int>(h)};
        SDL_SetTextInputRect(&r);
    }
    SDL_StartTextInput();
    zem_log("- keyboard_show: OK\n");
}

void driver_keyboard_hide() {
    if (!_video.window || !SDL_HasScreenKeyboardSupport()) return;
    zem_log("- keyboard_hide ...\n");
    SDL_StopTextInput();
    zem_log("- keyboard_hide: OK\n");
}

bool driver_keyboard_state() {
    return _video.window && SDL_HasScreenKeyboardSupport() && SDL_IsTextInputActive() &&
           SDL_IsScreenKeyboardShown(_video.window);
}

void driver_keyboard_init(void* data) { (void)data; }
void driver_keyboard_set_height(int h) { (void)h; }
int driver_keyboard_get_height() { return 0; }

std::string driver_clipboard_get_text() {
    char* text = SDL_GetClipboardText();
    std::string s = text ? text : "";
    SDL_free(text);
    return s;
}

void driver_clipboard_set_text(std::string const& text) {
    if (SDL_SetClipboardText(text.c_str()) != 0) zem_log("clipboard: %s\n", SDL_GetError());
}
