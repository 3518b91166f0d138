// The whole shell started in this process (window, sound, screens) for one
// test, and shut down after it, with a temporary documents folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game.h"
#include "gl_fixture.h"
#include "gui_fixture.h"
#include "preboard.h"
#include "shell_tempdocs.h"
#include "zem_gui.h"

// A pointer click (motion, press, release) at the middle of w, through the
// current screen.
inline void shell_click(Game* g, Widget* w) {
    GfxRect r = gui_abs_box(w);
    for (int type : {EVT_MOTION, EVT_DOWN, EVT_UP}) {
        g->view.state_event(
            gui_test::pointer(type, r.x + r.w / 2, r.y + r.h / 2, 0, 0, type == EVT_MOTION ? 0 : 1));
    }
}

class ShellGame : public ::testing::Test {
protected:
    void SetUp() override {
        // The first-run page fetches its text at start-up: keep that on
        // loopback (a closed port unless a test names its stand-in).
        setenv("KESTRO_ACCOUNT_SERVICE", service_address().c_str(), 1);
        preboard_reset();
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
    ShellTempDocs tmp;
    Game* g = nullptr;
};
