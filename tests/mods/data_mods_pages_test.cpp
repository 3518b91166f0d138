// The pages of the data folder's mods built by the real mod GUI in a real
// window: every button the mods name is there, and a pointer click on it
// reaches the mod as its action (the practice mod then starts its match).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "game.h"
#include "gui_fixture.h"
#include "game_client.h"
#include "chat.h"
#include "chat_ui.h"
#include "game_view.h"
#include "mods.h"
#include "mods_api.h"
#include "mods_lua.h"
#include "kestro.h"
#include "net.h"
#include "server_process.h"
#include "shell_game.h"
#include "trans.h"

namespace {

class DataModPages : public ShellGame {
protected:
    void start(char const* file, var params = var(VAR_DICT, 0)) {
        snprintf(g->mod_file, sizeof g->mod_file, "%s/data/%s", ZEM_BINARY_DIR, file);
        mods_restart(*g, 1, params);
        ASSERT_NE(g->mods_api, nullptr);
        ASSERT_TRUE(g->mods && g->mods->is_okay());
    }
    ModsAPI& api() { return *g->mods_api; }
    Widget* find(char const* n) { return mods_gui_find(&api(), n); }
    // A press and a release at the centre of the named element, as the
    // screens hand them to the mod's pages; the action goes to the mod.
    var click(char const* name) {
        api().gui_paint();  // lays the page out
        Widget* w = find(name);
        if (!w) return var();
        float x = w->x + w->w / 2, y = w->y + w->h / 2;
        for (Widget* p = w->parent; p; p = p->parent) {
            x += p->x + p->content_x - p->scroll_x;
            y += p->y + p->content_y - p->scroll_y;
        }
        var action;
        for (int type : {EVT_MOTION, EVT_DOWN, EVT_UP}) {
            Event e{};
            e.type = type;
            e.x = x;
            e.y = y;
            var r = api().event(&e);
            if (r.__type__() == VAR_DICT && r["type"].__str__() == "onclick") action = r;
        }
        if (action.__type__() == VAR_DICT) mods_event(*g, action);
        return action;
    }
    std::string param(char const* key) { return api().param_get(key).__str__(); }
    // Frames of the main loop, a couple of milliseconds apart so a server
    // in another process gets its turn, until done() holds or a minute of
    // wall time has passed (a loaded machine still meets it).
    bool frames_until(std::function<bool()> const& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            _main_tick();
            usleep(2000);
        }
        return done();
    }
    std::string errors() {
        std::string r;
        for (auto const& l : api().log)
            if (l.find("rror") != std::string::npos || l.find("invalid") != std::string::npos) r += l;
        return r;
    }
};

TEST_F(DataModPages, EveryNamedButtonIsOnThePage) {
    struct Case {
        char const* file;
        std::vector<char const*> names;
    } const cases[] = {
        {"mod_practice.lua", {"easy", "normal", "hard"}},
        {"mod_about.lua", {"back"}},
        {"mod_client.lua", {"host", "port", "join", "leave"}},
        {"KestroLegends/KestroLegends.lua", {"map1", "leave"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        start(c.file);
        for (char const* n : c.names) EXPECT_NE(find(n), nullptr) << n;
    }
    var first(VAR_DICT, 0);
    first["first"] = var(true);
    start("mod_practice.lua", first);
    EXPECT_NE(find("start"), nullptr);
}

TEST_F(DataModPages, ClickingEasyStartsTheMatchAndTheFormFeedsTheClient) {
    start("mod_practice.lua");
    EXPECT_EQ(param("state"), "menu");
    var a = click("easy");
    EXPECT_EQ(a["value"].__str__(), "easy");
    EXPECT_EQ(param("state"), "play");
    EXPECT_STREQ(g->view.current, "states_play");

    // The client reads what is typed into its fields: a port out of range
    // is refused with a note on the page, before any connection is made.
    start("mod_client.lua");
    api().gui_set("port", var("70000"));
    click("join");
    EXPECT_EQ(g->client, nullptr);
    EXPECT_NE(param("html").find("1 to 65535"), std::string::npos);
    EXPECT_EQ(param("state"), "menu");
}

TEST_F(DataModPages, EveryModRunsInTheProgramsMainLoop) {
    char const* const files[] = {"mod_practice.lua", "mod_about.lua", "mod_classic.lua", "mod_turns.lua",
                                 "mod_botwar.lua", "mod_bricks.lua", "mod_client.lua", "mod_ultracon.lua",
                                 "mod_frustration.lua", "KestroLegends/KestroLegends.lua"};
    ShellPacedClock paced;
    for (char const* f : files) {
        SCOPED_TRACE(f);
        start(f);
        for (int i = 0; i < 20; i++) _main_tick();
        ASSERT_NE(g->mods_api, nullptr);
        EXPECT_TRUE(g->mods->is_okay()) << errors();
        EXPECT_EQ(errors(), "");
    }
}

TEST_F(DataModPages, TheServerModStartedFromTheGameSeatsYouAndBots) {
    var p(VAR_DICT, 0);
    p["port"] = var(0);
    start("mod_server.lua", p);
    ASSERT_NE(g->server, nullptr);
    EXPECT_EQ(param("state"), "play");
    int me = atoi(param("player").c_str());
    ASSERT_GT(me, 0);
    Kestro& k = g->data.kestro;
    int mine = 0;
    for (int i = 1; i < k.top; i++) mine += k.items[i].in_use == 1 && k.items[i].has_planet && k.items[i].owner_n == me;
    EXPECT_EQ(mine, 1);
    g->mods->script("k2.out = #SERVER.bots.list", "test");
    EXPECT_EQ(param("out"), "3");
    EXPECT_EQ(errors(), "");
}

// Every shipped mod that plays a match answers Escape with a page holding
// Resume and Leave over the paused match: a second Escape or Resume goes
// back, Leave ends the mod (or comes back to the page the match was picked
// on). (The about page and the match behind the main
// menu have no match to pause; the online client is played end to end.)
// One mod of the pause-page table: how its match starts and which screens
// show the match and its pause page.
struct PauseCase {
    char const* file;
    char const* first_click;  // what starts the match, if a page comes first
    char const* playing;      // the screen of the match
    char const* paused;       // the screen of the pause page
    std::function<void()> set_up;
    char const* left = "quit";  // the state after Leave
};

class DataModPauses : public DataModPages {
protected:
    // Frames of the main loop until the screen `want` shows (a switch takes
    // the frames of its blend), at most a few seconds' worth.
    void until(char const* want) {
        for (int i = 0; i < 300 && (strcmp(g->view.current, want) != 0 || game_trans_active()); i++) _main_tick();
    }
    void escape(char const* want) {
        shell_push_key(SDLK_ESCAPE);
        until(want);
    }
    void run(PauseCase const& c) {
        SCOPED_TRACE(c.file);
        if (c.set_up) c.set_up();
        else start(c.file);
        if (c.first_click) click(c.first_click);
        until(c.playing);
        ASSERT_STREQ(g->view.current, c.playing) << param("state");

        escape(c.paused);
        EXPECT_STREQ(g->view.current, c.paused);
        EXPECT_NE(find("resume"), nullptr) << param("html");
        EXPECT_NE(find("leave"), nullptr) << param("html");
        escape(c.playing);
        EXPECT_STREQ(g->view.current, c.playing);

        escape(c.paused);
        EXPECT_EQ(click("resume")["value"].__str__(), "resume");
        until(c.playing);
        EXPECT_STREQ(g->view.current, c.playing);

        escape(c.paused);
        EXPECT_EQ(click("leave")["value"].__str__(), "leave");
        EXPECT_EQ(param("state"), c.left);
        EXPECT_EQ(errors(), "");
    }
    ShellPacedClock paced;  // frames keep their own time, without waiting for it
};

TEST_F(DataModPauses, EscapeShowsAPageWithResumeAndLeave) {
    PauseCase const cases[] = {
        // Practice goes back to its difficulty page.
        {"mod_practice.lua", "easy", "states_play", "states_pause", nullptr, "menu"},
        // So does KestroLegends to its list of maps.
        {"KestroLegends/KestroLegends.lua", "map1", "states_play", "states_pause", nullptr, "menu"},
        {"mod_classic.lua", nullptr, "states_play", "states_pause", nullptr},
        {"mod_turns.lua", nullptr, "states_play", "states_pause", nullptr},
    };
    for (PauseCase const& c : cases) run(c);
}

TEST_F(DataModPauses, EscapeInTheOtherExampleMods) {
    PauseCase const cases[] = {
        {"mod_ultracon.lua", nullptr, "states_play", "states_pause", nullptr},
        {"mod_frustration.lua", nullptr, "states_play", "states_pause", nullptr},
        {"mod_botwar.lua", nullptr, "states_scene", "states_dialog", nullptr},
        {"mod_bricks.lua", nullptr, "states_scene", "states_dialog", nullptr},
    };
    for (PauseCase const& c : cases) run(c);
}

// The same over the network: the server mod started from the game, and the
// client joined to a dedicated server as a signed-in player.
TEST_F(DataModPauses, EscapeOnTheServerAndTheClient) {
    ServerProcess server;
    int port = free_udp_port();
    var bots(VAR_DICT, 0);
    bots["port"] = var(0);
    std::function<void()> join = [&] {
        ASSERT_TRUE(server.start({"-headless", "-mod", std::string(ZEM_BINARY_DIR) + "/data/mod_server.lua",
                                  "-port", std::to_string(port), "-bots", "2"},
                                 tmp.root + "/server.txt"));
        ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
        snprintf(g->settings.uid, sizeof g->settings.uid, "tester");
        snprintf(g->settings.uname, sizeof g->settings.uname, "tester");
        var p(VAR_DICT, 0);
        p["host"] = var("127.0.0.1");
        p["port"] = var(std::to_string(port));
        start("mod_client.lua", p);
        click("join");
        frames_until([&] { return param("state") == "play"; });
    };
    run({"mod_server.lua", nullptr, "states_play", "states_pause", [&] { start("mod_server.lua", bots); }});
    run({"mod_client.lua", nullptr, "states_play", "states_pause", join});
    server.stop();
}

// The client as a signed-in player sees it: the form offers port 23099 at
// first (a sign-in that names a host without a port included) and the last
// host and port joined afterwards; the chat shows the player's own lines
// as the server sends them back (as the others see them), each once; the
// end of a match shows who won,
// and Play on goes to the match the server runs meanwhile (and tells the
// server so).
TEST_F(DataModPages, TheClientKeepsItsPortChatsAndShowsTheResult) {
    ServerProcess server;
    int port = free_udp_port();
    ASSERT_TRUE(server.start({"-headless", "-mod", std::string(ZEM_BINARY_DIR) + "/data/mod_server.lua", "-port",
                              std::to_string(port)},
                             tmp.root + "/server.txt"));
    ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
    snprintf(g->settings.uid, sizeof g->settings.uid, "tester");
    snprintf(g->settings.uname, sizeof g->settings.uname, "tester");
    var signed_in(VAR_DICT, 0);
    signed_in["host"] = var("127.0.0.1");
    signed_in["port"] = var("");
    start("mod_client.lua", signed_in);
    EXPECT_NE(param("html").find("name='port' value='23099'"), std::string::npos) << param("html");
    api().gui_set("port", var(std::to_string(port)));
    click("join");
    ASSERT_TRUE(frames_until([&] { return param("state") == "play"; })) << param("html");

    ASSERT_NE(g->client, nullptr);
    auto chat_has = [&](std::string const& text) {
        int c = 0;
        if (g->chat)
            for (auto const& l : g->chat->lines) c += l.text == text;
        return c;
    };
    // Typed into the play screen's chat (its log open, as a player who
    // dragged it up left it), Return sends it.
    g->settings.chat_pos[0] = chat_code_of(300, game_get_sh(), 0);
    ASSERT_TRUE(frames_until([&] { return std::string(g->view.current) == "states_play"; })) << g->view.current;
    auto type = [&](std::string const& text) { gui_test::type_line(text, [&](Event e) { g->event(e); }); };
    type("good game");
    EXPECT_EQ(chat_has("<tester> good game"), 0);  // not shown as typed
    // Also a line that the built-in online client shows nothing of itself.
    type("m gg");
    EXPECT_EQ(chat_has("<tester> m gg"), 0);
    ASSERT_TRUE(frames_until([&] { return chat_has("<tester> m gg") > 0; })) << server.output();
    EXPECT_EQ(chat_has("<tester> good game"), 1);
    EXPECT_EQ(chat_has("<tester> m gg"), 1);
    // A changed mod file loaded again mid-match (no new init) keeps the join:
    // the server's messages below are still taken.
    mods_reload(*g);
    ASSERT_TRUE(g->mods->is_okay());

    var result(VAR_DICT, 0);
    result["type"] = var("net:result");
    result["value"] = var("{\"winner\":\"Vega\",\"won\":false}");
    mods_event(*g, result);
    EXPECT_EQ(param("state"), "dialog");
    EXPECT_NE(param("html").find("Vega won the match."), std::string::npos) << param("html");
    // The server's next match begins meanwhile: the page stays.
    var play(VAR_DICT, 0);
    play["type"] = var("net:state");
    play["value"] = var("play");
    mods_event(*g, play);
    EXPECT_EQ(param("state"), "dialog");
    // Play on tells the server, whose computer players wait for it.
    auto told_play_on = [&] {
        int c = 0;
        for (auto const& m : g->client->outbox) c += m.type == "play_on";
        return c;
    };
    int before = told_play_on();
    EXPECT_EQ(click("next")["value"].__str__(), "next");
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(param("html"), "");
    EXPECT_EQ(told_play_on(), before + 1);
    // A win says so; Escape on the page ("resume") plays on as well.
    result["value"] = var("{\"winner\":\"tester\",\"won\":true}");
    mods_event(*g, result);
    EXPECT_NE(param("html").find("You won the match."), std::string::npos) << param("html");
    var resume(VAR_DICT, 0);
    resume["type"] = var("onclick");
    resume["value"] = var("resume");
    mods_event(*g, resume);
    EXPECT_EQ(param("state"), "play");
    EXPECT_EQ(errors(), "");

    // Opened again, the form offers the server just joined.
    start("mod_client.lua", signed_in);
    EXPECT_NE(param("html").find("name='port' value='" + std::to_string(port) + "'"), std::string::npos)
        << param("html");
    server.stop();
}

// A player without an account is turned away by every server (servers
// know players by account): the page says so and how to sign in, and the
// fields keep what was typed.
TEST_F(DataModPages, AJoinWithoutAnAccountSaysHowToSignIn) {
    ServerProcess server;
    int port = free_udp_port();
    ASSERT_TRUE(server.start({"-headless", "-mod", std::string(ZEM_BINARY_DIR) + "/data/mod_server.lua", "-port",
                              std::to_string(port)},
                             tmp.root + "/server.txt"));
    ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
    g->settings.uid[0] = 0;
    start("mod_client.lua");
    api().gui_set("host", var("localhost"));
    api().gui_set("port", var(std::to_string(port)));
    click("join");
    ASSERT_NE(g->client, nullptr);
    EXPECT_EQ(param("html").find("signed-in players only"), std::string::npos);  // joining
    auto turned_away = [&] { return param("html").find("signed-in players only") != std::string::npos; };
    frames_until(turned_away);
    EXPECT_FALSE(g->client && g->client->is_open);
    std::string html = param("html");
    EXPECT_NE(html.find("admits signed-in players only"), std::string::npos) << html;
    EXPECT_NE(html.find("log in (quick play or your KestroID)"), std::string::npos) << html;
    EXPECT_EQ(param("state"), "menu");
    EXPECT_EQ(api().gui_get("host").__str__(), "localhost");
    EXPECT_EQ(api().gui_get("port").__str__(), std::to_string(port));
    EXPECT_EQ(errors(), "");
}

}  // namespace
