// The real window under the test X server: its size rules, re-creation only
// when something changed, the caption and icon applied at the flip, the GL
// context drawing, resize events, and a clean stop when no window can be made.
#include <SDL_opengl.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "window_fixture.h"

namespace {

using window_test::WindowTest;
using window_test::logged;
using window_test::poll_for;

// The mode is zeroed before the query, so if SDL fails the caller gets 0 x 0 rather than stack
// garbage; the EXPECT marks the test failed but lets it go on.
SDL_DisplayMode desktop() {
    SDL_DisplayMode m;
    SDL_zero(m);
    EXPECT_EQ(SDL_GetDesktopDisplayMode(0, &m), 0);
    return m;
}

TEST_F(WindowTest, SizeRulesAndReuse) {
    SDL_Window* win = open_window();
    SDL_DisplayMode d = desktop();
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    // A requested size of 0 x 0 gives 80 percent of the desktop. Both sides multiply before
    // dividing and drop the fraction, so a height of 1024 gives 81920 / 100 = 819.
    EXPECT_EQ(w, d.w * 80 / 100);
    EXPECT_EQ(h, d.h * 80 / 100);
    int dw = 0, dh = 0;
    driver_get_size(&dw, &dh);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_FLOAT_EQ(driver_get_aspect(), static_cast<float>(w) / static_cast<float>(h));
    EXPECT_FLOAT_EQ(driver_get_scale(), 1.0f);
    EXPECT_STREQ(driver_get_idiom(), "desktop");
    EXPECT_TRUE(logged("init_video: 0 0 640 480 320 320 0"));
    EXPECT_TRUE(logged("GL_RED_SIZE:"));
    EXPECT_TRUE(logged("GL_VERSION: "));

    // The same request keeps the window.
    window_test::log_lines().clear();
    // The log was emptied just above, so the line looked for next can come only from this call.
    driver_video_init(0, 0, 640, 480, 320, 320, 0);
    EXPECT_TRUE(logged("_try_init_video: no changes needed."));
    EXPECT_EQ(driver_sdl2_window(), win);

    // A new size re-creates it; the context carries over and still draws.
    driver_video_init(480, 360, 640, 480, 320, 320, 0);
    // This has to stop the test on failure, because the lines below hand the driver's current
    // window to SDL. They ask for it afresh, as win belongs to the window before the re-creation.
    ASSERT_TRUE(driver_video_ready());
    SDL_GetWindowSize(driver_sdl2_window(), &w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 360);
    driver_get_size(&dw, &dh);
    EXPECT_EQ(dw, 480);
    int minw = 0, minh = 0;
    SDL_GetWindowMinimumSize(driver_sdl2_window(), &minw, &minh);
    EXPECT_EQ(minw, 320);
    EXPECT_EQ(minh, 320);
    // glGetString gives null when no context is current, so a version string shows that the
    // context is bound again after the re-creation.
    EXPECT_NE(glGetString(GL_VERSION), nullptr);

    // Full screen asks for the whole desktop.
    window_test::log_lines().clear();
    driver_video_init(0, 0, 640, 480, 320, 320, 1);
    std::string target = "target: " + std::to_string(d.w) + " x " + std::to_string(d.h);
    EXPECT_TRUE(logged(target));
    EXPECT_NE(driver_sdl2_window(), nullptr);
}

TEST_F(WindowTest, ContextDrawsAndFlips) {
    open_window(360, 330);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[4] = {};
    // The pixel is the middle of the 360 x 330 window. It is read before the flip, since the back
    // buffer's contents are undefined after a swap.
    glReadPixels(180, 165, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 360);
    EXPECT_EQ(viewport[3], 330);
    driver_video_flip();
    // GL keeps an error until it is asked for, so this one check covers the clear, the read, the
    // viewport query and the flip.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WindowTest, CaptionAppliedAtFlip) {
    SDL_Window* win = open_window();
    struct Case {
        char const* caption;
        char const* title;
    } cases[] = {
        {"Kestro 2", "Kestro 2"},
        {"Kestro\t2", "Kestro?2"},
        {"caf\xC3\xA9", "caf??"},
        {"\xE2\x82\xAC sign", "??? sign"},
        {"", ""},
    };
    // Each byte outside printable ASCII becomes one question mark, counted by byte and not by
    // character: the tab gives one, the two-byte e-acute two, the three-byte euro sign three. The
    // empty caption comes last, and the step after the loop builds on it.
    for (auto const& c : cases) {
        driver_set_caption(c.caption);
        driver_video_flip();
        EXPECT_STREQ(SDL_GetWindowTitle(win), c.title) << c.caption;
    }
    // Set every frame, applied only when it changes.
    SDL_SetWindowTitle(win, "changed elsewhere");
    // The driver's caption is still the empty one from the last case, so this flip has nothing new
    // to apply. A flip that applied it regardless would wipe the title just set through SDL.
    driver_video_flip();
    EXPECT_STREQ(SDL_GetWindowTitle(win), "changed elsewhere");
}

TEST_F(WindowTest, IconFromFileAndMissingIcon) {
    char tmpl[] = "/tmp/zem_icon_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    unsigned char px[16 * 16 * 4];
    // The product is cut to a byte, so the pattern wraps: i = 36 gives 252 and i = 37 gives 259 -
    // 256 = 3.
    for (size_t i = 0; i < sizeof px; ++i) px[i] = static_cast<unsigned char>(i * 7);
    std::string icon = dir + "/icon.png";
    ASSERT_NE(stbi_write_png(icon.c_str(), 16, 16, 4, px, 16 * 4), 0);
    std::string junk = dir + "/junk.png";
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a png", f);
    fclose(f);

    open_window();
    window_test::log_lines().clear();
    // The good icon goes first because the log is not cleared between the three: the checks that
    // no message appeared hold only before the bad files are tried.
    driver_set_icon(icon.c_str());
    driver_video_flip();
    EXPECT_FALSE(logged("file not found"));
    EXPECT_FALSE(logged("does not decode"));
    driver_set_icon(junk.c_str());
    driver_video_flip();
    EXPECT_TRUE(logged("does not decode"));
    driver_set_icon((dir + "/missing.png").c_str());
    driver_video_flip();
    EXPECT_TRUE(logged("file not found"));
    // Neither bad icon may take the window down with it.
    EXPECT_TRUE(driver_video_ready());
    std::string cmd = "/bin/rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

TEST_F(WindowTest, ResizeEventUpdatesTheRecord) {
    SDL_Window* win = open_window(400, 340);
    SDL_SetWindowSize(win, 420, 350);
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_WINDOWEVENT;
    // The event must carry this window's own id, as SDL's window events name the window they are
    // about.
    ev.window.windowID = SDL_GetWindowID(win);
    ev.window.event = SDL_WINDOWEVENT_RESIZED;
    ev.window.data1 = 420;
    ev.window.data2 = 350;
    SDL_PushEvent(&ev);
    Event e;
    ASSERT_TRUE(poll_for(EVT_RESIZE, &e));
    EXPECT_FLOAT_EQ(e.w, 420);
    EXPECT_FLOAT_EQ(e.h, 350);
    EXPECT_TRUE(logged("Window size: 420 350 ... Really: "));
    int w = 0, h = 0, rw = 0, rh = 0;
    driver_get_size(&w, &h);
    SDL_GetWindowSize(win, &rw, &rh);
    EXPECT_EQ(w, rw);  // the record follows the window as SDL reports it
    EXPECT_EQ(h, rh);
}

TEST_F(WindowTest, ClipboardRoundTrip) {
    open_window();
    // The arrow is three UTF-8 bytes and must come back unchanged, unlike in a caption, where such
    // bytes are replaced.
    driver_clipboard_set_text("fleet \xE2\x86\x92 planet");
    EXPECT_EQ(driver_clipboard_get_text(), "fleet \xE2\x86\x92 planet");
    // A desktop has no screen keyboard: the calls do nothing.
    driver_keyboard_show();
    EXPECT_FALSE(driver_keyboard_state());
    driver_keyboard_hide();
    EXPECT_EQ(driver_keyboard_get_height(), 0);
    EXPECT_TRUE(driver_video_minimize());
}

// When no window can be made at all, every window call is a no-op and the
// driver keeps working; the next request can still succeed.
TEST(WindowFailure, NoWindowMeansNoDrawing) {
    // This is a plain TEST, so it starts and stops the driver itself. The capture is declared
    // first so that it is in place before the driver starts.
    LogCapture log;
    // SDL takes the GL library's path from this variable when it loads GL, so it must be set
    // before the video request.
    setenv("SDL_OPENGL_LIBRARY", "/nonexistent/libGL.so.1", 1);
    driver_init(DRIVER_PART_VIDEO);
    driver_video_init(0, 0, 640, 480, 320, 320, 0);
    EXPECT_EQ(driver_sdl2_window(), nullptr);
    EXPECT_FALSE(driver_video_ready());
    EXPECT_TRUE(logged("failed to init at"));
    EXPECT_TRUE(logged("drawing is off"));
    driver_set_caption("x");
    driver_video_flip();
    EXPECT_FALSE(driver_video_minimize());
    driver_keyboard_show();
    EXPECT_FALSE(driver_keyboard_state());
    _driver_video_resize_check(0, 0);
    // Starting from -1 shows that driver_get_size really writes 0 when there is no window, rather
    // than leaving its arguments alone.
    int w = -1, h = -1;
    driver_get_size(&w, &h);
    EXPECT_EQ(w, 0);
    Event e;
    // The limit of 100 keeps the test from hanging should polling never run dry.
    for (int i = 0; i < 100 && driver_event_poll(&e); ++i) {
    }
    driver_deinit();

    // The environment belongs to the whole process: left set, the variable would spoil the second
    // attempt below and reach later tests too.
    unsetenv("SDL_OPENGL_LIBRARY");
    driver_init(DRIVER_PART_VIDEO);
    driver_video_init(200, 100, 640, 480, 320, 320, 0);
    EXPECT_TRUE(driver_video_ready());
    driver_deinit();
}

}  // namespace
