// Keys, modifiers, mouse, wheel and typed text, pushed into SDL's real event
// queue of a real window and read back through driver_event_poll.
#include <string>

#include "window_fixture.h"

namespace {

using window_test::WindowTest;
using window_test::logged;
using window_test::poll_for;

// Pushes made-up SDL events at the driver's window and checks the engine events that come out.
// Each window test calls open_window first, because the helpers take the window id from the
// driver, then pushes events and polls until the expected type appears. Keys are translated
// through a table and a set of modifier bits, while typed text is converted from UTF-8 and handed
// out one character per poll. Some tests also read the captured log, which they clear before the
// input whose lines they check. The last test calls the driver with no window at all.
void push_key(Uint32 type, SDL_Keycode sym, Uint16 mod) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = type;
    ev.key.windowID = SDL_GetWindowID(driver_sdl2_window());
    ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

// SDL's text event holds a small fixed array, so a longer string would be cut here. The ASSERT
// leaves only this helper, not the test that called it.
void push_text(char const* utf8) {
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = SDL_GetWindowID(driver_sdl2_window());
    SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

TEST_F(WindowTest, KeyTableThroughRealEvents) {
    open_window();
    // Letters, digits and function keys run in sequence, so m is 38 + 12 = 50 and F12 is 14 + 11 =
    // 25. SDL places keypad 0 after keypad 9 while the engine puts it first, hence both ends are
    // listed. A key without an entry still produces events, with key 0 and its sym kept.
    struct Case {
        SDL_Keycode sym;
        int key;
    } cases[] = {
        {SDLK_UP, 1},        {SDLK_RIGHT, 2},     {SDLK_DOWN, 3},      {SDLK_LEFT, 4},
        {SDLK_ESCAPE, 5},    {SDLK_BACKSPACE, 6}, {SDLK_DELETE, 7},    {SDLK_RETURN, 8},
        {SDLK_KP_ENTER, 8},  {SDLK_HOME, 9},      {SDLK_END, 10},      {SDLK_F1, 14},
        {SDLK_F11, 24},      {SDLK_F12, 25},      {SDLK_F13, 0},       {SDLK_TAB, 26},
        {SDLK_SPACE, 27},    {SDLK_KP_0, 28},     {SDLK_KP_1, 29},     {SDLK_KP_9, 37},
        {SDLK_a, 38},        {SDLK_m, 50},        {SDLK_z, 63},        {SDLK_0, 64},
        {SDLK_9, 73},        {SDLK_PLUS, 74},     {SDLK_MINUS, 75},    {SDLK_BACKQUOTE, 76},
        {SDLK_PAGEUP, 77},   {SDLK_PAGEDOWN, 78}, {SDLK_EQUALS, 0},    {SDLK_KP_PLUS, 0},
        {SDLK_KP_MINUS, 0},  {SDLK_LSHIFT, 0},    {SDLK_INSERT, 0},    {0xE9, 0},
    };
    for (auto const& c : cases) {
        push_key(SDL_KEYDOWN, c.sym, KMOD_NONE);
        push_key(SDL_KEYUP, c.sym, KMOD_NONE);
        Event down, up;
        ASSERT_TRUE(poll_for(EVT_KEYDOWN, &down)) << c.sym;
        EXPECT_EQ(down.key, c.key) << SDL_GetKeyName(c.sym);
        EXPECT_EQ(down.sym, c.sym);
        EXPECT_EQ(down.unicode, 0);
        ASSERT_TRUE(poll_for(EVT_KEYUP, &up));
        EXPECT_EQ(up.key, c.key);
        EXPECT_EQ(up.sym, c.sym);
    }
}

TEST_F(WindowTest, ModifierFlags) {
    open_window();
    // Shift is 1, ctrl 2, alt 4 and gui 8, with left and right treated alike, so right gui with
    // left ctrl gives 10. Num lock and caps lock add nothing. For key events the sum travels in
    // the button field.
    struct Case {
        Uint16 mod;
        int flags;
    } cases[] = {
        {KMOD_NONE, 0},
        {KMOD_LSHIFT, 1},
        {KMOD_RSHIFT, 1},
        {KMOD_LCTRL | KMOD_RSHIFT, 3},
        {KMOD_RCTRL, 2},
        {KMOD_LALT, 4},
        {KMOD_RALT, 4},
        {KMOD_LGUI, 8},
        {KMOD_RGUI | KMOD_LCTRL, 10},
        {KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT | KMOD_RGUI, 15},
        {KMOD_NUM | KMOD_CAPS, 0},
    };
    for (auto const& c : cases) {
        push_key(SDL_KEYDOWN, SDLK_f, c.mod);
        Event e;
        ASSERT_TRUE(poll_for(EVT_KEYDOWN, &e));
        EXPECT_EQ(e.button, c.flags) << c.mod;
        EXPECT_EQ(e.key, 43);
    }
}

TEST_F(WindowTest, MouseAndWheel) {
    SDL_Window* win = open_window();
    Uint32 id = SDL_GetWindowID(win);
    SDL_Event ev;

    SDL_zero(ev);
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.windowID = id;
    ev.button.which = 3;
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.x = 12;
    ev.button.y = 34;
    SDL_PushEvent(&ev);
    Event e;
    ASSERT_TRUE(poll_for(EVT_MOUSEDOWN, &e, 3));
    EXPECT_EQ(e.button, 3);
    EXPECT_EQ(e.which, 3);
    EXPECT_FLOAT_EQ(e.hw_x, 12);
    EXPECT_FLOAT_EQ(e.x, 12);
    EXPECT_FLOAT_EQ(e.hw_y, 34);
    EXPECT_FLOAT_EQ(e.y, 34);

    // The rest of the event is kept from the press, so window, mouse and position carry over.
    ev.type = SDL_MOUSEBUTTONUP;
    ev.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&ev);
    ASSERT_TRUE(poll_for(EVT_MOUSEUP, &e, 3));
    EXPECT_EQ(e.button, 1);

    // SDL_Event is a union, so the button data has to be wiped before the same bytes are read as
    // motion data.
    SDL_zero(ev);
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = id;
    ev.motion.which = 3;
    ev.motion.x = 50;
    ev.motion.y = 60;
    ev.motion.xrel = -5;
    ev.motion.yrel = 7;
    ev.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_RMASK;
    SDL_PushEvent(&ev);
    ASSERT_TRUE(poll_for(EVT_MOUSEMOTION, &e, 3));
    EXPECT_FLOAT_EQ(e.x, 50);
    EXPECT_FLOAT_EQ(e.y, 60);
    EXPECT_FLOAT_EQ(e.dx, -5);
    EXPECT_FLOAT_EQ(e.hw_dy, 7);
    // During motion, button is a mask of the buttons held: left is 1 and right is 4, together 5.
    // In a press it is the button's number, where right is 3.
    EXPECT_EQ(e.button, 5);

    // Away from the player (SDL's y +1) is -1 for the engine, toward is +1.
    struct Wheel {
        int sdl_x, sdl_y;
        float dx, dy;
    } wheels[] = {{0, 1, 0, -1}, {0, -1, 0, 1}, {2, 0, -2, 0}, {0, 3, 0, -3}};
    // The horizontal direction is reversed as well, so 2 becomes -2, and the size of a step is
    // kept: 3 becomes -3.
    for (auto const& w : wheels) {
        SDL_zero(ev);
        ev.type = SDL_MOUSEWHEEL;
        ev.wheel.windowID = id;
        ev.wheel.x = w.sdl_x;
        ev.wheel.y = w.sdl_y;
        SDL_PushEvent(&ev);
        ASSERT_TRUE(poll_for(EVT_WHEEL, &e));
        EXPECT_FLOAT_EQ(e.hw_dy, w.dy);
        EXPECT_FLOAT_EQ(e.dy, w.dy);
        EXPECT_FLOAT_EQ(e.hw_dx, w.dx);
        EXPECT_FLOAT_EQ(e.dx, w.dx);
    }

    SDL_zero(ev);
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
    ASSERT_TRUE(poll_for(EVT_QUIT, &e));
}

// A typed character arrives as the key-down and then, on a later poll, one
// type 6 event carrying only the character.
TEST_F(WindowTest, TypedTextBecomesCharacters) {
    open_window();
    // This key has no table entry, so its event carries neither key nor character. The letter
    // comes only from the text event behind it, also as a key-down, and a nonzero unicode is what
    // tells the two apart.
    push_key(SDL_KEYDOWN, 0xE9, KMOD_NONE);
    push_text("\xC3\xA9");
    Event e;
    ASSERT_TRUE(poll_for(EVT_KEYDOWN, &e));
    EXPECT_EQ(e.key, 0);
    EXPECT_EQ(e.unicode, 0);
    ASSERT_TRUE(poll_for(EVT_KEYDOWN, &e));
    EXPECT_EQ(e.unicode, 0xE9);
    EXPECT_EQ(e.key, 0);
    EXPECT_EQ(e.sym, 0);

    // Three characters in one SDL event come out on three polls before the
    // next SDL event is read; a four-byte character comes out whole.
    window_test::drain();
    push_text("a\xE2\x82\xAC\xF0\x9F\x98\x80");
    push_key(SDL_KEYDOWN, SDLK_b, KMOD_NONE);
    ASSERT_TRUE(driver_event_poll(&e));
    // The poll returns true although the type is 0, so a caller has to look at the type and not
    // stop here.
    EXPECT_EQ(e.type, 0);  // the SDL text event itself
    // The bytes E2 82 AC hold the bits 2, 02 and 2C, which join to 0x20AC.
    int want[] = {'a', 0x20AC, 0x1F600};
    for (int w : want) {
        ASSERT_TRUE(driver_event_poll(&e));
        EXPECT_EQ(e.type, EVT_KEYDOWN);
        EXPECT_EQ(e.unicode, w);
    }
    ASSERT_TRUE(driver_event_poll(&e));
    EXPECT_EQ(e.type, EVT_KEYDOWN);
    EXPECT_EQ(e.key, 39);
    EXPECT_EQ(e.unicode, 0);
}

// Collects characters until nothing is pending and skips events without one, such as the text
// event itself. The cap of 1000 polls keeps a queue that never empties from hanging the test, and
// leaves ample room for 256 characters.
std::vector<int> drain_typed() {
    std::vector<int> out;
    Event e;
    for (int i = 0; i < 1000 && driver_event_poll(&e); ++i) {
        if (e.type == EVT_KEYDOWN && e.unicode) out.push_back(e.unicode);
    }
    return out;
}

TEST_F(WindowTest, TypedTextQueueIsBoundedAndStopsAtFaults) {
    open_window();
    // The limit counts characters, not bytes: 255 x and two é are 259 bytes, and the last é is the
    // one dropped. Result 1 means cut short, 2 no room left, 3 illegal. Characters before a fault
    // are delivered and the rest are lost. Literals are split before cd because those letters
    // would otherwise be read as part of the hex escape.
    struct Case {
        std::string text;
        size_t count;    // characters delivered
        int error;       // logged conversion result, 0: none
    } cases[] = {
        {std::string(256, 'x'), 256, 0},
        {std::string(257, 'x'), 256, 2},
        {std::string(300, 'y'), 256, 2},
        {std::string(255, 'x') + "\xC3\xA9\xC3\xA9", 256, 2},
        {"ab\xC0\xAF" "cd", 2, 3},    // overlong '/'
        {"ab\xED\xA0\x80" "cd", 2, 3},  // a surrogate
        {"a\xF4\x90\x80\x80", 1, 3},    // above U+10FFFF
        {"a\xFF" "bcdefg", 1, 3},
        {"a\xFF", 1, 1},             // its length byte says six: cut short first
        {"a\x80", 1, 3},                // a lone continuation byte
        {"a\xE2\x28\xA1", 1, 3},        // a bad continuation byte
        {"a\xED\x41\x80", 1, 3},
        {"ab\xE2\x82", 2, 1},           // cut short
        {"ab\xFC\x80", 2, 1},
        {"\xF0\x9F\x98\x80", 1, 0},
    };
    for (auto const& c : cases) {
        window_test::log_lines().clear();
        // Called directly because 300 characters would not fit in one SDL text event.
        driver_text_input(c.text.c_str());
        std::vector<int> got = drain_typed();
        EXPECT_EQ(got.size(), c.count) << c.text.size();
        std::string line = "ConvertUTF8toUTF32 error: " + std::to_string(c.error);
        EXPECT_EQ(logged(line), c.error != 0) << c.text.size();
        // The check above only rules out a line with result 0, so this one rules out every other
        // result.
        if (c.error == 0) {
            EXPECT_FALSE(logged("ConvertUTF8toUTF32 error"));
        }
    }
}

// Typed text may be a password: the log learns how many bytes came and that
// characters went out, never which. The pieces use bytes no other log line
// holds (non-ASCII letters), so any trace of them would show.
TEST_F(WindowTest, TypedTextStaysOutOfTheLog) {
    open_window();
    window_test::log_lines().clear();
    // The pieces take 4, 6 and 4 bytes and hold 2, 5 and 2 characters, which gives the counts
    // expected below: two lines of 4 bytes, one of 6, and nine characters. The text still being
    // edited is logged by size but delivers no characters.
    std::string const pieces[] = {"\xC3\x9F\xC3\xB8", "Zq7#\xC3\xA6", "\xE2\x82\xAC!"};
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_TEXTEDITING;
    ev.edit.windowID = SDL_GetWindowID(driver_sdl2_window());
    SDL_strlcpy(ev.edit.text, "\xC3\x9F\xC3\xB8Zq", sizeof ev.edit.text);
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    for (std::string const& p : pieces) push_text(p.c_str());
    std::vector<int> got = drain_typed();
    EXPECT_EQ(got, (std::vector<int>{0xDF, 0xF8, 'Z', 'q', '7', '#', 0xE6, 0x20AC, '!'}));
    EXPECT_TRUE(logged("SDL_TEXTEDITING: 6 bytes\n"));
    EXPECT_EQ(LogCapture::count("SDL_TEXTINPUT: 4 bytes @"), 2);
    EXPECT_EQ(LogCapture::count("SDL_TEXTINPUT: 6 bytes @"), 1);
    EXPECT_EQ(LogCapture::count("UTF32: one character\n"), 9);
    for (std::string const& line : window_test::log_lines()) {
        for (unsigned char c : line) EXPECT_LT(c, 0x80) << line;
        EXPECT_EQ(line.find("Zq7"), std::string::npos) << line;
        // Nor as code points: the hex of each character typed.
        if (line.find("UTF32") == std::string::npos) continue;
        for (char const* hex : {"df", "f8", "e6", "20ac"}) EXPECT_EQ(line.find(hex), std::string::npos) << line;
    }
}

TEST(DriverKeys, TableAndModifiersWithoutAWindow) {
    EXPECT_EQ(driver_key_code(SDLK_KP_ENTER), 8);
    EXPECT_EQ(driver_key_code(SDLK_KP_5), 33);
    EXPECT_EQ(driver_key_code(SDLK_F5), 18);
    EXPECT_EQ(driver_key_code(-1), 0);
    EXPECT_EQ(driver_key_mods(KMOD_LCTRL | KMOD_RSHIFT), 3);
    EXPECT_EQ(driver_key_mods(KMOD_MODE), 0);
    Event e;
    // The fill pattern makes sure that the zeros found afterwards were written by the poll.
    memset(&e, 0x55, sizeof e);
    EXPECT_EQ(driver_event_poll(&e), 0);  // no video: nothing pending
    EXPECT_EQ(e.type, 0);                 // cleared all the same
    EXPECT_EQ(e.which, 0);
    EXPECT_EQ(driver_event_poll(nullptr), 0);
}

}  // namespace
