// What each in-match screen runs per frame, the lobby's split question,
// the tabbed pages' chat and bar, and the pause icon's removal.
#include <gtest/gtest.h>

#include "chat.h"
#include "game_icon.h"
#include "log_capture.h"
#include "states_screens_fixture.h"

namespace {

// Puts the in-match screens into a chosen match state, runs single frames or feeds them input, and
// checks what reached the mod, the match clock and the widget tree. Tests talk to the mod through
// shared parameters: they set "state" or "player2" and read back "loops" and "seen", where the
// events the mod got are collected. A server endpoint is started or stopped to show which screens
// keep running behind a pause. Parameters and screen objects last from one step to the next within
// a test, so "seen" is cleared just before the input that matters.
struct LoopRow {
    char const* screen;
    char const* state;
    int net;    // a server endpoint exists
    int loops;  // the mod's loop calls in one frame
    int clock;  // the match clock moved
};

// Pause and dialog screens stand still alone but step mod and match once an endpoint exists, since
// a shared match cannot stop for one player. The overlay then steps the mod but leaves the clock
// alone. Lobby and tab screens run the mod without the match, and the menu runs neither.
LoopRow const LOOP_ROWS[] = {
    {"states_play", "play", 0, 1, 1},       {"states_scene", "scene", 0, 1, 1},
    {"states_play2", "play", 0, 1, 1},      {"states_tabs", "tabs", 0, 1, 0},
    {"states_xlobby", "xlobby", 0, 1, 0},   {"states_menu", "menu", 0, 0, 0},
    {"states_lobby", "lobby", 0, 1, 0},     {"states_pause", "pause", 0, 0, 0},
    {"states_pause", "pause", 1, 1, 1},     {"states_pause2", "pause", 0, 0, 0},
    {"states_pause2", "pause", 1, 1, 1},    {"states_dialog", "dialog", 0, 0, 0},
    {"states_dialog", "dialog", 1, 1, 1},   {"states_overlay", "overlay", 0, 0, 0},
    {"states_overlay", "overlay", 1, 1, 0},
};

using Loops = InMatch;

TEST_F(Loops, EachScreenStepsTheModAndTheMatchAsItsTableSays) {
    for (LoopRow const& r : LOOP_ROWS) {
        SCOPED_TRACE(std::string(r.screen) + " net " + std::to_string(r.net));
        if (r.net) {
            ASSERT_TRUE(game_server_init(*g, 0, ""));
        } else {
            // Each row with an endpoint follows one without, so a server is always stopped before
            // the next is started. The first rows call this with none running.
            game_server_deinit(*g);
        }
        // The two-player screens need a second player; 0 means there is none.
        api().param_set("player2", var(strcmp(r.screen, "states_play2") == 0 ||
                                               strcmp(r.screen, "states_pause2") == 0
                                           ? 2
                                           : 0));
        enter(r.screen, r.state);
        float clock = g->data.kestro.clock;
        g->view.state_loop(0.25f);
        // This is the count itself and not a difference, so it has to be back at zero before the
        // frame runs.
        EXPECT_EQ((int)api().param_get("loops").__num__(), r.loops);
        EXPECT_EQ(g->data.kestro.clock != clock, r.clock != 0);
        // The state given to enter() belongs to this screen, so a frame must not lead to another
        // one.
        EXPECT_STREQ(g->view.current, r.screen);
    }
}

TEST_F(Loops, TheLobbySplitsFromSixHundredFortyUnits) {
    State* lobby = GameView::find_state("states_lobby");
    ASSERT_NE(lobby, nullptr);
    shell_set_size(700, 700);  // square: the screen is vsize units wide
    // The two widths on either side of the limit: 639 stays in one piece, 640 splits.
    for (int sw : {639, 640}) {
        g->settings.vsize = sw;
        ASSERT_EQ(game_get_sw(), sw);
        EXPECT_EQ(lobby->call(var("lobby:split")).__bool__(), sw == 640) << sw;
        // A message the lobby does not know gives none, which differs from a false answer to the
        // split question.
        EXPECT_EQ(lobby->call(var("lobby:other")).__type__(), VAR_NONE);
    }
}

TEST_F(Loops, TabsClearTheChatAndTheLobbyVariantKeepsIt) {
    ASSERT_TRUE(game_server_init(*g, 0, ""));
    ASSERT_NE(g->chat, nullptr);
    g->chat->append(0xffffff, "hello", 0);
    // The lobby variant comes first because the tabs screen empties the chat, after which there
    // would be no line left to keep.
    enter("states_xlobby", "xlobby");
    EXPECT_EQ(g->chat->lines.size(), 1u);
    enter("states_tabs", "tabs");
    EXPECT_TRUE(g->chat->lines.empty());
    EXPECT_EQ(g->ui.layout, 2);
}

TEST_F(Loops, TheTabBarsMenuPopsAndHelpReachesTheMod) {
    // The menu is placed underneath first, so the Menu tab has a known screen to pop back to.
    g->view.next("states_menu", -1);
    api().param_set("state", var("tabs"));
    g->view.push("states_tabs", -1);
    // Drops the transition of the push, so the paint and the clicks below meet the tab screen
    // itself.
    game_trans_reset();
    g->paint();
    float sw = (float)game_get_sw(), sh = (float)game_get_sh();
    api().param_set("seen", var(""));
    click(sw * 0.92f, sh - 22);
    EXPECT_EQ(param("seen"), "help;");
    click(sw * 0.07f, sh - 22);
    EXPECT_STREQ(g->view.current, "states_menu");
}

// Help must arrive as "net:help" by way of the server. The last check puts a ";" before the log so
// that a direct "help;" at its start would match ";help" too, while "net:help" does not, having a
// colon before the word.
TEST_F(Loops, WithAClientHelpGoesToTheServer) {
    snprintf(g->settings.uid, sizeof g->settings.uid, "%s", "u1");
    snprintf(g->settings.uname, sizeof g->settings.uname, "%s", "alice");
    ASSERT_TRUE(game_server_init(*g, 0, ""));
    ASSERT_TRUE(game_client_init(*g, "", g->server->port, ""));
    enter("states_tabs", "tabs");
    auto until = [&](char const* what) {
        // Client and server share this thread, so each round steps both. After 300 rounds without
        // the event the wait gives up, and the test fails instead of hanging.
        for (int i = 0; i < 300 && param("seen").find(what) == std::string::npos; i++) {
            if (g->server) g->server->loop(1);
            frame();
        }
        return param("seen").find(what) != std::string::npos;
    };
    // The client has to have joined before it can send anything, so the click waits for that.
    ASSERT_TRUE(until("net:join")) << param("seen");
    api().param_set("seen", var(""));
    click((float)game_get_sw() * 0.92f, (float)game_get_sh() - 22);
    EXPECT_TRUE(until("net:help")) << param("seen");
    // Not handed to the mod directly as well.
    EXPECT_EQ((";" + param("seen")).find(";help"), std::string::npos);
}

TEST_F(Loops, PausedScreensHaveNoPauseIcon) {
    g->settings.x_pause = 0;
    enter("states_play", "play");
    // The screen object outlives its visits, so this pointer still shows the play screen's tree
    // while the pause screen is current.
    auto* play = static_cast<StatesPlay*>(GameView::find_state("states_play"));
    EXPECT_NE(play->root.find("pause"), nullptr);
    enter("states_pause", "pause");
    EXPECT_EQ(play->root.find("pause"), nullptr);
    api().param_set("player2", var(2));
    enter("states_play2", "play");
    auto* two = static_cast<StatesPlay2*>(GameView::find_state("states_play2"));
    int icons = 0;
    // Counted by hand because find() stops at the first match, and this screen has one icon for
    // each player.
    for (Widget* w : two->root.children) icons += w->name == "pause";
    EXPECT_EQ(icons, 2);
    enter("states_pause2", "pause");
    EXPECT_EQ(two->root.find("pause"), nullptr);
    // x_pause hides the play screen's icon only.
    g->settings.x_pause = 1;
    api().param_set("player2", var(0));
    enter("states_play", "play");
    EXPECT_EQ(play->root.find("pause"), nullptr);
    enter("states_scene", "scene");
    auto* scene = static_cast<StatesScene*>(GameView::find_state("states_scene"));
    EXPECT_NE(scene->root.find("pause"), nullptr);
}

TEST_F(Loops, ADragOffThePauseIconThatPausesIsSafe) {
    // The mod pauses on the match UI's first press: the play screen is
    // rebuilt while its pause icon is still handling the drag.
    mods_deinit(*g);
    start_mod("pauser.lua", "function init() end\nfunction loop(t) end\n"
                            "function event(e) if string.sub(e.type, 1, 3) == 'ui:' then "
                            "k2.state = 'pause' end end\n");
    ASSERT_NE(g->mods_api, nullptr);
    enter("states_play", "play");
    float sw = (float)game_get_sw(), sh = (float)game_get_sh();
    // The press lands on the icon, 22 units in from the top right corner, and the drag then leaves
    // it for the middle of the screen.
    mouse(EVT_MOUSEDOWN, sw - 22, 22);
    mouse(EVT_MOUSEMOTION, sw / 2, sh / 2);
    mouse(EVT_MOUSEUP, sw / 2, sh / 2);
    frame();
    // No removed widget tree is left waiting once the drag has ended and a frame has passed.
    EXPECT_EQ(gui_root_pending(), 0);
}

// Every screen must take a paint, a key, a click and a step with no mod to receive them. Escape
// and the click change nothing here: the screen stays where it is.
TEST_F(Loops, WithoutAModTheScreensRunOnTheirOwn) {
    LogCapture log;
    mods_deinit(*g);
    for (char const* s : {"states_play", "states_scene", "states_tabs", "states_menu", "states_lobby",
                          "states_pause", "states_dialog", "states_overlay", "states_play2",
                          "states_pause2", "states_xlobby"}) {
        SCOPED_TRACE(s);
        g->view.next(s, -1);
        game_trans_reset();
        g->paint();
        key(ZEM_KEY_ESCAPE);
        click(100, 100);
        g->view.state_loop(0.1f);
        EXPECT_STREQ(g->view.current, s);
    }
}

TEST_F(Loops, AGlErrorBeforeTheSceneIsLoggedOnce) {
    LogCapture log;
    enter("states_scene", "scene");
    auto* scene = static_cast<StatesScene*>(GameView::find_state("states_scene"));
    log.clear();
    // Takes out an error left by earlier drawing, so the one provoked next is the one the paint
    // finds.
    glGetError();
    glEnable(0xFFFF);  // GL_INVALID_ENUM, seen at the first checkpoint
    scene->game_paint();
    // Counts the lines, because has() would also be satisfied by an error logged several times.
    int n = 0;
    for (auto const& l : LogCapture::lines()) n += l.find("glGetError() -> 1280") != std::string::npos;
    EXPECT_EQ(n, 1);
    // Nothing new: nothing logged; back to no error: logged once more.
    log.clear();
    glEnable(0xFFFF);
    scene->game_paint();
    EXPECT_FALSE(log.has("glGetError() -> 1280"));
    scene->game_paint();
    EXPECT_TRUE(log.has("glGetError() -> 0"));
}

}  // namespace
