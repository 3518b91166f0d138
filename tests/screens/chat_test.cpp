// The match chat: the model's bounds, height codes, colours and times, word
// completion, and on a real window with an in-process host the log, its tab
// drag and typed lines reaching the mod and the server.
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "chat.h"
#include "builds.h"
#include "chat_ui.h"
#include "game.h"
#include "game_client.h"
#include "game_server.h"
#include "gui_fixture.h"
#include "mods.h"
#include "mods_api.h"
#include "net.h"
#include "shell_game.h"
#include "states.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_gui_input.h"
#include "test_clock.h"

namespace {

// --- The model and the plain helpers --------------------------------------

TEST(ChatModel, ResetKeepsKeywordsAndHeadlessHasNoField) {
    Chat chat(true);
    EXPECT_EQ(chat.input, nullptr);
    chat.keywords = {"alpha", "beta"};
    chat.append(0xff0000, "one", 0);
    chat.append(0x00ff00, "two", 1);
    EXPECT_EQ(chat.lines[0].time, chat.lines[1].time);  // same second (or the next)
    chat.reset();
    EXPECT_TRUE(chat.lines.empty());
    EXPECT_EQ(chat.keywords.size(), 2u);
    EXPECT_EQ(chat.input, nullptr);
}

// A line keeps its text as sent, up to CHAT_LINE_BYTES; a long session
// keeps its lines, a flood loses the oldest by count or by bytes.
TEST(ChatModel, LinesAreBoundedAgainstFloods) {
    Chat chat(true);
    chat.append(0, std::string("a\0b\tc\rd\ne\x7f", 10), 0);
    EXPECT_EQ(chat.lines.back().text, std::string("a\0b\tc\rd\ne\x7f", 10));
    chat.append(0, std::string(1 << 20, 'x'), 0);
    EXPECT_EQ(chat.lines.back().text.size(), CHAT_LINE_BYTES);
    // A day of chat: every line stays.
    for (int i = 0; i < 20000; i++) chat.append(0, "<player> a line of honest chat " + std::to_string(i), 0);
    EXPECT_EQ(chat.lines.size(), 20002u);
    // Short lines: bounded by count.
    for (size_t i = 0; i < CHAT_LINES_MAX + 10; i++) chat.append(0, std::to_string(i), 0);
    EXPECT_EQ(chat.lines.size(), CHAT_LINES_MAX);
    EXPECT_EQ(chat.lines.front().text, "10");
    // Long lines: bounded by bytes.
    for (int i = 0; i < 5000; i++) chat.append(0, std::string(CHAT_LINE_BYTES, 'y'), 0);
    EXPECT_EQ(chat.lines.size(), CHAT_BYTES_MAX / CHAT_LINE_BYTES);
    chat.reset();
    chat.append(0, "after", 0);
    EXPECT_EQ(chat.lines.size(), 1u);
}

TEST(ChatModel, HeightCodes) {
    struct Case {
        int sh;
        int height;
    } cases[] = {{480, 88}, {500, 88}, {720, 88}, {720, 300}, {480, 0}};
    for (Case c : cases) {
        int v = chat_code_of(c.height, c.sh, 0);
        int back = chat_height_of(v, c.sh);
        EXPECT_LE(back, c.height) << c.sh;
        EXPECT_GE(back, c.height - 1) << c.sh;
    }
    EXPECT_EQ(chat_height_of(chat_code_of(88, 480, 0), 480), 87);
    EXPECT_EQ(chat_height_of(-1, 480), 0);           // closed
    EXPECT_FALSE(chat_code_open(-1, 480));
    EXPECT_EQ(chat_height_of(2000000000, 480), 480);  // no overflow, clamped
    EXPECT_EQ(chat_height_of(-2000000000, 480), 0);
    EXPECT_EQ(chat_code_of(88, 0, 77), 77);           // nothing written without a screen
    EXPECT_TRUE(chat_code_open(chat_code_of(2, 1000, 0), 1000));
    EXPECT_FALSE(chat_code_open(chat_code_of(1, 1000, 0), 1000));
}

// While its luma is below 85 the difference is added to every channel
// (clamped at 255): pure blue is lightened until its luma reaches 85, and no
// further; a colour already that bright is kept.
TEST(ChatModel, LinesAreLightenedToALumaOf85) {
    auto luma = [](int c) { return 0.21 * (c >> 16 & 255) + 0.71 * (c >> 8 & 255) + 0.07 * (c & 255); };
    struct Case {
        int in, out;
    } cases[] = {
        {0x0000ff, 0x4949ff}, {0x000000, 0x565656}, {0x010101, 0x565656}, {0xffffff, 0xffffff},
        {0xff0000, 0xff2929}, {0x333333, 0x565656}, {0x55ff55, 0x55ff55}, {0x808080, 0x808080},
    };
    for (Case c : cases) {
        int out = chat_lighten(c.in);
        EXPECT_EQ(out, c.out) << std::hex << c.in;
        EXPECT_GE(luma(out), 85) << std::hex << c.in;
        // One step less on every channel below 255 would not reach 85.
        if (luma(c.in) < 85) {
            int less = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                int v = out >> shift & 255;
                less |= (v < 255 ? v - 1 : v) << shift;
            }
            EXPECT_LT(luma(less), 85) << std::hex << c.in;
        }
    }
}

TEST(ChatModel, TimesOnATwelveHourClock) {
    char const* old = getenv("TZ");
    std::string kept = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(chat_time_text(5 * 60), "12:05");
    EXPECT_EQ(chat_time_text(13 * 3600 + 7 * 60), " 1:07");
    EXPECT_EQ(chat_time_text(12 * 3600), "12:00");
    if (old) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// --- Completion -------------------------------------------------------------

class ChatCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<Game>();
        game->chat = new Chat(true);
        game->chat->keywords = {"Alice", "alfred", "Bob"};
        input = std::make_unique<TextInput>(0, "", 255);
    }
    void TearDown() override { delete game->chat; }
    void type(std::string const& s) {
        for (char ch : s) {
            Event e{};
            e.type = EVT_KEYDOWN;
            e.unicode = (unsigned char)ch;
            _chat_event_input(*game, input.get(), e);
        }
    }
    std::string tab() {
        Event e{};
        e.type = EVT_KEYDOWN;
        e.key = ZEM_KEY_TAB;
        e.unicode = 9;
        _chat_event_input(*game, input.get(), e);
        return input->text;
    }
    std::unique_ptr<Game> game;
    std::unique_ptr<TextInput> input;
};

TEST_F(ChatCompletion, CyclesThroughTheMatches) {
    type("al");
    EXPECT_EQ(tab(), "Alice");
    EXPECT_EQ(tab(), "alfred");
    EXPECT_EQ(tab(), "Alice");
    EXPECT_EQ(input->cursor, 5);
}

TEST_F(ChatCompletion, AfterAnAtSign) {
    type("hi @b");
    EXPECT_EQ(tab(), "hi @Bob");
}

TEST_F(ChatCompletion, NothingAfterASpaceOrWithoutAMatch) {
    type("al ");
    EXPECT_EQ(tab(), "al ");
    type("zz");
    EXPECT_EQ(tab(), "al zz");
}

TEST_F(ChatCompletion, EditedTextStartsAfresh) {
    type("al");
    EXPECT_EQ(tab(), "Alice");
    type(" b");
    EXPECT_EQ(tab(), "Alice Bob");
    EXPECT_EQ(tab(), "Alice Bob");  // one match: stays
}

// A Tab in a field of a new match or a new shell starts afresh: the text of
// an earlier field never comes back.
TEST_F(ChatCompletion, ANewChatForgetsTheOldField) {
    struct Case {
        char const* name;
        void (*renew)(Game&);
    } cases[] = {
        {"reset", [](Game& g) { g.chat->reset(); }},
        {"new chat", [](Game& g) {
             std::vector<std::string> words = g.chat->keywords;
             delete g.chat;
             g.chat = new Chat(true);
             g.chat->keywords = words;
         }},
    };
    for (Case c : cases) {
        input = std::make_unique<TextInput>(0, "", 255);
        type("al");
        ASSERT_EQ(tab(), "Alice") << c.name;
        c.renew(*game);
        // The next field starts with a line no key was typed into.
        input = std::make_unique<TextInput>(0, "", 255);
        input->set_value(var("alfa b"));
        input->cursor = input->anchor = 6;
        EXPECT_EQ(tab(), "alfa Bob") << c.name;
    }
}

TEST_F(ChatCompletion, KeywordsShorterThanTheWord) {
    game->chat->keywords = {"a", "", "alfredo"};
    type("alf");
    EXPECT_EQ(tab(), "alfredo");
}

// --- On a window, with a host in this process ------------------------------

int64_t g_ticks = 0;
int64_t fake_ticks() { return g_ticks * TEST_US_PER_MS; }

// A match screen wired as the play screen wires the chat.
class ChatScreen : public State {
public:
    explicit ChatScreen(Game& g) : State(g) {}
    void init() override {
        root = Container();
        chat_init(*game, root, 1, 1, 0);
    }
    void deinit() override { chat_deinit(*game, root); }
    void paint() override {
        root.resize();
        root.paint();
    }
    void event(Event e) override {
        if (mods_event_handle(*game, e)) return;
        var r = root.event(&e);
        chat_event_handle(*game, root, e, r, 1);
    }
    void loop(float) override {
        root.loop();
        chat_loop(*game, root);
    }
    Container root;
};

// Another screen that builds nothing.
class OtherScreen : public State {
public:
    explicit OtherScreen(Game& g) : State(g) {}
    void init() override {}
    void paint() override {}
    void event(Event) override {}
    void loop(float) override {}
};

class ChatWindow : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        g_ticks = 1000;
        zem_clock_set(fake_ticks, nullptr);
        // The state "test" maps to no screen: the mod leaves the screen as it is.
        start_mod("probe.lua", "function _init() k2.state = 'test' end\nfunction _loop(t) end\n"
                               "function _event(e)\n"
                               "  k2.events = (k2.events or '') .. e.type .. ';'\n"
                               "  if e.type == 'message' then k2.said = e.value\n"
                               "    if k2.echo then k2.chat_append(0xffffff, e.value) end\n"
                               "    if k2.leave then k2.state = 'menu' end\n"
                               "  end\n"
                               "end\n");
        snprintf(g->settings.uid, sizeof g->settings.uid, "%s", "u1");
        snprintf(g->settings.uname, sizeof g->settings.uname, "%s", "alice");
        ASSERT_TRUE(game_server_init(*g, 0, ""));
        ASSERT_TRUE(game_client_init(*g, "", g->server->port, "x"));
        screen = new ChatScreen(*g);
        GameView::register_state("test_chat", screen);
        GameView::register_state("test_other", new OtherScreen(*g));
        // A tall log from an earlier run: the first match opens it at 88.
        g->settings.chat_pos[0] = chat_code_of(300, game_get_sh(), 0);
        g->view.next("test_chat", -1);
        ASSERT_NE(log(), nullptr);
    }
    void TearDown() override {
        zem_clock_set(nullptr, nullptr);
        mods_deinit(*g);
        ShellGame::TearDown();
    }
    ChatLog* log() { return dynamic_cast<ChatLog*>(screen->root.find("chat")); }
    TextInput* field() { return dynamic_cast<TextInput*>(screen->root.find("input")); }
    void key(int k, int unicode = 0) {
        Event e{};
        e.type = EVT_KEYDOWN;
        e.key = k;
        e.unicode = unicode;
        g->event(e);
    }
    void type(std::string const& s) {
        for (char ch : s) key(0, (unsigned char)ch);
    }
    void frame() { screen->loop(0); }
    // The screen painted over black at the window's size, finished.
    void paint_on_black(int sw, int sh) {
        gfx_set_size(sw, sh);
        gfx_ortho();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        screen->paint();
        glFinish();
    }
    // A few frames, then a press on the log's tab; the log.
    ChatLog* press_tab() {
        for (int i = 0; i < 5; i++) frame();
        Event down{};
        down.type = EVT_DOWN;
        down.x = 10;
        down.y = 10;
        log()->event(&down);
        return log();
    }
    std::string param(char const* k) { return g->mods_api->param_get(k).__str__(); }
    ChatScreen* screen = nullptr;
};

TEST_F(ChatWindow, FirstMatchLogOpensAt88) {
    EXPECT_EQ(g->chat_made, 1);
    int sh = game_get_sh();
    EXPECT_EQ(log()->height_get(), chat_height_of(chat_code_of(88, sh, 0), sh));
    EXPECT_TRUE(log()->is_open());
    // The bottom edge stays above the input row and the console line.
    EXPECT_LT(log()->y + log()->h, sh);
    // Only the first: later screens take the stored height as it is.
    g->settings.chat_pos[0] = chat_code_of(300, sh, 0);
    g->view.next("test_chat", -1);
    EXPECT_EQ(log()->height_get(), 299);
    // A short stored log closes on the first match.
    g->chat_made = 0;
    g->settings.chat_pos[0] = chat_code_of(40, sh, 0);
    g->view.next("test_chat", -1);
    EXPECT_EQ(g->settings.chat_pos[0], -1);
    EXPECT_FALSE(log()->is_open());
}

TEST_F(ChatWindow, ShortLogsCloseByThemselvesTallerOnesStay) {
    int sh = game_get_sh();
    struct Case {
        int height;
        int settles;
    } cases[] = {{30, 0}, {50, 49}};
    for (Case c : cases) {
        g->settings.chat_pos[0] = chat_code_of(c.height, sh, 0);
        for (int i = 0; i < 200; i++) frame();
        EXPECT_NEAR(log()->height_get(), c.settles, 1) << c.height;
    }
}

TEST_F(ChatWindow, TypedLineReachesTheModAndTheServer) {
    for (int i = 0; i < 5; i++) frame();
    type("hello");
    key(ZEM_KEY_RETURN);
    EXPECT_EQ(param("said"), "hello");
    EXPECT_EQ(field()->text, "");
    EXPECT_TRUE(g->chat->lines.empty());  // only the mod appends
    for (int i = 0; i < 300 && param("events").find("net:message") == std::string::npos; i++) {
        if (g->server) g->server->loop(1);
        game_server_loop(*g);
        game_client_loop(*g);
    }
    EXPECT_NE(param("events").find("net:message"), std::string::npos) << param("events");
    g->mods_api->params["echo"] = var(1);
    type("again");
    key(ZEM_KEY_RETURN);
    ASSERT_EQ(g->chat->lines.size(), 1u);
    EXPECT_EQ(g->chat->lines[0].text, "again");
}

TEST_F(ChatWindow, HalfTypedLineSurvivesAScreenSwitch) {
    type("half");
    g->view.next("test_other", -1);
    g->view.next("test_chat", -1);
    EXPECT_EQ(field()->text, "half");
    // A sent line whose handler leaves the screen is gone.
    field()->set_value(var("bye"));
    g->mods_api->params["leave"] = var(1);
    key(ZEM_KEY_RETURN);
    g->view.next("test_chat", -1);
    EXPECT_EQ(field()->text, "");
}

TEST_F(ChatWindow, TheFieldOfANewScreenCompletesAfresh) {
    g->chat->keywords = {"Alice", "alfred"};
    for (int i = 0; i < 5; i++) frame();
    type("al");
    key(ZEM_KEY_TAB, 9);
    ASSERT_EQ(field()->text, "Alice");
    g->view.next("test_other", -1);
    g->view.next("test_chat", -1);
    ASSERT_EQ(field()->text, "Alice");
    key(ZEM_KEY_TAB, 9);
    EXPECT_EQ(field()->text, "Alice");  // not the next match of the old "al"
}

TEST_F(ChatWindow, DigitsGoToTheChatOnlyAfterALetter) {
    g->view.next("states_play", -1);
    g->view.push("test_chat", -1);
    for (int i = 0; i < 5; i++) frame();
    ASSERT_TRUE(log()->is_open());
    auto pointer_down = [&]() {
        var none;
        Event down{};
        down.type = EVT_DOWN;
        down.x = 600;
        down.y = 5;
        chat_event_handle(*g, screen->root, down, none, 1);
    };
    pointer_down();
    type("5");  // after a press digits are the match's
    EXPECT_EQ(field()->text, "");
    type("a5");  // a letter hands them to the chat
    EXPECT_EQ(field()->text, "a5");
    key(ZEM_KEY_RETURN);
    type("7");  // Return hands them back
    EXPECT_EQ(field()->text, "");
    type("b");
    pointer_down();
    type("9");
    EXPECT_EQ(field()->text, "b");
}

TEST_F(ChatWindow, TabDragFollowsThePressTimer) {
    ChatLog* l = press_tab();
    int h0 = l->height_get();
    ASSERT_EQ(l->tab_drag, 1);
    Event move{};
    move.type = EVT_MOTION;
    move.x = 10;
    move.y = -40;
    move.dy = -50;
    move.button = 1;
    g_ticks += 100;  // before 124 ticks: waits
    l->event(&move);
    l->loop();
    EXPECT_EQ(l->height_get(), h0);
    g_ticks += 30;  // after 124 and moved: applied
    l->loop();
    EXPECT_NEAR(l->height_get(), h0 + 50, 1);
    g_ticks += 400;  // after 500: every move applies at once
    l->loop();
    EXPECT_EQ(l->applied, 1);
    move.dy = -10;
    l->event(&move);
    EXPECT_NEAR(l->height_get(), h0 + 60, 1);
    Event up = move;
    up.type = EVT_UP;
    l->event(&up);
    EXPECT_EQ(l->tab_drag, 0);
}

TEST_F(ChatWindow, SidewaysOffTheTabGivesThePressBack) {
    ChatLog* l = press_tab();
    int h0 = l->height_get();
    Event move{};
    move.type = EVT_MOTION;
    move.x = 10;
    move.dy = -30;
    move.button = 1;
    l->event(&move);
    move.x = 200;  // off the tab column before anything applied
    move.dy = 0;
    l->event(&move);
    EXPECT_EQ(l->tab_drag, 0);
    EXPECT_EQ(l->height_get(), h0);
}

TEST_F(ChatWindow, TheChatButtonOpensAClosedLog) {
    g->settings.chat_pos[0] = -1;
    for (int i = 0; i < 3; i++) frame();
    ASSERT_FALSE(log()->is_open());
    Widget* icon = screen->root.find("chat_icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->y, game_get_sh() - 44);
    Event e{};
    e.x = icon->x + 20;
    e.y = icon->y + 20;
    e.type = EVT_DOWN;
    screen->event(e);
    e.type = EVT_UP;
    screen->event(e);
    EXPECT_GE(log()->height_get(), 87);
    EXPECT_TRUE(log()->is_open());
    frame();
    EXPECT_EQ(icon->actions[0]["type"].__str__(), "keyboard");
}

// The brightest red value in a band of the log, rows y0 .. y1 (logical).
int band_peak(int y0, int y1) {
    int sw = game_get_sw(), sh = game_get_sh();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &dw, &dh);
    int r0 = dh - y1 * dh / sh, r1 = dh - y0 * dh / sh;
    if (r0 < 0) r0 = 0;
    if (r1 > dh) r1 = dh;
    if (r1 <= r0) return 0;
    std::vector<unsigned char> px((size_t)dw * (size_t)(r1 - r0) * 4);
    glReadPixels(0, r0, dw, r1 - r0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int peak = 0;
    for (size_t i = 0; i < px.size(); i += 4) peak = std::max(peak, (int)px[i]);
    (void)sw;
    return peak;
}

TEST_F(ChatWindow, LinesFadeTowardTheTop) {
    GLint alpha_bits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
    if (alpha_bits == 0) GTEST_SKIP() << "no destination alpha";
    int sw = game_get_sw(), sh = game_get_sh();
    g->settings.chat_pos[0] = chat_code_of(240, sh, 0);
    for (int i = 0; i < 40; i++) g->chat->append(0xffffff, "WWWWWWWWWWWWWWWWWWWWWWWW", 0);
    for (int i = 0; i < 3; i++) frame();
    paint_on_black(sw, sh);
    GfxRect at = gui_abs_box(log());
    ASSERT_GT(at.h, 100);
    int fh = 20;
    int top = band_peak((int)at.y + fh, (int)at.y + 2 * fh);
    int low = band_peak((int)(at.y + at.h) - 2 * fh, (int)(at.y + at.h) - fh);
    EXPECT_GT(low, 200);
    EXPECT_LT(top, low);
}

// The newest line sits at the bottom of the log, where the log's clip ends:
// its underscore still shows. The same line without its tail is the frame
// to compare with, so only the underscore's columns can change there.
TEST_F(ChatWindow, UnderscoreShowsInTheNewestLine) {
    g->chat->append(0xffffff, "Carolina", 0);
    for (int i = 0; i < 3; i++) frame();
    int sw = game_get_sw(), sh = game_get_sh();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &dw, &dh);
    auto shot = [&] {
        log()->loop();
        builds_game_paint_overlay();  // the margins every frame of the game sets
        paint_on_black(sw, sh);
        std::vector<unsigned char> px((size_t)dw * dh * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    std::vector<unsigned char> without = shot();
    g->chat->lines.back().text = "Carolina_the";
    std::vector<unsigned char> with = shot();
    ChatLog* l = log();
    GfxRect at = gui_abs_box(l);
    std::vector<FontQuad> q;
    font_quads(l->font, "Carolina_the", at.x + 44, at.y, std::max(0.0f, l->w - 44), -1, q);
    ASSERT_EQ(q.size(), 12u);
    FontQuad const& u = q[8];
    int x0 = (int)std::ceil(u.x0 * dw / sw) + 1, x1 = (int)std::floor(u.x1 * dw / sw) - 1;
    ASSERT_GT(x1, x0);
    int peak = 0;
    for (int y = 0; y < dh; y++)
        for (int x = x0; x < x1; x++) {
            size_t i = ((size_t)y * dw + x) * 4;
            peak = std::max(peak, std::abs((int)with[i] - (int)without[i]));
        }
    EXPECT_GE(peak, 96) << "the underscore is cut away";
}

TEST_F(ChatWindow, CloseFixRemovesTheChatButtons) {
    for (char const* n : {"tab", "dismiss", "/"}) {
        Widget* w = new Widget();
        w->name = n;
        screen->root.add(w, 0, 0);
    }
    chat_do_close_fix(*g, screen->root);
    EXPECT_EQ(screen->root.find("tab"), nullptr);
    EXPECT_EQ(screen->root.find("dismiss"), nullptr);
    EXPECT_EQ(screen->root.find("/"), nullptr);
}

TEST_F(ChatWindow, ThousandsOfLinesAndAHugeOne) {
    for (size_t i = 0; i < CHAT_LINES_MAX + 100; i++) g->chat->append(0xffffff, "line " + std::to_string(i), 0);
    g->chat->append(0xffffff, std::string(1 << 20, 'w'), 0x000001);
    for (int i = 0; i < 3; i++) {
        frame();
        screen->paint();
    }
    EXPECT_EQ(log()->line_h.size(), CHAT_LINES_MAX);
}

}  // namespace

namespace {

// The real play screen over a host in this process.
class PlayChat : public ShellGame {
protected:
    void SetUp() override {
        ShellGame::SetUp();
        snprintf(g->settings.uid, sizeof g->settings.uid, "%s", "u1");
        snprintf(g->settings.uname, sizeof g->settings.uname, "%s", "alice");
        g->settings.chat_pos[0] = chat_code_of(300, game_get_sh(), 0);
        g->settings.ui_slider = 0;
        start_mod("probe.lua", "function _init() k2.state = 'play' end\nfunction _loop(t) end\n"
                               "function _event(e)\n"
                               "  k2.events = (k2.events or '') .. e.type .. ';'\n"
                               "  if e.type == 'message' then k2.said = e.value end\n"
                               "end\n");
        ASSERT_TRUE(game_server_init(*g, 0, ""));
        ASSERT_TRUE(game_client_init(*g, "", g->server->port, "x"));
        g->view.next("states_play", -1);
        play = dynamic_cast<StatesPlay*>(GameView::find_state("states_play"));
        ASSERT_NE(play, nullptr);
        for (int i = 0; i < 3; i++) play->loop(0.016f);
    }
    void TearDown() override {
        mods_deinit(*g);
        ShellGame::TearDown();
    }
    void send(int type, float x, float y, float dx = 0, float dy = 0, int button = 1) {
        // Straight to the screen: a transition may still run.
        play->event(gui_test::pointer(type, x, y, dx, dy, button));
    }
    std::string events() { return g->mods_api->param_get("events").__str__(); }
    StatesPlay* play = nullptr;
};

TEST_F(PlayChat, TypedLineGoesToTheModFromThePlayScreen) {
    gui_test::type_line("gg", [&](Event e) { g->event(e); });
    EXPECT_EQ(g->mods_api->param_get("said").__str__(), "gg");
}

// A pure blue line over the real match frame: what the text adds to the
// frame is the lightened blue (73, 73, 255), no lighter; its time adds that
// colour scaled by 165/255.
TEST_F(PlayChat, LinesShowInTheirLightenedColourAndTimesDimmer) {
    ChatLog* log = dynamic_cast<ChatLog*>(play->root.find("chat"));
    ASSERT_NE(log, nullptr);
    for (int i = 0; i < 3; i++) play->loop(0.016f);
    GfxRect at = gui_abs_box(log);
    ASSERT_GT(at.h, 40);
    // The newest line: the lowest 20 units of the log; the time left of 44.
    int sh = game_get_sh(), sw = game_get_sw();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &dw, &dh);
    int x0 = (int)(at.x * dw / sw), x1 = (int)((at.x + 44 + 300) * dw / sw), x44 = (int)((at.x + 44) * dw / sw);
    int r0 = (int)(dh - (at.y + at.h) * dh / sh), r1 = (int)(dh - (at.y + at.h - 20) * dh / sh);
    ASSERT_GT(x1, x44);
    ASSERT_GT(r1, r0);
    auto band = [&] {
        play->paint();
        glFinish();
        std::vector<unsigned char> px((size_t)(x1 - x0) * (r1 - r0) * 4);
        glReadPixels(x0, r0, x1 - x0, r1 - r0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    };
    std::vector<unsigned char> without = band();
    g->chat->append(0x0000ff, "WWWWWWWWWWWWWWWWWWWW", 0);
    for (int i = 0; i < 3; i++) log->loop();
    std::vector<unsigned char> with = band();
    // What the line added, pixel by pixel: the text right of 44 units, the
    // time left of it. The match may move a little between the two frames:
    // medians and high percentiles, not single pixels, speak for the line.
    std::vector<double> text_ratio, time_ratio;
    std::vector<int> text_blue, time_blue;
    for (int y = 0; y < r1 - r0; y++)
        for (int x = 0; x < x1 - x0; x++) {
            size_t i = ((size_t)y * (x1 - x0) + x) * 4;
            int d[3];
            for (int c = 0; c < 3; c++) d[c] = (int)with[i + c] - (int)without[i + c];
            if (d[2] < 40 || d[0] < 0 || d[1] < 0) continue;
            bool in_time = x0 + x < x44;
            (in_time ? time_ratio : text_ratio).push_back((double)d[0] / d[2]);
            (in_time ? time_blue : text_blue).push_back(d[2]);
        }
    auto share_of = [](auto v, double share) {
        std::sort(v.begin(), v.end());
        return v[(size_t)(share * (v.size() - 1))];
    };
    ASSERT_GT(text_blue.size(), 50u);
    ASSERT_GT(time_blue.size(), 5u);
    // Glyph edges and the log's fade take a share of every channel alike:
    // the colour shows in the channels' ratio.
    EXPECT_NEAR(share_of(text_ratio, 0.5), 73.0 / 255, 0.03);
    EXPECT_NEAR(share_of(time_ratio, 0.5), 73.0 / 255, 0.05);
    // The newest line's upper rows lie in the log's fade: the brightest
    // few pixels, below it, show the full colour.
    int text_top = share_of(text_blue, 0.98), time_top = share_of(time_blue, 0.98);
    EXPECT_GT(text_top, 200);
    EXPECT_LE(time_top, text_top * 165 / 255 + 6);
}

TEST_F(PlayChat, ASidewaysTabDragActsOnTheMatch) {
    ChatLog* log = dynamic_cast<ChatLog*>(play->root.find("chat"));
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->is_open());
    int h0 = log->height_get();
    GfxRect at = gui_abs_box(log);
    float x = at.x + 10, y = at.y + 10;
    g->mods_api->params["events"] = var("");
    send(EVT_DOWN, x, y);
    send(EVT_MOTION, x, y - 20, 0, -20);
    send(EVT_MOTION, x + 200, y - 20, 200, 0);
    EXPECT_EQ(log->tab_drag, 0);
    EXPECT_EQ(log->height_get(), h0);
    EXPECT_NE(events().find("ui:down"), std::string::npos) << events();
}

}  // namespace
