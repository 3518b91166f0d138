// A real driver window under the test X server (Xvfb in CI), with the log
// captured. Each test gets a fresh driver and window and stops both.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "zem_driver.h"
#include "zem_log.h"
#include "log_capture.h"

namespace window_test {

inline std::vector<std::string>& log_lines() { return LogCapture::lines(); }
inline bool logged(std::string const& needle) {
    for (auto const& l : log_lines()) {
        if (l.find(needle) != std::string::npos) return true;
    }
    return false;
}

// Drops whatever the window system has queued so far (expose, focus, ...).
inline void drain() {
    SDL_PumpEvents();
    Event e;
    for (int i = 0; i < 10000 && driver_event_poll(&e); ++i) {
    }
}

// Polls until an event of the given type (and, for which >= 0, from that
// pointer device); other events are skipped. SDL ends each poll cycle with
// one empty answer, so the search goes on through one of those and stops at
// the second in a row. Window tests share one X server: the real pointer may
// send this window events while another test moves it, so a test's own
// pointer events carry a device number no real mouse has and are polled by
// it.
inline bool poll_for(int type, Event* out, int which = -1) {
    int dry = 0;
    for (int i = 0; i < 10000 && dry < 2; ++i) {
        Event e;
        if (!driver_event_poll(&e)) {
            ++dry;
            continue;
        }
        dry = 0;
        if (e.type == type && (which < 0 || e.which == which)) {
            *out = e;
            return true;
        }
    }
    return false;
}

class WindowTest : public ::testing::Test {
protected:
    LogCapture log;
    void SetUp() override { driver_init(DRIVER_PART_VIDEO); }
    void TearDown() override { driver_deinit(); }
    SDL_Window* open_window(int w = 0, int h = 0) {
        driver_video_init(w, h, 640, 480, 320, 320, 0);
        SDL_Window* win = driver_sdl2_window();
        EXPECT_NE(win, nullptr);
        EXPECT_TRUE(driver_video_ready());
        drain();
        return win;
    }
};

}  // namespace window_test
