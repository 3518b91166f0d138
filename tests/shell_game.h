// The whole shell started in this process (window, sound, screens) for one
// test, and shut down after it, with a temporary documents folder.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "game.h"
#include "game_settings.h"
#include "gl_fixture.h"
#include "gui_fixture.h"
#include "mods.h"
#include "preboard.h"
#include "shell_tempdocs.h"
#include "zem_gfx.h"
#include "zem_gui.h"
#include "test_clock.h"

// A pointer click (motion, press, release) at the middle of w, through the
// current screen.
inline void shell_click(Game* g, Widget* w) {
    GfxRect r = gui_abs_box(w);
    for (int type : {EVT_MOTION, EVT_DOWN, EVT_UP}) {
        g->view.state_event(
            gui_test::pointer(type, r.x + r.w / 2, r.y + r.h / 2, 0, 0, type == EVT_MOTION ? 0 : 1));
    }
}

// One SDL mouse event at window pixel (x, y) for the window that holds the
// GL context, as the window system delivers it: a motion carries the
// buttons held and its move; a press or release carries its button.
inline SDL_Event shell_mouse_event(Uint32 type, int x, int y, int button, Uint32 held, int xrel = 0,
                                   int yrel = 0) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = type;
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    Uint32 id = win ? SDL_GetWindowID(win) : 0;
    if (type == SDL_MOUSEMOTION) {
        ev.motion.windowID = id;
        ev.motion.x = x;
        ev.motion.y = y;
        ev.motion.xrel = xrel;
        ev.motion.yrel = yrel;
        ev.motion.state = held;
    } else {
        ev.button.windowID = id;
        ev.button.button = static_cast<Uint8>(button);
        ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        ev.button.x = x;
        ev.button.y = y;
    }
    return ev;
}

// While it lives, the shell's clock moves only by the frame pacing's sleeps,
// which return at once: the main loop keeps 60 frames a second of its own
// time without waiting for the wall clock.
class ShellPacedClock {
public:
    ShellPacedClock() {
        now_ms() = shell_ticks();
        zem_clock_set(clock, sleep);
    }
    ~ShellPacedClock() { zem_clock_set(nullptr, nullptr); }
    ShellPacedClock(ShellPacedClock const&) = delete;
    ShellPacedClock& operator=(ShellPacedClock const&) = delete;

private:
    static int& now_ms() {
        static int ms = 0;
        return ms;
    }
    static int64_t clock() { return now_ms() * TEST_US_PER_MS; }
    static void sleep(int ms) { now_ms() += ms; }
};

// A key press and release queued as the window system delivers them; the
// next poll of the main loop hands them to the current screen.
inline void shell_push_key(SDL_Keycode key) {
    for (Uint32 type : {(Uint32)SDL_KEYDOWN, (Uint32)SDL_KEYUP}) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.sym = key;
        ev.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&ev);
    }
}

class ShellGame : public ::testing::Test {
protected:
    void SetUp() override {
        // The first-run page fetches its text at start-up: keep that on
        // loopback (a closed port unless a test names its stand-in).
        setenv("KESTRO_ACCOUNT_SERVICE", service_address().c_str(), 1);
        preboard_reset();
        save_windowed_settings();
        static char arg0[] = "kestro2";
        static char* argv[] = {arg0, nullptr};
        game_init(1, argv);
        // Keep Mesa loaded past the shutdown so its memory stays reachable.
        gl_fixture::pin_gl_driver();
        g = game_this();
        ASSERT_NE(g, nullptr);
    }
    void TearDown() override {
        game_deinit();
        preboard_reset();
        unsetenv("KESTRO_ACCOUNT_SERVICE");
    }
    virtual std::string service_address() { return "127.0.0.1:9"; }

    // The player's saved choice of a window of its own (640 x 480) rather
    // than the whole screen. Without a window manager, as under a virtual
    // X server, SDL waits for each full-screen switch to time out; a test
    // that wants the full screen sets it itself. Every other setting is the
    // first-run default.
    void save_windowed_settings() {
        Settings s{};
        settings_apply_load(s, nullptr, 0, nullptr, 0);
        s.vres = 640 << 16 | 480;
        s.vfull = -1;
        EXPECT_TRUE(settings_doc_save("settings-local.dat", &s, sizeof s, 0600)) << tmp.docs;
    }

    // Writes a mod of the test's own into the documents folder and starts it
    // as the shell's mod, with the start-up parameters of the front end.
    void start_mod(char const* name, std::string const& source) {
        std::string file = tmp.root + "/" + name;
        std::ofstream(file) << source;
        snprintf(g->mod_file, sizeof g->mod_file, "%s", file.c_str());
        mods_restart(*g, 0, var(VAR_DICT, 0));
    }

    // Pushes one SDL mouse event at the window position of a UI point (under
    // the view of the last painted frame), for the main loop to poll.
    void push_mouse(Uint32 type, float sx, float sy, int button, Uint32 held = 0) {
        GfxRect hw = gfx_pos_to_hwpos(GfxRect{sx, sy, 0, 0});
        int x = static_cast<int>(std::lround(hw.x)), y = static_cast<int>(std::lround(hw.y));
        SDL_Event ev = shell_mouse_event(type, x, y, button, held, x - last_x, y - last_y);
        last_x = x;
        last_y = y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }

    ShellTempDocs tmp;
    Game* g = nullptr;
    int last_x = 0, last_y = 0;  // the window pixel of the last pushed event
};
