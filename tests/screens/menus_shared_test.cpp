// What the front-end and in-match screens share: the bottom bar, the
// command dispatcher and the menus' background.
#include <gtest/gtest.h>

#include <cstring>

#include "game.h"
#include "log_capture.h"
#include "menus.h"
#include "mods_fixture.h"
#include "states.h"

namespace {

// Each test moves the view stack by screen name, then calls the shared menu functions directly
// with hand-built events. No main loop runs, so a result comes from that one call.
class MenusShared : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        menus_init(*game);
        states_init(*game);
    }
    void TearDown() override {
        ModsFixture::TearDown();
        // The registry of screens is reached without an object, so it outlives the fixture; left
        // filled, it would carry this test's screens into the next.
        GameView::unregister_states();
    }
    // The dictionary the dispatcher takes for a click: "onclick" marks it as one and the value
    // carries the command, such as "tab:play".
    static var click(char const* value) {
        var a(VAR_DICT, 0);
        a["type"] = var("onclick");
        a["value"] = var(value);
        return a;
    }
    // A zeroed event, so that the dispatcher has only its other argument to act on.
    static Event none() {
        Event e;
        memset(&e, 0, sizeof e);
        return e;
    }
    // A mod that records the type of every event it gets in "seen".
    void start_recorder() {
        // "seen" starts as a string because Lua cannot append to nil. Each type ends in a
        // semicolon, so one help event reads "help;" and two read "help;help;".
        start("function init() k2.seen = '' end\n"
              "function loop(t) end\n"
              "function event(e) k2.seen = k2.seen .. e.type .. ';' end\n");
    }
    LogCapture log;
};

TEST_F(MenusShared, PopupAndTabsFollowTheStack) {
    game->view.next("menus_main", -1);
    EXPECT_FALSE(menus_in_popup(*game));
    EXPECT_FALSE(menus_in_tabs(*game));
    EXPECT_NE(menus_bar_markup(*game).find("value='Main Menu'"), std::string::npos);

    game->view.next("states_menu", -1);
    game->view.push("menus_settings_popup", -1);
    EXPECT_TRUE(menus_in_popup(*game));
    std::string bar = menus_bar_markup(*game);
    EXPECT_NE(bar.find("value='Back'"), std::string::npos);
    // The width is filled in, the height is left to the parser.
    EXPECT_NE(bar.find("width=" + std::to_string(game_get_sw() - 10)), std::string::npos);
    EXPECT_NE(bar.find("height=$HEIGHT"), std::string::npos);
    // The closing tags are 13 characters, 5 and 8. A shorter bar would wrap the unsigned
    // subtraction and make substr throw.
    EXPECT_EQ(bar.substr(bar.size() - 13), "</tr></table>");

    game->view.next("states_tabs", -1);
    EXPECT_TRUE(menus_in_tabs(*game));
    EXPECT_NE(menus_bar_markup(*game).find(">MENU<"), std::string::npos);
}

TEST_F(MenusShared, TheTabBarShowsAStatusOfTwoCharactersOrMore) {
    start_recorder();
    game->view.next("states_tabs", -1);
    // The rows stand on both sides of the limit, one character and two; the last leaves a tag
    // open, which must still give a bar.
    struct Row {
        char const* status;
        bool shown;
    } rows[] = {{"", false}, {"x", false}, {"ab", true}, {"<b>unclosed", true}};
    for (auto const& r : rows) {
        api().param_set("status", var(r.status));
        std::string bar = menus_bar_markup(*game);
        // The search is for the status's font, since a short text like "x" could also turn up
        // elsewhere in the markup.
        EXPECT_EQ(bar.find("font-gui:12") != std::string::npos, r.shown) << r.status;
        // Any text still makes a bar.
        Container root;
        menus_tabs_init(*game, root, "", 1, 1);
        // Asserted, not expected, because the next lines index both children: background first,
        // bar second.
        ASSERT_EQ(root.children.size(), 2u) << r.status;
        EXPECT_NE(dynamic_cast<MenusBG*>(root.children[0]), nullptr);
        // On a screen 1080 high the bar's y is 1036.
        EXPECT_EQ((int)root.children[1]->y, game_get_sh() - 44);
    }
}

TEST_F(MenusShared, WithoutABarOnlyTheBackgroundIsAdded) {
    Container root;
    menus_tabs_init_popup(*game, root, nullptr, 0);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ((int)root.children[0]->style.base().w, game_get_sw());
    EXPECT_EQ((int)root.children[0]->style.base().h, game_get_sh());
}

TEST_F(MenusShared, TheDispatcherActsOnItsCommands) {
    game->view.next("menus_main", -1);
    game->view.push("menus_play", -1);
    // Escape pops as "popup:done" does.
    Event esc = none();
    esc.type = EVT_KEYDOWN;
    esc.key = ZEM_KEY_ESCAPE;
    EXPECT_EQ(menus_tabs_handle(*game, esc, var()), 1);
    EXPECT_STREQ(game->view.current, "menus_main");

    // A tab already current logs and switches nothing.
    game->view.next("menus_play", -1);
    // Cleared so that the line found below can only come from the next command.
    log.clear();
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("tab:play")), 1);
    EXPECT_TRUE(log.has("menus_play / menus_play"));
    EXPECT_STREQ(game->view.current, "menus_play");

    EXPECT_EQ(menus_tabs_handle(*game, none(), click("tab:settings:video")), 1);
    EXPECT_STREQ(game->view.current, "menus_settings_video");
    // The in-match settings entry pushes and sends the player on to Audio.
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("popup:settings")), 1);
    EXPECT_STREQ(game->view.current, "menus_settings_audio");
    // Entry 1 is the screen beneath the current one, which "popup:done" returns to.
    EXPECT_STREQ(game->view.stack[1], "menus_settings_video");
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("popup:done")), 1);
    EXPECT_STREQ(game->view.current, "menus_settings_video");

    // Not a click, or a value nobody knows: not handled.
    var other(VAR_DICT, 0);
    other["type"] = var("quit");
    EXPECT_EQ(menus_tabs_handle(*game, none(), other), 0);
    // The command is a known one, but it comes as a bare string instead of a click dictionary.
    EXPECT_EQ(menus_tabs_handle(*game, none(), var("tab:play")), 0);
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("tab:nothing")), 0);

    // Not signed in, the legends tab asks for a login.
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("tab:legends")), 1);
    EXPECT_STREQ(game->view.current, "menus_login");
}

TEST_F(MenusShared, QuitPostsTheQuitEventAndStillAnswersZero) {
    game->view.next("menus_main", -1);
    // Zero is also the answer for an unhandled event, so only the quit field shows that the
    // command acted.
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("tab:quit")), 0);
    EXPECT_NE(game->quit, 0);
}

TEST_F(MenusShared, HelpGoesToTheModWithoutAClient) {
    start_recorder();
    game->view.next("states_tabs", -1);
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("popup:help")), 1);
    // An exact match, so a second event reaching the mod would fail it too.
    EXPECT_EQ(api().param_get("seen").__str__(), "help;");
}

TEST_F(MenusShared, TheLegendsTabLeavesOnlinePlay) {
    // Signed in, so the tab opens the mod and not the login page.
    game->settings.logged_in = 1;
    game->online_play() = 1;
    game->view.next("menus_play", -1);
    EXPECT_EQ(menus_tabs_handle(*game, none(), click("tab:legends")), 1);
    EXPECT_EQ(game->online_play(), 0);
    // Searched as a substring, so any leading directory is accepted.
    EXPECT_NE(strstr(game->mod_file, "KestroLegends/KestroLegends.lua"), nullptr);
}

TEST_F(MenusShared, TheBackgroundIsTheMatchsOwnAfterPainting) {
    Kestro& k = game->data.kestro;
    k.bkgr_n = 7;
    k.bkgr_stars = 1;
    snprintf(k.bkgr_src, sizeof k.bkgr_src, "%s", "nebula");
    menus_paint_bkgr(*game);
    // Painting may use these fields for the menu's own background only if it puts the match's
    // values back.
    EXPECT_EQ(k.bkgr_n, 7);
    EXPECT_EQ(k.bkgr_stars, 1);
    EXPECT_STREQ(k.bkgr_src, "nebula");
}

}  // namespace
