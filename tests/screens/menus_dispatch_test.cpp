// The shared command dispatcher as the front-end screens use it: where each
// bar and tab command leads from a front-end screen, what it returns and
// logs, and Escape.
#include <gtest/gtest.h>

#include "front_fixture.h"
#include "log_capture.h"
#include "menus.h"

namespace {

class Dispatch : public FrontGame {
protected:
    void SetUp() override {
        FrontGame::SetUp();
        practice_mod();
        preboard_set(1);
        g->view.next("menus_main", -1);
        settle();
    }
    // From stack `from` (top first) hands value as an onclick action.
    int run(std::vector<char const*> const& from, char const* value, int key_code = 0) {
        g->view = GameView{};
        for (auto it = from.rbegin(); it != from.rend(); ++it) g->view.push(*it, -1);
        settle();
        Event e{};
        if (key_code) {
            e.type = EVT_KEYDOWN;
            e.key = key_code;
        }
        var action;
        if (value) action = menus_action("onclick", value);
        int r = menus_tabs_handle(*g, e, action);
        settle();
        return r;
    }
};

TEST_F(Dispatch, FrontEndRows) {
    struct Case {
        std::vector<char const*> from;
        char const* value;
        int key;
        int result;
        std::vector<std::string> stack;
        char const* log;  // a line that must be logged, or null
    } cases[] = {
        {{"menus_mods", "menus_main"}, "tab:stats", 0, 1, {"menus_stats", "menus_main"}, "menus_stats / menus_mods"},
        {{"menus_mods", "menus_main"}, "tab:clans", 0, 1, {"menus_clans", "menus_main"}, nullptr},
        {{"menus_mods", "menus_main"}, "tab:store", 0, 1, {"menus_store", "menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, "tab:mods", 0, 1, {"menus_mods", "menus_main"}, nullptr},
        // Practice starts its mod, which asks for the match screen.
        {{"menus_stats", "menus_main"}, "tab:lite", 0, 1, {"states_play", "menus_main"}, "menus_lite / menus_stats"},
        {{"menus_stats", "menus_main"}, "tab:settings:audio", 0, 1, {"menus_settings_audio", "menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, "tab:stats", 0, 1, {"menus_stats", "menus_main"}, "menus_stats / menus_stats"},
        // The settings popup goes on to its first page at once.
        {{"menus_stats", "menus_main"}, "popup:settings", 0, 1,
         {"menus_settings_audio", "menus_stats", "menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, "popup:done", 0, 1, {"menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, nullptr, ZEM_KEY_ESCAPE, 1, {"menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, "nothing", ZEM_KEY_ESCAPE, 1, {"menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, "nothing", 0, 0, {"menus_stats", "menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, nullptr, 0, 0, {"menus_stats", "menus_main"}, nullptr},
        {{"menus_stats", "menus_main"}, "tab:legends", 0, 1, {"menus_login", "menus_main"}, nullptr},
    };
    for (Case const& c : cases) {
        LogCapture log;
        int r = run(c.from, c.value, c.key);
        std::string label = std::string(c.from[0]) + " " + (c.value ? c.value : "(none)") + " key " +
                            std::to_string(c.key);
        EXPECT_EQ(r, c.result) << label;
        EXPECT_EQ(stack(), c.stack) << label;
        if (c.log) {
            EXPECT_TRUE(log.has(c.log)) << label;
        }
    }
}

TEST_F(Dispatch, QuitPostsTheEventAndReturnsZero) {
    EXPECT_EQ(run({"menus_stats", "menus_main"}, "tab:quit"), 0);
    EXPECT_NE(g->quit, 0);
    g->quit = 0;
}

TEST_F(Dispatch, PlayWhilePlayIsCurrentStays) {
    // The play menu hands over to its mod's screen at once: put it on top
    // without running it.
    g->view = GameView{};
    snprintf(g->view.stack[0], GAMEVIEW_NAME_MAX, "menus_play");
    snprintf(g->view.stack[1], GAMEVIEW_NAME_MAX, "menus_main");
    snprintf(g->view.current, GAMEVIEW_NAME_MAX, "menus_play");
    LogCapture log;
    Event none{};
    EXPECT_EQ(menus_tabs_handle(*g, none, menus_action("onclick", "tab:play")), 1);
    EXPECT_EQ(current(), "menus_play");
    EXPECT_TRUE(log.has("menus_play / menus_play"));
}

TEST_F(Dispatch, LegendsWhenLoggedInStartsItsMod) {
    g->settings.logged_in = 1;
    EXPECT_EQ(run({"menus_stats", "menus_main"}, "tab:legends"), 1);
    EXPECT_STREQ(g->mod_file, driver_data_fname("KestroLegends/KestroLegends.lua"));
    g->settings.logged_in = 0;
}

}  // namespace
