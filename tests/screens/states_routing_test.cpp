// Where an event goes on each in-match screen, through the shell's own
// event path, with a probe mod recording what it is handed.
#include <gtest/gtest.h>

#include "states_screens_fixture.h"

namespace {

enum Act {
    ESC,            // Escape pressed and released
    F1,             // the console key
    CLICK_PAUSE,    // a click on the pause icon
    DRAG_PAUSE,     // a press on the pause icon dragged off onto the match
    CLICK_MATCH,    // a click in the middle of the screen
    PAGE_QUIT,      // a press on a page element answering {type: "quit"}
    PAGE_SETTINGS,  // ... {type: "settings"} (the settings popup opens on Audio)
    PAGE_CONSOLE,   // ... {type: "console"}
    DIGIT,          // the key "3" typed
    OPEN_ESC,       // Escape while the console is open
    OPEN_DIGIT,     // "3" typed while the console is open
};

struct Row {
    char const* screen;
    char const* state;
    Act act;
    char const* seen;   // what the mod got, in order
    char const* after;  // its "state" after the next frame
    char const* top;    // the screen after the next frame (null: unchanged)
    int console;        // console_shown afterwards
    int flags;          // ROW_* set-up
    int ui;             // the match UI saw it (a "ui:" event at the mod, or the percentage)
};

enum { ROW_REFUSE = 1, ROW_X_HIDE = 2, ROW_X_PAUSE = 4, ROW_PLAYER2 = 8, ROW_CHAT = 16 };

Row const ROWS[] = {
    // The match screens: Escape and the icon pause; the scene asks for the dialog.
    {"states_play", "play", ESC, "pause;", "pause", "states_pause", 0, 0, 0},
    {"states_scene", "scene", ESC, "pause;", "dialog", "states_dialog", 0, 0, 0},
    {"states_play2", "play", ESC, "pause;", "pause", "states_pause2", 0, ROW_PLAYER2, 0},
    {"states_play", "play", CLICK_PAUSE, "ignore;pause;", "pause", "states_pause", 0, 0, 0},
    {"states_play", "play", CLICK_PAUSE, "ignore;pause;", "pause", "states_pause", 0, ROW_X_HIDE, 0},
    {"states_scene", "scene", CLICK_PAUSE, "ignore;pause;", "dialog", "states_dialog", 0, 0, 0},
    {"states_play", "play", DRAG_PAUSE, "ignore;", "play", nullptr, 0, 0, 1},
    {"states_play", "play", CLICK_MATCH, "", "play", nullptr, 0, 0, 1},
    {"states_play", "play", DIGIT, "", "play", nullptr, 0, 0, 1},
    {"states_scene", "scene", CLICK_MATCH, "", "scene", nullptr, 0, 0, 1},
    // With a network client the chat row, its icon and "num_catch" join the
    // root; a press on the match still goes through to the match UI.
    {"states_play", "play", CLICK_MATCH, "", "play", nullptr, 0, ROW_CHAT, 1},
    {"states_scene", "scene", CLICK_MATCH, "", "scene", nullptr, 0, ROW_CHAT, 1},
    {"states_scene", "scene", CLICK_PAUSE, "ignore;pause;", "dialog", "states_dialog", 0, ROW_CHAT, 0},
    {"states_pause", "pause", DIGIT, "", "pause", nullptr, 0, 0, 0},
    // The console comes first and, open, takes everything.
    {"states_play", "play", F1, "", "play", nullptr, 1, 0, 0},
    {"states_play", "play", OPEN_ESC, "", "play", nullptr, 0, 0, 0},
    {"states_play", "play", OPEN_DIGIT, "", "play", nullptr, 1, 0, 0},
    {"states_pause", "pause", OPEN_ESC, "", "pause", nullptr, 0, 0, 0},
    // Pause: Escape is "back", "xpause" turns a quit into "back".
    {"states_pause", "pause", ESC, "back;", "pause", nullptr, 0, 0, 0},
    {"states_pause", "pause", PAGE_QUIT, "quit;", "quit", nullptr, 0, 0, 0},
    {"states_pause", "xpause", PAGE_QUIT, "back;", "xpause", nullptr, 0, 0, 0},
    {"states_pause", "pause", PAGE_QUIT, "quit;", "pause", nullptr, 0, ROW_REFUSE, 0},
    {"states_pause", "pause", PAGE_SETTINGS, "", "pause", "menus_settings_audio", 0, 0, 0},
    {"states_pause", "pause", PAGE_CONSOLE, "", "pause", nullptr, 1, 0, 0},
    {"states_pause", "pause", CLICK_MATCH, "", "pause", nullptr, 0, 0, 0},
    {"states_pause2", "pause", ESC, "onclick:resume;", "pause", nullptr, 0, ROW_PLAYER2, 0},
    {"states_pause2", "pause", PAGE_SETTINGS, "settings;", "pause", nullptr, 0, ROW_PLAYER2, 0},
    {"states_pause2", "pause", PAGE_CONSOLE, "console;", "pause", nullptr, 0, ROW_PLAYER2, 0},
    {"states_pause2", "pause", CLICK_MATCH, "", "pause", nullptr, 0, ROW_PLAYER2, 0},
    // Dialog and overlay resume on Escape and toggle the console.
    {"states_dialog", "dialog", ESC, "onclick:resume;", "dialog", nullptr, 0, 0, 0},
    {"states_overlay", "overlay", ESC, "onclick:resume;", "overlay", nullptr, 0, 0, 0},
    {"states_dialog", "dialog", PAGE_CONSOLE, "", "dialog", nullptr, 1, 0, 0},
    {"states_overlay", "overlay", PAGE_SETTINGS, "", "overlay", "menus_settings_audio", 0, 0, 0},
    {"states_dialog", "dialog", CLICK_MATCH, "", "dialog", nullptr, 0, 0, 0},
    // Menu and lobby quit; "xlobby" goes back instead.
    {"states_menu", "menu", ESC, "quit;", "quit", nullptr, 0, 0, 0},
    {"states_menu", "menu", ESC, "quit;", "menu", nullptr, 0, ROW_REFUSE, 0},
    {"states_menu", "menu", PAGE_CONSOLE, "console;", "menu", nullptr, 0, 0, 0},
    {"states_menu", "menu", PAGE_SETTINGS, "", "menu", "menus_settings_audio", 0, 0, 0},
    {"states_menu", "menu", DIGIT, "", "menu", nullptr, 0, 0, 0},
    {"states_lobby", "lobby", ESC, "quit;", "quit", nullptr, 0, 0, 0},
    {"states_lobby", "xlobby", PAGE_QUIT, "back;", "xlobby", nullptr, 0, 0, 0},
    {"states_lobby", "lobby", PAGE_CONSOLE, "console;", "lobby", nullptr, 0, 0, 0},
    // The tabbed pages: Escape quits through the mod on the tab bar page.
    {"states_tabs", "tabs", ESC, "quit;", "quit", nullptr, 0, 0, 0},
    {"states_tabs", "tabs", ESC, "quit;", "tabs", "states_tabs", 0, ROW_REFUSE, 0},
    {"states_xlobby", "xlobby", ESC, "back;", "xlobby", "states_xlobby", 0, 0, 0},
    {"states_tabs", "xtabs", PAGE_CONSOLE, "console;", "xtabs", nullptr, 0, 0, 0},
};

class Routing : public InMatch {
protected:
    void run(Row const& r) {
        g->settings.x_hide = r.flags & ROW_X_HIDE ? 1 : 0;
        g->settings.x_pause = r.flags & ROW_X_PAUSE ? 1 : 0;
        api().param_set("player2", var(r.flags & ROW_PLAYER2 ? 2 : 0));
        api().param_set("refuse", var((r.flags & ROW_REFUSE) != 0));
        // The chat is built only beside a network client.
        if (r.flags & ROW_CHAT) g->client = new NetClient();
        enter(r.screen, r.state);
        api().console_shown = 0;
        int percent = g->ui.percent;
        float sw = (float)game_get_sw(), sh = (float)game_get_sh();
        switch (r.act) {
        case ESC: key(ZEM_KEY_ESCAPE); break;
        case F1: key(ZEM_KEY_F1); break;
        case CLICK_PAUSE: click(sw - 22, 22); break;
        case DRAG_PAUSE:
            mouse(EVT_MOUSEDOWN, sw - 22, 22);
            mouse(EVT_MOUSEMOTION, sw / 2, sh / 2);
            mouse(EVT_MOUSEUP, sw / 2, sh / 2);
            break;
        case CLICK_MATCH: click(sw / 2, sh / 2); break;
        case PAGE_QUIT:
        case PAGE_SETTINGS:
        case PAGE_CONSOLE: {
            char const* type = r.act == PAGE_QUIT ? "quit" : r.act == PAGE_SETTINGS ? "settings" : "console";
            page_button(type, 100, 100);
            click(120, 120);
            break;
        }
        case DIGIT: key(ZEM_KEY_0 + 3, '3'); break;
        case OPEN_ESC:
            api().console_shown = 1;
            key(ZEM_KEY_ESCAPE);
            break;
        case OPEN_DIGIT:
            api().console_shown = 1;
            key(ZEM_KEY_0 + 3, '3');
            break;
        }
        std::string seen = param("seen");
        int console = g->mods_api ? api().console_shown : -1;
        // What the match UI made of it stays apart from the rest.
        bool ui = g->ui.percent != percent;
        std::string rest;
        for (size_t at = 0; at < seen.size();) {
            size_t end = seen.find(';', at);
            if (end == std::string::npos) end = seen.size() - 1;
            std::string one = seen.substr(at, end + 1 - at);
            if (one.compare(0, 3, "ui:") == 0) ui = true;
            else rest += one;
            at = end + 1;
        }
        frame();
        if (r.flags & ROW_CHAT) {
            delete g->client;
            g->client = nullptr;
        }
        SCOPED_TRACE(std::string(r.screen) + " / " + r.state + " / act " + std::to_string(r.act));
        EXPECT_EQ(rest, r.seen);
        EXPECT_EQ(ui, r.ui != 0);
        EXPECT_EQ(console, r.console);
        EXPECT_EQ(param("state"), r.after);
        EXPECT_STREQ(g->view.current, r.top ? r.top : r.screen);
    }
};

TEST_F(Routing, EachScreenRoutesAsItsTableSays) {
    for (Row const& r : ROWS) {
        run(r);
    }
}

}  // namespace

namespace {

// Beside a network client the root holds the chat log, its icon and input
// row (and "num_catch" after the first event): a mouse press and release in
// the open match, as the window hands them to the shell, still reach the
// match UI, which passes "ui:down" and "ui:up" at the pressed point to the
// mod, on the scene as on the play screen; an open log with lines does not
// change that.
TEST_F(Routing, PressOnTheMatchPassesTheChat) {
    struct Case {
        char const* screen;
        char const* state;
        bool open_log;
    };
    Case const cases[] = {
        {"states_scene", "scene", false},
        {"states_scene", "scene", true},
        {"states_play", "play", false},
        {"states_play", "play", true},
    };
    g->client = new NetClient();
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + (c.open_log ? " open log" : ""));
        for (int& v : g->settings.chat_pos) v = c.open_log ? 400 : -1;
        if (c.open_log && g->chat)
            for (int i = 0; i < 20; i++) g->chat->append(0xffffff, "a line", 0);
        enter(c.screen, c.state);
        for (int i = 0; i < 3; i++) frame();  // the log settles at its height
        StatesPlay* screen = dynamic_cast<StatesPlay*>(GameView::find_state(c.screen));
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->root.find("chat"), nullptr);
        ASSERT_NE(screen->root.find("chat_icon"), nullptr);
        float sw = (float)game_get_sw(), sh = (float)game_get_sh();
        // Twice: the first event of a screen also makes "num_catch".
        for (int round = 0; round < 2; round++) {
            api().param_set("seen", var(""));
            click(sw / 2, sh / 3);
            std::string seen = param("seen");
            size_t down = seen.find("ui:down:;"), up = seen.find("ui:up:;");
            EXPECT_NE(down, std::string::npos) << seen;
            EXPECT_NE(up, std::string::npos) << seen;
            EXPECT_LT(down, up) << seen;
            // Nothing but the match UI's own events reached the mod.
            for (size_t at = 0; at < seen.size();) {
                size_t end = seen.find(';', at);
                EXPECT_EQ(seen.compare(at, 3, "ui:"), 0) << seen;
                at = end == std::string::npos ? seen.size() : end + 1;
            }
            frame();
        }
        EXPECT_NE(screen->root.find("num_catch"), nullptr);
        EXPECT_STREQ(g->view.current, c.screen);
    }
    delete g->client;
    g->client = nullptr;
}

}  // namespace

// A mod that changes its state sees the match view refit at once, before
// any screen starts: the margins of the current layout and the view are in
// the transform the moment "state" is set.
using StateRefit = InMatch;
TEST_F(StateRefit, SettingTheStateRefitsTheView) {
    struct Case {
        char const* state;
        int layout;
    } const cases[] = {{"scene", 1}, {"play", 0}, {"pause", 0}, {"tabs", 2}};
    for (Case const& c : cases) {
        KestroUI& ui = g->ui;
        ui_init(g->data.kestro, ui, 1);
        ui.layout = c.layout;
        float const view[4] = {0, 0, 400, 100};
        std::memcpy(ui.view, view, sizeof view);
        ui.fit = -1;  // stale until refit
        std::memset(ui.view_shown, 0, sizeof ui.view_shown);
        api().param_set("state", var(c.state));
        EXPECT_GT(ui.fit, 0) << c.state;
        // The whole view is shown inside the layout's inner rectangle.
        EXPECT_LE(ui.view_shown[0], 0.01f) << c.state;
        EXPECT_GE(ui.view_shown[0] + ui.view_shown[2], 399.99f) << c.state;
        EXPECT_GE(ui.view_shown[1] + ui.view_shown[3], 99.99f) << c.state;
        EXPECT_FLOAT_EQ(ui.inner[1], c.layout == 1 ? 0.0f : c.layout == 2 ? 44.0f : 22.0f) << c.state;
    }
}
